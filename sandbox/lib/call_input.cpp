// Parameter checking of data calls, for query strings and JSON bodies alike.
#include "sandbox/lib/call_input.h"

#include <simdjson.h>

#include "sandbox/lib/refusal.h"

namespace ulvano::sandbox {

namespace {

bool isRouting(const std::string& name) { return name == "provider" || name == "wait"; }

const parameterSpec* specOf(const endpointSpec& endpoint, const std::string& name) {
  for (const auto& p : endpoint.params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::string choicesText(const parameterSpec& p) {
  std::string s;
  for (const auto& c : p.choices) s += (s.empty() ? "" : ", ") + c;
  return s;
}

// Checks one value against its parameter and gives it in the form the service keeps.
std::string checked(const parameterSpec& p, const std::string& value) {
  switch (p.type) {
    case paramType::integer: {
      const auto n = parseCredits(value);
      if (!n || *n < p.min || *n > p.max) {
        throw invalidRequest(
            p.name + " must be a whole number from " + std::to_string(p.min) + " to " + std::to_string(p.max), p.name);
      }
      return std::to_string(*n);
    }
    case paramType::boolean:
      if (value != "true" && value != "false") throw invalidRequest(p.name + " must be true or false", p.name);
      return value;
    case paramType::text:
      break;
  }
  if (!p.choices.empty()) {
    for (const auto& c : p.choices) {
      if (c == value) return value;
    }
    throw invalidRequest(p.name + " must be one of " + choicesText(p), p.name);
  }
  if (p.required && value.empty()) throw invalidRequest(p.name + " must not be empty", p.name);
  return value;
}

void put(const endpointSpec& endpoint, callInput& in, const std::string& name, const std::string& value) {
  if (name == "provider") {
    in.provider = value;
    return;
  }
  if (name == "wait") {
    in.wait = value;
    return;
  }
  const parameterSpec* p = specOf(endpoint, name);
  if (!p) {
    refusal r;
    r.status = 400;
    r.code = "param_not_supported";
    r.message =
        endpoint.capability + " has no parameter " + name + "; ulvano schema " + endpoint.capability + " lists them";
    r.param = name;
    throw r;
  }
  if (!in.params.emplace(name, checked(*p, value)).second)
    throw invalidRequest(name + " is given more than once", name);
}

void readQuery(const endpointSpec& endpoint, const request& req, callInput& in) {
  for (const auto& [name, value] : req.query) {
    if (isRouting(name) && req.query.count(name) > 1) throw invalidRequest(name + " is given more than once", name);
    put(endpoint, in, name, value);
  }
}

void readBody(const endpointSpec& endpoint, const request& req, callInput& in) {
  const auto notObject = [] { return invalidRequest("the body must be one JSON object of parameters"); };
  simdjson::ondemand::parser parser;
  const simdjson::padded_string padded(req.body);
  simdjson::ondemand::document doc;
  simdjson::ondemand::object object;
  if (parser.iterate(padded).get(doc) || doc.get_object().get(object)) throw notObject();
  // Routing choices in the query come first; the body may give them only when the query does not.
  const bool queryProvider = req.query.count("provider") > 0;
  const bool queryWait = req.query.count("wait") > 0;
  for (auto field : object) {
    std::string_view keyText;
    simdjson::ondemand::value value;
    if (field.unescaped_key().get(keyText) || field.value().get(value)) throw notObject();
    const std::string name(keyText);
    if ((name == "provider" && queryProvider) || (name == "wait" && queryWait)) continue;
    simdjson::ondemand::json_type type;
    if (value.type().get(type)) throw notObject();
    std::string text;
    switch (type) {
      case simdjson::ondemand::json_type::string: {
        std::string_view s;
        if (value.get_string().get(s)) throw notObject();
        text = s;
        break;
      }
      case simdjson::ondemand::json_type::number: {
        std::string_view raw = value.raw_json_token();
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t')) {
          raw.remove_suffix(1);
        }
        text = raw;
        break;
      }
      case simdjson::ondemand::json_type::boolean: {
        bool b = false;
        if (value.get_bool().get(b)) throw notObject();
        text = b ? "true" : "false";
        break;
      }
      case simdjson::ondemand::json_type::null:
        continue;  // a null parameter is one not given
      default:
        throw invalidRequest(name + " must be a string, a number or true or false", name);
    }
    put(endpoint, in, name, text);
  }
  // A location that is still valid means that something follows the object.
  if (!doc.current_location().error()) throw notObject();
}

}  // namespace

int waitSeconds(const std::string& text) {
  const auto n = parseCredits(text);
  if (!n || *n > mostWaitSeconds) {
    throw invalidRequest("wait must be a whole number of seconds from 0 to " + std::to_string(mostWaitSeconds), "wait");
  }
  return static_cast<int>(*n);
}

callInput readCall(const endpointSpec& endpoint, const request& req) {
  callInput in;
  if (req.method == "POST") {
    for (const auto& [name, value] : req.query) {
      if (!isRouting(name)) {
        throw invalidRequest("a POST carries its parameters in the JSON body; only provider and wait go in the query",
                             name);
      }
      if (req.query.count(name) > 1) throw invalidRequest(name + " is given more than once", name);
      put(endpoint, in, name, value);
    }
    readBody(endpoint, req, in);
  } else {
    readQuery(endpoint, req, in);
  }
  for (const auto& p : endpoint.params) {
    if (in.params.count(p.name)) continue;
    if (p.required) throw invalidRequest("missing required parameter " + p.name, p.name);
    if (!p.defaultValue.empty()) in.params.emplace(p.name, p.defaultValue);
  }
  return in;
}

}  // namespace ulvano::sandbox

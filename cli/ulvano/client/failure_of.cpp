// Reading a failure answer: the head alone gives a failure; a body that is one valid JSON object
// may add the service's structured detail or its flat code and reason. The reader visits every
// value of the body, since On-Demand parsing checks only what it is asked for and a body that is
// not JSON as a whole must not count.
#include "ulvano/client/failure_of.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <simdjson.h>

#include "ulvano/client/json_text.h"

namespace ulvano::client {
namespace {

namespace json = simdjson::ondemand;

// Thrown while reading the body when it is not one valid JSON value.
struct notJSON {};

void need(simdjson::error_code error) {
  if (error != simdjson::SUCCESS) throw notJSON{};
}

// Deeper nesting than this is refused rather than followed, to bound the recursion. It stays
// below the reader's own limit of 1024 levels, past which the reader must never be walked.
constexpr int maxDepth = 1000;

// A number's literal text, checked.
std::string_view numberText(json::value& v) {
  std::string_view raw = v.raw_json_token();
  while (!raw.empty() && isJSONSpace(raw.back())) raw.remove_suffix(1);
  if (!isJSONNumber(raw)) throw notJSON{};
  return raw;
}

json::json_type typeOf(json::value& v) {
  json::json_type type;
  need(v.type().get(type));
  return type;
}

void checkNull(json::value& v) {
  bool isNull = false;
  need(v.is_null().get(isNull));
  if (!isNull) throw notJSON{};
}

// Unescaped here rather than by the reader, which refuses a whole body for an escaped surrogate
// without its pair, such as a service leaves when it cuts a text short.
std::string stringOf(json::value& v) {
  std::string_view literal = v.raw_json_token();
  while (!literal.empty() && isJSONSpace(literal.back())) literal.remove_suffix(1);
  std::optional<std::string> text = unescapedString(literal);
  if (!text) throw notJSON{};
  return std::move(*text);
}

// Calls each(key, value) for every member of an object.
template <class Each>
void forEachMember(json::value& v, Each each) {
  json::object object;
  need(v.get_object().get(object));
  for (auto member : object) {
    json::field field;
    need(std::move(member).get(field));
    std::string_view key;
    need(field.unescaped_key().get(key));
    each(key, field.value());
  }
}

// Visits a value whole, only to check it.
void skipValue(json::value& v, int depth) {
  if (depth > maxDepth) throw notJSON{};
  switch (typeOf(v)) {
    case json::json_type::object:
      forEachMember(v, [&](std::string_view, json::value& member) { skipValue(member, depth + 1); });
      break;
    case json::json_type::array: {
      json::array array;
      need(v.get_array().get(array));
      for (auto element : array) {
        json::value item;
        need(std::move(element).get(item));
        skipValue(item, depth + 1);
      }
      break;
    }
    case json::json_type::string: stringOf(v); break;
    case json::json_type::number: numberText(v); break;
    case json::json_type::boolean: {
      bool flag = false;
      need(v.get_bool().get(flag));
      break;
    }
    case json::json_type::null: checkNull(v); break;
  }
}

// Reads a member expected to be of one type through take. Null means absent and leaves the
// field as it was; a value of another type is still checked as JSON, and the reader answers false.
template <class Take>
bool readTyped(json::value& v, json::json_type expected, int depth, Take take) {
  const json::json_type type = typeOf(v);
  if (type == json::json_type::null) {
    checkNull(v);
    return true;
  }
  if (type != expected) {
    skipValue(v, depth);
    return false;
  }
  return take();
}

bool readText(json::value& v, std::optional<std::string>& field, int depth) {
  return readTyped(v, json::json_type::string, depth, [&] {
    field = stringOf(v);
    return true;
  });
}

bool readFlag(json::value& v, bool& field, int depth) {
  return readTyped(v, json::json_type::boolean, depth, [&] {
    need(v.get_bool().get(field));
    return true;
  });
}

// Only a plain integer that fits: 502.0, 5e2 and "502" are of the wrong type.
bool readInteger(json::value& v, long long& field, int depth) {
  return readTyped(v, json::json_type::number, depth, [&] {
    const std::string_view text = numberText(v);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), field);
    return error == std::errc() && end == text.data() + text.size();
  });
}

// The structured failure under "error"; typed is false when any member had the wrong type.
struct failureDetail {
  bool typed = true;
  std::optional<std::string> Code;
  std::optional<std::string> Message;
  bool Charged = false;
  std::optional<std::string> RequestID;
  std::optional<std::string> Provider;
  std::optional<upstreamWords> Upstream;
  std::optional<std::string> Param;
};

bool readUpstream(json::value& v, std::optional<upstreamWords>& field, int depth) {
  return readTyped(v, json::json_type::object, depth, [&] {
    upstreamWords words;
    bool typed = true;
    forEachMember(v, [&](std::string_view key, json::value& member) {
      if (key == "status") {
        typed = readInteger(member, words.Status, depth + 1) && typed;
      } else if (key == "code") {
        typed = readText(member, words.Code, depth + 1) && typed;
      } else if (key == "message") {
        typed = readText(member, words.Message, depth + 1) && typed;
      } else {
        skipValue(member, depth + 1);
      }
    });
    field = std::move(words);
    return typed;
  });
}

// Empty when "error" is null; a detail that is not an object is not typed.
std::optional<failureDetail> readDetail(json::value& v, int depth) {
  std::optional<failureDetail> detail;
  const bool typed = readTyped(v, json::json_type::object, depth, [&] {
    failureDetail& d = detail.emplace();
    forEachMember(v, [&](std::string_view key, json::value& member) {
      bool memberTyped = true;
      if (key == "code") {
        memberTyped = readText(member, d.Code, depth + 1);
      } else if (key == "message") {
        memberTyped = readText(member, d.Message, depth + 1);
      } else if (key == "charged") {
        memberTyped = readFlag(member, d.Charged, depth + 1);
      } else if (key == "requestId") {
        memberTyped = readText(member, d.RequestID, depth + 1);
      } else if (key == "provider") {
        memberTyped = readText(member, d.Provider, depth + 1);
      } else if (key == "param") {
        memberTyped = readText(member, d.Param, depth + 1);
      } else if (key == "upstream") {
        memberTyped = readUpstream(member, d.Upstream, depth + 1);
      } else {
        skipValue(member, depth + 1);
      }
      d.typed = d.typed && memberTyped;
    });
    return true;
  });
  if (!typed) detail.emplace().typed = false;
  return detail;
}

struct failureEnvelope {
  std::optional<failureDetail> Error;
  std::optional<std::string> Code;
  std::optional<std::string> Reason;
};

// The body read whole as one envelope; empty when it is not one.
std::optional<failureEnvelope> readEnvelope(const std::string& body) {
  // Most bodies that are not JSON (an HTML page, say) are told at their first byte, without
  // indexing what may be a large text.
  std::size_t first = 0;
  while (first < body.size() && isJSONSpace(body[first])) ++first;
  if (first == body.size() || (body[first] != '{' && body[first] != 'n')) return std::nullopt;

  try {
    json::parser parser;
    json::document doc;
    simdjson::padded_string copy;
    if (!simdjson::validate_utf8(body.data(), body.size())) {
      // A stray byte in some string must not cost the code and the charge.
      copy = withoutInvalidUTF8(body);
      need(parser.iterate(copy).get(doc));
    } else if (body.capacity() >= body.size() + simdjson::SIMDJSON_PADDING) {
      need(parser.iterate(body.data(), body.size(), body.capacity()).get(doc));
    } else {
      copy = simdjson::padded_string(body);
      need(parser.iterate(copy).get(doc));
    }

    failureEnvelope envelope;
    json::json_type type;
    need(doc.type().get(type));
    if (type == json::json_type::null) {
      bool isNull = false;  // fails on anything after the null
      need(doc.is_null().get(isNull));
      if (!isNull) throw notJSON{};
      return envelope;
    }
    if (type != json::json_type::object) throw notJSON{};
    json::value top;
    need(doc.get_value().get(top));
    forEachMember(top, [&](std::string_view key, json::value& member) {
      if (key == "error") {
        envelope.Error = readDetail(member, 1);
      } else if (key == "code") {
        if (!readText(member, envelope.Code, 1)) throw notJSON{};
      } else if (key == "reason") {
        if (!readText(member, envelope.Reason, 1)) throw notJSON{};
      } else {
        skipValue(member, 1);
      }
    });
    const char* rest = nullptr;
    if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) throw notJSON{};
    return envelope;
  } catch (const notJSON&) {
    return std::nullopt;
  }
}

}  // namespace

apiError failureOf(const answer& a) {
  apiError e;
  e.status = a.status;
  e.code = a.header.first("X-Router-Error");
  e.requestID = a.header.first("X-Router-Request-Id");
  e.provider = a.header.first("X-Router-Provider");
  e.retryAfter = a.header.first("Retry-After");

  // Moved, never copied: a message may be nearly as large as the body, which is still held.
  if (std::optional<failureEnvelope> envelope = readEnvelope(a.body)) {
    std::optional<failureDetail>& detail = envelope->Error;
    if (detail && detail->typed && detail->Code && !detail->Code->empty()) {
      e.code = std::move(*detail->Code);
      if (detail->Message) e.message = std::move(*detail->Message);
      e.charged = detail->Charged;
      e.upstream = std::move(detail->Upstream);
      // Present even as empty text, the body's value wins over the header's.
      if (detail->RequestID) e.requestID = std::move(*detail->RequestID);
      if (detail->Provider) e.provider = std::move(*detail->Provider);
      if (detail->Param) e.param = std::move(*detail->Param);
    } else {
      if (envelope->Code && !envelope->Code->empty()) e.code = std::move(*envelope->Code);
      if (envelope->Reason) e.message = std::move(*envelope->Reason);
    }
  }
  return e;
}

}  // namespace ulvano::client

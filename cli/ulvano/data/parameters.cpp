// Endpoint parameters: routing options as query parameters, the --json object, the price cap.
#include "ulvano/data/parameters.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <simdjson.h>

#include "ulvano/client/failures.h"
#include "ulvano/client/output.h"

namespace ulvano::data {

client::queryParameters genericQuery(const cli::arguments& args, const std::vector<std::string>& names) {
  client::queryParameters query;
  for (const auto& name : names) {
    auto found = args.option(name);
    if (found.present) query[name] = {found.value};
  }
  return query;
}

namespace {

const char* const notAnObject = "--json must be one JSON object of parameters";

// The system's reason as the tool words it everywhere: starting in lower case.
std::string reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string fileFailure(const char* operation, const std::string& path, int error) {
  return std::string("--json: ") + operation + " " + path + ": " + reason(error);
}

// The whole file, however large.
std::string readParameterFile(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw usageError(fileFailure("open", path, errno));
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      throw usageError(fileFailure("read", path, error));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// JSON's own white space, which a raw token of simdjson carries after it.
std::string_view trimJSONSpace(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
    token.remove_suffix(1);
  return token;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number grammar of JSON, checked on the literal itself: simdjson's getters refuse valid
// literals beyond 64 bits, and the literal is what travels on anyway.
bool isNumberLiteral(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

using simdjson::ondemand::json_type;

// Nesting deeper than this is refused: the walk recurses once per level, and the parser itself
// keeps a fixed table of levels.
constexpr int maxNesting = 1000;

// On-Demand checks only what it visits, so every value is visited once. Returns false for
// anything that is not valid JSON. depth counts the containers around the value.
bool readValue(simdjson::ondemand::document& doc, simdjson::ondemand::value value, jsonMember& into, int depth);

bool readContainerMembers(simdjson::ondemand::document& doc, simdjson::ondemand::value value, json_type type,
                          int depth) {
  if (depth >= maxNesting) return false;
  jsonMember ignored;
  if (type == json_type::array) {
    simdjson::ondemand::array array;
    if (value.get_array().get(array)) return false;
    for (auto element : array) {
      simdjson::ondemand::value inner;
      if (element.get(inner) || !readValue(doc, inner, ignored, depth + 1)) return false;
    }
    return true;
  }
  simdjson::ondemand::object object;
  if (value.get_object().get(object)) return false;
  for (auto field : object) {
    std::string_view key;
    simdjson::ondemand::value inner;
    if (field.unescaped_key().get(key) || field.value().get(inner) || !readValue(doc, inner, ignored, depth + 1))
      return false;
  }
  return true;
}

bool readValue(simdjson::ondemand::document& doc, simdjson::ondemand::value value, jsonMember& into, int depth) {
  json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case json_type::string: {
      std::string_view text;
      if (value.get_string().get(text)) return false;
      into = {jsonMember::string, std::string(text)};
      return true;
    }
    case json_type::number: {
      std::string_view literal = trimJSONSpace(value.raw_json_token());
      if (!isNumberLiteral(literal)) return false;
      into = {jsonMember::number, std::string(literal)};
      return true;
    }
    case json_type::boolean: {
      bool flag;
      if (value.get_bool().get(flag)) return false;
      into = {jsonMember::boolean, flag ? "true" : "false"};
      return true;
    }
    case json_type::null: {
      bool isNull;
      if (value.is_null().get(isNull) || !isNull) return false;
      into = {jsonMember::null, "null"};
      return true;
    }
    case json_type::array:
    case json_type::object: {
      const char* start = value.raw_json_token().data();
      if (!readContainerMembers(doc, value, type, depth)) return false;
      // A nested container is always followed by a token of its parent.
      const char* end;
      if (doc.current_location().get(end)) return false;
      into = {type == json_type::array ? jsonMember::array : jsonMember::object,
              std::string(trimJSONSpace(std::string_view(start, static_cast<std::size_t>(end - start))))};
      return true;
    }
  }
  return false;
}

// Fills members from the text, or returns false when the text is not exactly one object.
bool decodeObject(std::string_view text, std::map<std::string, jsonMember>& members) {
  simdjson::ondemand::parser parser;
  simdjson::padded_string padded(text);
  simdjson::ondemand::document doc;
  if (parser.iterate(padded).get(doc)) return false;
  simdjson::ondemand::object object;
  if (doc.get_object().get(object)) return false;
  for (auto field : object) {
    std::string_view key;
    simdjson::ondemand::value value;
    if (field.unescaped_key().get(key) || field.value().get(value)) return false;
    std::string name(key);  // the key's storage is reused by the next unescape
    jsonMember member;
    if (!readValue(doc, value, member, 1)) return false;
    members[name] = std::move(member);
  }
  // Nothing may follow the object: the iterator must have run out of tokens.
  const char* after;
  return doc.current_location().get(after) == simdjson::OUT_OF_BOUNDS;
}

}  // namespace

parameterObject readObject(const std::string& value) {
  std::string fromFile;
  std::string_view text = value;
  if (!value.empty() && value[0] == '@') {
    fromFile = readParameterFile(value.substr(1));
    text = fromFile;
  }
  parameterObject result;
  std::string_view trimmed = client::trimSpace(text);
  if (!decodeObject(trimmed, result.members)) throw usageError(notAnObject);
  result.body = std::string(trimmed);
  return result;
}

std::string creditsToUSD(const std::string& credits) {
  // One or more digits, optionally a point and one or more digits: nothing else.
  std::size_t point = credits.find('.');
  std::string whole = credits.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : credits.substr(point + 1);
  auto allDigits = [](const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
      if (!isDigit(c)) return false;
    return true;
  };
  if (!allDigits(whole) || (point != std::string::npos && !allDigits(fraction)))
    throw usageError("--max-price is a number of Credits, such as 20");

  // 1,000 Credits make a dollar: the point moves three places left, as text, so nothing is
  // rounded and no length is too long.
  if (whole.size() < 4) whole.insert(0, 4 - whole.size(), '0');
  std::string dollars = whole.substr(0, whole.size() - 3);
  dollars.erase(0, dollars.find_first_not_of('0'));
  if (dollars.empty()) dollars = "0";
  return dollars + "." + whole.substr(whole.size() - 3) + fraction;
}

}  // namespace ulvano::data

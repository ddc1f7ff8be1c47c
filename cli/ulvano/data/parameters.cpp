// Endpoint parameters: routing options as query parameters, the --json object, the price cap.
#include "ulvano/data/parameters.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <simdjson.h>

#include "ulvano/client/failures.h"
#include "ulvano/client/json_text.h"
#include "ulvano/client/output.h"
#include "ulvano/data/json_fields.h"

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

using simdjson::ondemand::json_type;

// A member's name; the raw key runs to the first quote that no backslash escapes.
std::optional<std::string> nameOf(simdjson::ondemand::field& f) {
  const char* begin = f.key().raw();
  const char* end = begin;
  while (*end != '"') end += *end == '\\' ? 2 : 1;
  const std::string_view literal(begin - 1, static_cast<std::size_t>(end - begin + 2));
  return stringText(f.unescaped_key(), literal);
}

// A string, number, true, false or null, checked; its text is kept when into is given. Kept out
// of line so that the frames of the recursive walk below stay small.
[[gnu::noinline]] bool readScalar(simdjson::ondemand::value value, json_type type, jsonMember* into) {
  jsonMember member;
  switch (type) {
    case json_type::string: {
      const std::string_view literal = trimJSONSpace(value.raw_json_token());
      std::optional<std::string> text = stringText(value.get_string(), literal);
      if (!text) return false;
      member = {jsonMember::string, std::move(*text)};
      break;
    }
    case json_type::number: {
      // The number getters refuse valid literals beyond 64 bits, and the literal is what
      // travels on anyway, so the literal itself is checked.
      std::string_view literal = trimJSONSpace(value.raw_json_token());
      if (!client::isJSONNumber(literal)) return false;
      member = {jsonMember::number, std::string(literal)};
      break;
    }
    case json_type::boolean: {
      bool flag;
      if (value.get_bool().get(flag)) return false;
      member = {jsonMember::boolean, flag ? "true" : "false"};
      break;
    }
    case json_type::null: {
      bool isNull;
      if (value.is_null().get(isNull) || !isNull) return false;
      member = {jsonMember::null, "null"};
      break;
    }
    default:
      return false;
  }
  if (into) *into = std::move(member);
  return true;
}

// Nesting deeper than this is refused: the walk recurses once per level, and the parser keeps a
// fixed table of levels. Parameters never come close.
constexpr int maxNesting = 256;

bool walkValue(simdjson::ondemand::value value, int depth);

// On-Demand checks only what it visits, so a container is walked to its last value.
bool walkContainer(simdjson::ondemand::value value, json_type type, int depth) {
  if (depth > maxNesting) return false;
  if (type == json_type::array) {
    simdjson::ondemand::array array;
    if (value.get_array().get(array)) return false;
    for (auto element : array) {
      simdjson::ondemand::value inner;
      if (element.get(inner) || !walkValue(inner, depth)) return false;
    }
    return true;
  }
  simdjson::ondemand::object object;
  if (value.get_object().get(object)) return false;
  for (auto member : object) {
    simdjson::ondemand::field f;
    if (std::move(member).get(f) || !nameOf(f) || !walkValue(f.value(), depth)) return false;
  }
  return true;
}

bool walkValue(simdjson::ondemand::value value, int depth) {
  json_type type;
  if (value.type().get(type)) return false;
  if (type == json_type::array || type == json_type::object) return walkContainer(value, type, depth + 1);
  return readScalar(value, type, nullptr);
}

// A member of the parameter object; an array or object is kept as its raw text.
bool readMember(simdjson::ondemand::document& doc, simdjson::ondemand::value value, jsonMember& into) {
  json_type type;
  if (value.type().get(type)) return false;
  if (type != json_type::array && type != json_type::object) return readScalar(value, type, &into);
  const char* start = value.raw_json_token().data();
  if (!walkContainer(value, type, 2)) return false;
  // A member's container is always followed by a token of the object around it.
  const char* end;
  if (doc.current_location().get(end)) return false;
  into = {type == json_type::array ? jsonMember::array : jsonMember::object,
          std::string(trimJSONSpace(std::string_view(start, static_cast<std::size_t>(end - start))))};
  return true;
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
    simdjson::ondemand::field f;
    if (std::move(field).get(f)) return false;
    std::optional<std::string> name = nameOf(f);
    jsonMember member;
    if (!name || !readMember(doc, f.value(), member)) return false;
    members[*name] = std::move(member);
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
      if (c < '0' || c > '9') return false;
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

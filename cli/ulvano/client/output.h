// The two writers of standard output, and the JSON values writeJSON takes.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ulvano::client {

// A JSON text held as received, written compacted.
struct rawJSON {
  std::string_view text;
};

struct jsonValue;
using jsonArray = std::vector<jsonValue>;
using jsonObject = std::map<std::string, jsonValue>;  // keys in ascending byte order

struct jsonValue {
  std::variant<std::nullptr_t, bool, std::int64_t, std::string, rawJSON, jsonArray, jsonObject> v;
};

// The body less its leading and trailing white space (Unicode white space too), then "\n".
void writeBody(std::ostream& out, std::string_view body);

// The value as one line of compact JSON, then "\n". Inside strings < > & U+2028 U+2029 are
// escaped; raw values are compacted with the same escapes.
void writeJSON(std::ostream& out, const jsonValue& value);

// What writeJSON writes, without the line feed.
std::string toJSON(const jsonValue& value);

// Strips leading and trailing white space, Unicode white space included.
std::string_view trimSpace(std::string_view text);

// Throws a plain failure when the stream has failed, naming what was written to.
void checkWritten(std::ostream& out);

}  // namespace ulvano::client

// The two writers of standard output, and the JSON values writeJSON takes.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ulvano::text {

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

// Compacts a JSON text held as received, fed piece by piece, onto out: white space between
// tokens goes, strings keep their bytes and escapes but get the same < > & U+2028 U+2029 escapes
// as writeJSON's own. One linear pass, since a raw value can be a large part of an answer.
class rawCompactor {
 public:
  explicit rawCompactor(std::string& out) : out_(out) {}
  void feed(std::string_view piece);
  // Throws a plain failure for a string left open; nothing fed at all is written as null.
  void finish();

 private:
  std::string& out_;
  std::string carry_;  // the start of an escape or a separator that a piece cut off
  bool inString_ = false;
  bool any_ = false;
};

// The body less its leading and trailing white space (Unicode white space too), then "\n".
void writeBody(std::ostream& out, std::string_view body);

// The value as one line of compact JSON, then "\n". Inside strings < > & U+2028 U+2029 are
// escaped; raw values are compacted with the same escapes.
void writeJSON(std::ostream& out, const jsonValue& value);

// A text as a JSON string literal, escaped as writeJSON escapes it, appended to out.
void appendJSONString(std::string& out, std::string_view text);

// What writeJSON writes, without the line feed.
std::string toJSON(const jsonValue& value);

// Throws a plain failure when the stream has failed, naming what was written to.
void checkWritten(std::ostream& out);

}  // namespace ulvano::text

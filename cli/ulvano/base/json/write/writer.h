// Writing JSON: the values the tool makes itself, written as one line of compact JSON, and texts
// held as received, compacted. Inside strings < > & U+2028 U+2029 are escaped, so that the output
// can be embedded in HTML and JavaScript.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ulvano::json {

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
// as toJSON's own. One linear pass, since a raw value can be a large part of an answer.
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

// The value as one line of compact JSON, without a line feed; raw values are compacted.
std::string toJSON(const jsonValue& value);

// A text as a JSON string literal, escaped as toJSON escapes it, appended to out.
void appendJSONString(std::string& out, std::string_view text);

}  // namespace ulvano::json

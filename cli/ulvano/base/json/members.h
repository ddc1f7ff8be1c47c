// Reading a JSON text held whole, such as a failure body, a quote, --json or an answer's "meta":
// the members of its top object one by one, and the one way a member of an expected type is
// read. A member that is missing or null leaves its field as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ulvano/base/json/reader.h"

namespace ulvano::json {

namespace jsonDetail {

template <class Each>
struct topMembers {
  std::string_view text;
  Each& each;
  std::string member;  // a copy: the reader's view of a name does not outlive the call
  std::uint64_t begin = 0;
  char top = 0;

  bool wantsName(int depth) const { return depth == 1; }
  void name(int, std::string_view decoded) { member.assign(decoded); }
  void open(char bracket, int depth, std::uint64_t at) {
    if (depth == 0) top = bracket;
    if (depth == 1) begin = at;
  }
  void close(int depth, std::uint64_t after) {
    if (depth == 1) each(std::string_view(member), text.substr(begin, after - begin));
  }
  bool onlyCounts(int depth) const { return depth > 1; }
  void counted(int, std::size_t) {}
  void scalar(char first, int depth, std::uint64_t at, std::uint64_t after) {
    if (depth == 0) top = first;
    if (depth == 1) each(std::string_view(member), text.substr(at, after - at));
  }
};

}  // namespace jsonDetail

// Reads text as exactly one JSON value and, when it is an object, calls each(name, value) for
// every member in order, with the value's text as received. Members are handed over before the
// end of the text is checked, so a caller keeps what it read only when the answer is not empty.
// The answer is the first byte of the value ('{' for an object, 'n' for null, ...), or nothing
// when the text is not JSON.
template <class Each>
std::optional<char> readMembers(std::string_view text, Each each) {
  jsonDetail::topMembers<Each> handler{text, each, {}, 0, 0};
  jsonReader<jsonDetail::topMembers<Each>> reader(handler);
  if (!reader.feed(text) || !reader.finish()) return std::nullopt;
  return handler.top;
}

// Reads text as exactly one JSON value and, when it is an array, calls each(element) for every
// element in order, with its text as received. The answer is as readMembers gives it.
template <class Each>
std::optional<char> readElements(std::string_view text, Each each) {
  return readMembers(text, [&each](std::string_view, std::string_view element) { each(element); });
}

// Whether text is exactly one JSON value; why not goes to reason when it is given.
bool isJSON(std::string_view text, std::string* reason = nullptr);

// The members of an expected type. null leaves the field as it was and counts as read; a value of
// another type leaves it too, and answers false.

// A string, escapes resolved, each byte that is not UTF-8 read as "?".
bool readText(std::string_view value, std::optional<std::string>& field);
bool readText(std::string_view value, std::string& field);
// Only a plain integer within 64 bits: 502.0, 5e2 and "502" are not.
bool readInteger(std::string_view value, std::optional<std::int64_t>& field);
bool readInteger(std::string_view value, long long& field);
bool readFlag(std::string_view value, bool& field);

}  // namespace ulvano::json

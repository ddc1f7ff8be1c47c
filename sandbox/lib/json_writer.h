// A small writer of compact JSON text, for the sandbox's answers.
// Strings that are not valid UTF-8 (a query can carry any bytes) get U+FFFD in place of each bad
// byte, so that every answer stays readable by a strict JSON reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulvano::sandbox {

class jsonWriter {
 public:
  jsonWriter& beginObject();
  jsonWriter& endObject();
  jsonWriter& beginArray();
  jsonWriter& endArray();
  jsonWriter& key(std::string_view name);

  jsonWriter& value(std::string_view text);
  jsonWriter& value(const char* text) { return value(std::string_view(text)); }
  jsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  jsonWriter& value(std::int64_t number);
  jsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  jsonWriter& value(bool flag);
  jsonWriter& null();
  // A JSON text written as it is; the caller vouches for it.
  jsonWriter& raw(std::string_view json);

  // Shorthands for one member.
  template <typename T>
  jsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  void separate();

  std::string out_;
  std::vector<bool> needComma_;  // one entry per open object or array
  bool afterKey_ = false;
};

// The text as a JSON string literal, quotes included.
void appendQuoted(std::string& out, std::string_view text);

}  // namespace ulvano::sandbox

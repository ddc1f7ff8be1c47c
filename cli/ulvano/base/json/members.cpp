// The reading of single members, shared by every reader of JSON held whole.
#include "ulvano/base/json/members.h"

#include <charconv>

namespace ulvano::json {

namespace {

struct checkOnly {
  bool wantsName(int) const { return false; }
  void name(int, std::string_view) {}
  void open(char, int, std::uint64_t) {}
  void close(int, std::uint64_t) {}
  void scalar(char, int, std::uint64_t, std::uint64_t) {}
  bool onlyCounts(int) const { return true; }
  void counted(int, std::size_t) {}
};

bool isNull(std::string_view value) { return value == "null"; }

template <class Field>
bool readInt(std::string_view value, Field& field) {
  if (isNull(value)) return true;
  std::int64_t n = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, n);
  if (error != std::errc() || stop != end) return false;
  field = n;
  return true;
}

}  // namespace

bool isJSON(std::string_view text, std::string* reason) {
  checkOnly handler;
  jsonReader<checkOnly> reader(handler);
  if (reader.feed(text) && reader.finish()) return true;
  if (reason != nullptr) *reason = reader.error();
  return false;
}

bool readText(std::string_view value, std::optional<std::string>& field) {
  if (isNull(value)) return true;
  if (value.empty() || value.front() != '"') return false;
  std::optional<std::string> text = unescapedString(value);
  if (!text) return false;
  for (std::size_t i = 0; i < text->size();) {
    const std::size_t n = utf8SequenceLength(std::string_view(*text).substr(i));
    if (n == 0)
      (*text)[i++] = '?';
    else
      i += n;
  }
  field = std::move(text);
  return true;
}

bool readText(std::string_view value, std::string& field) {
  std::optional<std::string> text;
  if (!readText(value, text)) return false;
  if (text) field = std::move(*text);
  return true;
}

bool readInteger(std::string_view value, std::optional<std::int64_t>& field) { return readInt(value, field); }

bool readInteger(std::string_view value, long long& field) { return readInt(value, field); }

bool readFlag(std::string_view value, bool& field) {
  if (isNull(value)) return true;
  if (value == "true" || value == "false") {
    field = value == "true";
    return true;
  }
  return false;
}

}  // namespace ulvano::json

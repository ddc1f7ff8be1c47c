// Small pieces shared by the readers of JSON here. The reading of the members of a service answer
// that the summaries show is lenient: a member that is missing, null or of another type leaves its
// field as it was, since a summary part that cannot be read is left out rather than failing.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ulvano/client/json_text.h"

namespace ulvano::data {

// A raw token of the JSON reader runs up to the next token: its text less the white space after it.
inline std::string_view trimJSONSpace(std::string_view token) {
  while (!token.empty() && client::isJSONSpace(token.back())) token.remove_suffix(1);
  return token;
}

// A string's text. The reader refuses an escaped surrogate without its pair, which JSON allows
// and the usual decoders read as U+FFFD; such a string is decoded from its literal instead.
inline std::optional<std::string> stringText(simdjson::simdjson_result<std::string_view> decoded,
                                             std::string_view literal) {
  std::string_view text;
  if (!std::move(decoded).get(text)) return std::string(text);
  return client::unescapedString(literal);
}

inline void readText(simdjson::ondemand::value v, std::string& field) {
  const std::string_view literal = trimJSONSpace(v.raw_json_token());
  if (std::optional<std::string> text = stringText(v.get_string(), literal)) field = std::move(*text);
}

inline void readInteger(simdjson::ondemand::value v, std::optional<std::int64_t>& field) {
  std::int64_t n = 0;
  if (!v.get_int64().get(n)) field = n;
}

// The text viewed in place when its buffer carries the reader's padding, else copied into copy.
inline simdjson::padded_string_view paddedView(std::string_view text, std::size_t capacity,
                                               simdjson::padded_string& copy) {
  if (capacity >= text.size() + simdjson::SIMDJSON_PADDING)
    return simdjson::padded_string_view(text.data(), text.size(), capacity);
  copy = simdjson::padded_string(text.data(), text.size());
  return copy;
}

}  // namespace ulvano::data

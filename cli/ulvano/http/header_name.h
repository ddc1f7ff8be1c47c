// Header fields: names compare without regard to ASCII letter case, whatever the locale, and one
// rule says which names and values can be sent.
#pragma once

#include <string_view>

namespace ulvano::http {

inline bool sameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A token: no blank, separator colon, control or byte past ASCII.
inline bool sendableHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= ' ' || c == ':' || c >= 0x7f) return false;
  }
  return true;
}

// No control character at all. A CR or LF would start a header line of its own; a tab is legal
// inside a value, but a receiver strips it at either end and none of the values sent (a key, a
// price, a mode) holds one, so it is refused too: what is sent arrives as it was given.
inline bool sendableHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace ulvano::http

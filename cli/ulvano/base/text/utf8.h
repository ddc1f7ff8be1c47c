// Where text from outside is well-formed UTF-8: a terminal reads a byte from 0x80 to 0x9F as a
// character's continuation only inside such a sequence, and as a C1 control outside one.
#pragma once

#include <cstddef>
#include <string_view>

namespace ulvano::text {

// The length of the well-formed UTF-8 sequence that begins at text[i] (1 for ASCII), or 0 when
// none does: a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short.
inline std::size_t utf8Length(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((at(k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace ulvano::text

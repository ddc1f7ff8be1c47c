// Code points, white space and trimming. Every white-space character beyond ASCII is two or
// three bytes of UTF-8, so the end of a text is tried at those two widths.
#include "ulvano/base/text/unicode.h"

#include "ulvano/base/json/lexical.h"

namespace ulvano::text {

namespace {

bool isASCIISpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The width of the white-space character at the start of text, or 0.
std::size_t wideSpaceAt(std::string_view text) {
  char32_t rune = 0;
  const std::size_t width = decodeRune(text, rune);
  return width > 1 && isWideSpace(rune) ? width : 0;
}

}  // namespace

std::size_t decodeRune(std::string_view s, char32_t& rune) {
  static constexpr unsigned char leadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  if (s.empty()) return 0;
  const std::size_t width = json::utf8SequenceLength(s);
  if (width == 0) return 0;
  rune = static_cast<unsigned char>(s[0]) & leadBits[width];
  for (std::size_t i = 1; i < width; ++i) rune = rune << 6 | (static_cast<unsigned char>(s[i]) & 0x3fu);
  return width;
}

bool isWideSpace(char32_t r) {
  return r == 0x85 || r == 0xa0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200a) || r == 0x2028 || r == 0x2029 ||
         r == 0x202f || r == 0x205f || r == 0x3000;
}

std::string_view trimSpace(std::string_view text) {
  for (;;) {
    if (!text.empty() && isASCIISpace(text.front())) {
      text.remove_prefix(1);
    } else if (const std::size_t n = wideSpaceAt(text)) {
      text.remove_prefix(n);
    } else {
      break;
    }
  }
  for (;;) {
    if (!text.empty() && isASCIISpace(text.back())) {
      text.remove_suffix(1);
      continue;
    }
    std::size_t n = 0;
    for (std::size_t width : {2u, 3u})
      if (n == 0 && text.size() >= width && wideSpaceAt(text.substr(text.size() - width)) == width) n = width;
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace ulvano::text

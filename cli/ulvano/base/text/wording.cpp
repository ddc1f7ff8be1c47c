// The wording of messages. A name is double-quoted with every character that would not show
// plainly (controls, invisible formatting, spaces other than the blank, bytes that are not UTF-8)
// written as a backslash escape, so that the user sees exactly which name is meant.
#include "ulvano/base/text/wording.h"

#include <locale.h>
#include <wctype.h>

#include "ulvano/base/text/unicode.h"

namespace ulvano::text {

namespace {

// Invisible formatting characters and private-use characters, which the C library counts as
// printable but which show nothing, or nothing anyone else can read.
bool isFormatOrPrivate(char32_t r) {
  struct range {
    char32_t first, last;
  };
  static const range ranges[] = {
      {0x00ad, 0x00ad},   {0x0600, 0x0605},   {0x061c, 0x061c},    {0x06dd, 0x06dd},   {0x070f, 0x070f},
      {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x180e, 0x180e},    {0x200b, 0x200f},   {0x202a, 0x202e},
      {0x2060, 0x2064},   {0x2066, 0x206f},   {0xe000, 0xf8ff},    {0xfeff, 0xfeff},   {0xfff9, 0xfffb},
      {0x110bd, 0x110bd}, {0x110cd, 0x110cd}, {0x13430, 0x1343f},  {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
      {0xe0001, 0xe0001}, {0xe0020, 0xe007f}, {0xf0000, 0x10ffff},
  };
  for (const auto& range : ranges)
    if (r >= range.first && r <= range.last) return true;
  return false;
}

// Letters, marks, numbers, punctuation and symbols of any script. The C library's tables under
// a UTF-8 locale know them; without that locale every non-ASCII character is escaped, which
// still names the member unambiguously.
bool isPrintable(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7f;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return false;
  if (isWideSpace(r) || isFormatOrPrivate(r)) return false;
  return iswprint_l(static_cast<wint_t>(r), utf8) != 0;
}

const char hexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hexDigits[(value >> shift) & 0xf];
}

}  // namespace

std::string quoted(std::string_view name) {
  std::string out = "\"";
  while (!name.empty()) {
    char32_t r = 0;
    std::size_t width = decodeRune(name, r);
    if (width == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(name[0]), 2);
      name.remove_prefix(1);
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrintable(r)) {
      out.append(name.substr(0, width));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x80) {
            out += "\\x";
            appendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            appendHex(out, r, 4);
          } else {
            out += "\\U";
            appendHex(out, r, 8);
          }
      }
    }
    name.remove_prefix(width);
  }
  out += '"';
  return out;
}

std::string plural(std::int64_t count, const std::string& noun) {
  if (count == 1) return "1 " + noun;
  return std::to_string(count) + " " + noun + "s";
}

std::string withCommas(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return n < 0 ? "-" + digits : digits;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string line;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) line += separator;
    line += parts[i];
  }
  return line;
}

}  // namespace ulvano::text

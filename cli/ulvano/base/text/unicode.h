// Unicode as the tool reads text from outside: code points out of UTF-8, the one list of white
// space beyond ASCII, and trimming by it.
#pragma once

#include <cstddef>
#include <string_view>

namespace ulvano::text {

// The length of the valid UTF-8 sequence at the start of s and its code point; 0 when the first
// byte does not begin one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decodeRune(std::string_view s, char32_t& rune);

// White space beyond ASCII: it reads as a blank, or as a line break.
bool isWideSpace(char32_t r);

// The text less its leading and trailing white space, Unicode white space included.
std::string_view trimSpace(std::string_view text);

}  // namespace ulvano::text

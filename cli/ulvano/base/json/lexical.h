// Small pieces of JSON text that the reader only skips or refuses outright: number literals,
// string literals and their escapes, and bytes that are not UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ulvano::json {

// Space, tab, line feed and carriage return: the only white space JSON allows between tokens.
inline bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether text is exactly one JSON number literal (any size).
bool isJSONNumber(std::string_view text);

// The text of a JSON string literal given with its quotes, its escapes resolved; empty when it is
// no string literal. An escaped surrogate without its pair reads as U+FFFD, as the usual decoders
// take it and as the JSON reader reads it too.
std::optional<std::string> unescapedString(std::string_view literal);

// The code unit of the \uXXXX escape that text begins with; nothing when it begins no such escape.
std::optional<char32_t> escapedUnit(std::string_view text);

// Appends the code point in UTF-8; a surrogate is written as its three bytes would be.
void appendUTF8(std::string& out, char32_t c);

// The length of the UTF-8 sequence that text begins with, or 0 when its first byte begins none
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text);

// Whether the whole text is UTF-8.
bool isUTF8(std::string_view text);

}  // namespace ulvano::json

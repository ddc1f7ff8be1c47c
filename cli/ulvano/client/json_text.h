// Small pieces of the JSON grammar, for readers that check literal text the parser only skips.
#pragma once

#include <string_view>

namespace ulvano::client {

// Space, tab, line feed and carriage return: the only white space JSON allows between tokens.
inline bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether text is exactly one JSON number literal (any size).
bool isJSONNumber(std::string_view text);

}  // namespace ulvano::client

// JSON laid out for a person at a terminal: two spaces per level, a member or element per line.
// Only the white space between tokens changes; every token is copied as received, escapes and
// all, and members keep their order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvano::json {

// The text indented, or nothing when it is not one JSON value (white space around it allowed).
std::optional<std::string> indentedJSON(std::string_view text);

// What goes to a terminal in place of text written for standard output: a JSON text and its
// final line feed indented, anything else as it is.
std::string forTerminal(std::string_view text);

}  // namespace ulvano::json

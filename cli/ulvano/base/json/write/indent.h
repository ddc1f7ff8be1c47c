// JSON laid out for a person at a terminal: two spaces per level, a member or element per line,
// down to 32 levels; anything deeper is written compact on the line of the value that holds it.
// Only the white space between tokens changes; every token is copied as received, escapes and
// all, and members keep their order.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace ulvano::json {

// The text indented, or nothing when it is not one JSON value (white space around it allowed).
std::optional<std::string> indentedJSON(std::string_view text);

// What goes to a terminal in place of text written for standard output, written to out a piece at
// a time: a JSON text and its final line feed indented, with DEL, C1 controls and bytes from 0x80
// to 0x9F outside UTF-8 in its strings shown as a line of standard error shows them; any other
// text line by line, each made one line as standard error's are. Nothing from outside reaches the
// terminal as a control character.
void writeForTerminal(std::ostream& out, std::string_view text);

// The same, as a text.
std::string forTerminal(std::string_view text);

}  // namespace ulvano::json

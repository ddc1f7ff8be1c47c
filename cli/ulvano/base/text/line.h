// Lines for standard error carry text from outside: the service's messages and the user's own
// words. A line feed in them would break the one-line promise, and an escape sequence would
// reach the user's terminal, so control characters are shown as escapes instead.
#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <string_view>

namespace ulvano::text {

// The text with every C0 control byte (NUL included), DEL and byte from 0x80 to 0x9F outside
// well-formed UTF-8 written as \xNN, every C1 control character (U+0080 to U+009F) as \u0080 to
// \u009F, and a backslash left as it is. Everything else stays byte for byte.
std::string oneLine(std::string_view text);

// The same, written to out as it goes, without a copy of the text.
void writeOneLine(std::ostream& out, std::string_view text);

// The same, added to the end of out.
void appendOneLine(std::string& out, std::string_view text);

// "ulvano: ", the failure's message made one line, and a line feed. A message that holds text
// from outside is written piece by piece, whole, however large and whatever bytes it holds.
void writeFailureLine(std::ostream& err, const std::exception& failure);

}  // namespace ulvano::text

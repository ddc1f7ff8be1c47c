// The one text of a JSON value that any two ways of writing it share: every object's members in
// ascending byte order of their names as written here (a name given twice keeps both members, in
// their order, since services differ in which one they read), strings with their escapes resolved
// and written again as writeJSON writes them (an escaped surrogate without its pair stays that
// escape, apart from U+FFFD), numbers by their value (50, 5e1 and 50.0 are one number), no white
// space. It names a call whatever order its parameters came in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ulvano::json {

// Nothing when text is not exactly one JSON value; why not goes to reason when it is given. The
// result has room for the text's length and room bytes more, so that a caller that writes a few
// bytes around a long one does not move it.
std::optional<std::string> canonicalJSON(std::string_view text, std::string* reason = nullptr, std::size_t room = 0);

// A JSON number literal written by its value alone: no sign for zero, no leading or trailing
// zeros, an exponent only past 21 digits before the point or 6 zeros after it, "e" in lower case.
// A literal whose exponent has more than 15 digits stays as written.
std::string canonicalNumber(std::string_view literal);

// A JSON number literal that is not negative, written as digits and a fraction at most (1e3 as
// 1000, 2.50 as 2.5); nothing for a negative number, a literal that is not a number, or one that
// would take more than longest characters so.
std::optional<std::string> plainDecimal(std::string_view literal, std::size_t longest);

}  // namespace ulvano::json

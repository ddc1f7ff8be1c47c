// The one text of a JSON value that any two ways of writing it share: every object's members in
// ascending byte order of their names (a name given twice keeps its later value, as a decoder
// reads it), strings with their escapes resolved and written again as writeJSON writes them, numbers as written
// (1 and 1.0 stay apart), no white space. It names a call whatever order its parameters came in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvano::json {

// Nothing when text is not exactly one JSON value; why not goes to reason when it is given.
std::optional<std::string> canonicalJSON(std::string_view text, std::string* reason = nullptr);

}  // namespace ulvano::json

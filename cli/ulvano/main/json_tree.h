// A whole JSON text read into a tree of values, for the small catalog answers that completion
// looks through. Answers of data calls are read by the answer reader instead, which never holds
// a tree.
#pragma once

#include <string_view>

#include "ulvano/client/output.h"

namespace ulvano::cli {

// Strings are decoded, integers within 64 bits are numbers, other numbers stay raw views into
// text. Throws a plain failure for anything that is not one JSON value, or nests deeper than 64.
client::jsonValue readJSONTree(std::string_view text);

// The member of an object, or nullptr when the value is no object or lacks it.
const client::jsonValue* memberOf(const client::jsonValue& value, const char* name);

// The text of a string value, or nullptr for any other value.
const std::string* textOf(const client::jsonValue* value);

}  // namespace ulvano::cli

// The two writers of standard output, and the check that a write went through.
#pragma once

#include <ostream>
#include <string_view>

#include "ulvano/base/json/write/writer.h"

namespace ulvano::text {

// The body less its leading and trailing white space (Unicode white space too), then "\n".
void writeBody(std::ostream& out, std::string_view body);

// The value as one line of compact JSON, then "\n". Inside strings < > & U+2028 U+2029 are
// escaped; raw values are compacted with the same escapes.
void writeJSON(std::ostream& out, const json::jsonValue& value);

// Throws a plain failure when the stream has failed, naming what was written to.
void checkWritten(std::ostream& out);

}  // namespace ulvano::text

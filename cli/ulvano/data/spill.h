// Private files for answers: the spill directory under TMPDIR, and writing with mode 0600.
#pragma once

#include <string>
#include <string_view>

namespace ulvano::data {

// The spill directory: TMPDIR (or /tmp) joined with "ulvano", cleaned.
std::string spillDirectory();

// Where the answer with this request id goes; creates the directory (and, for a generated
// name, the empty file). Refuses a directory that is a symbolic link, belongs to another user
// or that group or others can write. Throws a plain failure.
std::string spillPath(const std::string& requestID);

// Whether writePrivate follows a symbolic link at the path: an --out path is the user's own
// choice; a spill file's name is predictable, so a link there is refused.
enum class links { follow, refuse };

// Create or truncate, force mode 0600, write everything, close. Throws a plain failure.
void writePrivate(const std::string& path, std::string_view data, links rule = links::follow);

// The whole text is a usable spill-file name stem.
bool matchesSpillName(std::string_view id);

}  // namespace ulvano::data

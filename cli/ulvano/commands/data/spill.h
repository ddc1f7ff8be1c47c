// Where answers too large for standard output go: one directory under the temporary directory,
// private to its user.
#pragma once

#include <string>
#include <string_view>

#include "ulvano/base/files/directory.h"

namespace ulvano::data {

// The spill directory: the temporary directory joined with "ulvano", cleaned.
std::string spillDirectory();

// The spill directory, made when missing (with the temporary directory, when that is missing
// too) and held open. Refuses a temporary directory that anyone can write to without its sticky
// bit, and a spill directory that is a link, belongs to another user, is open to others or is
// closed to its owner. Throws a plain failure.
files::directory openSpillDirectory();

// The whole text is a usable spill-file name stem.
bool matchesSpillName(std::string_view id);

}  // namespace ulvano::data

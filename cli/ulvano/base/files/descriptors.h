// The descriptors this process already holds, for a path that turns out to name one of them
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or the same file by another name).
#pragma once

#include <sys/stat.h>

#include <optional>

namespace ulvano::files {

// A descriptor other than except, open for writing on the file st describes: standard output or
// standard error first, then the lowest.
std::optional<int> writableDescriptorOn(const struct stat& st, int except);

}  // namespace ulvano::files

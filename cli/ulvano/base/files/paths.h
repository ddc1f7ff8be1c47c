// Paths as text, and the directories the environment names. Nothing here looks at the file
// system: links are left for the kernel to follow when a path is opened.
#pragma once

#include <string>
#include <string_view>

namespace ulvano::files {

// The directory a path's last element is in: "." for a bare name, "/" for one under the root.
std::string directoryOf(const std::string& path);

// The last element of a path; empty when the path ends in "/".
std::string nameOf(const std::string& path);

// Repeated separators and "." elements removed, ".." resolved against the element before it.
std::string cleanPath(const std::string& path);

// The temporary directory: TMPDIR when it is set and not empty, else /tmp. The one place it is
// read.
std::string temporaryDirectory();

// Where programs keep state of the user's: XDG_STATE_HOME, else ~/.local/state; empty when
// neither names an absolute path.
std::string stateDirectory();

}  // namespace ulvano::files

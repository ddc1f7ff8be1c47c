// Private files for answers: the spill directory under TMPDIR, and writing with mode 0600.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ulvano::data {

// The spill directory: TMPDIR (or /tmp) joined with "ulvano", cleaned.
std::string spillDirectory();

// The spill directory, created when missing. Refuses a directory that is a symbolic link,
// belongs to another user or that group or others can write. Throws a plain failure.
std::string usableSpillDirectory();

// Fails as usableSpillDirectory would, without making anything: the directory is only made
// when an answer needs it.
void checkSpillDirectory();

// "open PATH: reason", with the reason in lower case like the rest of the messages.
std::runtime_error fileError(const std::string& op, const std::string& path, int code);

// Whether writePrivate follows a symbolic link at the path: an --out path is the user's own
// choice; a spill file's name is predictable, so a link there is refused.
enum class links { follow, refuse };

// Create or truncate, force mode 0600, write everything, close. Throws a plain failure.
void writePrivate(const std::string& path, std::string_view data, links rule = links::follow);

// Opens the path as writePrivate does; the caller writes and closes. Only a file made private
// gets mode 0600: a pipe or a device given as --out keeps its own.
int openPrivate(const std::string& path, links rule = links::follow, bool makePrivate = true);

// Writes everything or throws "write PATH: reason".
void writeAll(int fd, const std::string& path, std::string_view data);

// The whole text is a usable spill-file name stem.
bool matchesSpillName(std::string_view id);

}  // namespace ulvano::data

// A directory held open by descriptor, so that what is made in it later cannot be sent elsewhere
// by a rename, or a link put in its place, in the meantime; and the checks that make a directory
// safe to keep private files in when other local users share the file system.
#pragma once

#include <string>
#include <string_view>

namespace ulvano::files {

class directory {
 public:
  directory() = default;
  directory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~directory();
  directory(directory&& other) noexcept;
  directory& operator=(directory&& other) noexcept;
  directory(const directory&) = delete;
  directory& operator=(const directory&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // As the user gave it or as it was made up, for messages.
  const std::string& path() const { return path_; }
  // The path of an entry, for messages.
  std::string pathOf(std::string_view name) const;

 private:
  int fd_ = -1;
  std::string path_;
};

// The directory at path, every link on the way followed by the kernel as for any open. The
// failure is "OPERATION SHOWN: reason".
directory openDirectory(const std::string& path, std::string_view operation, const std::string& shownAs);

// The same, making the directory and its missing parents first (mode 0700, less the umask); the
// failure is "mkdir PATH: reason".
directory makeDirectories(const std::string& path);

// The directory at path when it exists, else an unopened one: nothing is made. Other failures
// are worded as makeDirectories words them.
directory existingDirectory(const std::string& path);

// Refuses a directory that anyone may write to and that is not sticky: anyone could rename what
// is made in it and put something of theirs in its place. "refusing WHAT PATH: ...".
void refuseUnsticky(const directory& dir, std::string_view what);

// The directory name in parent, made with mode 0700 when it is missing, and refused unless it is
// a directory, not a link, of this user's, that only this user can write and that this user can
// write into: "refusing WHAT PATH: reason". The refusal for another user's directory ends with
// otherUserHint.
directory privateDirectory(const directory& parent, const std::string& name, std::string_view what,
                           std::string_view otherUserHint = "");

// The same checks of a directory that may not be there yet: an unopened one when it is missing,
// and nothing is made.
directory existingPrivateDirectory(const directory& parent, const std::string& name, std::string_view what,
                                   std::string_view otherUserHint = "");

}  // namespace ulvano::files

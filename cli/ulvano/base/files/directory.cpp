// Directories are opened with O_PATH: enough for every *at call, and it needs no permission to
// read the directory, only to reach it.
#include "ulvano/base/files/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "ulvano/base/files/errors.h"
#include "ulvano/base/files/paths.h"

namespace ulvano::files {

namespace {

int openPath(int at, const char* path, int extra) {
  int fd;
  do fd = ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC | extra);
  while (fd < 0 && errno == EINTR);
  return fd;
}

std::runtime_error refusal(std::string_view what, const std::string& path, std::string_view why) {
  return std::runtime_error("refusing " + std::string(what) + " " + path + ": " + std::string(why));
}

}  // namespace

directory::~directory() {
  if (fd_ >= 0) ::close(fd_);
}

directory::directory(directory&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

directory& directory::operator=(directory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

std::string directory::pathOf(std::string_view name) const {
  if (path_ == ".") return std::string(name);
  if (!path_.empty() && path_.back() == '/') return path_ + std::string(name);
  return path_ + "/" + std::string(name);
}

directory openDirectory(const std::string& path, std::string_view operation, const std::string& shownAs) {
  const int fd = openPath(AT_FDCWD, path.c_str(), 0);
  if (fd < 0) throw fileError(operation, shownAs, errno);
  return directory(fd, path);
}

directory existingDirectory(const std::string& path) {
  const int fd = openPath(AT_FDCWD, path.c_str(), 0);
  if (fd < 0 && errno == ENOENT) return {};
  if (fd < 0) throw fileError("mkdir", path, errno);
  return directory(fd, path);
}

directory makeDirectories(const std::string& path) {
  int fd = openPath(AT_FDCWD, path.c_str(), 0);
  if (fd < 0 && errno == ENOENT) {
    const std::string parent = directoryOf(path);
    if (parent != path) makeDirectories(parent);
    // Another process may make it in the meantime; the open below tells.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw fileError("mkdir", path, errno);
    fd = openPath(AT_FDCWD, path.c_str(), 0);
  }
  if (fd < 0) throw fileError("mkdir", path, errno);
  return directory(fd, path);
}

void refuseUnsticky(const directory& dir, std::string_view what) {
  struct stat st {};
  if (::fstat(dir.fd(), &st) != 0) throw fileError("stat", dir.path(), errno);
  if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
    throw refusal(what, dir.path(), "anyone can write to it and it is not sticky");
}

namespace {

// The checks of privateDirectory, of a directory that made says whether this process made. An
// unopened directory when missing allows it to be missing.
directory checkedPrivateDirectory(const directory& parent, const std::string& name, std::string_view what,
                                  std::string_view otherUserHint, bool made, bool missingAllowed) {
  const std::string shown = parent.pathOf(name);
  const int fd = openPath(parent.fd(), name.c_str(), O_NOFOLLOW);
  if (fd < 0) {
    const int code = errno;
    struct stat st {};
    if (::fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) throw refusal(what, shown, "it is a symbolic link");
      if (!S_ISDIR(st.st_mode)) throw fileError("mkdir", shown, ENOTDIR);
    } else if (code == ENOENT && missingAllowed) {
      return {};
    }
    throw fileError("open", shown, code);
  }
  directory dir(fd, shown);
  // The umask may have taken the owner's own rights away; a directory made here is exactly 0700.
  // Through the descriptor, since a chmod by name could be sent elsewhere.
  if (made) ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), 0700);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fileError("stat", shown, errno);
  if (st.st_uid != ::geteuid()) throw refusal(what, shown, "it belongs to another user" + std::string(otherUserHint));
  if (st.st_mode & (S_IWGRP | S_IWOTH)) throw refusal(what, shown, "group or others can write to it");
  if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
    throw refusal(what, shown, "its owner cannot write to it");
  return dir;
}

}  // namespace

directory privateDirectory(const directory& parent, const std::string& name, std::string_view what,
                           std::string_view otherUserHint) {
  const bool made = ::mkdirat(parent.fd(), name.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) throw fileError("mkdir", parent.pathOf(name), errno);
  return checkedPrivateDirectory(parent, name, what, otherUserHint, made, false);
}

directory existingPrivateDirectory(const directory& parent, const std::string& name, std::string_view what,
                                   std::string_view otherUserHint) {
  return checkedPrivateDirectory(parent, name, what, otherUserHint, false, true);
}

}  // namespace ulvano::files

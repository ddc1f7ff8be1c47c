// Private files for answers. The spill directory sits in a shared temporary directory under a
// name anyone can predict, and a spill file's name can be predicted from the request id, so the
// directory must be our own and closed to others, and a spill file is never opened through a
// symbolic link. An --out path is the user's own choice and is followed like any path.
#include "ulvano/commands/data/spill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ulvano::data {

namespace {

// Removes repeated separators and "." elements, and resolves ".." against the element before it.
std::string cleanPath(const std::string& path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string> kept;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    const std::string element = path.substr(begin, end - begin);
    begin = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!rooted)
        kept.push_back(element);
      continue;
    }
    kept.push_back(element);
  }
  std::string cleaned = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) cleaned += "/";
    cleaned += kept[i];
  }
  return cleaned.empty() ? "." : cleaned;
}

// Creates the directory and its missing parents with mode 0700 (less the umask).
void makeDirectories(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw fileError("mkdir", path, ENOTDIR);
  }
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) makeDirectories(path.substr(0, slash));
  if (mkdir(path.c_str(), 0700) != 0) {
    const int code = errno;
    // Another process may have made it in the meantime.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw fileError("mkdir", path, code);
  }
}

// Refuses a directory that another local user could have prepared or could write into.
void checkPrivateDirectory(const std::string& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) throw fileError("lstat", dir, errno);
  const std::string refusal = "refusing the spill directory " + dir + ": ";
  if (S_ISLNK(st.st_mode)) throw std::runtime_error(refusal + "it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error(refusal + "it is not a directory");
  if (st.st_uid != geteuid()) throw std::runtime_error(refusal + "it belongs to another user");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) throw std::runtime_error(refusal + "group or others can write to it");
}

}  // namespace

std::runtime_error fileError(const std::string& op, const std::string& path, int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return std::runtime_error(op + " " + path + ": " + reason);
}

void writeAll(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fileError("write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string spillDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : "/tmp";
  return cleanPath(base + "/ulvano");
}

bool matchesSpillName(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::string usableSpillDirectory() {
  const std::string dir = spillDirectory();
  // A symbolic link in the directory's place would be followed by the creation, so it is
  // refused before anything is made.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) makeDirectories(dir);
  checkPrivateDirectory(dir);
  return dir;
}

void checkSpillDirectory() {
  const std::string dir = spillDirectory();
  struct stat st {};
  if (lstat(dir.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) throw fileError("mkdir", dir, ENOTDIR);
    return checkPrivateDirectory(dir);
  }
  // The nearest directory that exists must take the missing ones, as makeDirectories would.
  std::string child = dir;
  for (;;) {
    const std::size_t slash = child.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : child.substr(0, slash);
    if (stat(parent.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) throw fileError("mkdir", parent, ENOTDIR);
      if (faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0) throw fileError("mkdir", child, errno);
      return;
    }
    if (errno != ENOENT || parent == child) throw fileError("mkdir", child, errno);
    child = parent;
  }
}

int openPrivate(const std::string& path, links rule, bool makePrivate) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (rule == links::refuse) flags |= O_NOFOLLOW;
  int fd;
  do fd = open(path.c_str(), flags, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw fileError("open", path, errno);
  // An existing file keeps its own mode through O_TRUNC, and a new one is narrowed by the umask.
  if (makePrivate && fchmod(fd, 0600) != 0) {
    const int code = errno;
    close(fd);
    throw fileError("chmod", path, code);
  }
  return fd;
}

void writePrivate(const std::string& path, std::string_view data, links rule) {
  const int fd = openPrivate(path, rule);
  try {
    writeAll(fd, path, data);
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0) throw fileError("close", path, errno);
}

}  // namespace ulvano::data

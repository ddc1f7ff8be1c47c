// The process's open descriptors, read from /proc/self/fd, matched to a file by device and inode.
#include "ulvano/base/files/descriptors.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ulvano::files {

namespace {

// The descriptors open in this process; without /proc, the three standard ones.
std::vector<int> openDescriptors() {
  std::vector<int> fds;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return {0, 1, 2};
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && fd != own) fds.push_back(static_cast<int>(fd));
  }
  ::closedir(listing);
  std::sort(fds.begin(), fds.end());
  return fds;
}

bool writableOn(int fd, const struct stat& st) {
  struct stat other {};
  if (::fstat(fd, &other) != 0 || other.st_dev != st.st_dev || other.st_ino != st.st_ino) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

std::optional<int> writableDescriptorOn(const struct stat& st, int except) {
  for (int fd : {1, 2})
    if (fd != except && writableOn(fd, st)) return fd;
  for (int fd : openDescriptors())
    if (fd != except && fd != 1 && fd != 2 && writableOn(fd, st)) return fd;
  return std::nullopt;
}

}  // namespace ulvano::files

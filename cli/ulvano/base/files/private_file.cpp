// Private files are made in the directory they will be named in, so that naming one is a link or
// a rename and never a copy.
#include "ulvano/base/files/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <utility>

#include "ulvano/base/files/errors.h"

namespace ulvano::files {

namespace {

constexpr std::string_view standInPrefix = ".ulvano-";
constexpr std::string_view standInSuffix = ".tmp";

std::string standInName() {
  static std::mt19937 random(std::random_device{}());
  return std::string(standInPrefix) + std::to_string(::getpid()) + "-" +
         std::to_string(static_cast<std::uint32_t>(random())) + std::string(standInSuffix);
}

// The process that made a stand-in, when the name is one.
std::optional<pid_t> makerOf(std::string_view name) {
  if (name.substr(0, standInPrefix.size()) != standInPrefix || name.size() < standInSuffix.size() ||
      name.substr(name.size() - standInSuffix.size()) != standInSuffix)
    return std::nullopt;
  name = name.substr(standInPrefix.size(), name.size() - standInPrefix.size() - standInSuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size() || dash > 9) return std::nullopt;
  pid_t pid = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i == dash) continue;
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    if (i < dash) pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// Removes the stand-ins of this user's whose process has ended: a run killed before it could
// remove its own. Best effort; a directory that cannot be read is left as it is.
void removeAbandoned(const directory& dir) {
  const int fd = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::optional<pid_t> maker = makerOf(entry->d_name);
    if (!maker || *maker == ::getpid() || ::kill(*maker, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(dir.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    ::unlinkat(dir.fd(), entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

privateFile::~privateFile() { close(); }

privateFile::privateFile(privateFile&& other) noexcept { *this = std::move(other); }

privateFile& privateFile::operator=(privateFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    standInDir_ = std::exchange(other.standInDir_, -1);
    standIn_ = std::move(other.standIn_);
    other.standIn_.clear();
    shownAs_ = std::move(other.shownAs_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void privateFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  dropStandIn();
}

void privateFile::keepStandIn(const directory& dir, std::string name) {
  dropStandIn();
  standIn_ = std::move(name);
  standInDir_ = ::fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
}

void privateFile::dropStandIn() {
  if (!standIn_.empty()) ::unlinkat(standInDir_, standIn_.c_str(), 0);
  if (standInDir_ >= 0) ::close(standInDir_);
  standInDir_ = -1;
  standIn_.clear();
}

void privateFile::create(const directory& dir, const std::string& shownAs, start how) {
  close();
  shownAs_ = shownAs;
  int fd = -1;
  if (how == start::unnamed) {
    do fd = ::openat(dir.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
  }
  if (how == start::standIn || (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))) {
    removeAbandoned(dir);
    constexpr int tries = 100;
    for (int i = 0; i < tries && fd < 0; ++i) {
      const std::string name = standInName();
      fd = ::openat(dir.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0)
        keepStandIn(dir, name);
      else if (errno != EEXIST) {
        break;
      }
    }
  }
  if (fd < 0) throw fileError("open", shownAs, errno);
  fd_ = fd;
  // A new file is narrowed by the umask.
  if (::fchmod(fd_, 0600) != 0) throw fileError("chmod", shownAs, errno);
}

void privateFile::write(std::string_view piece) {
  writeAll(fd_, shownAs_, piece);
  size_ += piece.size();
}

std::string privateFile::read(std::uint64_t begin, std::uint64_t end) const {
  std::string text(end - begin, '\0');
  readAt(begin, text.data(), text.size());
  return text;
}

void privateFile::readAt(std::uint64_t offset, void* to, std::size_t n) const {
  readAllAt(fd_, shownAs_, offset, to, n);
}

void privateFile::writeAt(std::uint64_t offset, std::string_view piece) {
  std::size_t done = 0;
  while (done < piece.size()) {
    const ssize_t put = ::pwrite(fd_, piece.data() + done, piece.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw fileError("write", shownAs_, errno);
    done += static_cast<std::size_t>(put);
  }
  size_ = std::max<std::uint64_t>(size_, offset + piece.size());
}

void privateFile::copyTo(int fd, const std::string& path) const {
  constexpr std::uint64_t piece = 1u << 20;
  for (std::uint64_t at = 0; at < size_; at += piece) writeAll(fd, path, read(at, std::min(at + piece, size_)));
}

void privateFile::copyTo(privateFile& other) const {
  copyTo(other.fd_, other.shownAs_);
  other.size_ += size_;
}

bool privateFile::link(const directory& dir, const std::string& name) {
  if (!standIn_.empty()) {
    if (::linkat(standInDir_, standIn_.c_str(), dir.fd(), name.c_str(), 0) != 0) {
      if (errno == EEXIST) return false;
      throw fileError("link", dir.pathOf(name), errno);
    }
    dropStandIn();
    return true;
  }
  // Linking by descriptor alone needs a privilege; through /proc it needs none.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), dir.fd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  int code = errno;
  if (code == ENOENT && ::linkat(fd_, "", dir.fd(), name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (code == ENOENT) code = errno;
  if (code == EEXIST) return false;
  throw fileError("link", dir.pathOf(name), code);
}

void privateFile::replace(const directory& dir, const std::string& name) {
  // Linking under the final name costs nothing; a rename over a file makes the file system flush.
  if (link(dir, name)) return;
  if (standIn_.empty()) {
    removeAbandoned(dir);
    constexpr int tries = 100;
    for (int i = 0; i < tries && standIn_.empty(); ++i) {
      const std::string candidate = standInName();
      if (link(dir, candidate)) keepStandIn(dir, candidate);
    }
    if (standIn_.empty()) throw fileError("link", dir.pathOf(name), EEXIST);
  }
  if (::renameat(standInDir_, standIn_.c_str(), dir.fd(), name.c_str()) != 0)
    throw fileError("rename", dir.pathOf(name), errno);
  standIn_.clear();  // the name it had is the file's own now
  dropStandIn();
}

void writeAll(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fileError("write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void readAllAt(int fd, const std::string& path, std::uint64_t offset, void* to, std::size_t n) {
  auto* bytes = static_cast<char*>(to);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw fileError("read", path, got < 0 ? errno : EIO);
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace ulvano::files

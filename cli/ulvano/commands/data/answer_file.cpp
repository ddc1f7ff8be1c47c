// The answer's file: made in the directory it will be named in, so that naming it is a link or a
// rename and never a copy.
#include "ulvano/commands/data/answer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "ulvano/commands/data/spill.h"

namespace ulvano::data {

namespace {

std::string randomSuffix() {
  static std::mt19937 random(std::random_device{}());
  return std::to_string(static_cast<std::uint32_t>(random()));
}

}  // namespace

answerFile::~answerFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void answerFile::open(const std::string& dir, const std::string& shownAs) {
  shownAs_ = shownAs;
  int fd;
  do fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a fresh name of our own, removed unless it is renamed.
    constexpr int tries = 100;
    for (int i = 0; i < tries && fd < 0; ++i) {
      const std::string path = dir + "/.ulvano-" + randomSuffix() + ".tmp";
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0)
        temporary_ = path;
      else if (errno != EEXIST)
        break;
    }
  }
  if (fd < 0) throw fileError("open", shownAs, errno);
  fd_ = fd;
  // A new file is narrowed by the umask.
  if (fchmod(fd_, 0600) != 0) throw fileError("chmod", shownAs, errno);
}

void answerFile::write(std::string_view piece) {
  writeAll(fd_, shownAs_, piece);
  size_ += piece.size();
}

std::string answerFile::read(bodySpan span) const {
  std::string text(span.end - span.begin, '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pread(fd_, text.data() + done, text.size() - done, static_cast<off_t>(span.begin + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw fileError("read", shownAs_, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  return text;
}

void answerFile::copyTo(int fd, const std::string& path) const {
  constexpr std::uint64_t piece = 1u << 20;
  for (std::uint64_t at = 0; at < size_; at += piece) {
    const std::uint64_t end = at + piece < size_ ? at + piece : size_;
    writeAll(fd, path, read({at, end}));
  }
}

bool answerFile::link(const std::string& path) {
  if (!temporary_.empty()) {
    if (::link(temporary_.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) return false;
      throw fileError("link", path, errno);
    }
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return true;
  }
  // Linking by descriptor alone needs a privilege; through /proc it needs none.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  int code = errno;
  if (code == ENOENT && ::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (code == ENOENT) code = errno;
  if (code == EEXIST) return false;
  throw fileError("link", path, code);
}

void answerFile::replace(const std::string& path) {
  // Linking under the final name costs nothing; a rename over a file makes the file system flush.
  if (link(path)) return;
  std::string beside;
  if (!temporary_.empty()) {
    beside = temporary_;
  } else {
    constexpr int tries = 100;
    for (int i = 0; i < tries && beside.empty(); ++i) {
      const std::string candidate = path + ".ulvano-" + randomSuffix() + ".tmp";
      if (link(candidate)) beside = candidate;
    }
    if (beside.empty()) throw fileError("link", path + ".ulvano-*.tmp", EEXIST);
  }
  if (::rename(beside.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(beside.c_str());
    temporary_.clear();
    throw fileError("rename", path, code);
  }
  temporary_.clear();
}

}  // namespace ulvano::data

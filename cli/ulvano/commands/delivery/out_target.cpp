// A path given as --out is one of three things. A regular file of its own, or no file yet: the
// answer replaces it, made in the path's directory (held open since before sending) and named
// there. Something else that can be written, reached through links or not (a link to a file, a
// pipe, a device, /dev/stdout or another name of a descriptor this process holds): written in
// place and never replaced, so that a redirect's append mode and a device's nature are honoured.
// A pipe without a reader yet: opened only once the answer is whole.
#include "ulvano/commands/delivery/out_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "ulvano/base/files/descriptors.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/files/paths.h"

namespace ulvano::delivery {

namespace {

int openForWriting(const std::string& path, int extra) {
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | extra, 0600);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

outTarget::outTarget(std::string path) : path_(std::move(path)) {
  // Not blocking: a pipe without a reader would hold the run here.
  int fd = openForWriting(path_, O_NONBLOCK);
  if (fd < 0) {
    const int code = errno;
    struct stat named {};
    if (code == ENOENT && ::lstat(path_.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
      // A link to nothing yet: the kernel makes the file where it leads, if it lets this user.
      fd = openForWriting(path_, O_CREAT);
      if (fd < 0) throw files::fileError("open", path_, errno);
      fd_ = fd;
      how_ = way::inPlace;
      emptyFirst_ = true;
      return;
    }
    if (code == ENOENT) {
      settleReplace(nullptr);
      return;
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
      if (const auto held = files::writableDescriptorOn(st, -1)) {
        fd_ = ::fcntl(*held, F_DUPFD_CLOEXEC, 0);
        how_ = way::inPlace;
        return;
      }
      if (code == ENXIO && S_ISFIFO(st.st_mode)) {
        if (::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) throw files::fileError("open", path_, errno);
        how_ = way::pipe;
        return;
      }
    }
    throw files::fileError("open", path_, code);
  }

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    throw files::fileError("stat", path_, code);
  }
  how_ = way::inPlace;
  if (const auto held = files::writableDescriptorOn(st, fd)) {
    // The file is open here already: written through that descriptor, at its offset or its end.
    ::close(fd);
    fd_ = ::fcntl(*held, F_DUPFD_CLOEXEC, 0);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return;
  }
  struct stat named {};
  if (::lstat(path_.c_str(), &named) == 0 && sameFile(named, st)) {
    ::close(fd);
    settleReplace(&st);
    return;
  }
  // A link to a regular file: only one of this user's own can be made private.
  if (st.st_uid != ::geteuid() && ::geteuid() != 0) {
    ::close(fd);
    throw std::runtime_error("refusing to write " + path_ + ": it belongs to another user");
  }
  fd_ = fd;
  emptyFirst_ = true;
}

outTarget::~outTarget() {
  if (fd_ >= 0) ::close(fd_);
}

void outTarget::settleReplace(const struct stat* existing) {
  how_ = way::replace;
  name_ = files::nameOf(path_);
  // A path that ends in "/" names a directory, and this one is missing.
  if (name_.empty()) throw files::fileError("open", path_, ENOENT);
  dir_ = files::openDirectory(files::directoryOf(path_), "open", path_);
  if (existing == nullptr || ::geteuid() == 0) return;
  // The kernel lets no one else rename over another user's file in a sticky directory.
  struct stat st {};
  if (::fstat(dir_.fd(), &st) == 0 && (st.st_mode & S_ISVTX) && existing->st_uid != ::geteuid() &&
      st.st_uid != ::geteuid())
    throw std::runtime_error("refusing to replace " + path_ +
                             ": it belongs to another user and the directory is sticky");
}

void outTarget::writeInPlace(const files::privateFile& answer) {
  if (how_ == way::pipe) {
    fd_ = openForWriting(path_, 0);
    if (fd_ < 0) throw files::fileError("open", path_, errno);
  }
  if (emptyFirst_) {
    if (::fchmod(fd_, 0600) != 0) throw files::fileError("chmod", path_, errno);
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) throw files::fileError("truncate", path_, errno);
  }
  answer.copyTo(fd_, path_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw files::fileError("close", path_, errno);
}

}  // namespace ulvano::delivery

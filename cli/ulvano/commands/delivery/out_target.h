// Where --out sends an answer, settled before the request goes out. The path is opened the way
// the kernel opens it for this user, links followed by the kernel alone, so that what a shell
// redirect would refuse is refused here, before anything is paid for.
#pragma once

#include <sys/stat.h>

#include <string>

#include "ulvano/base/files/directory.h"
#include "ulvano/base/files/private_file.h"

namespace ulvano::delivery {

class outTarget {
 public:
  // Throws a plain failure for a path the answer could not be written to.
  explicit outTarget(std::string path);
  ~outTarget();
  outTarget(const outTarget&) = delete;
  outTarget& operator=(const outTarget&) = delete;

  // A regular file of the path's own, or nothing yet: the answer is made beside it and replaces
  // it in one step. Otherwise the answer is written into what the path names, in place.
  bool replaces() const { return how_ == way::replace; }
  // The directory the path's name is in, and that name; only when replaces().
  const files::directory& directory() const { return dir_; }
  const std::string& name() const { return name_; }
  // What is written in place, held open since the path was settled; -1 when the path is replaced,
  // and for a pipe, which is opened only to be written.
  int descriptor() const { return fd_; }

  // Writes the whole answer in place: through the descriptor held since before sending, or into
  // the pipe, which is opened only now, since opening it waits for its reader.
  void writeInPlace(const files::privateFile& answer);

 private:
  void settleReplace(const struct stat* existing);

  enum class way { replace, inPlace, pipe };
  std::string path_;
  way how_ = way::replace;
  files::directory dir_;
  std::string name_;
  int fd_ = -1;
  bool emptyFirst_ = false;  // a regular file reached through a link: emptied and made private first
};

}  // namespace ulvano::delivery

// Where answers too large for standard output go: one directory under the temporary directory,
// private to its user, made only when an answer goes there.
#pragma once

#include <string>
#include <string_view>

#include "ulvano/base/files/directory.h"

namespace ulvano::delivery {

// The spill directory: the temporary directory joined with "ulvano", cleaned.
std::string spillDirectory();

// The spill directory of one answer. Before the request is sent, prepare holds the temporary
// directory open and checks a spill directory that is there already; open makes it, when an
// answer goes there, through the descriptor held. Refused: a temporary directory that anyone can
// write to without its sticky bit, and a spill directory that is a link, belongs to another user,
// is open to others or is closed to its owner. Both throw a plain failure.
class spillPlace {
 public:
  void prepare();
  const files::directory& open();
  bool isOpen() const { return spill_.isOpen(); }

 private:
  bool prepared_ = false;
  std::string temporaryPath_;
  std::string name_;
  files::directory temporary_;  // unopened while the temporary directory is missing
  files::directory spill_;
};

// The whole text is a usable spill-file name stem.
bool matchesSpillName(std::string_view id);

}  // namespace ulvano::delivery

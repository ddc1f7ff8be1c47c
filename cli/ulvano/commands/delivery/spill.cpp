// The spill directory sits in a shared temporary directory under a name anyone can predict, and a
// spill file's name can be predicted from the request id, so the directory must be this user's
// own and closed to others. The temporary directory is held open from before the request goes out
// and the spill directory is reached only through it, so that a directory put in its place
// meanwhile is never used; yet nothing is made until an answer needs it.
#include "ulvano/commands/delivery/spill.h"

#include "ulvano/base/files/paths.h"

namespace ulvano::delivery {

namespace {

constexpr std::string_view what = "the spill directory";
constexpr std::string_view otherUserHint = "; set TMPDIR to a directory of your own";

}  // namespace

std::string spillDirectory() { return files::cleanPath(files::temporaryDirectory() + "/ulvano"); }

bool matchesSpillName(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

void spillPlace::prepare() {
  if (prepared_) return;
  prepared_ = true;
  const std::string dir = spillDirectory();
  temporaryPath_ = files::directoryOf(dir);
  name_ = files::nameOf(dir);
  temporary_ = files::existingDirectory(temporaryPath_);
  if (!temporary_.isOpen()) return;
  files::refuseUnsticky(temporary_, "the temporary directory");
  spill_ = files::existingPrivateDirectory(temporary_, name_, what, otherUserHint);
}

const files::directory& spillPlace::open() {
  prepare();
  if (spill_.isOpen()) return spill_;
  if (!temporary_.isOpen()) {
    temporary_ = files::makeDirectories(temporaryPath_);
    files::refuseUnsticky(temporary_, "the temporary directory");
  }
  spill_ = files::privateDirectory(temporary_, name_, what, otherUserHint);
  return spill_;
}

}  // namespace ulvano::delivery

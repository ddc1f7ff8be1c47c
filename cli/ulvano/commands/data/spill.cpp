// The spill directory sits in a shared temporary directory under a name anyone can predict, and a
// spill file's name can be predicted from the request id, so the directory must be this user's
// own and closed to others, and it is held open from before the request goes out: everything
// later is done through that descriptor, so that a directory put in its place meanwhile is never
// used.
#include "ulvano/commands/data/spill.h"

#include "ulvano/base/files/paths.h"

namespace ulvano::data {

std::string spillDirectory() { return files::cleanPath(files::temporaryDirectory() + "/ulvano"); }

bool matchesSpillName(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

files::directory openSpillDirectory() {
  const std::string dir = spillDirectory();
  const files::directory parent = files::makeDirectories(files::directoryOf(dir));
  files::refuseUnsticky(parent, "the temporary directory");
  return files::privateDirectory(parent, files::nameOf(dir), "the spill directory",
                                 "; set TMPDIR to a directory of your own");
}

}  // namespace ulvano::data

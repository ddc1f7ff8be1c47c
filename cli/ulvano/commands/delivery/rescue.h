// Where an answer that was paid for is kept when it cannot go where it was meant to: the spill
// directory when it is usable, else a private directory under the user's state directory
// (ulvano/rescued), else a new private directory under the temporary directory. Each place is
// opened only when the ones before it could not take the answer.
#pragma once

#include <string>
#include <string_view>

#include "ulvano/base/files/directory.h"
#include "ulvano/base/files/private_file.h"
#include "ulvano/commands/delivery/spill.h"

namespace ulvano::delivery {

class rescuePlace {
 public:
  // spill: the spill directory of the same answer, made here when it is not there yet.
  explicit rescuePlace(spillPlace& spill) : spill_(spill) {}

  // Keeps the file, or body when the file is not open, under stem + suffix (or a made-up name when
  // that is taken) in the first place that takes it whole: linked where it can be, else copied.
  // The path it is kept at, or empty when no place took it.
  std::string keep(files::privateFile& file, std::string_view body, const std::string& stem, const std::string& suffix);

  // Moves what the file (or body) holds into a new file without a name in the first place that
  // takes it, which becomes the file; false when none did, and then nothing is changed.
  bool move(files::privateFile& file, std::string& body);

 private:
  // The place of that rank, opened on first use; nullptr when it cannot be used.
  const files::directory* place(int rank);
  template <class Attempt>
  const files::directory* firstTaking(Attempt attempt);

  spillPlace& spill_;
  files::directory state_;
  files::directory temporary_;
  files::directory made_;  // in the temporary directory; removed again when it took nothing
  bool tried_[3] = {false, false, false};
};

// A name for an answer's file when its request id cannot be one: "answer-" and a random number.
std::string madeUpStem();

// Links the file under stem + suffix in dir, or under a made-up name when that is taken: the path,
// or empty when every name tried was taken. Throws "link PATH: reason".
std::string linkUnder(files::privateFile& file, const files::directory& dir, const std::string& stem,
                      const std::string& suffix);

}  // namespace ulvano::delivery

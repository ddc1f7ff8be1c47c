// The items of a batch, for tools that read JSON Lines: every element of every answer's
// data.items, one compact JSON value a line, streamed from the answers kept in the out-dir, so
// that no answer is ever held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ulvano/base/files/private_file.h"
#include "ulvano/commands/delivery/out_target.h"

namespace ulvano::batch {

class itemsFile {
 public:
  // Settles where the items go before anything is paid for, by the rules of --out: a regular file
  // of the path's own, or nothing yet, is replaced whole once everything is written (mode 0600);
  // anything else that can be written (a pipe, a device, /dev/stdout) is written in place. A path
  // that is the input (input, a descriptor), or a file in the out-dir, is refused; outDir may be
  // empty, and input -1, where there are none. Throws a plain failure.
  itemsFile(const std::string& path, int input, const std::string& outDir);

  // Writes the items of each file that next gives (false when there are no more), in that order,
  // a piece of pieceSize bytes read at a time; gives how many it wrote: as many as the answer's
  // reading counts, whatever the answer holds.
  std::int64_t write(const std::function<bool(std::string& file)>& next, std::size_t pieceSize = 1u << 20);

 private:
  std::string path_;
  delivery::outTarget to_;
  files::privateFile items_;  // made where it will be named, or under the temporary directory
};

}  // namespace ulvano::batch

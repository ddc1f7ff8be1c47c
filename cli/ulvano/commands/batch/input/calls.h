// The input of a batch: JSON Lines, one call a line, read and checked whole before anything is
// sent. Only where each distinct call's line lies and the fingerprint of its canonical key are
// kept, in the call table, which is not in memory; a line is read again when its call is sent.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ulvano/base/text/fingerprint.h"
#include "ulvano/commands/batch/input/call_table.h"
#include "ulvano/http/cancellation.h"

namespace ulvano::batch {

// What one line asks for.
struct callLine {
  std::string endpoint;
  std::string provider;                 // empty when not given
  std::optional<std::string> params;    // the object as the line writes it; absent when not given
  std::optional<std::string> maxPrice;  // Credits, as written
  // How many pages to follow, one after another, each with the cursor the last one gave; allPages
  // follows the list to its end. Not part of the key: the same call with more pages goes on.
  std::uint32_t pages = 1;
  // {"endpoint":…,"params":…,"provider":…} in canonical JSON: the call's name, whatever order
  // and spelling its line used. Absent params count as {}, an absent provider as "".
  std::string key;
};

inline constexpr std::uint32_t allPages = 0;

// Throws usageError "NAME line N: …" for a line that is not such a call.
callLine readCallLine(std::string_view text, std::uint32_t line, const std::string& shownName);

// A descriptor this scope owns: closed when it ends, unless released.
struct descriptor {
  int fd = -1;
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// The input as a regular file that stays open, for callFile: FILE itself when it is one, or else
// (standard input for "-", a pipe, a FIFO, a device) a copy under the temporary directory that
// has no name. The copy is bounded: a line of 64 MiB, or more than inputCopyLimit in all, is a
// usage failure; an interrupt ends it at once with cancelledError. A file that cannot be opened or
// read is a plain failure.
int openInput(const std::string& file, const std::string& shownName, const http::cancellation& cancel);

// An input made of lines written here, for callFile: a file with no name under the temporary
// directory.
int inputOf(std::string_view lines);

// The most a copy of the input may hold.
inline constexpr std::uint64_t inputCopyLimit = std::uint64_t{16} << 30;

// Shard K of N: 1 <= index <= count.
struct shardChoice {
  std::uint32_t index = 1;
  std::uint32_t count = 1;
};

// The shard, of count, that the call of this key is in; any machine reckons it the same way.
std::uint32_t shardOf(const text::fingerprint& key, std::uint32_t count);
bool inShard(const text::fingerprint& key, shardChoice shard);

class callFile {
 public:
  // Reads fd from its start and checks every line; throws usageError for the first bad one. fd
  // must be a regular file that stays open, and unchanged, while the calls are read again.
  callFile(int fd, std::string shownName, shardChoice shard);

  // The distinct calls of the shard, in the order of their first lines.
  callTable& table() { return table_; }
  const callTable& table() const { return table_; }
  const std::string& shownName() const { return shownName_; }

  // The call's line read again; throws a plain failure when the file has changed under the run.
  callLine read(const callRecord& call) const;

  // A line that asks for more than one page, each endpoint once: the endpoint and its first line.
  const std::vector<std::pair<std::string, std::uint32_t>>& pagedEndpoints() const { return paged_; }
  // The first line that asks for every page; 0 when none does.
  std::uint32_t firstAllPages() const { return firstAll_; }

 private:
  int fd_;
  std::string shownName_;
  callTable table_;
  std::vector<std::pair<std::string, std::uint32_t>> paged_;
  std::uint32_t firstAll_ = 0;
};

}  // namespace ulvano::batch

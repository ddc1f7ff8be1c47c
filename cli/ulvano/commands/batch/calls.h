// The input of a batch: JSON Lines, one call a line, read and checked whole before anything is
// sent. Only where each distinct call's line lies and the fingerprint of its canonical key are
// kept, so that a file of many lines costs a few dozen bytes a call; a line is read again when its
// call is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ulvano/base/text/fingerprint.h"

namespace ulvano::batch {

// What one line asks for.
struct callLine {
  std::string endpoint;
  std::string provider;                 // empty when not given
  std::optional<std::string> params;    // the object as the line writes it; absent when not given
  std::optional<std::string> maxPrice;  // Credits, as written
  // {"endpoint":…,"params":…,"provider":…} in canonical JSON: the call's name, whatever order
  // and spelling its line used. Absent params count as {}, an absent provider as "".
  std::string key;
};

// Throws usageError "NAME line N: …" for a line that is not such a call.
callLine readCallLine(std::string_view text, std::uint32_t line, const std::string& shownName);

// Shard K of N: 1 <= index <= count.
struct shardChoice {
  std::uint32_t index = 1;
  std::uint32_t count = 1;
};

// Whether the call of this key is in the shard; any machine reckons it the same way.
bool inShard(const text::fingerprint& key, shardChoice shard);

// One distinct call of the input.
struct callEntry {
  text::fingerprint key;
  std::uint64_t offset = 0;  // where its line begins in the file
  std::uint32_t length = 0;  // without the line feed
  std::uint32_t line = 0;    // the number of its first line, from 1
};

class callFile {
 public:
  // Reads fd from its start and checks every line; throws usageError for the first bad one. fd
  // must stay open, and unchanged, while the calls are read again.
  callFile(int fd, std::string shownName, shardChoice shard);

  // The distinct calls of the shard, in the order of their first lines.
  const std::vector<callEntry>& calls() const { return calls_; }
  std::uint32_t lines() const { return lines_; }            // calls the file holds, blank lines aside
  std::uint32_t duplicates() const { return duplicates_; }  // lines that repeat an earlier call
  const std::string& shownName() const { return shownName_; }

  // The call's line read again; throws a plain failure when the file has changed under the run.
  callLine read(const callEntry& call) const;
  // The call of a key, as an index into calls().
  std::optional<std::size_t> find(const text::fingerprint& key) const;

 private:
  int fd_;
  std::string shownName_;
  std::vector<callEntry> calls_;
  std::vector<std::uint32_t> byKey_;  // indices into calls_, in fingerprint order
  std::uint32_t lines_ = 0;
  std::uint32_t duplicates_ = 0;
};

}  // namespace ulvano::batch

// What a batch knows of each of its calls, kept in private scratch files under the temporary
// directory rather than in memory, so that a run's memory does not grow with the number of lines:
// a record a call in input order, a hash table from a call's key to its record, and the names of
// the answers' files. The files have no names and go with the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ulvano/base/files/private_file.h"
#include "ulvano/base/text/fingerprint.h"

namespace ulvano::batch {

// Where a call stands in this run.
enum class stage : std::uint8_t { fresh, answered, task, failed, charged, skipped, unknown, missing };

struct callRecord {
  text::fingerprint key;
  std::uint64_t offset = 0;  // where its line begins in the input
  std::uint32_t length = 0;  // without the line feed
  std::uint32_t line = 0;    // the number of its first line, from 1
  std::uint64_t nameAt = 0;  // its answer's file, or while it is a task the task's id, in the names
  std::uint32_t items = 0;
  std::uint16_t nameLength = 0;
  batch::stage stage = batch::stage::fresh;
  std::uint8_t exit = 0;  // the exit status the call alone would have had
};

class callTable {
 public:
  // Room for at most most calls.
  explicit callTable(std::uint64_t most);

  // The index of the call with the record's key, adding the record when there is none; whether it
  // was added.
  std::pair<std::uint32_t, bool> add(const callRecord& record);
  std::optional<std::uint32_t> find(const text::fingerprint& key) const;
  std::uint32_t size() const { return size_; }

  callRecord get(std::uint32_t index) const;
  void put(std::uint32_t index, const callRecord& record);

  // Keeps a name (a file's, a task's); gives where it is, for a record.
  std::uint64_t keepName(std::string_view name);
  std::string name(const callRecord& record) const;

 private:
  struct slot;
  std::uint64_t slotOf(const text::fingerprint& key) const;

  files::privateFile records_;
  files::privateFile slots_;
  files::privateFile names_;
  std::uint64_t slotCount_ = 0;  // a power of two, at least twice the most calls
  std::uint32_t size_ = 0;
};

}  // namespace ulvano::batch

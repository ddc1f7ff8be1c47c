// The pages of a call that asks for more than one: the next page is the same call with the cursor
// the last answered page gave, sent once that page is in. What the run knows of each call's pages
// (how many are answered, their answers' files in order, the cursor each gave, why they stopped)
// is kept in private scratch files, as the call table is, so that a run's memory does not grow
// with the pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ulvano/base/files/private_file.h"
#include "ulvano/base/text/fingerprint.h"
#include "ulvano/commands/batch/input/calls.h"
#include "ulvano/service/answers.h"

namespace ulvano::batch {

// Why a call's pages stopped; the ledger's words in pageStop.
enum class chainStop : std::uint8_t { none, end, pages, budget, loop, failure };
inline constexpr std::size_t chainStops = 6;

const char* stopWord(chainStop s);
chainStop stopNamed(std::string_view word);

struct chainRecord {
  std::uint32_t answered = 0;  // pages answered, in order from the first
  std::uint64_t items = 0;     // of those pages
  std::uint64_t last = 0;      // where the last answered page's entry begins, and one; 0: none
  chainStop stop = chainStop::none;
  bool paged = false;  // the ledger or this run gave it pages
};

// The params of a line with the cursor member set to cursor: every other member as written, in
// order; absent params are an object of the cursor alone.
std::string withCursor(const std::optional<std::string>& params, const std::string& cursor);

// Whether a page ends its call's pages, and why: a page with no items, or one that says the list
// ends (hasMore false, or no nextCursor), ends it; so do the last page asked for and a nextCursor
// that the call has sent already. cursors holds the fingerprints of the cursors sent so far.
chainStop stopAfter(const service::pageAnswer& page, std::optional<std::int64_t> items, std::uint32_t answered,
                    std::uint32_t asked, const std::unordered_set<std::uint64_t>& cursors);

std::uint64_t cursorPrint(std::string_view cursor);

class pageTable {
 public:
  // Room for that many calls.
  explicit pageTable(std::uint32_t calls);

  chainRecord get(std::uint32_t call) const;
  void put(std::uint32_t call, const chainRecord& record);

  // One more page of the call answered, kept in file, with its items and the nextCursor it gave.
  void answered(std::uint32_t call, const std::string& file, std::uint64_t items,
                const std::optional<std::string>& next, chainStop stop);

  // The nextCursor of the last answered page; none when there is none.
  std::optional<std::string> nextCursor(const chainRecord& record) const;
  // The fingerprints of the cursors the call's pages gave, each sent or about to be.
  std::unordered_set<std::uint64_t> cursors(const chainRecord& record) const;
  // Where the answers' files of the answered pages lie, in page order; fileAt reads one.
  std::vector<std::uint64_t> files(const chainRecord& record) const;
  std::string fileAt(std::uint64_t at) const;

 private:
  struct entry;
  files::privateFile records_;
  files::privateFile entries_;
};

}  // namespace ulvano::batch

// A call's pages: a fixed record a call, and an entry for each answered page that points back at
// the page before it, so that a chain of any length is walked without being held in memory.
#include "ulvano/commands/batch/pages/page_chain.h"

#include <cstring>
#include <type_traits>

#include "ulvano/base/files/directory.h"
#include "ulvano/base/files/paths.h"
#include "ulvano/base/json/members.h"
#include "ulvano/base/json/write/writer.h"
#include "ulvano/commands/batch/records/ledger.h"

namespace ulvano::batch {

namespace {

static_assert(std::is_trivially_copyable_v<chainRecord>);

template <typename T>
std::string_view bytesOf(const T& value) {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

}  // namespace

// An answered page: the entry of the page before it, the nextCursor it gave and the answer's file,
// the two texts following the entry.
struct pageTable::entry {
  std::uint64_t previous = 0;  // where the entry of the page before begins, and one; 0: none
  std::uint64_t print = 0;     // the nextCursor's fingerprint
  std::uint32_t fileLength = 0;
  std::uint32_t cursorLength = 0;
  std::uint32_t hasCursor = 0;
  std::uint32_t unused = 0;
};

const char* stopWord(chainStop s) {
  switch (s) {
    case chainStop::end:
      return pageStop::end;
    case chainStop::pages:
      return pageStop::pages;
    case chainStop::budget:
      return pageStop::budget;
    case chainStop::loop:
      return pageStop::loop;
    case chainStop::failure:
      return pageStop::failure;
    case chainStop::none:
      break;
  }
  return "";
}

chainStop stopNamed(std::string_view word) {
  for (const chainStop s : {chainStop::end, chainStop::pages, chainStop::budget, chainStop::loop, chainStop::failure})
    if (word == stopWord(s)) return s;
  return chainStop::none;
}

std::uint64_t cursorPrint(std::string_view cursor) { return text::fingerprintOf(cursor).low; }

std::string withCursor(const std::optional<std::string>& params, const std::string& cursor) {
  std::string body = "{";
  if (params) {
    json::readMembers(*params, [&](std::string_view name, std::string_view value) {
      if (name == "cursor") return;
      json::appendJSONString(body, name);
      body += ':';
      body += value;
      body += ',';
    });
  }
  body += "\"cursor\":";
  json::appendJSONString(body, cursor);
  body += '}';
  return body;
}

chainStop stopAfter(const service::pageAnswer& page, std::optional<std::int64_t> items, std::uint32_t answered,
                    std::uint32_t asked, const std::unordered_set<std::uint64_t>& cursors) {
  if (!items || *items == 0 || page.hasMore == false || !page.nextCursor || page.nextCursor->empty())
    return chainStop::end;
  if (asked != allPages && answered >= asked) return chainStop::pages;
  if (cursors.contains(cursorPrint(*page.nextCursor))) return chainStop::loop;
  return chainStop::none;
}

pageTable::pageTable(std::uint32_t calls) {
  const files::directory tmp = files::openDirectory(files::temporaryDirectory(), "open", files::temporaryDirectory());
  const std::string shown = tmp.pathOf("(the pages of a batch)");
  records_.create(tmp, shown);
  entries_.create(tmp, shown);
  // A file of holes, which read as calls with no pages.
  if (calls > 0) records_.writeAt(std::uint64_t{calls} * sizeof(chainRecord) - 1, std::string_view("\0", 1));
}

chainRecord pageTable::get(std::uint32_t call) const {
  chainRecord record;
  records_.readAt(std::uint64_t{call} * sizeof(chainRecord), &record, sizeof record);
  return record;
}

void pageTable::put(std::uint32_t call, const chainRecord& record) {
  records_.writeAt(std::uint64_t{call} * sizeof(chainRecord), bytesOf(record));
}

void pageTable::answered(std::uint32_t call, const std::string& file, std::uint64_t items,
                         const std::optional<std::string>& next, chainStop stop) {
  chainRecord record = get(call);
  entry e;
  e.previous = record.last;
  e.fileLength = static_cast<std::uint32_t>(file.size());
  e.hasCursor = next ? 1 : 0;
  if (next) {
    e.cursorLength = static_cast<std::uint32_t>(next->size());
    e.print = cursorPrint(*next);
  }
  const std::uint64_t at = entries_.size();
  entries_.write(bytesOf(e));
  entries_.write(file);
  if (next) entries_.write(*next);
  record.last = at + 1;
  record.answered += 1;
  record.items += items;
  record.stop = stop;
  record.paged = true;
  put(call, record);
}

std::optional<std::string> pageTable::nextCursor(const chainRecord& record) const {
  if (record.last == 0) return std::nullopt;
  entry e;
  entries_.readAt(record.last - 1, &e, sizeof e);
  if (!e.hasCursor) return std::nullopt;
  const std::uint64_t from = record.last - 1 + sizeof e + e.fileLength;
  return entries_.read(from, from + e.cursorLength);
}

std::unordered_set<std::uint64_t> pageTable::cursors(const chainRecord& record) const {
  std::unordered_set<std::uint64_t> prints;
  for (std::uint64_t at = record.last; at != 0;) {
    entry e;
    entries_.readAt(at - 1, &e, sizeof e);
    if (e.hasCursor) prints.insert(e.print);
    at = e.previous;
  }
  return prints;
}

std::vector<std::uint64_t> pageTable::files(const chainRecord& record) const {
  std::vector<std::uint64_t> found;
  for (std::uint64_t at = record.last; at != 0;) {
    entry e;
    entries_.readAt(at - 1, &e, sizeof e);
    found.push_back(at - 1);
    at = e.previous;
  }
  return {found.rbegin(), found.rend()};
}

std::string pageTable::fileAt(std::uint64_t at) const {
  entry e;
  entries_.readAt(at, &e, sizeof e);
  return entries_.read(at + sizeof e, at + sizeof e + e.fileLength);
}

}  // namespace ulvano::batch

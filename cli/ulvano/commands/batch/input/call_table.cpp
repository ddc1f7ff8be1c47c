// Fixed records read and written in place, and a hash table with open addressing on top of them.
// Every access is a system call on a file the kernel keeps in its cache, not in this process.
#include "ulvano/commands/batch/input/call_table.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "ulvano/base/files/directory.h"
#include "ulvano/base/files/paths.h"

namespace ulvano::batch {

namespace {

static_assert(std::is_trivially_copyable_v<callRecord>);

template <typename T>
std::string_view bytesOf(const T& value) {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

}  // namespace

struct callTable::slot {
  text::fingerprint key;
  std::uint32_t index = 0;  // the record's index and one; 0 for an empty slot
  std::uint32_t unused = 0;
};

callTable::callTable(std::uint64_t most) {
  const files::directory tmp = files::openDirectory(files::temporaryDirectory(), "open", files::temporaryDirectory());
  const std::string shown = tmp.pathOf("(the calls of a batch)");
  records_.create(tmp, shown);
  slots_.create(tmp, shown);
  names_.create(tmp, shown);
  slotCount_ = 1024;
  while (slotCount_ < 2 * most) slotCount_ *= 2;
  // A file of holes, which read as empty slots.
  slots_.writeAt(slotCount_ * sizeof(slot) - 1, std::string_view("\0", 1));
}

std::uint64_t callTable::slotOf(const text::fingerprint& key) const { return key.low & (slotCount_ - 1); }

std::pair<std::uint32_t, bool> callTable::add(const callRecord& record) {
  for (std::uint64_t at = slotOf(record.key);; at = (at + 1) & (slotCount_ - 1)) {
    slot s;
    slots_.readAt(at * sizeof(slot), &s, sizeof s);
    if (s.index != 0 && s.key == record.key) return {s.index - 1, false};
    if (s.index != 0) continue;
    if (std::uint64_t{size_} * 2 >= slotCount_) throw std::runtime_error("more calls than the batch made room for");
    s.key = record.key;
    s.index = size_ + 1;
    slots_.writeAt(at * sizeof(slot), bytesOf(s));
    put(size_, record);
    return {size_++, true};
  }
}

std::optional<std::uint32_t> callTable::find(const text::fingerprint& key) const {
  for (std::uint64_t at = slotOf(key);; at = (at + 1) & (slotCount_ - 1)) {
    slot s;
    slots_.readAt(at * sizeof(slot), &s, sizeof s);
    if (s.index == 0) return std::nullopt;
    if (s.key == key) return s.index - 1;
  }
}

callRecord callTable::get(std::uint32_t index) const {
  callRecord record;
  records_.readAt(std::uint64_t{index} * sizeof(callRecord), &record, sizeof record);
  return record;
}

void callTable::put(std::uint32_t index, const callRecord& record) {
  records_.writeAt(std::uint64_t{index} * sizeof(callRecord), bytesOf(record));
}

std::uint64_t callTable::keepName(std::string_view name) {
  const std::uint64_t at = names_.size();
  names_.write(name);
  return at;
}

std::string callTable::name(const callRecord& record) const {
  return names_.read(record.nameAt, record.nameAt + record.nameLength);
}

}  // namespace ulvano::batch

// The ledger: what the writer wrote, over one run or two, reads back as written; and the ledger
// cut at any byte, as a killed process or a full disk leaves it, opens and reads back as a prefix
// of those outcomes, never one that was not written.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "ulvano/base/json/members.h"
#include "ulvano/base/json/write/canonical.h"
#include "ulvano/base/json/write/writer.h"
#include "ulvano/commands/batch/records/ledger.h"

namespace {

using namespace ulvano;

std::vector<batch::outcome> readBack(const std::string& path) {
  batch::ledger book(path);
  std::vector<batch::outcome> read;
  book.read([&](const batch::outcome& o) { read.push_back(o); });
  return read;
}

bool same(const batch::outcome& a, const batch::outcome& b) {
  return a.line == b.line && a.key == b.key && a.status == b.status && a.exit == b.exit && a.request == b.request &&
         a.task == b.task && a.estimated == b.estimated && a.charged == b.charged && a.file == b.file &&
         a.bytes == b.bytes && a.items == b.items && a.reason == b.reason && a.page == b.page && a.cursor == b.cursor &&
         a.nextCursor == b.nextCursor && a.stop == b.stop;
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::filesystem::remove("ledger.jsonl");
  std::filesystem::remove("cut.jsonl");
  static const char* const statuses[] = {batch::status::sending, batch::status::answered, batch::status::task,
                                         batch::status::failed,  batch::status::charged,  batch::status::skipped,
                                         batch::status::unknown};
  // A few calls, some with keys long enough to be written once a run.
  std::vector<std::string> keys;
  for (int i = in.ConsumeIntegralInRange(1, 4); i > 0; --i) {
    std::string key = R"({"endpoint":"x/search","params":{"q":)";
    std::string q = in.ConsumeRandomLengthString(24);
    if (in.ConsumeBool()) q = std::string(in.ConsumeIntegralInRange<std::size_t>(4030, 4100), 'q') + q;
    json::appendJSONString(key, q);
    key += R"(},"provider":""})";
    keys.push_back(key);
  }

  std::vector<batch::outcome> written;
  for (int run = in.ConsumeIntegralInRange(1, 2); run > 0 && in.remaining_bytes() > 0; --run) {
    batch::ledger book("ledger.jsonl");
    for (int n = in.ConsumeIntegralInRange(0, 12); n > 0; --n) {
      const std::size_t call = in.ConsumeIntegralInRange<std::size_t>(0, keys.size() - 1);
      if (in.ConsumeBool() && in.ConsumeBool()) {
        book.note("stopped", in.ConsumeRandomLengthString(16), in.ConsumeIntegralInRange(0, 99));
        continue;
      }
      batch::outcome o;
      o.line = static_cast<std::uint32_t>(call + 1);
      o.key = keys[call];
      o.status = statuses[in.ConsumeIntegralInRange<std::size_t>(0, std::size(statuses) - 1)];
      o.exit = in.ConsumeIntegralInRange(0, 99);
      o.request = in.ConsumeRandomLengthString(12);
      o.task = in.ConsumeRandomLengthString(12);
      if (in.ConsumeBool()) o.estimated = in.ConsumeIntegral<std::int32_t>();
      if (in.ConsumeBool()) o.charged = in.ConsumeIntegral<std::int32_t>();
      if (in.ConsumeBool()) o.file = "answers/" + std::to_string(o.line) + "-r.json";
      if (in.ConsumeBool()) o.bytes = in.ConsumeIntegral<std::uint32_t>();
      if (in.ConsumeBool()) o.items = in.ConsumeIntegral<std::uint32_t>();
      o.reason = in.ConsumeRandomLengthString(24);
      // A page of a call of several, its cursors and why its pages stopped.
      if (in.ConsumeBool()) {
        o.page = in.ConsumeIntegralInRange<std::uint32_t>(1, 0xFFFFFFFF);
        if (in.ConsumeBool()) o.cursor = in.ConsumeRandomLengthString(16);
        if (in.ConsumeBool()) o.nextCursor = in.ConsumeRandomLengthString(16);
        o.stop = in.ConsumeRandomLengthString(8);
      }
      book.append(o);
      // The reader gives texts as it decodes them and keys in canonical form.
      batch::outcome expected = o;
      expected.key = json::canonicalJSON(o.key).value_or("");
      for (std::string* text :
           {&expected.status, &expected.request, &expected.task, &expected.reason, &expected.stop}) {
        std::string quoted;
        json::appendJSONString(quoted, *text);
        json::readText(quoted, *text);
      }
      // A cursor is written only with its page, a nextCursor only on an answer; an empty one as
      // null, which reads as none.
      if (!o.page || o.status != batch::status::answered) expected.nextCursor.reset();
      if (!o.page) expected.cursor.reset(), expected.stop.clear();
      for (std::optional<std::string>* cursor : {&expected.cursor, &expected.nextCursor}) {
        if (!*cursor) continue;
        if (cursor->value().empty()) {
          cursor->reset();
          continue;
        }
        std::string quoted;
        json::appendJSONString(quoted, **cursor);
        json::readText(quoted, **cursor);
      }
      written.push_back(expected);
    }
  }
  if (!std::filesystem::exists("ledger.jsonl")) return 0;

  const std::vector<batch::outcome> whole = readBack("ledger.jsonl");
  fuzz::require(whole.size() == written.size(), "the ledger read back another number of outcomes");
  for (std::size_t i = 0; i < whole.size(); ++i)
    fuzz::require(same(whole[i], written[i]), "an outcome read back is not the one written", whole[i].key);

  const std::string text = contentsOf("ledger.jsonl");
  // Every byte of a short ledger; else some the input picks and some on either side of each of the
  // first line ends, where a cut is most likely to look like a whole line. Each cut opens a ledger,
  // which costs a file's open, lock and sync, so they are few enough to keep the runs many.
  std::vector<std::size_t> cuts;
  if (text.size() <= 48) {
    for (std::size_t at = 0; at <= text.size(); ++at) cuts.push_back(at);
  } else {
    for (int i = 0; i < 6; ++i) cuts.push_back(in.ConsumeIntegralInRange<std::size_t>(0, text.size()));
    for (std::size_t at = text.find('\n'), n = 0; at != std::string::npos && n < 4; at = text.find('\n', at + 1), ++n)
      for (const std::size_t near : {at, at + 1}) cuts.push_back(std::min(near, text.size()));
  }
  for (const std::size_t at : cuts) {
    {
      std::ofstream out("cut.jsonl", std::ios::binary | std::ios::trunc);
      out << std::string_view(text).substr(0, at);
    }
    const std::vector<batch::outcome> cut = readBack("cut.jsonl");
    fuzz::require(cut.size() <= whole.size(), "a cut ledger has more outcomes than the whole");
    for (std::size_t i = 0; i < cut.size(); ++i)
      fuzz::require(same(cut[i], whole[i]), "a cut ledger invented an outcome", std::to_string(at));
  }
  return 0;
}

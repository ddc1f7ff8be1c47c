// The input of a batch read whole: a file it accepts gives each distinct call once, each read back
// from where the table says it lies with the same key; every line it accepts alone is a call; a
// byte order mark ahead changes nothing but where the lines lie; and what it refuses is a usage
// failure that names a line of the file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "ulvano/base/failures.h"
#include "ulvano/commands/batch/input/calls.h"

namespace {

using namespace ulvano;

int fileOf(const std::string& name, const std::string& text) {
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::lseek(fd, 0, SEEK_SET);  // the reader reads from where the descriptor stands
  return fd;
}

struct readFile {
  bool accepted = false;
  std::string refusal;
  std::vector<batch::callRecord> calls;
  std::vector<std::pair<std::string, std::uint32_t>> paged;
  std::uint32_t firstAll = 0;
};

readFile readCalls(const std::string& text) {
  readFile r;
  const int fd = fileOf("calls.jsonl", text);
  try {
    batch::callFile file(fd, "calls.jsonl", {});
    r.accepted = true;
    r.paged = file.pagedEndpoints();
    r.firstAll = file.firstAllPages();
    for (std::uint32_t i = 0; i < file.table().size(); ++i) {
      const batch::callRecord record = file.table().get(i);
      r.calls.push_back(record);
      const batch::callLine again = file.read(record);
      fuzz::require(text::fingerprintOf(again.key) == record.key, "a call read again has another key", again.key);
      fuzz::require(file.table().find(record.key) == i, "a call is not found by its key", again.key);
    }
  } catch (const usageError& e) {
    r.refusal = e.what();
  }
  ::close(fd);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const readFile plain = readCalls(text);
  if (!plain.accepted) {
    fuzz::require(plain.refusal.starts_with("calls.jsonl line "), "a refusal that names no line", plain.refusal);
  } else {
    std::size_t lines = 0;
    for (std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0; start < text.size(); ++lines) {
      const std::size_t end = text.find('\n', start);
      const std::string_view line = std::string_view(text).substr(start, end - start);
      start = end == std::string::npos ? text.size() : end + 1;
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
      try {
        const batch::callLine call = batch::readCallLine(line, static_cast<std::uint32_t>(lines + 1), "calls.jsonl");
        // A line that asks for pages names its endpoint among the paged ones, at this line or before;
        // the first that asks for all of them is at most this one.
        if (call.pages != 1) {
          const auto& paged = plain.paged;
          const auto named =
              std::find_if(paged.begin(), paged.end(), [&](const auto& e) { return e.first == call.endpoint; });
          fuzz::require(named != paged.end() && named->second <= lines + 1, "a line of pages is not among the paged",
                        std::string(line));
        }
        if (call.pages == batch::allPages)
          fuzz::require(plain.firstAll != 0 && plain.firstAll <= lines + 1, "a line of every page is not counted",
                        std::string(line));
      } catch (const usageError& e) {
        fuzz::fault("a line of an accepted file is refused alone", e.what());
      }
    }
    fuzz::require(plain.calls.size() <= lines, "more calls than lines", text);
  }

  if (text.starts_with("\xEF\xBB\xBF")) return 0;  // only one mark is skipped
  const readFile marked = readCalls("\xEF\xBB\xBF" + text);
  fuzz::require(marked.accepted == plain.accepted, "a byte order mark changed what is accepted", text);
  fuzz::require(marked.refusal == plain.refusal, "a byte order mark changed the refusal", marked.refusal);
  fuzz::require(marked.calls.size() == plain.calls.size(), "a byte order mark changed the calls", text);
  for (std::size_t i = 0; i < plain.calls.size(); ++i) {
    fuzz::require(marked.calls[i].key == plain.calls[i].key && marked.calls[i].line == plain.calls[i].line &&
                      marked.calls[i].offset == plain.calls[i].offset + 3,
                  "a byte order mark changed a call", text);
  }
  return 0;
}

// Reading the input of a batch: each line one JSON object with the members endpoint, params,
// provider, max_price and pages, refused with its line number when it is anything else.
#include "ulvano/commands/batch/input/calls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "ulvano/base/failures.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/files/paths.h"
#include "ulvano/base/files/private_file.h"
#include "ulvano/base/json/lexical.h"
#include "ulvano/base/json/members.h"
#include "ulvano/base/json/write/canonical.h"
#include "ulvano/base/json/write/writer.h"
#include "ulvano/base/text/wording.h"
#include "ulvano/commands/arguments.h"
#include "ulvano/service/credits.h"

namespace ulvano::batch {

namespace {

// A line longer than this is refused: nothing the service takes is so large.
constexpr std::size_t longestLine = 64u << 20;

// A price cap written without an exponent takes at most this many characters: far past any price.
constexpr std::size_t longestPrice = 40;

// A byte order mark, which some editors put at the start of a file.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return json::isJSONSpace(c); });
}

std::string tooLong(const std::string& shownName, std::uint32_t line) {
  return shownName + " line " + std::to_string(line) + ": longer than 64 MiB";
}

// Input that can be read only once copied to a file that has no name, under the temporary
// directory, so that lines can be read again when their calls are sent. The source may never end
// (a device, a FIFO whose writer stays): the copy stops at the bounds, and the wait for the next
// piece wakes at an interrupt.
// A file with no name under the temporary directory, gone with the process.
int unnamedFile(const std::string& tmp) {
  const int fd = ::open(tmp.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = tmp + "/.ulvano-input-XXXXXX";
  const int named = ::mkstemp(pattern.data());
  if (named < 0) throw files::fileError("open", pattern, errno);
  ::unlink(pattern.c_str());
  return named;
}

int spooled(int from, const std::string& shownName, const http::cancellation& cancel) {
  const std::string tmp = files::temporaryDirectory();
  descriptor copy{unnamedFile(tmp)};
  const auto interrupted = [&] {
    return cancelledError("interrupted while reading " + shownName + "; nothing was sent");
  };
  pollfd ready[2] = {{from, POLLIN, 0}, {cancel.wakeFd(), POLLIN, 0}};
  std::uint64_t total = 0;
  std::uint64_t lineLength = 0;  // of the line under way
  std::uint32_t line = 1;
  char piece[1 << 16];
  for (;;) {
    if (cancel.cancelled()) throw interrupted();
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) throw files::fileError("read", shownName, errno);
    if (cancel.cancelled()) throw interrupted();
    const ssize_t n = ::read(from, piece, sizeof piece);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) throw files::fileError("read", shownName, errno);
    if (n == 0) break;
    const std::string_view text(piece, static_cast<std::size_t>(n));
    for (std::size_t at = 0;;) {
      const std::size_t feed = text.find('\n', at);
      lineLength += (feed == std::string_view::npos ? text.size() : feed) - at;
      if (lineLength > longestLine) throw usageError(tooLong(shownName, line));
      if (feed == std::string_view::npos) break;
      lineLength = 0;
      ++line;
      at = feed + 1;
    }
    total += text.size();
    if (total > inputCopyLimit)
      throw usageError(shownName + ": more than 16 GiB; batch copies at most that from a pipe or standard input");
    files::writeAll(copy.fd, tmp, text);
  }
  ::lseek(copy.fd, 0, SEEK_SET);
  return copy.release();
}

// The call of a line, all but its params, which are left where they lie in text (paramsAt), so
// that the check of the whole file makes no copy of them and the run takes them from the text.
callLine readCall(std::string_view text, std::uint32_t line, const std::string& shownName,
                  std::optional<std::string_view>& params) {
  const std::string where = shownName + " line " + std::to_string(line) + ": ";
  auto refuse = [&](const std::string& why) { return usageError(where + why); };

  callLine call;
  bool seen[5] = {false, false, false, false, false};
  std::optional<std::string> failure;
  const auto top = json::readMembers(text, [&](std::string_view name, std::string_view value) {
    if (failure) return;
    static constexpr std::string_view known[] = {"endpoint", "params", "provider", "max_price", "pages"};
    const auto at = std::find(std::begin(known), std::end(known), name) - std::begin(known);
    if (at == 5) {
      failure = "unknown member " + text::quoted(name) + "; a call has endpoint, params, provider, max_price and pages";
      return;
    }
    if (seen[at]) {
      failure = std::string(name) + " is given twice";
      return;
    }
    seen[at] = true;
    if (name == "endpoint") {
      if (!json::readText(value, call.endpoint) || value == "null")
        failure = "endpoint must be a string, such as \"x/search\"";
    } else if (name == "params") {
      if (value.front() != '{')
        failure = "params must be a JSON object of the endpoint's parameters";
      else
        params = value;
    } else if (name == "provider") {
      if (!json::readText(value, call.provider) || value == "null") failure = "provider must be a string";
    } else if (name == "pages") {
      long long n = 0;
      std::string all;
      if (value.front() == '"' && json::readText(value, all) && all == "all")
        call.pages = allPages;
      else if (json::readInteger(value, n) && n >= 1 && n <= 0xFFFFFFFFLL)
        call.pages = static_cast<std::uint32_t>(n);
      else
        failure = "pages must be a whole number from 1 up, or \"all\"";
    } else {
      // Any JSON number that is not negative, in the form --max-price takes: digits, and a
      // fraction at most (1e3 as 1000).
      if (service::usdOfCredits(value))
        call.maxPrice = std::string(value);
      else if (auto plain = json::plainDecimal(value, longestPrice))
        call.maxPrice = std::move(*plain);
      else
        failure = "max_price must be a number of Credits, such as 20";
    }
  });
  if (!top || *top != '{') {
    std::string reason;
    if (!json::isJSON(text, &reason)) throw refuse("not JSON: " + reason);
    throw refuse("not a JSON object; each line is one call, such as {\"endpoint\":\"x/search\",\"params\":{}}");
  }
  if (failure) throw refuse(*failure);
  if (!seen[0]) throw refuse("endpoint is missing");
  try {
    commands::capabilityOf({call.endpoint});
  } catch (const usageError& e) {
    throw refuse(e.what());
  }

  // Written around the canonical params, which may be as long as the line, in the room left for it,
  // so as not to copy them.
  std::string prefix = "{\"endpoint\":";
  json::appendJSONString(prefix, call.endpoint);
  prefix += ",\"params\":";
  std::string suffix = ",\"provider\":";
  json::appendJSONString(suffix, call.provider);
  suffix += "}";
  call.key = params ? json::canonicalJSON(*params, nullptr, prefix.size() + suffix.size()).value_or("{}") : "{}";
  call.key.insert(0, prefix);
  call.key += suffix;
  return call;
}

}  // namespace

callLine readCallLine(std::string_view text, std::uint32_t line, const std::string& shownName) {
  std::optional<std::string_view> params;
  callLine call = readCall(text, line, shownName, params);
  if (params) call.params = std::string(*params);
  return call;
}

int openInput(const std::string& file, const std::string& shownName, const http::cancellation& cancel) {
  if (file == "-") return spooled(STDIN_FILENO, shownName, cancel);
  // Not blocking: opening a FIFO would wait for its writer, deaf to an interrupt.
  descriptor input{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (input.fd < 0) throw files::fileError("open", file, errno);
  struct stat st {};
  if (::fstat(input.fd, &st) != 0) throw files::fileError("stat", file, errno);
  if (S_ISREG(st.st_mode)) return input.release();
  return spooled(input.fd, shownName, cancel);
}

std::uint32_t shardOf(const text::fingerprint& key, std::uint32_t count) {
  return static_cast<std::uint32_t>(key.high % count + 1);
}

int inputOf(std::string_view lines) {
  const std::string tmp = files::temporaryDirectory();
  descriptor copy{unnamedFile(tmp)};
  files::writeAll(copy.fd, tmp, lines);
  ::lseek(copy.fd, 0, SEEK_SET);
  return copy.release();
}

bool inShard(const text::fingerprint& key, shardChoice shard) { return shardOf(key, shard.count) == shard.index; }

// The most calls a file of that many bytes can hold: the shortest call is {"endpoint":"a/b"} and a
// line feed.
std::uint64_t mostCalls(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size) / 19 + 1;
}

callFile::callFile(int fd, std::string shownName, shardChoice shard)
    : fd_(fd), shownName_(std::move(shownName)), table_(mostCalls(fd)) {
  std::string line;
  std::uint64_t offset = 0;     // where the next byte read lies in the file
  std::uint64_t lineStart = 0;  // where line begins
  std::uint32_t number = 0;
  auto take = [&] {
    ++number;
    if (isBlank(line)) return;
    std::optional<std::string_view> params;
    const callLine call = readCall(line, number, shownName_, params);
    if (call.pages != 1) {
      if (call.pages == allPages && firstAll_ == 0) firstAll_ = number;
      const auto known =
          std::find_if(paged_.begin(), paged_.end(), [&](const auto& e) { return e.first == call.endpoint; });
      if (known == paged_.end()) paged_.emplace_back(call.endpoint, number);
    }
    callRecord record;
    record.key = text::fingerprintOf(call.key);
    if (!inShard(record.key, shard)) return;
    record.offset = lineStart;
    record.length = static_cast<std::uint32_t>(line.size());
    record.line = number;
    // Identical calls run once: the first line of each stays.
    table_.add(record);
  };

  std::string piece(1u << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw files::fileError("read", shownName_, errno);
    if (n == 0) break;
    std::string_view rest(piece.data(), static_cast<std::size_t>(n));
    if (offset == 0 && number == 0 && line.empty() && rest.starts_with(byteOrderMark)) {
      rest.remove_prefix(byteOrderMark.size());
      offset = lineStart = byteOrderMark.size();
    }
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      line.append(rest.substr(0, end));
      if (line.size() > longestLine) throw usageError(tooLong(shownName_, number + 1));
      if (end == std::string_view::npos) break;
      take();
      offset += line.size() + 1;
      lineStart = offset;
      line.clear();
      rest.remove_prefix(end + 1);
    }
  }
  if (!line.empty()) take();
}

callLine callFile::read(const callRecord& call) const {
  std::string text(call.length, '\0');
  files::readAllAt(fd_, shownName_, call.offset, text.data(), text.size());
  callLine read;
  try {
    std::optional<std::string_view> params;
    read = readCall(text, call.line, shownName_, params);
    if (params) {
      // The params are most of a long line: the line's own text becomes them, with no copy.
      const auto at = static_cast<std::size_t>(params->data() - text.data());
      const std::size_t length = params->size();
      text.erase(at + length);
      text.erase(0, at);
      read.params = std::move(text);
    }
  } catch (const usageError&) {
  }
  if (text::fingerprintOf(read.key) != call.key)
    throw std::runtime_error(shownName_ + " line " + std::to_string(call.line) + " has changed since the run began");
  return read;
}

}  // namespace ulvano::batch

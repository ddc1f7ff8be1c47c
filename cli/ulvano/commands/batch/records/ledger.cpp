// Writing and reading the ledger. Each line is written whole by one write on a descriptor opened
// for appending; the lock is the kernel's, so it ends with the process however that ends.
#include "ulvano/commands/batch/records/ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <stdexcept>
#include <vector>

#include "ulvano/base/files/errors.h"
#include "ulvano/base/files/private_file.h"
#include "ulvano/base/json/members.h"
#include "ulvano/base/json/write/canonical.h"
#include "ulvano/base/json/write/writer.h"

namespace ulvano::batch {

namespace {

constexpr auto syncEvery = std::chrono::seconds(3);

// A key at least this long is written in full once a run; the call's later lines point at it.
constexpr std::size_t longKey = 4096;

std::string quotedOrNull(const std::string& text) {
  if (text.empty()) return "null";
  std::string out;
  json::appendJSONString(out, text);
  return out;
}

std::string numberOrNull(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "null"; }

// The time of a line, in UTC to the second, such as "2026-03-01T12:00:05Z".
std::string timeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = "";
  if (::gmtime_r(&now, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string newSalt() {
  std::random_device random;
  char text[33];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
  return text;
}

// The members of a ledger's line; what readMembers makes of the line as a whole. The members
// before an end that is not there are read all the same.
// keyAt: where the line's call has its key written, for a long key; -1 when the line says not.
std::optional<char> readOutcome(std::string_view line, outcome& o, bool& isCall, long long& keyAt) {
  return json::readMembers(line, [&](std::string_view name, std::string_view value) {
    if (name == "line") {
      long long n = 0;
      isCall = json::readInteger(value, n);
      o.line = static_cast<std::uint32_t>(n);
    } else if (name == "key") {
      o.key = json::canonicalJSON(value).value_or("");
    } else if (name == "keyAt") {
      if (!json::readInteger(value, keyAt) || keyAt < 0) keyAt = -1;
    } else if (name == "status") {
      json::readText(value, o.status);
    } else if (name == "exit") {
      long long n = 0;
      json::readInteger(value, n);
      o.exit = static_cast<int>(n);
    } else if (name == "request") {
      json::readText(value, o.request);
    } else if (name == "task") {
      json::readText(value, o.task);
    } else if (name == "estimated") {
      json::readInteger(value, o.estimated);
    } else if (name == "worst") {
      json::readInteger(value, o.worst);
    } else if (name == "charged") {
      json::readInteger(value, o.charged);
    } else if (name == "file") {
      json::readText(value, o.file);
    } else if (name == "bytes") {
      json::readInteger(value, o.bytes);
    } else if (name == "items") {
      json::readInteger(value, o.items);
    } else if (name == "reason") {
      json::readText(value, o.reason);
    } else if (name == "page") {
      std::optional<std::int64_t> n;
      if (json::readInteger(value, n) && n && *n >= 1 && *n <= 0xFFFFFFFF) o.page = static_cast<std::uint32_t>(*n);
    } else if (name == "cursor") {
      json::readText(value, o.cursor);
    } else if (name == "nextCursor") {
      json::readText(value, o.nextCursor);
    } else if (name == "stop") {
      json::readText(value, o.stop);
    }
  });
}

}  // namespace

ledger::ledger(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) throw files::fileError("open", path, errno);
  // Closing the descriptor also gives the lock back: a process that goes on after a refused
  // ledger can open it again.
  try {
    settle();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  synced_ = std::chrono::steady_clock::now();
}

ledger::ledger(const std::string& path, readOnly) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw files::fileError("open", path, errno);
}

void ledger::settle() {
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw std::runtime_error("another batch is running with " + path_);
    throw files::fileError("lock", path_, errno);
  }
  // A line a killed process could not finish is cut off; only the last can be such a line. It is
  // looked for a block at a time from the end, since it may be long.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw files::fileError("stat", path_, errno);
  off_t end = st.st_size;
  std::string block(static_cast<std::size_t>(std::min<off_t>(end, 1u << 16)), '\0');
  while (end > 0) {
    const off_t from = end > static_cast<off_t>(block.size()) ? end - static_cast<off_t>(block.size()) : 0;
    const auto length = static_cast<std::size_t>(end - from);
    files::readAllAt(fd_, path_, static_cast<std::uint64_t>(from), block.data(), length);
    const std::size_t feed = std::string_view(block.data(), length).rfind('\n');
    if (feed != std::string_view::npos) {
      end = from + static_cast<off_t>(feed) + 1;
      break;
    }
    end = from;
  }

  // Told from any other file before anything in it changes: a file that is not a ledger is left
  // as it was, its unfinished last line and its mode too.
  if (st.st_size > 0) {
    char first[256] = "";
    const ssize_t n = ::pread(fd_, first, sizeof first - 1, 0);
    const std::string_view head(first, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (end > 0) {
      json::readMembers(head.substr(0, head.find('\n')), [&](std::string_view name, std::string_view value) {
        if (name == "salt") json::readText(value, salt_);
      });
    }
    // With no whole line, only the start of a ledger's first line, as a killed run may leave it.
    constexpr std::string_view opening = "{\"ledger\":1,\"salt\":\"";
    if (end > 0 ? salt_.empty() : !opening.starts_with(head.substr(0, opening.size())))
      throw std::runtime_error(path_ + " is not the ledger of a batch");
  }
  if (::fchmod(fd_, 0600) != 0) throw files::fileError("chmod", path_, errno);
  if (end != st.st_size) {
    // Kept, so that the run can mend the line from the answer it names.
    cut_.resize(static_cast<std::size_t>(std::min<off_t>(st.st_size - end, 1 << 16)));
    const ssize_t n = ::pread(fd_, cut_.data(), cut_.size(), end);
    cut_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (end != st.st_size && ::ftruncate(fd_, end) != 0) throw files::fileError("truncate", path_, errno);
  size_ = static_cast<std::uint64_t>(end);

  if (salt_.empty()) {
    salt_ = newSalt();
    write({"{\"ledger\":1,\"salt\":\"" + salt_ + "\"}\n"});
  }
}

ledger::~ledger() {
  try {
    sync();
  } catch (...) {
  }
  ::close(fd_);
}

namespace {

// An answer's file as a ledger line names it: a plain name in answers/, nothing that leads
// elsewhere.
bool isAnswerFile(std::string_view file) {
  constexpr std::string_view folder = "answers/";
  if (!file.starts_with(folder)) return false;
  const std::string_view name = file.substr(folder.size());
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

// The key of the line that begins at offset, which a later line of the same call points at.
std::string ledger::keyAt(std::uint64_t offset, std::uint32_t call, const std::string& where) const {
  std::string text;
  std::string piece(1u << 16, '\0');
  for (std::uint64_t at = offset;;) {
    const ssize_t n = ::pread(fd_, piece.data(), piece.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw files::fileError("read", path_, errno);
    const std::string_view got(piece.data(), static_cast<std::size_t>(n > 0 ? n : 0));
    const std::size_t end = got.find('\n');
    text.append(got.substr(0, end));
    if (n == 0 || end != std::string_view::npos) break;
    at += static_cast<std::uint64_t>(n);
  }
  std::string key;
  long long line = -1;
  json::readMembers(text, [&](std::string_view name, std::string_view value) {
    if (name == "line") json::readInteger(value, line);
    if (name == "key") key = json::canonicalJSON(value).value_or("");
  });
  if (key.empty() || line != call)
    throw std::runtime_error(where + " is damaged: no key of its call at byte " + std::to_string(offset));
  return key;
}

void ledger::read(const std::function<void(const outcome&)>& each) const {
  std::uint32_t number = 0;
  auto take = [&](std::string_view line, std::uint64_t lineAt) {
    if (++number == 1) return;
    outcome o;
    bool isCall = false;
    long long keyOffset = -1;
    const auto top = readOutcome(line, o, isCall, keyOffset);
    const std::string where = path_ + " line " + std::to_string(number);
    if (!top || *top != '{') throw std::runtime_error(where + " is damaged");
    if (!o.file.empty() && !isAnswerFile(o.file))
      throw std::runtime_error(where + " is damaged: its file " + quotedOrNull(o.file) + " is not a name in answers/");
    // Only an earlier line: a ledger cut anywhere still reads as what it held up to there.
    if (keyOffset >= 0 && static_cast<std::uint64_t>(keyOffset) < lineAt && o.key.empty() && isCall)
      o.key = keyAt(static_cast<std::uint64_t>(keyOffset), o.line, where);
    if (isCall && !o.key.empty()) each(o);
  };

  // Line by line, so that a long ledger costs no more memory than its longest line.
  std::string line;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw files::fileError("stat", path_, errno);
  std::string piece(static_cast<std::size_t>(std::clamp<off_t>(st.st_size, 1, 1u << 16)), '\0');
  std::uint64_t lineAt = 0;  // where the line under way begins
  for (std::uint64_t at = 0;;) {
    const ssize_t n = ::pread(fd_, piece.data(), piece.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw files::fileError("read", path_, errno);
    if (n == 0) return;
    std::string_view rest(piece.data(), static_cast<std::size_t>(n));
    std::uint64_t restAt = at;
    at += static_cast<std::uint64_t>(n);
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
      if (line.empty()) {
        take(rest.substr(0, end), lineAt);
      } else {
        line.append(rest.substr(0, end));
        take(line, lineAt);
        line.clear();
      }
      rest.remove_prefix(end + 1);
      restAt += end + 1;
      lineAt = restAt;
    }
    line.append(rest);
  }
}

std::optional<outcome> ledger::cutOutcome() const {
  // Only the members that a comma ends are whole.
  const std::size_t comma = cut_.rfind(',');
  if (comma == std::string::npos) return std::nullopt;
  outcome o;
  bool isCall = false;
  long long keyOffset = -1;
  readOutcome(std::string_view(cut_).substr(0, comma + 1), o, isCall, keyOffset);
  if (!isCall) return std::nullopt;
  if (o.key.empty() && keyOffset >= 0 && static_cast<std::uint64_t>(keyOffset) < size_) {
    try {
      o.key = keyAt(static_cast<std::uint64_t>(keyOffset), o.line, path_);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return o;
}

void ledger::append(const outcome& o, std::string_view key) {
  std::string line = "{\"line\":" + std::to_string(o.line) + ",\"time\":\"" + timeNow() +
                     "\",\"status\":" + quotedOrNull(o.status) + ",\"exit\":" + std::to_string(o.exit) +
                     ",\"request\":" + quotedOrNull(o.request) + ",\"task\":" + quotedOrNull(o.task) +
                     ",\"estimated\":" + numberOrNull(o.estimated) + ",\"charged\":" + numberOrNull(o.charged) +
                     ",\"file\":" + quotedOrNull(o.file) + ",\"bytes\":" + numberOrNull(o.bytes) +
                     ",\"items\":" + numberOrNull(o.items) + ",\"reason\":" + quotedOrNull(o.reason) +
                     (o.worst ? ",\"worst\":" + std::to_string(*o.worst) : "");
  if (o.page) {
    line += ",\"page\":" + std::to_string(*o.page);
    if (o.cursor) line += ",\"cursor\":" + quotedOrNull(*o.cursor);
    if (o.status == status::answered)
      line += ",\"nextCursor\":" + (o.nextCursor ? quotedOrNull(*o.nextCursor) : "null");
    if (!o.stop.empty()) line += ",\"stop\":" + quotedOrNull(o.stop);
  }
  // A long key (a call as long as its line, up to 64 MiB) is written once; the call's later lines
  // say where it stands in the ledger.
  std::optional<std::pair<text::fingerprint, std::uint32_t>> id;
  if (key.size() >= longKey) {
    id.emplace(text::fingerprintOf(key), o.line);
    if (const auto at = longKeys_.find(*id); at != longKeys_.end()) {
      write({line + ",\"keyAt\":" + std::to_string(at->second) + "}\n"});
      return;
    }
  }
  const std::uint64_t at = size_;
  line += ",\"key\":";
  write({line, key, "}\n"});
  if (id) longKeys_.emplace(*id, at);
}

void ledger::note(const std::string& event, const std::string& reason, int exit) {
  write({"{\"" + event + "\":" + quotedOrNull(reason) + ",\"exit\":" + std::to_string(exit) + ",\"time\":\"" +
         timeNow() + "\"}\n"});
}

namespace {

// A ledger that cannot be written stops the run: what to do about it, by the system's reason.
[[noreturn]] void cannotWrite(const char* operation, const std::string& path, int code) {
  std::string advice;
  if (code == ENOSPC) {
    advice = "free space on its file system";
  } else if (code == EDQUOT) {
    advice = "free space within your disk quota";
  } else if (code == EFBIG) {
    advice = "raise the limit on the size of your files (ulimit -f)";
  } else {
    advice = "make it writable";
  }
  throw std::runtime_error(std::string("cannot add to the ledger: ") + files::fileError(operation, path, code).what() +
                           "; " + advice + ", then run the same command again: it goes on");
}

}  // namespace

void ledger::write(std::initializer_list<std::string_view> pieces) {
  // Gathered by the kernel rather than joined here: the bytes, and so whatever a kill or a full
  // disk leaves of them, are those of one write of the joined line.
  std::vector<iovec> rest;
  std::uint64_t length = 0;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    rest.push_back({const_cast<char*>(piece.data()), piece.size()});
    length += piece.size();
  }
  for (std::size_t first = 0; first < rest.size();) {
    const ssize_t n = ::writev(fd_, &rest[first], static_cast<int>(rest.size() - first));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) cannotWrite("write", path_, n < 0 ? errno : ENOSPC);
    // What a short write left: the pieces it did not reach, the first of them perhaps begun.
    for (auto done = static_cast<std::size_t>(n); done > 0;) {
      iovec& piece = rest[first];
      const std::size_t taken = std::min(done, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
      piece.iov_len -= taken;
      done -= taken;
      if (piece.iov_len == 0) ++first;
    }
  }
  size_ += length;
  dirty_ = true;
  syncIfDue();
}

void ledger::syncIfDue() {
  if (dirty_ && std::chrono::steady_clock::now() - synced_ >= syncEvery) sync();
}

void ledger::sync() {
  if (!dirty_) return;
  if (::fdatasync(fd_) != 0) cannotWrite("sync", path_, errno);
  dirty_ = false;
  synced_ = std::chrono::steady_clock::now();
}

}  // namespace ulvano::batch

// Writing and reading the ledger. Each line is written whole by one write on a descriptor opened
// for appending; the lock is the kernel's, so it ends with the process however that ends.
#include "ulvano/commands/batch/ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <stdexcept>

#include "ulvano/base/files/errors.h"
#include "ulvano/base/files/private_file.h"
#include "ulvano/base/json/canonical.h"
#include "ulvano/base/json/members.h"
#include "ulvano/base/json/writer.h"

namespace ulvano::batch {

namespace {

constexpr auto syncEvery = std::chrono::seconds(3);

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
std::optional<char> readOutcome(std::string_view line, outcome& o, bool& isCall) {
  return json::readMembers(line, [&](std::string_view name, std::string_view value) {
    if (name == "line") {
      long long n = 0;
      isCall = json::readInteger(value, n);
      o.line = static_cast<std::uint32_t>(n);
    } else if (name == "key") {
      o.key = json::canonicalJSON(value).value_or("");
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
    }
  });
}

}  // namespace

ledger::ledger(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) throw files::fileError("open", path, errno);
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd_);
    if (code == EWOULDBLOCK) throw std::runtime_error("another batch is running with " + path);
    throw files::fileError("lock", path, code);
  }
  if (::fchmod(fd_, 0600) != 0) throw files::fileError("chmod", path, errno);

  // A line a killed process could not finish is cut off; only the last can be such a line.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw files::fileError("stat", path, errno);
  off_t end = st.st_size;
  while (end > 0) {
    char last = 0;
    if (::pread(fd_, &last, 1, end - 1) != 1) throw files::fileError("read", path, errno);
    if (last == '\n') break;
    --end;
  }
  if (end != st.st_size) {
    // Kept, so that the run can mend the line from the answer it names.
    cut_.resize(static_cast<std::size_t>(std::min<off_t>(st.st_size - end, 1 << 16)));
    const ssize_t n = ::pread(fd_, cut_.data(), cut_.size(), end);
    cut_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (end != st.st_size && ::ftruncate(fd_, end) != 0) throw files::fileError("truncate", path, errno);

  if (end > 0) {
    char first[256] = "";
    const ssize_t n = ::pread(fd_, first, sizeof first - 1, 0);
    const std::string_view head(first, n > 0 ? static_cast<std::size_t>(n) : 0);
    json::readMembers(head.substr(0, head.find('\n')), [&](std::string_view name, std::string_view value) {
      if (name == "salt") json::readText(value, salt_);
    });
  }
  if (salt_.empty()) {
    if (end > 0) throw std::runtime_error(path + " is not the ledger of a batch");
    salt_ = newSalt();
    write("{\"ledger\":1,\"salt\":\"" + salt_ + "\"}\n");
  }
  synced_ = std::chrono::steady_clock::now();
}

ledger::~ledger() {
  try {
    sync();
  } catch (...) {
  }
  ::close(fd_);
}

void ledger::read(const std::function<void(const outcome&)>& each) const {
  std::uint32_t number = 0;
  auto take = [&](std::string_view line) {
    if (++number == 1) return;
    outcome o;
    bool isCall = false;
    const auto top = readOutcome(line, o, isCall);
    if (!top || *top != '{') throw std::runtime_error(path_ + " line " + std::to_string(number) + " is damaged");
    if (isCall && !o.key.empty()) each(o);
  };

  // Line by line, so that a long ledger costs no more memory than its longest line.
  std::string line;
  std::string piece(1u << 16, '\0');
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw files::fileError("read", path_, errno);
    if (n == 0) return;
    at += n;
    std::string_view rest(piece.data(), static_cast<std::size_t>(n));
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      if (line.empty()) {
        take(rest.substr(0, end));
      } else {
        line.append(rest.substr(0, end));
        take(line);
        line.clear();
      }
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
  readOutcome(std::string_view(cut_).substr(0, comma + 1), o, isCall);
  if (!isCall) return std::nullopt;
  return o;
}

void ledger::append(const outcome& o) {
  std::string line = "{\"line\":" + std::to_string(o.line) + ",\"time\":\"" + timeNow() +
                     "\",\"status\":" + quotedOrNull(o.status) + ",\"exit\":" + std::to_string(o.exit) +
                     ",\"request\":" + quotedOrNull(o.request) + ",\"task\":" + quotedOrNull(o.task) +
                     ",\"estimated\":" + numberOrNull(o.estimated) + ",\"charged\":" + numberOrNull(o.charged) +
                     ",\"file\":" + quotedOrNull(o.file) + ",\"bytes\":" + numberOrNull(o.bytes) +
                     ",\"items\":" + numberOrNull(o.items) + ",\"reason\":" + quotedOrNull(o.reason) +
                     (o.worst ? ",\"worst\":" + std::to_string(*o.worst) : "") + ",\"key\":" + o.key + "}\n";
  write(line);
}

void ledger::note(const std::string& event, const std::string& reason, int exit) {
  write("{\"" + event + "\":" + quotedOrNull(reason) + ",\"exit\":" + std::to_string(exit) + ",\"time\":\"" +
        timeNow() + "\"}\n");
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

void ledger::write(const std::string& line) {
  for (std::string_view rest(line); !rest.empty();) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) cannotWrite("write", path_, n < 0 ? errno : ENOSPC);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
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

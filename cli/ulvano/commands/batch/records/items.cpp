// Streaming the items out of the answers. The answer's reader says where data.items lies (the
// same reading that counted them when the answer came); a second pass over that list tells where
// each element ends, and the bytes up to there go through the compactor straight to the output,
// so an element as large as the answer still costs only the piece being read.
#include "ulvano/commands/batch/records/items.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include "ulvano/base/files/directory.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/files/paths.h"
#include "ulvano/base/json/lexical.h"
#include "ulvano/base/json/reader.h"
#include "ulvano/base/json/write/writer.h"
#include "ulvano/service/answer_body.h"

namespace ulvano::batch {

namespace {

// The handler of the reader over the list of items alone: hands the bytes of each element on.
class itemStream {
 public:
  explicit itemStream(std::string& out) : out_(out) {}

  // The piece the reader is about to read, at its place in the list.
  void piece(std::string_view text, std::uint64_t at) {
    piece_ = text;
    pieceAt_ = at;
  }
  // The reader has read the whole piece: what is left of it belongs to the element under way.
  void pieceDone() {
    if (inList_) pass(pieceAt_ + piece_.size());
  }
  std::int64_t count() const { return count_; }

  bool wantsName(int) const { return false; }
  void name(int, std::string_view) {}
  void open(char, int depth, std::uint64_t at) {
    if (depth == 0) {
      inList_ = true;
      cursor_ = at + 1;
    }
  }
  void close(int depth, std::uint64_t after) {
    if (depth == 1) element(after);
    if (depth == 0) inList_ = false;
  }
  bool onlyCounts(int depth) const { return depth != 1; }
  void counted(int, std::size_t) {}
  void scalar(char, int depth, std::uint64_t, std::uint64_t after) {
    if (depth == 1) element(after);
  }

 private:
  // Hands on the bytes from the cursor up to end: white space and commas between elements are
  // dropped, an element's bytes go through the compactor.
  void pass(std::uint64_t end) {
    std::string_view bytes = piece_.substr(cursor_ - pieceAt_, end - cursor_);
    cursor_ = end;
    if (!compact_) {
      while (!bytes.empty() && (json::isJSONSpace(bytes.front()) || bytes.front() == ',')) bytes.remove_prefix(1);
      if (bytes.empty()) return;
      compact_.emplace(out_);
    }
    compact_->feed(bytes);
  }
  void element(std::uint64_t after) {
    pass(after);
    compact_->finish();
    compact_.reset();
    out_ += '\n';
    ++count_;
  }

  std::string& out_;
  std::optional<json::rawCompactor> compact_;
  std::string_view piece_;
  std::uint64_t pieceAt_ = 0;
  std::uint64_t cursor_ = 0;
  bool inList_ = false;
  std::int64_t count_ = 0;
};

struct descriptor {
  int fd = -1;
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the directory is dir or lies under it, going up by ".." as the kernel does.
bool isWithin(int from, const struct stat& dir) {
  descriptor at{::fcntl(from, F_DUPFD_CLOEXEC, 0)};
  for (int up = 0; at.fd >= 0 && up < 4096; ++up) {
    struct stat st {};
    if (::fstat(at.fd, &st) != 0) return false;
    if (sameFile(st, dir)) return true;
    descriptor parent{::openat(at.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    struct stat above {};
    if (parent.fd < 0 || ::fstat(parent.fd, &above) != 0 || sameFile(above, st)) return false;
    std::swap(at.fd, parent.fd);
  }
  return false;
}

// Whether the file is one of the names in the directory.
bool isNamedIn(const std::string& path, const struct stat& file) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  struct stat st {};
  bool found = false;
  if (::fstat(::dirfd(dir), &st) == 0 && st.st_dev == file.st_dev)
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_ino == file.st_ino) found = true;
  ::closedir(dir);
  return found;
}

// Reads the whole file a piece at a time from begin up to end, handing each piece on.
void readPieces(int fd, const std::string& file, std::uint64_t begin, std::uint64_t end, std::string& piece,
                const std::function<void(std::string_view, std::uint64_t)>& each) {
  for (std::uint64_t at = begin; at < end;) {
    const ssize_t n =
        ::pread(fd, piece.data(), std::min<std::uint64_t>(piece.size(), end - at), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw files::fileError("read", file, errno);
    if (n == 0) throw std::runtime_error(file + " has changed while its items were read");
    each(std::string_view(piece.data(), static_cast<std::size_t>(n)), at);
    at += static_cast<std::uint64_t>(n);
  }
}

}  // namespace

itemsFile::itemsFile(const std::string& path, int input, const std::string& outDir) : path_(path), to_(path) {
  const auto refuse = [&](const std::string& why) {
    return std::runtime_error("refusing to write the items to " + path_ + ": " + why);
  };
  const std::string inOutDir = "it is in the out-dir " + outDir + ", whose files the batch keeps";
  struct stat target {};
  bool exists = false;
  if (to_.replaces()) {
    exists = ::fstatat(to_.directory().fd(), to_.name().c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
    struct stat dir {};
    if (!outDir.empty() && ::stat(outDir.c_str(), &dir) == 0 && isWithin(to_.directory().fd(), dir))
      throw refuse(inOutDir);
  } else if (to_.descriptor() >= 0) {
    exists = ::fstat(to_.descriptor(), &target) == 0 && S_ISREG(target.st_mode);
  }
  if (exists) {
    struct stat in {};
    if (input >= 0 && ::fstat(input, &in) == 0 && sameFile(in, target)) throw refuse("it is the input");
    struct stat ledger {};
    if (!outDir.empty() && ((::stat((outDir + "/ledger.jsonl").c_str(), &ledger) == 0 && sameFile(ledger, target)) ||
                            isNamedIn(outDir + "/answers", target)))
      throw refuse(inOutDir);
  }
  // Made now, where it will be named: proof that it can be, before anything is paid for.
  if (to_.replaces())
    items_.create(to_.directory(), path_);
  else
    items_.create(files::openDirectory(files::temporaryDirectory(), "open", files::temporaryDirectory()), path_);
}

std::int64_t itemsFile::write(const std::function<bool(std::string& file)>& next, std::size_t pieceSize) {
  std::string out;
  std::string piece;  // as large as the largest answer read so far, up to pieceSize
  std::int64_t total = 0;
  for (std::string file; next(file);) {
    descriptor answer{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (answer.fd < 0) throw files::fileError("open", file, errno);
    struct stat st {};
    if (::fstat(answer.fd, &st) != 0) throw files::fileError("stat", file, errno);
    const auto fits = static_cast<std::size_t>(std::clamp<off_t>(st.st_size, 1, static_cast<off_t>(pieceSize)));
    if (piece.size() < fits) piece.resize(fits);

    // Where the list is, as the answer's reading decides it.
    service::answerReader reading;
    readPieces(answer.fd, file, 0, static_cast<std::uint64_t>(st.st_size), piece,
               [&](std::string_view text, std::uint64_t) { reading.feed(text); });
    std::optional<service::bodySpan> list;
    try {
      list = reading.finish().itemList;
    } catch (const std::exception& e) {
      throw std::runtime_error(file + " is not JSON: " + e.what());
    }
    if (!list) continue;

    itemStream items(out);
    json::jsonReader<itemStream> reader(items);
    readPieces(answer.fd, file, list->begin, list->end, piece, [&](std::string_view text, std::uint64_t at) {
      items.piece(text, at - list->begin);
      if (!reader.feed(text)) throw std::runtime_error(file + " is not JSON: " + reader.error());
      items.pieceDone();
      if (out.size() >= (1u << 20)) {
        items_.write(out);
        out.clear();
      }
    });
    if (!reader.finish()) throw std::runtime_error(file + " is not JSON: " + reader.error());
    total += items.count();
  }
  items_.write(out);
  if (to_.replaces())
    items_.replace(to_.directory(), to_.name());
  else
    to_.writeInPlace(items_);
  return total;
}

}  // namespace ulvano::batch

// Streaming the items out of the answers. The reader tells where each element of data.items
// ends; the bytes up to there go through the compactor straight to the output, so an element as
// large as the answer still costs only the piece being read.
#include "ulvano/commands/batch/items.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "ulvano/base/files/directory.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/files/paths.h"
#include "ulvano/base/files/private_file.h"
#include "ulvano/base/json/lexical.h"
#include "ulvano/base/json/reader.h"
#include "ulvano/base/json/writer.h"

namespace ulvano::batch {

namespace {

// The handler of the reader: follows data.items and hands the bytes of each element on.
class itemStream {
 public:
  explicit itemStream(std::string& out) : out_(out) {}

  // The piece the reader is about to read, at its place in the file.
  void piece(std::string_view text, std::uint64_t at) {
    piece_ = text;
    pieceAt_ = at;
  }
  // The reader has read the whole piece: what is left of it belongs to the element under way.
  void pieceDone() {
    if (inItems_) pass(pieceAt_ + piece_.size());
  }
  std::int64_t count() const { return count_; }

  bool wantsName(int depth) const { return depth == 1 || (depth == 2 && inData_ && dataIsObject_); }
  void name(int depth, std::string_view text) {
    if (depth == 1) {
      inData_ = text == "data";
      dataIsObject_ = false;
    } else {
      itemsNext_ = text == "items";
    }
  }
  void open(char bracket, int depth, std::uint64_t at) {
    if (depth == 1 && inData_) {
      dataIsObject_ = bracket == '{';
    } else if (depth == 2 && itemsNext_ && bracket == '[') {
      inItems_ = true;
      cursor_ = at + 1;
    }
    if (depth == 2) itemsNext_ = false;
  }
  void close(int depth, std::uint64_t after) {
    if (depth == 3 && inItems_) {
      element(after);
    } else if (depth == 2 && inItems_) {
      inItems_ = false;
    } else if (depth == 1) {
      inData_ = false;
    }
  }
  bool onlyCounts(int depth) const { return !(depth == 3 && inItems_); }
  void counted(int, std::size_t) {}
  void scalar(char, int depth, std::uint64_t, std::uint64_t after) {
    if (depth == 3 && inItems_) element(after);
    if (depth == 2) itemsNext_ = false;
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
  bool inData_ = false;
  bool dataIsObject_ = false;
  bool itemsNext_ = false;
  bool inItems_ = false;
  std::int64_t count_ = 0;
};

}  // namespace

void checkItemsPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw files::fileError("open", path, EISDIR);
  files::privateFile probe;
  probe.create(files::openDirectory(files::directoryOf(path), "open", path), path);
}

std::int64_t writeItems(const std::string& path, const std::function<bool(std::string& file)>& next,
                        std::size_t pieceSize) {
  const files::directory dir = files::openDirectory(files::directoryOf(path), "open", path);
  files::privateFile result;
  result.create(dir, path);
  std::string out;
  std::string piece(pieceSize, '\0');
  std::int64_t total = 0;
  for (std::string file; next(file);) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw files::fileError("open", file, errno);
    itemStream items(out);
    json::jsonReader<itemStream> reader(items);
    std::uint64_t at = 0;
    try {
      for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw files::fileError("read", file, errno);
        if (n == 0) break;
        const std::string_view text(piece.data(), static_cast<std::size_t>(n));
        items.piece(text, at);
        if (!reader.feed(text)) throw std::runtime_error(file + " is not JSON: " + reader.error());
        items.pieceDone();
        at += text.size();
        if (out.size() >= (1u << 20)) {
          result.write(out);
          out.clear();
        }
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    if (!reader.finish()) throw std::runtime_error(file + " is not JSON: " + reader.error());
    total += items.count();
  }
  result.write(out);
  result.replace(dir, files::nameOf(path));
  return total;
}

}  // namespace ulvano::batch

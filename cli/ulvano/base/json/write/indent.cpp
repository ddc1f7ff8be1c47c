// JSON laid out for a terminal, token by token with the one reader, a level at a time.
#include "ulvano/base/json/write/indent.h"

#include <array>
#include <sstream>
#include <vector>

#include "ulvano/base/json/reader.h"
#include "ulvano/base/text/line.h"

namespace ulvano::json {

namespace {

// Values nested deeper than this are written compact on the line of the value that holds them.
constexpr int deepestIndented = 32;

// Indented text goes out to a stream in writes of about this size, never held whole.
constexpr std::size_t writeSize = std::size_t{64} * 1024;

// What indenting each level adds to a text's compact form: the line breaks and blanks in front of
// its values and of the brackets that close them, and the blank after each member's colon. Read in
// a pass of its own, so that the depth of indentation is chosen before anything is written.
class indentCost {
 public:
  bool wantsName(int) const { return false; }
  void name(int, std::string_view) {}
  bool onlyCounts(int) const { return true; }
  void counted(int depth, std::size_t n) { add(depth, n); }

  void open(char bracket, int depth, std::uint64_t) {
    startValue(depth);
    objects_.push_back(bracket == '{');
    empty_ = true;
  }
  void close(int depth, std::uint64_t) {
    objects_.pop_back();
    if (!empty_ && depth < deepestIndented) added_[depth + 1] += 1 + 2 * static_cast<std::uint64_t>(depth);
    empty_ = false;
  }
  void scalar(char, int depth, std::uint64_t, std::uint64_t) { startValue(depth); }

  // The most levels that add at most budget bytes together.
  int deepestWithin(std::uint64_t budget) const {
    std::uint64_t total = 0;
    for (int depth = 1; depth <= deepestIndented; ++depth) {
      total += added_[depth];
      if (total > budget) return depth - 1;
    }
    return deepestIndented;
  }

 private:
  void startValue(int depth) {
    if (depth == 0) return;
    empty_ = false;
    if (depth > deepestIndented) return;
    add(depth, 1);
    if (objects_.back()) ++added_[depth];
  }
  void add(int depth, std::size_t values) {
    if (depth <= deepestIndented) added_[depth] += values * (1 + 2 * static_cast<std::uint64_t>(depth));
  }

  std::array<std::uint64_t, deepestIndented + 1> added_{};  // by the depth of the values it is for
  std::vector<bool> objects_;                               // per open container: an object, not an array
  bool empty_ = false;
};

// How many levels the text is indented: 32, or fewer where indenting so deep would add more than
// seven times the text's size and 4 KiB, so that what a terminal receives is a small multiple of
// the answer whatever its shape. Nothing when it is not one JSON value.
std::optional<int> levelsFor(std::string_view text) {
  indentCost cost;
  jsonReader<indentCost> reader(cost);
  if (!reader.feed(text) || !reader.finish()) return std::nullopt;
  return cost.deepestWithin(7 * static_cast<std::uint64_t>(text.size()) + 4096);
}

// Copies each value's token from the text at the places the reader reports. A member's name is
// not among them, but it is the only string between the end of what came before and the value:
// from the first quote there to the last quote before the last colon. For a terminal, strings
// and names are copied with their control characters shown as escapes.
class indenter {
 public:
  indenter(std::string_view text, int levels, std::string& out, std::ostream* to)
      : text_(text), levels_(levels), out_(out), to_(to) {}

  bool wantsName(int) const { return false; }
  void name(int, std::string_view) {}
  bool onlyCounts(int) const { return false; }
  void counted(int, std::size_t) {}

  void open(char bracket, int depth, std::uint64_t at) {
    startValue(depth, at);
    out_ += bracket;
    objects_.push_back(bracket == '{');
    pos_ = at + 1;
    empty_ = true;
  }

  void close(int depth, std::uint64_t after) {
    objects_.pop_back();
    if (!empty_) newLine(depth + 1, depth);
    out_ += text_[after - 1];
    pos_ = after;
    empty_ = false;
    if (to_ != nullptr && out_.size() >= writeSize) flush();
  }

  void scalar(char first, int depth, std::uint64_t at, std::uint64_t after) {
    startValue(depth, at);
    copy(text_.substr(at, after - at), first == '"');
    pos_ = after;
    if (to_ != nullptr && out_.size() >= writeSize) flush();
  }

  // Writes out what is gathered; call it last.
  void flush() {
    to_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
    out_.clear();
  }

 private:
  // A line break before something that stands among values at depth, with the blanks of
  // indentation; none below the levels indented.
  void newLine(int depth, int indentation) {
    if (depth > levels_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indentation) * 2, ' ');
  }

  void copy(std::string_view token, bool string) {
    if (to_ != nullptr && string)
      text::appendOneLine(out_, token);
    else
      out_.append(token);
  }

  void startValue(int depth, std::uint64_t at) {
    if (depth == 0) return;
    if (!empty_) out_ += ',';
    empty_ = false;
    newLine(depth, depth);
    if (!objects_.back()) return;
    const std::string_view gap = text_.substr(pos_, at - pos_);
    const std::size_t colon = gap.rfind(':');
    const std::size_t first = gap.find('"');
    const std::size_t last = colon == std::string_view::npos ? colon : gap.rfind('"', colon);
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return;
    copy(gap.substr(first, last + 1 - first), true);
    out_ += depth > levels_ ? ":" : ": ";
  }

  std::string_view text_;
  int levels_;
  std::string& out_;
  std::ostream* to_;           // a terminal, where out_ goes as it fills; none for a text
  std::vector<bool> objects_;  // per open container: an object, not an array
  std::uint64_t pos_ = 0;      // the end of what was copied last
  bool empty_ = false;         // the innermost open container has no value yet
};

void indent(std::string_view text, indenter& handler) {
  jsonReader<indenter> reader(handler);
  reader.feed(text);
  reader.finish();
}

}  // namespace

std::optional<std::string> indentedJSON(std::string_view text) {
  const std::optional<int> levels = levelsFor(text);
  if (!levels) return std::nullopt;
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  indenter handler(text, *levels, out, nullptr);
  indent(text, handler);
  return out;
}

void writeForTerminal(std::ostream& out, std::string_view text) {
  if (text.ends_with('\n')) {
    if (const std::optional<int> levels = levelsFor(text)) {
      std::string piece;
      indenter handler(text, *levels, piece, &out);
      indent(text.substr(0, text.size() - 1), handler);
      piece += '\n';
      handler.flush();
      return;
    }
  }
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    text::writeOneLine(out, text.substr(0, end));
    if (end == std::string_view::npos) break;
    out.put('\n');
    text.remove_prefix(end + 1);
  }
}

std::string forTerminal(std::string_view text) {
  std::ostringstream out;
  writeForTerminal(out, text);
  return std::move(out).str();
}

}  // namespace ulvano::json

#include "ulvano/base/json/indent.h"

#include <vector>

#include "ulvano/base/json/reader.h"

namespace ulvano::json {

namespace {

// Copies each value's token from the text at the places the reader reports. A member's name is
// not among them, but it is the only string between the end of what came before and the value:
// from the first quote there to the last quote before the last colon.
class indenter {
 public:
  indenter(std::string_view text, std::string& out) : text_(text), out_(out) {}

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
    if (!empty_) newLine(depth);
    out_ += text_[after - 1];
    pos_ = after;
    empty_ = false;
  }

  void scalar(char, int depth, std::uint64_t at, std::uint64_t after) {
    startValue(depth, at);
    out_.append(text_.substr(at, after - at));
    pos_ = after;
  }

 private:
  void newLine(int depth) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void startValue(int depth, std::uint64_t at) {
    if (depth == 0) return;
    if (!empty_) out_ += ',';
    empty_ = false;
    newLine(depth);
    if (!objects_.back()) return;
    const std::string_view gap = text_.substr(pos_, at - pos_);
    const std::size_t colon = gap.rfind(':');
    const std::size_t first = gap.find('"');
    const std::size_t last = colon == std::string_view::npos ? colon : gap.rfind('"', colon);
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return;
    out_.append(gap.substr(first, last + 1 - first));
    out_ += ": ";
  }

  std::string_view text_;
  std::string& out_;
  std::vector<bool> objects_;  // per open container: an object, not an array
  std::uint64_t pos_ = 0;      // the end of what was copied last
  bool empty_ = false;         // the innermost open container has no value yet
};

}  // namespace

std::optional<std::string> indentedJSON(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  indenter handler(text, out);
  jsonReader<indenter> reader(handler);
  if (!reader.feed(text) || !reader.finish()) return std::nullopt;
  return out;
}

std::string forTerminal(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::string(text);
  std::optional<std::string> indented = indentedJSON(text.substr(0, text.size() - 1));
  if (!indented) return std::string(text);
  *indented += '\n';
  return std::move(*indented);
}

}  // namespace ulvano::json

// Reading an answer: the whole body checked as one JSON object while it arrives, its items
// counted, and where "meta", "page", "task" and the first three items lie noted, so that they can
// be read back from wherever the body went; then what the envelope and the summary need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ulvano/base/json/reader.h"

namespace ulvano::service {

// The "meta" member of a finished data answer.
struct callMeta {
  std::string Capability;
  std::string Provider;
  std::string RequestID;
  std::optional<std::int64_t> EstimatedCredits;
  std::optional<std::int64_t> Credits;
};

// Where a value lies in the body: from begin up to end.
struct bodySpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// What one pass over an answer notes; the reader's handler.
struct answerShape {
  char top = 0;  // the first byte of the body's value
  std::optional<bodySpan> meta, page, task;
  std::optional<std::size_t> items;  // the length of "data"."items"; absent without a list
  std::optional<bodySpan> itemList;  // where that list lies, brackets included
  std::vector<bodySpan> preview;     // the first three items

  bool wantsName(int depth) const { return depth == 1 || (depth == 2 && in_ == data && dataIsObject_); }
  void name(int depth, std::string_view text);
  void open(char bracket, int depth, std::uint64_t at) {
    if (depth == 3 && inItems_) {
      itemAt_ = at;
    } else if (depth == 2 && itemsNext_) {
      itemsNext_ = false;
      if (bracket == '[') {
        inItems_ = true;
        count_ = 0;
        listAt_ = at;
      }
    } else if (depth == 1) {
      begin_ = at;
      dataIsObject_ = in_ == data && bracket == '{';
    } else if (depth == 0) {
      top = bracket;
    }
  }
  void close(int depth, std::uint64_t after) {
    if (depth == 3 && inItems_) return element(itemAt_, after);
    if (depth == 2 && inItems_) {
      inItems_ = false;
      items = count_;
      itemList = bodySpan{listAt_, after};
      return;
    }
    if (depth == 1) member(begin_, after);
  }
  // Past the preview, an item is only counted.
  bool onlyCounts(int depth) const { return depth != 3 || (inItems_ && count_ >= 3); }
  void counted(int depth, std::size_t n) {
    if (depth == 3) count_ += n;
  }
  [[gnu::always_inline]] void scalar(char first, int depth, std::uint64_t at, std::uint64_t after) {
    if (depth == 3 && inItems_) return element(at, after);
    if (depth == 0) top = first;
    if (depth == 1) member(at, after);
  }

 private:
  enum memberName : std::uint8_t { other, data, meta_, page_, task_ };

  void element(std::uint64_t at, std::uint64_t after) {
    if (count_ < 3) preview.push_back({at, after});
    ++count_;
  }
  void member(std::uint64_t at, std::uint64_t after);

  memberName in_ = other;
  bool dataIsObject_ = false;
  bool itemsNext_ = false;  // the value about to begin inside "data" is "items"
  bool inItems_ = false;
  std::size_t count_ = 0;
  std::uint64_t begin_ = 0;   // where the current member of the body began
  std::uint64_t itemAt_ = 0;  // where the current item began
  std::uint64_t listAt_ = 0;  // where the list of items began
};

// One pass over an answer fed piece by piece.
class answerReader {
 public:
  answerReader() : reader_(shape_) {}
  answerReader(const answerReader&) = delete;
  answerReader& operator=(const answerReader&) = delete;

  // False once the body is known not to be JSON.
  bool feed(std::string_view piece) { return reader_.feed(piece); }
  // Throws a plain failure with the reason when the body is not one JSON object or the literal null.
  const answerShape& finish();

 private:
  answerShape shape_;
  json::jsonReader<answerShape> reader_;
};

struct answerBody {
  std::optional<std::string> meta;   // the "meta" member as received; absent when missing
  std::optional<std::string> page;   // the "page" member as received; absent when missing
  std::optional<std::size_t> items;  // the length of "data"."items"; absent without a list
  std::vector<std::string> preview;  // the first three items as received
  callMeta call;                     // what "meta" says; fields it lacks stay empty
  std::optional<std::string> task;   // the "task" member of a task answer as received
  std::string taskID;                // its "id"; empty when missing or not text
};

// The parts a shape points at, read back through text(span); the preview items only when asked,
// since they may be large.
answerBody partsOf(const answerShape& shape, const std::function<std::string(bodySpan)>& text, bool withPreview = true);

// The whole reading of a body held in memory. Throws a plain failure with the reader's reason when
// it is not one JSON object or the literal null. Bytes in strings that are not UTF-8 are
// accepted: they pass through as received.
answerBody readAnswerBody(std::string_view body);

}  // namespace ulvano::service

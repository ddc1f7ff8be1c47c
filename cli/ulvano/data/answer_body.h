// Reading an answer: the whole body checked as one JSON value, its items counted, "meta", "page"
// and the first three items kept as raw text for the envelope and the summary, and the id of a
// task answer read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ulvano/data/summaries.h"

namespace ulvano::data {

struct answerBody {
  std::optional<std::string_view> meta;   // the "meta" member as received; absent when missing
  std::optional<std::string_view> page;   // the "page" member as received; absent when missing
  std::optional<std::size_t> items;       // the length of "data"."items"; absent without a list
  std::vector<std::string_view> preview;  // the first three items as received
  callMeta call;                          // what "meta" says; fields it lacks stay empty
  std::optional<std::string_view> task;   // the "task" member of a task answer as received
  std::string taskID;                     // its "id"; empty when missing or not text
};

// Throws a plain failure with the reader's reason when the body is not one JSON object or the
// literal null. The body is read in place, and the views point into it. Bytes in strings that
// are not UTF-8 are accepted: they pass through as received.
answerBody readAnswerBody(std::string_view body);
// The views would outlive a temporary body.
answerBody readAnswerBody(std::string&& body) = delete;

}  // namespace ulvano::data

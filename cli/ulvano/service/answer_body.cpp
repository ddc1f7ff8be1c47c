// Reading the answer of a data call or a task fetch in one pass as it arrives. Nothing of it is
// kept but positions, so the memory a reading takes does not grow with the answer: an index of
// the whole text, as a general JSON reader keeps, would cost several times a dense answer's size.
// Bytes in strings that are not UTF-8 are allowed: such an answer is still one the user has paid
// for, and its bytes pass through as received.
#include "ulvano/service/answer_body.h"

#include <stdexcept>

#include "ulvano/base/json/members.h"

namespace ulvano::service {

namespace {

const char* kindOf(char first) {
  switch (first) {
    case '[':
      return "an array";
    case '"':
      return "a string";
    case 't':
    case 'f':
      return "a boolean";
    default:
      return "a number";
  }
}

// What "meta" says.
callMeta readCallMeta(std::string_view meta) {
  callMeta call;
  json::readMembers(meta, [&](std::string_view name, std::string_view v) {
    if (name == "capability")
      json::readText(v, call.Capability);
    else if (name == "provider")
      json::readText(v, call.Provider);
    else if (name == "requestId")
      json::readText(v, call.RequestID);
    else if (name == "estimatedCredits")
      json::readInteger(v, call.EstimatedCredits);
    else if (name == "credits")
      json::readInteger(v, call.Credits);
  });
  return call;
}

// The "id" of a task answer's "task" object.
std::string readTaskID(std::string_view task) {
  std::string id;
  json::readMembers(task, [&](std::string_view name, std::string_view v) {
    if (name == "id") json::readText(v, id);
  });
  return id;
}

}  // namespace

// A new "data" or "items" replaces what an earlier one gave, as for a decoder filling a record.
void answerShape::name(int depth, std::string_view text) {
  if (depth == 1) {
    in_ = text == "data" ? data : text == "meta" ? meta_ : text == "page" ? page_ : text == "task" ? task_ : other;
    dataIsObject_ = false;
    itemsNext_ = false;
    if (in_ == data) {
      items.reset();
      itemList.reset();
      preview.clear();
    }
    return;
  }
  itemsNext_ = text == "items";
  if (itemsNext_) {
    items.reset();
    itemList.reset();
    preview.clear();
  }
}

void answerShape::member(std::uint64_t at, std::uint64_t after) {
  switch (in_) {
    case meta_:
      meta = bodySpan{at, after};
      break;
    case page_:
      page = bodySpan{at, after};
      break;
    case task_:
      task = bodySpan{at, after};
      break;
    default:
      break;
  }
  dataIsObject_ = false;
  itemsNext_ = false;
}

const answerShape& answerReader::finish() {
  if (!reader_.finish()) throw std::runtime_error(reader_.error());
  // The literal null reads as an object without members.
  if (shape_.top != '{' && shape_.top != 'n')
    throw std::runtime_error(std::string("found ") + kindOf(shape_.top) + " where an object belongs");
  return shape_;
}

answerBody partsOf(const answerShape& shape, const std::function<std::string(bodySpan)>& text, bool withPreview) {
  answerBody read;
  if (shape.meta) read.meta = text(*shape.meta);
  if (shape.page) read.page = text(*shape.page);
  if (shape.task) read.task = text(*shape.task);
  read.items = shape.items;
  if (withPreview)
    for (const bodySpan& item : shape.preview) read.preview.push_back(text(item));
  if (read.meta && read.meta->front() == '{') read.call = readCallMeta(*read.meta);
  if (read.task && read.task->front() == '{') read.taskID = readTaskID(*read.task);
  return read;
}

answerBody readAnswerBody(std::string_view body) {
  answerReader reader;
  reader.feed(body);
  return partsOf(reader.finish(), [&](bodySpan s) { return std::string(body.substr(s.begin, s.end - s.begin)); });
}

}  // namespace ulvano::service

// A finished answer read and delivered with --out, so that the envelope is always written. An
// answer the reader accepts whole must be delivered, however its pieces fall. When the answer is
// accepted, the envelope must be valid JSON with the answer's "bytes" and "items", each preview
// item and the "meta" and "page" must be the values of the answer's own, and standard error must
// hold clean lines only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "fuzz/check.h"
#include "fuzz/json_value.h"
#include "fuzz/scratch.h"
#include "ulvano/commands/delivery/show.h"
#include "ulvano/http/answer.h"
#include "ulvano/service/answer_body.h"

namespace {

using namespace ulvano;
using fuzz::jsonNode;

// The one call into the answer reader and the envelope writer: why the answer was refused, or
// nothing when it was delivered. The body arrives in pieces of the given size, so that every
// boundary inside a token, an escape or a UTF-8 sequence is crossed as a network would cross it.
std::optional<std::string> deliverAnswer(const std::string& body, std::size_t piece, const std::string& file,
                                         std::ostream& out, std::ostream& err) {
  http::answer a;
  a.status = 200;
  try {
    delivery::answerDelivery kept(file);
    kept.beforeSend();
    if (!kept.accepts(a.status, a.header)) return "the delivery did not take the body";
    for (std::size_t at = 0; at < body.size(); at += piece) kept.write(std::string_view(body).substr(at, piece));
    delivery::show(kept, a, "x/search", out, err);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Whether the reader accepts the body held whole, as it reads a body that no sink took.
bool readable(const std::string& body) {
  try {
    service::readAnswerBody(body);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The items list of an answer as a reader filling a record finds it: the last "data", when it
// is an object, and its last "items", when that is an array.
const jsonNode* itemsOf(const jsonNode& answer) {
  const jsonNode* d = answer.member("data");
  if (d == nullptr || d->type != jsonNode::object) return nullptr;
  const jsonNode* items = d->member("items");
  return items != nullptr && items->type == jsonNode::array ? items : nullptr;
}

// A member of the envelope that holds a part of the answer as received: the same value, or null
// when the answer has none.
void requireSamePart(const jsonNode& envelope, const jsonNode& answer, const char* name, const std::string& body) {
  const jsonNode* part = answer.member(name);
  const jsonNode* kept = envelope.member(name);
  fuzz::require(kept != nullptr, "the envelope lacks a member", name);
  fuzz::require(part == nullptr ? kept->type == jsonNode::null : *kept == *part,
                std::string("the envelope's ") + name + " is not the answer's", body);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::sharedScratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the pieces the body arrives in; the rest is the body.
  const std::size_t piece = 1 + data[0] % 64;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string file = (fuzz::sharedScratch().path() / "answer.json").string();
  std::ostringstream out, err;
  const std::optional<std::string> refused = deliverAnswer(body, piece, file, out, err);
  const bool read = readable(body);
  if (refused) {
    fuzz::require(!read, "an answer the reader accepts was not delivered", *refused + "\n" + body);
    return 0;
  }
  fuzz::require(read, "an answer was delivered that the reader refuses held whole", body);

  const std::optional<jsonNode> answer = fuzz::jsonReader::read(body);
  fuzz::require(answer && (answer->type == jsonNode::object || answer->type == jsonNode::null),
                "an answer that is not one object was accepted", body);
  fuzz::requireCleanLines(err.str());

  const std::string written = out.str();
  fuzz::require(!written.empty() && written.back() == '\n', "the envelope is not one line", written);
  const std::optional<jsonNode> envelope = fuzz::jsonReader::read(written);
  fuzz::require(envelope && envelope->type == jsonNode::object, "the envelope is not a JSON object", written);

  const jsonNode* bytes = envelope->member("bytes");
  fuzz::require(bytes && bytes->type == jsonNode::number && bytes->text == std::to_string(body.size()),
                "the envelope's bytes is not the answer's size", written);
  const jsonNode* fileName = envelope->member("file");
  fuzz::require(fileName && fileName->type == jsonNode::string && fileName->text == file,
                "the envelope names another file", written);

  const jsonNode* items = itemsOf(*answer);
  const jsonNode* count = envelope->member("items");
  fuzz::require(count != nullptr, "the envelope lacks items", written);
  if (items == nullptr)
    fuzz::require(count->type == jsonNode::null, "items counted where the answer has no list", body);
  else
    fuzz::require(count->type == jsonNode::number && count->text == std::to_string(items->items.size()),
                  "the envelope's items is not the length of the list", body);

  const jsonNode* preview = envelope->member("preview");
  fuzz::require(preview && preview->type == jsonNode::array, "the envelope lacks its preview", written);
  const std::size_t shown = items == nullptr ? 0 : std::min<std::size_t>(3, items->items.size());
  fuzz::require(preview->items.size() == shown, "the preview holds the wrong number of items", body);
  for (std::size_t i = 0; i < shown; ++i)
    fuzz::require(preview->items[i] == items->items[i], "a preview item is not the answer's item", body);

  requireSamePart(*envelope, *answer, "meta", body);
  requireSamePart(*envelope, *answer, "page", body);
  return 0;
}

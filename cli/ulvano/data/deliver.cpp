// What becomes of an answer: a task that has not finished, a finished answer on standard output
// or in a private file with a short envelope in its place, or a failure answer.
#include "ulvano/data/deliver.h"

#include <exception>
#include <stdexcept>

#include "ulvano/client/failure_of.h"
#include "ulvano/client/failures.h"
#include "ulvano/client/line.h"
#include "ulvano/client/output.h"
#include "ulvano/data/answer_body.h"
#include "ulvano/data/spill.h"
#include "ulvano/data/summaries.h"

namespace ulvano::data {

namespace {

// Larger answers go to a spill file; one of exactly this size still goes to standard output.
constexpr std::size_t largestOnStdout = 65536;

client::jsonValue rawOrNull(const std::optional<std::string_view>& raw) {
  client::jsonValue value;
  if (raw)
    value.v = client::rawJSON{*raw};
  else
    value.v = nullptr;
  return value;
}

client::jsonValue envelope(std::size_t bytes, const std::string& file, const answerBody& read) {
  client::jsonValue preview;
  auto& items = preview.v.emplace<client::jsonArray>();
  for (std::string_view item : read.preview) items.emplace_back().v = client::rawJSON{item};
  client::jsonValue count;
  if (read.items)
    count.v = static_cast<std::int64_t>(*read.items);
  else
    count.v = nullptr;

  client::jsonValue value;
  auto& members = value.v.emplace<client::jsonObject>();
  members["bytes"].v = static_cast<std::int64_t>(bytes);
  members["file"].v = file;
  members["items"] = std::move(count);
  members["meta"] = rawOrNull(read.meta);
  members["page"] = rawOrNull(read.page);
  members["preview"] = std::move(preview);
  return value;
}

[[noreturn]] void deliverTask(const client::answer& a, std::ostream& out) {
  // A body that cannot be read has no task id, like one without it: both are failure answers.
  std::string id;
  try {
    id = readAnswerBody(a.body).taskID;
  } catch (const std::exception&) {
  }
  if (id.empty()) throw client::failureOf(a);
  client::writeBody(out, a.body);
  throw pendingError(id, a.header.first("X-Router-Provider"));
}

void deliverFinished(const client::answer& a, const std::string& endpoint, const std::string& outPath,
                     std::ostream& out, std::ostream& err) {
  answerBody read;
  try {
    read = readAnswerBody(a.body);
  } catch (const std::exception& e) {
    std::throw_with_nested(std::runtime_error(std::string("the answer is not JSON: ") + e.what()));
  }
  std::string requestID = a.header.first("X-Router-Request-Id");
  if (requestID.empty()) requestID = read.call.RequestID;

  std::string file;
  if (!outPath.empty()) {
    file = outPath;
    writePrivate(file, a.body, links::follow);
  } else if (a.body.size() > largestOnStdout) {
    file = spillPath(requestID);
    writePrivate(file, a.body, links::refuse);
  }
  if (file.empty())
    client::writeBody(out, a.body);
  else
    client::writeJSON(out, envelope(a.body.size(), file, read));

  // The answer is delivered by now; a summary that cannot be written is no failure.
  try {
    err << client::oneLine(callSummary(a.header, read.call, endpoint, read.items, file, requestID)) << "\n"
        << std::flush;
  } catch (...) {
  }
}

}  // namespace

void deliver(const client::answer& a, const std::string& endpoint, const std::string& outPath, std::ostream& out,
             std::ostream& err) {
  if (a.status == 202) deliverTask(a, out);
  if (a.status == 200) return deliverFinished(a, endpoint, outPath, out, err);
  throw client::failureOf(a);
}

}  // namespace ulvano::data

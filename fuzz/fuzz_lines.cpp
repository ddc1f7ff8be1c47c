// The summary and failure lines with hostile values: header values, the fields of a call's meta
// and of a failure, a task's id. Each line must stay one clean line and show each text whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/check.h"
#include "ulvano/base/failures.h"
#include "ulvano/base/text/line.h"
#include "ulvano/commands/data/summaries.h"
#include "ulvano/commands/delivery/summary.h"
#include "ulvano/service/failure_of.h"

namespace {

using namespace ulvano;

std::string lineOf(const std::exception& failure) {
  std::ostringstream err;
  text::writeFailureLine(err, failure);
  return err.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  http::answer a;
  for (const char* name : {"X-Router-Provider", "X-Router-Request-Id", "X-Router-Cost", "X-Router-Balance",
                           "X-Router-Error", "Retry-After"})
    if (in.ConsumeBool())
      a.header.add(in.ConsumeBool() ? name : in.ConsumeRandomLengthString(24), in.ConsumeRandomLengthString(64));
  a.status = in.ConsumeIntegralInRange(100, 599);

  service::callMeta meta;
  meta.Capability = in.ConsumeRandomLengthString(32);
  meta.Provider = in.ConsumeRandomLengthString(32);
  meta.RequestID = in.ConsumeRandomLengthString(32);
  if (in.ConsumeBool()) meta.EstimatedCredits = in.ConsumeIntegral<std::int64_t>();
  if (in.ConsumeBool()) meta.Credits = in.ConsumeIntegral<std::int64_t>();
  const std::string endpoint = in.ConsumeRandomLengthString(32);
  const std::string file = in.ConsumeRandomLengthString(32);
  const std::string requestID = in.ConsumeRandomLengthString(32);
  std::optional<std::size_t> items;
  if (in.ConsumeBool()) items = in.ConsumeIntegral<std::size_t>();

  const std::string summary =
      text::oneLine(delivery::callSummary(a.header, meta, endpoint, items, file, requestID)) + "\n";
  fuzz::requireCleanLines(summary);
  fuzz::requireShown(summary, file, "the file is not shown whole");
  fuzz::requireShown(summary, requestID, "the request id is not shown whole");

  const std::string taskID = in.ConsumeRandomLengthString(32);
  const std::string taskProvider = in.ConsumeRandomLengthString(32);
  const std::string pending = lineOf(pendingError(taskID, taskProvider));
  fuzz::requireCleanLines(pending);
  fuzz::requireShown(pending, taskID, "the task id is not shown whole");
  fuzz::requireShown(pending, taskProvider, "the provider is not shown whole");

  a.body = in.ConsumeRemainingBytesAsString();
  fuzz::requireCleanLines(text::oneLine(data::quoteSummary(a, endpoint)) + "\n");
  const apiError e = service::failureOf(a);
  const std::string failure = lineOf(e);
  fuzz::requireCleanLines(failure);
  for (const std::string* text : {&e.code, &e.message, &e.provider, &e.requestID, &e.param, &e.retryAfter})
    fuzz::requireShown(failure, *text, "a field of the failure is not shown whole");
  return 0;
}

// Failure answers: the first two bytes pick the status, the rest is the body. The failure must
// give a known exit status and one clean line that shows the service's message whole.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/check.h"
#include "ulvano/base/exit_code.h"
#include "ulvano/base/text/line.h"
#include "ulvano/service/failure_of.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ulvano;
  if (size < 2) return 0;
  http::answer a;
  a.status = 100 + (data[0] << 8 | data[1]) % 500;
  a.body.assign(reinterpret_cast<const char*>(data) + 2, size - 2);

  const apiError e = service::failureOf(a);
  const int status = exitCode(e);
  static constexpr int known[] = {1, 3, 4, 5, 12, 13, 14, 20, 21, 23, 30};
  bool isKnown = false;
  for (int k : known) isKnown = isKnown || status == k;
  fuzz::require(isKnown, "an exit status that is not one of the known ones", std::to_string(status));

  std::ostringstream err;
  text::writeFailureLine(err, e);
  const std::string line = err.str();
  fuzz::requireCleanLines(line);
  fuzz::requireShown(line, e.code, "the code is not shown whole");
  fuzz::requireShown(line, e.message, "the message is not shown whole");
  fuzz::requireShown(line, e.requestID, "the request id is not shown whole");
  return 0;
}

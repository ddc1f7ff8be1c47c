// A whole run in-process, from the words to the request and the output, answered by a fake
// transport. The input is the words, one a line, an empty line, then the answer: its status on
// a line, header lines "Name: value", an empty line, and the body.
//
// The run may write files, and the fuzzer runs as root: it works in a scratch directory, and an
// input whose --out or @file path leads outside it is not run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/scratch.h"
#include "support/fake_transport.h"
#include "ulvano/base/exit_code.h"
#include "ulvano/base/text/line.h"
#include "ulvano/commands/arguments.h"
#include "ulvano/commands/table.h"
#include "ulvano/main/run.h"

namespace {

using namespace ulvano;

const std::string key = "ulv_test_fuzzKEY0123456789";
const fuzz::scratchDir::file files[] = {{"params.json", R"({"q":"cats","limit":5})"}};

// The next line of the input, without its line feed; the input is consumed.
std::string_view nextLine(std::string_view& input) {
  const std::size_t end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return line;
}

// Whether the words may run here: no NUL (a process cannot be given one) and no path outside
// the scratch directory.
bool staysInside(const std::vector<std::string>& words) {
  for (const auto& word : words)
    if (word.find('\0') != std::string::npos) return false;
  commands::arguments args;
  try {
    args = commands::parse(words);
  } catch (const std::exception&) {
    return true;  // refused before anything is read or written
  }
  for (const auto& f : args.flags) {
    if (f.name == "out" && !fuzz::scratchDir::inside(f.value)) return false;
    if (f.name == "json" && f.value.starts_with('@') && !fuzz::scratchDir::inside(f.value.substr(1))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::sharedScratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  while (!input.empty()) {
    const std::string_view line = nextLine(input);
    if (line.empty()) break;
    words.emplace_back(line);
  }
  if (!staysInside(words)) return 0;

  auto http = std::make_shared<test::fakeTransport>();
  const std::string_view statusLine = nextLine(input);
  http->reply.status = 0;
  for (char c : statusLine.substr(0, 3))
    http->reply.status = http->reply.status * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
  while (!input.empty()) {
    const std::string_view line = nextLine(input);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    http->reply.header.add(std::string(line.substr(0, colon)),
                           colon == std::string_view::npos ? std::string() : std::string(line.substr(colon + 1)));
  }
  http->reply.body = std::string(input);

  http::cancellation cancel;
  std::ostringstream out, err;
  try {
    cli::run(cancel, words, {"http://127.0.0.1:9/router", key, http}, out, err);
  } catch (const std::exception& failure) {
    text::writeFailureLine(err, failure);
    const int status = exitCode(failure);
    fuzz::require(status > 0 && status < 64, "an exit status out of range", err.str());
  }

  fuzz::require(http->requests.size() <= 1, "more than one request in a run");
  // The key may show only where the input itself holds it.
  if (std::string_view(reinterpret_cast<const char*>(data), size).find(key) == std::string_view::npos)
    fuzz::require(out.str().find(key) == std::string::npos && err.str().find(key) == std::string::npos,
                  "the key shows in the output");
  fuzz::requireCleanLines(err.str());
  fuzz::sharedScratch().reset(files);
  return 0;
}

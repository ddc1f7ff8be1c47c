// The items of a kept answer: any answer the reader accepts gives, whatever the size of the
// pieces it is read in, the same items, as many as the answer's reading counts, each one JSON
// value on a line of its own; an answer the reader refuses gives no items file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "fuzz/check.h"
#include "fuzz/json_value.h"
#include "ulvano/commands/batch/records/items.h"
#include "ulvano/service/answer_body.h"

namespace {

using namespace ulvano;

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The items written, or nothing when the answer was refused.
std::optional<std::pair<std::int64_t, std::string>> itemsOf(std::size_t piece) {
  std::filesystem::remove("items.jsonl");
  try {
    bool given = false;
    const std::int64_t n = batch::itemsFile("items.jsonl", -1, "")
                               .write(
                                   [&](std::string& file) {
                                     file = "answer.json";
                                     return !std::exchange(given, true);
                                   },
                                   piece);
    return std::make_pair(n, contentsOf("items.jsonl"));
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 64);
  const std::string body = in.ConsumeRemainingBytesAsString();
  {
    std::ofstream out("answer.json", std::ios::binary | std::ios::trunc);
    out << body;
  }
  std::optional<std::size_t> counted;
  bool accepted = true;
  try {
    counted = service::readAnswerBody(body).items;
  } catch (const std::runtime_error&) {
    accepted = false;
  }

  const auto whole = itemsOf(1u << 20);
  fuzz::require(whole.has_value() == accepted, "the items and the answer's reading disagree on the answer", body);
  if (!whole) return 0;
  fuzz::require(whole->first == static_cast<std::int64_t>(counted.value_or(0)),
                "the items are not as many as the answer's reading counts", body);
  std::int64_t lines = 0;
  for (std::size_t start = 0; start < whole->second.size(); ++lines) {
    const std::size_t end = whole->second.find('\n', start);
    fuzz::require(end != std::string::npos, "the items end inside a line", whole->second);
    const std::string_view line = std::string_view(whole->second).substr(start, end - start);
    fuzz::require(fuzz::jsonReader::read(line).has_value(), "an item is not one JSON value", line);
    start = end + 1;
  }
  fuzz::require(lines == whole->first, "the items file has another number of lines than items", whole->second);
  fuzz::require(itemsOf(piece) == whole, "the items depend on the size of the pieces read", body);
  return 0;
}

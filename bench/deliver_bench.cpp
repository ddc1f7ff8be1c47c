// The reading deliver does of a finished answer as it arrives (check it whole, count the items, note
// where meta, page and three items lie), fed in pieces the size of the transfer's buffer, over two
// generated answers of about 64 MiB: one shaped like the service's with 200,000 items, and one
// dense with tiny items, the worst case for anything done per token. A bare walk of the first by a
// general JSON reader is the baseline. Run by hand; the goals are 1.5 GiB/s for the first and
// 1 GiB/s for the dense one.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

#include "bench/answers.h"
#include "ulvano/service/answer_body.h"

namespace {

using namespace ulvano::bench;

void read(benchmark::State& state, const std::string& body, std::size_t items = itemCount) {
  constexpr std::size_t piece = 102400;
  const std::string_view text = body;
  for (auto _ : state) {
    ulvano::service::answerReader reader;
    for (std::size_t at = 0; at < text.size(); at += piece) reader.feed(text.substr(at, piece));
    const ulvano::service::answerShape& shape = reader.finish();
    benchmark::DoNotOptimize(shape);
    if (shape.items != items) state.SkipWithError("wrong item count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["MiB"] = static_cast<double>(body.size()) / (1 << 20);
}

void readAnswer(benchmark::State& state) { read(state, bigAnswer()); }

void readAnswerNotUTF8(benchmark::State& state) { read(state, bigAnswerNotUTF8()); }

void readDenseAnswer(benchmark::State& state) { read(state, denseAnswer(), denseItemCount); }

void walkValue(simdjson::ondemand::value v) {
  switch (v.type()) {
    case simdjson::ondemand::json_type::object:
      for (auto field : v.get_object()) walkValue(field.value());
      break;
    case simdjson::ondemand::json_type::array:
      for (auto element : v.get_array()) walkValue(element.value());
      break;
    default:
      benchmark::DoNotOptimize(v.raw_json_token());
  }
}

// Every value visited once, nothing checked beyond what the reader checks by itself. A parser
// per pass, as deliver has one per run.
void bareWalk(benchmark::State& state) {
  const std::string& body = bigAnswer();
  for (auto _ : state) {
    simdjson::ondemand::parser parser;
    auto doc = parser.iterate(simdjson::padded_string_view(body.data(), body.size(), body.capacity()));
    for (auto field : doc.get_object()) walkValue(field.value());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

}  // namespace

BENCHMARK(readAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(readAnswerNotUTF8)->Unit(benchmark::kMillisecond);
BENCHMARK(readDenseAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(bareWalk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// The writers on the way out, over the generated answers: a raw value compacted in the pieces the
// envelope reads back from its file, the text a terminal is sent in place of an answer, and a
// failure line made of a huge message. Run by hand beside an older build to compare.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/answers.h"
#include "ulvano/base/json/write/indent.h"
#include "ulvano/base/json/write/writer.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/output.h"

namespace {

using namespace ulvano::bench;

void compact(benchmark::State& state, const std::string& body) {
  constexpr std::size_t piece = 1 << 20;
  const std::string_view text = body;
  std::string out;
  out.reserve(body.size());
  for (auto _ : state) {
    out.clear();
    ulvano::json::rawCompactor compactor(out);
    for (std::size_t at = 0; at < text.size(); at += piece) compactor.feed(text.substr(at, piece));
    compactor.finish();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void compactAnswer(benchmark::State& state) { compact(state, bigAnswer()); }

void compactDenseAnswer(benchmark::State& state) { compact(state, denseAnswer()); }

void terminal(benchmark::State& state, const std::string& body) {
  const std::string text = body + "\n";
  for (auto _ : state) {
    const std::string shown = ulvano::json::forTerminal(text);
    benchmark::DoNotOptimize(shown.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void answerForTerminal(benchmark::State& state) { terminal(state, bigAnswer()); }

void denseAnswerForTerminal(benchmark::State& state) { terminal(state, denseAnswer()); }

// A failure body's message of 60 MiB, as its line shows it.
void failureLine(benchmark::State& state) {
  const std::string message(60u << 20, 'm');
  for (auto _ : state) {
    const std::string line = ulvano::text::oneLine(message);
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

}  // namespace

BENCHMARK(compactAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(compactDenseAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(answerForTerminal)->Unit(benchmark::kMillisecond);
BENCHMARK(denseAnswerForTerminal)->Unit(benchmark::kMillisecond);
BENCHMARK(failureLine)->Unit(benchmark::kMillisecond);

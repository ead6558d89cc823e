// The whole analysis (sentences, tokens, readings, disambiguation, tagging) with the sample
// language package of generated texts of 1, 4 and 16 MB in shapes that stress the intake: a run
// without white space, a dotted run ("a.a.a."), one sentence that never ends, punctuation only,
// quotations never closed, and prose. Every stage should be linear in its input: the time per MB (the inverse of
// bytes_per_second) must not grow with the size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "api/analyzer_handle.h"
#include "bench/sample_text.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"

namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

// `piece` repeated in whole copies up to `bytes` bytes, so no character is cut short.
std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() + piece.size() <= bytes) text += piece;
  return text;
}

std::string no_white_space(std::size_t bytes) { return repeated("wordsrunon", bytes); }

std::string dotted_run(std::size_t bytes) { return repeated("a.", bytes); }

// Words and commas, but no sentence end and no line break.
std::string endless_sentence(std::size_t bytes) {
  return repeated("the cat saw a dog near the old house, and ", bytes);
}

std::string punctuation_only(std::size_t bytes) {
  return repeated("!?.,;:-()[]{}\"'/*&%#@", bytes);
}

// Quotations that are opened and never closed, inside one long sentence.
std::string unclosed_quotes(std::size_t bytes) { return repeated("\u00AB the cat ", bytes); }

std::string prose(std::size_t bytes) {
  return tir::bench::english_text(std::string(VEXLAN_SAMPLE_SOURCES) + "/lexicon.tsv", bytes);
}

template <std::string (*Make)(std::size_t)>
void BM_AnalyseLongText(benchmark::State& state) {
  const std::string text = Make(static_cast<std::size_t>(state.range(0)) * kMegabyte);
  auto engine = tir::sample::make_engine(VEXLAN_SAMPLE_TRIMEL);
  auto analyzer = tir::sample::make_analyzer(engine, "english");
  tir::sample::DocumentCounts counts;
  for (auto _ : state) {
    auto document = tir::sample::make_document(*analyzer);
    tir::sample::analyse(*document, text.data(), text.size());
    counts = tir::sample::count(*document);
    benchmark::DoNotOptimize(document.get());
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["sentences"] = static_cast<double>(counts.sentences);
  state.counters["tokens"] = static_cast<double>(counts.tokens);
  state.counters["peak_rss_MB"] = tir::bench::peak_rss_megabytes();
}

// One run per size: a 16 MB document takes seconds, and the figures compare sizes, not runs.
#define LONG_TEXT_BENCHMARK(make)              \
  BENCHMARK_TEMPLATE(BM_AnalyseLongText, make) \
      ->Arg(1)                                 \
      ->Arg(4)                                 \
      ->Arg(16)                                \
      ->Iterations(1)                          \
      ->Unit(benchmark::kMillisecond)

LONG_TEXT_BENCHMARK(no_white_space);
LONG_TEXT_BENCHMARK(dotted_run);
LONG_TEXT_BENCHMARK(endless_sentence);
LONG_TEXT_BENCHMARK(punctuation_only);
LONG_TEXT_BENCHMARK(unclosed_quotes);
LONG_TEXT_BENCHMARK(prose);

}  // namespace

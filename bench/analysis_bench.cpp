// The whole analysis (sentences, tokens, lexicon readings, disambiguation, tagging) of a
// generated English text of about 1 MB with the sample language package: known words from the
// package's lexicon and made-up words that no lexicon knows. Reports tokens per second and the
// process's peak resident memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "api/analyzer_handle.h"
#include "bench/sample_text.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"

namespace {

constexpr std::size_t kTextBytes = 1 << 20;

const std::string& benchmark_text() {
  static const std::string text =
      tir::bench::english_text(std::string(VEXLAN_SAMPLE_SOURCES) + "/lexicon.tsv", kTextBytes);
  return text;
}

void BM_AnalyseEnglishText(benchmark::State& state) {
  const std::string& text = benchmark_text();
  auto engine = tir::sample::make_engine(VEXLAN_SAMPLE_TRIMEL);
  auto analyzer = tir::sample::make_analyzer(engine, "english");
  const auto [tokens, unknown] = tir::bench::analyse_each_iteration(state, *analyzer, text);
  state.SetItemsProcessed(static_cast<std::int64_t>(tokens));
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["tokens_per_document"] =
      static_cast<double>(tokens) / static_cast<double>(state.iterations());
  state.counters["unknown_per_document"] = static_cast<double>(unknown);
  state.counters["peak_rss_MB"] = tir::bench::peak_rss_megabytes();
}
BENCHMARK(BM_AnalyseEnglishText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

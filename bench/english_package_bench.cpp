// Analysis with the full English package next to the sample package, in one run over the same
// text: /usr/share/common-licenses/GPL-3 taken 1, 4 and 16 times as one document. Reports tokens
// per second and the share of tokens the lexicon does not know; the full package's rows are
// skipped when the build did not generate it (Debian's data missing).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "api/analyzer_handle.h"
#include "bench/sample_text.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"

namespace {

const std::string& licence_text() {
  static const std::string text = [] {
    std::ifstream in("/usr/share/common-licenses/GPL-3", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }();
  return text;
}

void analyse(benchmark::State& state, const char* package) {
  const std::string& licence = licence_text();
  if (licence.empty()) {
    state.SkipWithError("no /usr/share/common-licenses/GPL-3");
    return;
  }
  if (*package == '\0') {
    state.SkipWithError("the full English package was not generated");
    return;
  }
  std::string text;
  for (std::int64_t i = 0; i < state.range(0); ++i) text += licence;
  auto engine = tir::sample::make_engine(package);
  auto analyzer = tir::sample::make_analyzer(engine, "english");
  const auto [tokens, unknown] = tir::bench::analyse_each_iteration(state, *analyzer, text);
  state.SetItemsProcessed(static_cast<std::int64_t>(tokens));
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["unknown_share"] =
      tokens == 0 ? 0.0
                  : static_cast<double>(unknown) /
                        (static_cast<double>(tokens) / static_cast<double>(state.iterations()));
}

void BM_SamplePackage(benchmark::State& state) { analyse(state, VEXLAN_SAMPLE_TRIMEL); }
void BM_FullEnglishPackage(benchmark::State& state) { analyse(state, VEXLAN_ENGLISH_TRIMEL); }

BENCHMARK(BM_SamplePackage)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullEnglishPackage)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

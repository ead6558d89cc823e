// Analysis with the full English package next to the sample package, in one run over the same
// text: /usr/share/common-licenses/GPL-3 taken 1, 4 and 16 times as one document. Reports tokens
// per second and the share of tokens the lexicon does not know; the full package's rows are
// skipped when the build did not generate it (Debian's data missing).
//
// A host loads a package once and analyses document after document: the throughput rows use one
// engine per package for the whole process, warmed by one document before the clock runs, so
// that a row does not depend on how many iterations the library chose for it. What the first
// document after loading costs (the lexicon's pages read in, the tagger's caches filled) is a row
// of its own, FirstDocument: a fresh engine per iteration, loaded with the clock stopped.
// ParagraphsWarm rows take the same licence text as one document per paragraph, on the warmed
// engine: the ratio of the two packages' rows there is the one short texts meet.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// Why a row cannot run, or null.
const char* missing(const char* package) {
  if (licence_text().empty()) return "no /usr/share/common-licenses/GPL-3";
  if (*package == '\0') return "the full English package was not generated";
  return nullptr;
}

std::string licence_times(std::int64_t times) {
  std::string text;
  for (std::int64_t i = 0; i < times; ++i) text += licence_text();
  return text;
}

// The analyzer of a package, loaded once for the process, after one document that warms what
// the thread keeps between documents (the rows of the two packages take turns on one thread).
tir::api::Analyzer& warm_analyzer(const char* package) {
  struct Loaded {
    std::shared_ptr<tir::Engine> engine;
    std::unique_ptr<tir::api::Analyzer> analyzer;
  };
  static std::map<std::string, Loaded> loaded;
  Loaded& entry = loaded[package];
  if (entry.analyzer == nullptr) {
    entry.engine = tir::sample::make_engine(package);
    entry.analyzer = tir::sample::make_analyzer(entry.engine, "english");
  }
  auto warm = tir::sample::make_document(*entry.analyzer);
  tir::sample::analyse(*warm, licence_text().data(), licence_text().size());
  return *entry.analyzer;
}

void report(benchmark::State& state, const tir::bench::AnalysisCounts& counts,
            std::size_t text_size) {
  state.SetItemsProcessed(static_cast<std::int64_t>(counts.tokens));
  state.SetBytesProcessed(static_cast<std::int64_t>(text_size * state.iterations()));
  state.counters["unknown_share"] =
      counts.tokens == 0 ? 0.0
                         : static_cast<double>(counts.unknown) /
                               (static_cast<double>(counts.tokens) /
                                static_cast<double>(state.iterations()));
}

void analyse(benchmark::State& state, const char* package) {
  if (const char* why = missing(package)) {
    state.SkipWithError(why);
    return;
  }
  const std::string text = licence_times(state.range(0));
  report(state, tir::bench::analyse_each_iteration(state, warm_analyzer(package), text),
         text.size());
}

// The licence once, as the first document of a freshly loaded package.
void analyse_first(benchmark::State& state, const char* package) {
  if (const char* why = missing(package)) {
    state.SkipWithError(why);
    return;
  }
  const std::string& text = licence_text();
  tir::bench::AnalysisCounts counts;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = tir::sample::make_engine(package);
    auto analyzer = tir::sample::make_analyzer(engine, "english");
    auto document = tir::sample::make_document(*analyzer);
    state.ResumeTiming();
    tir::bench::analyse_counting(*document, text, counts);
    state.PauseTiming();
    document.reset();
    analyzer.reset();
    engine.reset();
    state.ResumeTiming();
  }
  report(state, counts, text.size());
}

// The licence taken `times` times and cut into its paragraphs (blank-line separated), one
// document each: what a host meets when it analyses many short texts, where the cost a document
// brings with it (its tagger and disambiguation state, the lookups of words it meets first)
// weighs more than in one long document.
void analyse_paragraphs(benchmark::State& state, const char* package) {
  if (const char* why = missing(package)) {
    state.SkipWithError(why);
    return;
  }
  const std::string text = licence_times(state.range(0));
  std::vector<std::string> parts;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t stop = text.find("\n\n", start);
    stop = stop == std::string::npos ? text.size() : stop + 2;
    parts.push_back(text.substr(start, stop - start));
    start = stop;
  }
  tir::api::Analyzer& analyzer = warm_analyzer(package);
  tir::bench::AnalysisCounts counts;
  for (auto _ : state) {
    for (const std::string& part : parts) {
      auto document = tir::sample::make_document(analyzer);
      tir::bench::analyse_counting(*document, part, counts);
    }
  }
  report(state, counts, text.size());
  state.counters["paragraphs"] = static_cast<double>(parts.size());
}

void BM_SamplePackage(benchmark::State& state) { analyse(state, VEXLAN_SAMPLE_TRIMEL); }
void BM_ParagraphsWarm_SamplePackage(benchmark::State& state) {
  analyse_paragraphs(state, VEXLAN_SAMPLE_TRIMEL);
}
void BM_ParagraphsWarm_FullEnglishPackage(benchmark::State& state) {
  analyse_paragraphs(state, VEXLAN_ENGLISH_TRIMEL);
}
void BM_FullEnglishPackage(benchmark::State& state) { analyse(state, VEXLAN_ENGLISH_TRIMEL); }
void BM_FirstDocument_SamplePackage(benchmark::State& state) {
  analyse_first(state, VEXLAN_SAMPLE_TRIMEL);
}
void BM_FirstDocument_FullEnglishPackage(benchmark::State& state) {
  analyse_first(state, VEXLAN_ENGLISH_TRIMEL);
}

BENCHMARK(BM_SamplePackage)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullEnglishPackage)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphsWarm_SamplePackage)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphsWarm_FullEnglishPackage)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstDocument_SamplePackage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FirstDocument_FullEnglishPackage)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

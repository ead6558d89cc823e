// A domain handle's whole run (lexicons, encoding, every cluster, the queued rule functions,
// the clean-up of intermediate concepts and the marking of output concepts) over the sample
// English text, analysed with the sample package. The domain is the sample rules plus rules
// whose unnamed captures leave intermediate concepts behind. The text is a block of the sample
// text repeated 25 times (about 11 kB), taken 1, 4 and 16 times; each iteration runs on a fresh
// analysed document (made outside the timing). Bytes are text bytes: the time per byte should
// not grow with the text.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "domain/domain.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/options.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBlockRepeats = 25;

const char* const kIntermediateRules =
    "namespace grammar {\n"
    "  rule:{ { <Det> } <Nn> }=Thing;\n"
    "  rule:{ { <+init-cap> } <Nn> }=Named;\n"
    "}\n"
    "namespace entities {\n"
    "  rule:{ { Thing } <\"and\"> { Thing } }=Things;\n"
    "}\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double peak_rss_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Fixture {
  Fixture() : folder(fs::temp_directory_path() / "vexlan-domain-process-bench") {
    const fs::path examples = fs::path(VEXLAN_SAMPLE_SOURCES).parent_path();
    block = read_file(examples / "sample.txt");
    const std::string one = block;
    for (int i = 1; i < kBlockRepeats; ++i) block += "\n" + one;

    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path extra = folder / "intermediates.vex";
    std::ofstream(extra) << kIntermediateRules;
    const fs::path dom = folder / "bench.dom";
    tir::sample::compile_domain({examples / "sample.vex", extra}, dom);
    std::ofstream(folder / "bench.dom_info") << "{}";

    engine = tir::sample::make_engine(VEXLAN_SAMPLE_TRIMEL);
    analyzer = tir::sample::make_analyzer(engine, "english");
    domain = std::make_unique<tir::Domain>(engine, dom.string().c_str(),
                                           tir::convert_string_to_api_options("{}"));
  }
  ~Fixture() {
    domain.reset();
    fs::remove_all(folder);
  }

  fs::path folder;
  std::string block;
  std::shared_ptr<tir::Engine> engine;
  std::unique_ptr<tir::api::Analyzer> analyzer;
  std::unique_ptr<tir::Domain> domain;
};

Fixture& fixture() {
  static Fixture built;
  return built;
}

std::size_t count_concepts(const tir::Blackboard& document) {
  std::size_t count = 0;
  for (const tir::Annotation& item : *document.annotations) {
    if (item.type != tir::Sentence::type_id) continue;
    for (const tir::Annotation& member : static_cast<const tir::Sentence&>(item).annotations) {
      if (member.type == tir::Concept::type_id) ++count;
    }
  }
  return count;
}

void BM_DomainProcess(benchmark::State& state) {
  Fixture& f = fixture();
  std::string text = f.block;
  for (int i = 1; i < state.range(0); ++i) text += "\n" + f.block;
  std::size_t concepts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto document = tir::sample::make_document(*f.analyzer);
    tir::sample::analyse(*document, text.data(), text.size());
    state.ResumeTiming();

    f.domain->process(*document);

    state.PauseTiming();
    concepts = count_concepts(*document);
    document.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["concepts"] = static_cast<double>(concepts);
  state.counters["time_per_byte"] =
      benchmark::Counter(static_cast<double>(text.size()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_MB"] = peak_rss_megabytes();
}

BENCHMARK(BM_DomainProcess)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

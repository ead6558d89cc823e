// Peak memory of analysing one whole document, per input byte, at 1, 4, 16 and 64 MiB of
// English prose (the licence texts Debian ships, repeated; the sample package's generated
// prose where they are missing). Each size runs in a child process of its own, since a
// process's peak resident size never goes down: the child makes the engine and analyser,
// notes its resident size, analyses the document (and, in the "with_json" rows, writes the
// result JSON), and reports its peak. "rss_per_input_byte" is (peak - resident before the
// document) / input bytes; it should stay flat across sizes. A size whose peak, projected from
// the size before it, would not fit in half the memory available is skipped with a message.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "api/tir_api.h"
#include "bench/child_process.h"
#include "bench/sample_text.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string prose(std::size_t bytes) {
  return tir::bench::licence_prose(std::string(VEXLAN_SAMPLE_SOURCES) + "/lexicon.tsv", bytes);
}

long available_kib() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) return std::atol(line.c_str() + 13);
  }
  return 0;
}

struct Outcome {
  bool ok = false;
  double before_kib = 0;
  double peak_kib = 0;
  double seconds = 0;
  char message[200] = {};
};

// In the child: one engine, one analyser, one document of `bytes` bytes.
Outcome analyse_in_child(std::size_t bytes, bool with_json) {
  Outcome outcome;
  const std::string text = prose(bytes);
  const fs::path trimel = VEXLAN_SAMPLE_TRIMEL;
  const std::string options = "{\"root_path\":\"" + trimel.parent_path().string() +
                              "\",\"trimel\":\"" + trimel.string() + "\"}";
  tir_exception error{};
  tir_object* engine = tir_api_get_engine(options.c_str(), 0, &error);
  tir_object* analyzer = engine != nullptr
                             ? tir_api_get_analyzer(engine, "{\"language\":\"english\"}", 0, &error)
                             : nullptr;
  if (analyzer == nullptr) {
    std::snprintf(outcome.message, sizeof outcome.message, "no analyser: %.150s", error.message);
    return outcome;
  }
  outcome.before_kib = static_cast<double>(tir::bench::status_kib("VmRSS:"));
  timespec start{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  tir_object* document =
      tir_api_analyze_document(analyzer, text.data(), text.size(), nullptr, 0, &error);
  if (document != nullptr && with_json) {
    std::size_t length = 0;
    benchmark::DoNotOptimize(tir_api_get_result_json_buffer(document, &length, &error));
  }
  timespec end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  if (document == nullptr) {
    std::snprintf(outcome.message, sizeof outcome.message, "no document: %.150s", error.message);
    return outcome;
  }
  outcome.peak_kib = static_cast<double>(tir::bench::status_kib("VmHWM:"));
  outcome.seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                    static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
  outcome.ok = true;
  return outcome;
}

Outcome run_child(std::size_t bytes, bool with_json) {
  return tir::bench::in_child_process<Outcome>([&] { return analyse_in_child(bytes, with_json); });
}

// Per-byte peak of the size run before, by row kind, for the projection.
std::map<bool, double> last_per_byte;

void whole_document(benchmark::State& state, bool with_json) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) * kMiB;
  const auto found = last_per_byte.find(with_json);
  if (found != last_per_byte.end() && found->second * static_cast<double>(bytes) / 1024.0 >
                                          static_cast<double>(available_kib()) / 2.0) {
    state.SkipWithError("the projected peak does not fit in half the available memory");
    return;
  }
  Outcome outcome;
  for (auto _ : state) {
    outcome = run_child(bytes, with_json);
    if (!outcome.ok) {
      state.SkipWithError(outcome.message);
      return;
    }
    state.SetIterationTime(outcome.seconds);
  }
  const double per_byte =
      (outcome.peak_kib - outcome.before_kib) * 1024.0 / static_cast<double>(bytes);
  last_per_byte[with_json] = per_byte;
  state.counters["rss_per_input_byte"] = per_byte;
  state.counters["peak_rss_MB"] = outcome.peak_kib / 1024.0;
  state.counters["input_MB_per_s"] =
      outcome.seconds > 0 ? static_cast<double>(bytes) / kMiB / outcome.seconds : 0.0;
}

void analysis_only(benchmark::State& state) { whole_document(state, false); }
void with_json(benchmark::State& state) { whole_document(state, true); }

// 1, 4, 16 and 64 MiB, one child each.
void sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Iterations(1)->UseManualTime()->Unit(
      benchmark::kMillisecond);
}

BENCHMARK(analysis_only)->Apply(sizes);
BENCHMARK(with_json)->Apply(sizes);

}  // namespace

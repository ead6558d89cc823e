// Lexicon networks of one build: a stream of generated entries (word-like texts, a tenth of them
// with a stem, a twentieth repeated under another capture) cut into buckets, built and written
// to the domain file. Arguments: entries, threads. Counters: peak resident memory of the process
// so far (run one size per process to read it per size) and the size of the stored network.
// Whole lexicon domains as a host compiles them (source text to .dom through the C interface):
// the proper names of the hunspell en_US dictionary, alone and then in pairs, 10^4 / 10^5 / 10^6
// of them in one statement. Each size compiles in a child process of its own, so that its peak
// resident size is its own; the row reports the child's wall time, its CPU time over all threads
// and that peak.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/tir_api.h"
#include "bench/child_process.h"
#include "bench/proper_names.h"
#include "compiler/builder/lexicon_entries.h"
#include "compiler/builder/lexicon_network.h"
#include "core-afst/serialization.h"

namespace {

namespace fs = std::filesystem;
namespace compiler = tir::compiler;

// Word-like, spread over the alphabet so the network shares prefixes the way words do.
std::string word(long i) {
  static const char letters[] = "etaoinshrdlucmfwypvbgkqjxz";
  std::string text;
  unsigned long n = static_cast<unsigned long>(i) * 2654435761ul % 1000000007ul;
  do {
    text += letters[n % 26];
    n /= 26;
  } while (n != 0);
  return text + std::to_string(i % 97);
}

compiler::EntryCaches make_caches(long entries) {
  compiler::EntryCaches caches;
  const compiler::ast::node::AssignCaptureGroup term{"Term", {{"source", "\"bench\""}}};
  const compiler::ast::node::AssignCaptureGroup other{"Other", {}};
  const std::string table = compiler::make_lexicon_table_name("literal");
  for (long i = 0; i < entries; ++i) {
    const std::string text = word(i);
    const std::string stem = i % 10 == 0 ? "s" + std::to_string(i % 1000) : std::string();
    compiler::add_entry_to_cache(caches, table, text, i % 20 == 0 ? other : term, stem, 1);
  }
  return caches;
}

void BM_LexiconNetworks(benchmark::State& state) {
  const long entries = state.range(0);
  const int threads = static_cast<int>(state.range(1));
  const fs::path base =
      fs::temp_directory_path() / ("lexicon-bench-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(entries) + "-" + std::to_string(threads));
  std::uintmax_t row_size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(base);
    fs::create_directories(base);
    auto db = tir::afst::serialization::open_file(base / "domain.dom");
    tir::afst::serialization::create_cbf_table(db.get());
    auto caches = make_caches(entries);
    compiler::LexiconRows rows(db);
    compiler::LexiconBuildOptions options;
    options.threads = threads;
    state.ResumeTiming();

    const auto info = compiler::build_lexicon_networks(caches, {"literal"}, rows, options, nullptr);
    benchmark::DoNotOptimize(info);

    state.PauseTiming();
    row_size =
        tir::afst::serialization::get_binary_data(db.get(), "entities_literal").second.size();
    db.reset();
    fs::remove_all(base);
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["row_MB"] = static_cast<double>(row_size) / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * entries);
}

// Caching entries that share one text under many stems: each new entry is checked against the
// cached ones for a repeat, which must not walk every entry of that text.
void BM_LexiconCacheOneText(benchmark::State& state) {
  const long entries = state.range(0);
  const compiler::ast::node::AssignCaptureGroup term{"Term", {}};
  const std::string table = compiler::make_lexicon_table_name("literal");
  for (auto _ : state) {
    compiler::EntryCaches caches;
    for (long i = 0; i < entries; ++i) {
      compiler::add_entry_to_cache(caches, table, "same", term, "s" + std::to_string(i), 1);
    }
    benchmark::DoNotOptimize(caches);
  }
  state.SetItemsProcessed(state.iterations() * entries);
}

using tir::bench::proper_names;

// One statement of `count` entries: the single names first, then pairs in a scattered order.
std::string names_source(const std::vector<std::string>& names, std::size_t count) {
  std::string source = "lexicon:{ ";
  std::size_t written = 0;
  const auto add = [&](const std::string& text) {
    source += written++ == 0 ? "" : ", ";
    source += text;
  };
  for (std::size_t i = 0; i < names.size() && written < count; ++i) add(names[i]);
  const std::size_t n = names.size();
  for (std::size_t k = 0; written < count && k < n * n; ++k) {
    const std::size_t pair = (k * 2654435761u) % (n * n);
    add(names[pair / n] + " " + names[pair % n]);
  }
  return source + " }=Place;\n";
}

struct CompileOutcome {
  bool ok = false;
  double seconds = 0;
  double cpu_seconds = 0;  // every thread's, user and system
  double peak_kib = 0;
  double before_kib = 0;
  char message[200] = {};
};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// In the child: the peak is reset first, so that it holds only what the compile adds to the
// little the child inherits.
CompileOutcome compile_in_child(const fs::path& source, const fs::path& domain, int threads) {
  CompileOutcome outcome;
  std::ofstream("/proc/self/clear_refs") << "5";
  outcome.before_kib = static_cast<double>(tir::bench::status_kib("VmRSS:"));
  const nlohmann::json options{{"force", "true"},
                               {"input_files", source.string()},
                               {"output_file", domain.string()},
                               {"threads", std::to_string(threads)}};
  const std::string text = options.dump();
  tir_exception error{};
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const char* result = tir_api_compile_domain(text.c_str(), text.size(), &error);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.cpu_seconds = cpu_seconds() - cpu_before;
  outcome.peak_kib = static_cast<double>(tir::bench::status_kib("VmHWM:"));
  outcome.ok = result != nullptr && std::strncmp(result, "{\"return\":true", 14) == 0;
  if (!outcome.ok) {
    std::snprintf(outcome.message, sizeof outcome.message, "the domain does not build: %.150s",
                  result != nullptr ? result : error.message);
  }
  return outcome;
}

void BM_LexiconDomainCompile(benchmark::State& state) {
  static const std::vector<std::string> names = proper_names();
  if (names.size() < 1000) return state.SkipWithError("no proper names in the en_US dictionary");
  const auto entries = static_cast<std::size_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const fs::path folder =
      fs::temp_directory_path() / ("lexicon-compile-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path source = folder / "names.vex";
  const fs::path domain = folder / "names.dom";
  std::ofstream(source, std::ios::binary) << names_source(names, entries);
  CompileOutcome outcome;
  for (auto _ : state) {
    outcome = tir::bench::in_child_process<CompileOutcome>(
        [&] { return compile_in_child(source, domain, threads); });
    if (!outcome.ok) break;
    state.SetIterationTime(outcome.seconds);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!outcome.ok) return state.SkipWithError(outcome.message);
  state.counters["wall_s"] = outcome.seconds;
  state.counters["cpu_s"] = outcome.cpu_seconds;
  state.counters["peak_rss_MB"] = outcome.peak_kib / 1024.0;
  state.counters["start_rss_MB"] = outcome.before_kib / 1024.0;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries));
}

BENCHMARK(BM_LexiconCacheOneText)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LexiconNetworks)
    ->ArgsProduct({{10000, 40000, 160000}, {1, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The large sizes take long; one iteration each.
BENCHMARK(BM_LexiconNetworks)
    ->ArgsProduct({{100000, 1000000}, {1, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
// The domain compiles: one child process per size and thread count, one iteration each.
BENCHMARK(BM_LexiconDomainCompile)
    ->ArgsProduct({{10000, 100000, 1000000}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

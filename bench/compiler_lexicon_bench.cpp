// Lexicon networks of one build: a stream of generated entries (word-like texts, a tenth of them
// with a stem, a twentieth repeated under another capture) cut into buckets, built and written
// to the domain file. Arguments: entries, threads. Counters: peak resident memory of the process
// so far (run one size per process to read it per size), the most the bucket files held on disk
// at once, and the size of the stored network.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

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

std::uintmax_t folder_bytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    total += it->file_size(error);
  }
  return total;
}

void BM_LexiconNetworks(benchmark::State& state) {
  const long entries = state.range(0);
  const int threads = static_cast<int>(state.range(1));
  const fs::path base =
      fs::temp_directory_path() / ("lexicon-bench-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(entries) + "-" + std::to_string(threads));
  const fs::path temp = base / "tmp";
  std::uintmax_t peak_disk = 0;
  std::uintmax_t row_size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(base);
    fs::create_directories(temp);
    auto db = tir::afst::serialization::open_file(base / "domain.dom");
    tir::afst::serialization::create_cbf_table(db.get());
    auto caches = make_caches(entries);
    compiler::LexiconRows rows(db);
    compiler::LexiconBuildOptions options;
    options.threads = threads;
    options.temp_folder = temp;
    std::atomic<bool> done{false};
    std::thread watch([&] {
      while (!done) {
        peak_disk = std::max(peak_disk, folder_bytes(temp));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    state.ResumeTiming();

    const auto info = compiler::build_lexicon_networks(caches, {"literal"}, rows, options, nullptr);
    benchmark::DoNotOptimize(info);

    state.PauseTiming();
    done = true;
    watch.join();
    row_size =
        tir::afst::serialization::get_binary_data(db.get(), "entities_literal").second.size();
    db.reset();
    fs::remove_all(base);
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["peak_tmp_MB"] = static_cast<double>(peak_disk) / (1024.0 * 1024.0);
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

}  // namespace

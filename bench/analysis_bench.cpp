// The whole analysis (sentences, tokens, lexicon readings, disambiguation, tagging) with the
// sample language package:
// - BM_AnalyseEnglishText: a generated English text of about 1 MB, known words from the
//   package's lexicon and made-up words that no lexicon knows, as one document;
// - BM_AnalyseParagraphsWarm/N: N MiB of the licence texts Debian ships, one document per
//   paragraph (blank-line separated), the analyzer warmed by one untimed pass;
// - BM_LtProcParagraphs/N: the same paragraphs through Apertium's English morphological analyser
//   (lt-proc over apertium-destxt's output, one process, its CPU time), skipped where it is not
//   installed. Its tokens are the analyzer's own count for the same text, so the ratio of the two
//   rows' items_per_second is the ratio of their CPU times.
// Reports tokens per second and the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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

// The paragraphs of `mib` MiB of licence text, each with the blank line that ends it.
std::vector<std::string> paragraphs(std::size_t mib) {
  const std::string text = tir::bench::licence_prose(
      std::string(VEXLAN_SAMPLE_SOURCES) + "/lexicon.tsv", mib * (std::size_t{1} << 20));
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find("\n\n", start);
    stop = stop == std::string::npos ? text.size() : stop + 2;
    out.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return out;
}

// Tokens of one pass over `parts`, one document each.
std::size_t analyse_paragraphs(tir::api::Analyzer& analyzer,
                               const std::vector<std::string>& parts) {
  std::size_t tokens = 0;
  for (const std::string& part : parts) {
    auto document = tir::sample::make_document(analyzer);
    tir::sample::analyse(*document, part.data(), part.size());
    tokens += tir::sample::count(*document).tokens;
  }
  return tokens;
}

// The analyzer's token count of N MiB of paragraphs, kept for the lt-proc row.
std::map<std::int64_t, std::size_t> paragraph_tokens;

void BM_AnalyseParagraphsWarm(benchmark::State& state) {
  const std::vector<std::string> parts = paragraphs(static_cast<std::size_t>(state.range(0)));
  auto engine = tir::sample::make_engine(VEXLAN_SAMPLE_TRIMEL);
  auto analyzer = tir::sample::make_analyzer(engine, "english");
  const std::size_t per_pass = analyse_paragraphs(*analyzer, parts);
  paragraph_tokens[state.range(0)] = per_pass;
  for (auto _ : state) benchmark::DoNotOptimize(analyse_paragraphs(*analyzer, parts));
  state.SetItemsProcessed(static_cast<std::int64_t>(per_pass) * state.iterations());
  state.counters["paragraphs"] = static_cast<double>(parts.size());
  state.counters["peak_rss_MB"] = tir::bench::peak_rss_megabytes();
}
BENCHMARK(BM_AnalyseParagraphsWarm)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

constexpr const char* kApertiumAnalyser =
    "/usr/share/apertium/apertium-eng-spa/eng-spa.automorf.bin";

// Runs lt-proc over `input` with its output thrown away; the child's CPU seconds, or a negative
// figure when it did not run to a clean exit.
double lt_proc_seconds(const std::string& input) {
  const pid_t child = fork();
  if (child == 0) {
    if (std::freopen(input.c_str(), "rb", stdin) == nullptr ||
        std::freopen("/dev/null", "wb", stdout) == nullptr) {
      _exit(127);
    }
    execlp("lt-proc", "lt-proc", kApertiumAnalyser, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_LtProcParagraphs(benchmark::State& state) {
  namespace fs = std::filesystem;
  const auto tokens = paragraph_tokens.find(state.range(0));
  if (!fs::exists(kApertiumAnalyser) || tokens == paragraph_tokens.end()) {
    state.SkipWithError("no lt-proc analyser, or no analyzer row of this size ran first");
    return;
  }
  const fs::path folder = fs::temp_directory_path();
  const std::string plain = (folder / ("lt_paragraphs_" + std::to_string(getpid()))).string();
  const std::string formatted = plain + ".destxt";
  {
    std::ofstream out(plain, std::ios::binary);
    for (const std::string& part : paragraphs(static_cast<std::size_t>(state.range(0)))) {
      out << part;
    }
  }
  const std::string command = "apertium-destxt < '" + plain + "' > '" + formatted + "'";
  const bool formatted_ok = std::system(command.c_str()) == 0;
  for (auto _ : state) {
    const double seconds = formatted_ok ? lt_proc_seconds(formatted) : -1;
    if (seconds < 0) {
      state.SkipWithError("apertium-destxt or lt-proc failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  fs::remove(plain);
  fs::remove(formatted);
  state.SetItemsProcessed(static_cast<std::int64_t>(tokens->second) * state.iterations());
}
BENCHMARK(BM_LtProcParagraphs)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Building networks with the Builder: lexicons of formatted strings (entries, union, full
// build), lexicons with a new label text per entry, wrapping the result in AFst, unordered
// groups by member count, and long repetitions (ranges and fixed counts).
// maxrss_kb is the process's peak resident size when a benchmark ends (getrusage): it only
// grows, so the lexicon sizes run from small to large. peak_kb is the peak of one benchmark
// alone: the peak is reset (clear_refs) before it runs and read from VmHWM afterwards.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core-afst/afst.h"
#include "core-afst/builder.h"
#include "core-afst/text_format.h"

namespace {

// Lexicon-like entries: lower-case words of 3 to 12 letters, some with an alternative ending,
// an any-character or an escaped character, as the domain builder passes them.
std::vector<std::string> make_entries(std::size_t count) {
  std::vector<std::string> entries;
  entries.reserve(count);
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string entry;
    const std::size_t length = 3 + next() % 10;
    for (std::size_t j = 0; j < length; ++j) entry += static_cast<char>('a' + next() % 26);
    switch (i % 10) {
      case 0:
        entry += "(e|es)";
        break;
      case 1:
        entry += ".";
        break;
      case 2:
        entry += "\\-x";
        break;
      default:
        break;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void reset_peak() {
  // Hand freed memory back first, so the peak starts from what is in use.
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::shared_ptr<tir::afst::Builder> build_lexicon(const std::vector<std::string>& entries) {
  auto builder = std::make_shared<tir::afst::Builder>();
  for (const auto& entry : entries) {
    builder->open_rule();
    tir::afst::add_formatted_string(builder, entry);
    builder->close_rule();
  }
  builder->applyUnion(0);
  builder->build(true);
  return builder;
}

void BM_BuildLexicon(benchmark::State& state) {
  const auto entries = make_entries(static_cast<std::size_t>(state.range(0)));
  int states = 0;
  for (auto _ : state) {
    auto builder = build_lexicon(entries);
    states = builder->current->network->NumStates();
    benchmark::DoNotOptimize(states);
  }
  state.counters["entries_per_s"] = benchmark::Counter(
      static_cast<double>(entries.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["states"] = states;
  state.counters["maxrss_kb"] = static_cast<double>(peak_rss_kb());
}
BENCHMARK(BM_BuildLexicon)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Entries and their union only: what the compiler does before its own build step.
void BM_PushEntries(benchmark::State& state) {
  const auto entries = make_entries(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    tir::afst::Builder builder;
    for (const auto& entry : entries) {
      builder.open_rule();
      tir::afst::add_formatted_string(&builder, entry);
      builder.close_rule();
    }
    builder.applyUnion(0);
    benchmark::DoNotOptimize(builder.current->network->NumStates());
  }
  state.counters["entries_per_s"] = benchmark::Counter(
      static_cast<double>(entries.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PushEntries)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AFstConstruction(benchmark::State& state) {
  const auto builder = build_lexicon(make_entries(static_cast<std::size_t>(state.range(0))));
  const auto network = builder->current->network;
  for (auto _ : state) {
    tir::afst::AFst wrapped(network);
    benchmark::DoNotOptimize(wrapped.final_states.size());
  }
  state.counters["states"] = network->NumStates();
  state.counters["input_texts"] = static_cast<double>(network->InputSymbols()->NumSymbols());
}
BENCHMARK(BM_AFstConstruction)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Entries that each bring one label text of their own (a tag after the word), as lexicons
// rich in labels and scripts with thousands of characters do: every entry grows the tables.
void push_labelled_entries(tir::afst::Builder& builder, const std::vector<std::string>& words) {
  std::size_t index = 0;
  for (const auto& word : words) {
    builder.open_rule();
    for (const char c : word) {
      if (c >= 'a' && c <= 'z') builder.pushArc(std::string(1, c), "eps");
    }
    builder.pushArc("+tag" + std::to_string(index++));
    builder.close_rule();
  }
  builder.applyUnion(0);
}

// The entries and their union: the Builder's own work, before OpenFst's determinisation and
// minimisation.
void BM_LexiconNewLabelPerEntryUnion(benchmark::State& state) {
  const auto words = make_entries(static_cast<std::size_t>(state.range(0)));
  reset_peak();
  for (auto _ : state) {
    tir::afst::Builder builder;
    push_labelled_entries(builder, words);
    benchmark::DoNotOptimize(builder.current->network->NumStates());
  }
  state.counters["entries_per_s"] = benchmark::Counter(
      static_cast<double>(words.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_kb"] = static_cast<double>(peak_kb());
}
BENCHMARK(BM_LexiconNewLabelPerEntryUnion)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The same, built in full.
void BM_LexiconNewLabelPerEntry(benchmark::State& state) {
  const auto words = make_entries(static_cast<std::size_t>(state.range(0)));
  reset_peak();
  int states = 0;
  std::size_t texts = 0;
  for (auto _ : state) {
    tir::afst::Builder builder;
    push_labelled_entries(builder, words);
    states = builder.build(true)->NumStates();
    texts = builder.lower->NumSymbols();
  }
  state.counters["entries_per_s"] = benchmark::Counter(
      static_cast<double>(words.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["states"] = states;
  state.counters["input_texts"] = static_cast<double>(texts);
  state.counters["peak_kb"] = static_cast<double>(peak_kb());
}
BENCHMARK(BM_LexiconNewLabelPerEntry)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// One unordered group of n one-letter members: n! orders, each built and determinised.
void BM_UnorderedGroup(benchmark::State& state) {
  const auto members = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    tir::afst::Builder builder;
    builder.open_rule();
    builder.open_group();
    for (std::size_t i = 0; i < members; ++i) {
      if (i > 0) builder.unordered_separator("shortest");
      builder.pushArc(std::string(1, static_cast<char>('a' + i)));
    }
    builder.close_group("");
    builder.close_rule();
    benchmark::DoNotOptimize(builder.build(true)->NumStates());
  }
  state.counters["maxrss_kb"] = static_cast<double>(peak_rss_kb());
}
BENCHMARK(BM_UnorderedGroup)->DenseRange(2, 8)->Unit(benchmark::kMillisecond);

// Bounded repetition up to the largest allowed count.
void BM_Repetition(benchmark::State& state) {
  const std::string modifier = "1," + std::to_string(state.range(0));
  for (auto _ : state) {
    tir::afst::Builder builder;
    builder.open_rule();
    builder.open_group();
    builder.pushArc("a");
    builder.pushArc("b");
    builder.close_group(modifier);
    builder.close_rule();
    benchmark::DoNotOptimize(builder.current->network->NumStates());
  }
}
BENCHMARK(BM_Repetition)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A fixed count of a ten-letter unit: n copies of the unit, one after the other.
void BM_FixedRepetition(benchmark::State& state) {
  const std::string modifier = std::to_string(state.range(0));
  reset_peak();
  int states = 0;
  for (auto _ : state) {
    tir::afst::Builder builder;
    builder.open_rule();
    builder.open_group();
    for (const char c : std::string("abcdefghij")) builder.pushArc(std::string(1, c));
    builder.close_group(modifier);
    builder.close_rule();
    states = builder.current->network->NumStates();
    benchmark::DoNotOptimize(states);
  }
  state.counters["states"] = states;
  state.counters["peak_kb"] = static_cast<double>(peak_kb());
}
BENCHMARK(BM_FixedRepetition)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

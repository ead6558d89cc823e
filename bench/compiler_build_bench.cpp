// Whole domain builds through `build_domain` over generated rule sources at 1x, 4x and 16x:
// gathering, parsing, numbering, compiling every rule into its rule and candidate networks and
// writing the domain file. Then the same domain rebuilt after one of its sources changed: only
// that source is parsed and compiled again, so the incremental build stays small next to the
// full one. And one count of rules laid out in one source or in many (100 rules each): the
// build's cost should follow the rules, not the number of sources: its CPU time is the whole
// process's, since the rules' networks are built on a thread of their own. "peak_rss_mib" is the
// process's high-water mark after the run (it never goes down, so read it across sizes in the
// order they run).
//
// Then the cost of group shapes in one rule: n groups side by side, an unordered group of a
// growing number of members, and unordered groups nested two deep, k groups of k members each
// (k = 2, 4, 8: 4, 16 and 64 tokens, a source of 1x, 4x and 16x the size). Each row should grow
// with its source; the nested row of 8 is refused by the builder's bound on the states of
// unordered groups, and then times the refusal ("built" is 0). Last, n statements that each
// draw a warning: the cost of the reports should follow n.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRulesPerSource = 100;

std::string source_text(int source, int rules) {
  std::string text;
  for (int i = 0; i < rules; ++i) {
    text += "rule:{ <\"w" + std::to_string(source) + "_" + std::to_string(i) +
            "\"> .. ( Person | City ) <Nn>{1,2} }=Found" + std::to_string(i % 10) + ";\n";
  }
  return text;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A folder of `rules` rules in `sources` sources (kRulesPerSource rules each unless given), and
// the build options over it.
class Domain {
 public:
  explicit Domain(int rules, int sources = 0)
      : folder_(fs::temp_directory_path() / ("vexlan-build-bench-" + std::to_string(rules))) {
    if (sources <= 0) sources = rules / kRulesPerSource;
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (int s = 0; s < sources; ++s) {
      write(s, source_text(s, rules / sources + (s < rules % sources ? 1 : 0)));
    }
  }
  ~Domain() { fs::remove_all(folder_); }

  void write(int source, const std::string& text) const {
    std::ofstream(folder_ / ("src" + std::to_string(source) + ".vex")) << text;
  }

  // A newer time than the domain file's, so the next build takes the source as changed.
  void touch(int source) const {
    const auto path = folder_ / ("src" + std::to_string(source) + ".vex");
    fs::last_write_time(path,
                        fs::last_write_time(folder_ / "domain.dom") + std::chrono::seconds(5));
  }

  bool build(bool force) const {
    nlohmann::json options{{"domains", folder_.string()}};
    if (force) options["force"] = "true";
    const auto result = nlohmann::json::parse(tir::compiler::build_domain(options.dump()));
    return result.value("return", false);
  }

 private:
  fs::path folder_;
};

void full_build(benchmark::State& state) {
  const Domain domain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!domain.build(true)) state.SkipWithError("the generated domain does not build");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

// Arguments: rules, sources.
void full_build_layout(benchmark::State& state) {
  const Domain domain(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    if (!domain.build(true)) state.SkipWithError("the generated domain does not build");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

void incremental_build(benchmark::State& state) {
  const Domain domain(static_cast<int>(state.range(0)));
  if (!domain.build(true)) state.SkipWithError("the generated domain does not build");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    domain.write(0, source_text(1000 + round++, kRulesPerSource));
    domain.touch(0);
    state.ResumeTiming();
    if (!domain.build(false)) state.SkipWithError("the incremental build failed");
  }
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

BENCHMARK(full_build)->Arg(625)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(full_build_layout)
    ->ArgNames({"rules", "sources"})
    ->Args({6250, 1})
    ->Args({6250, 62})
    ->Args({25000, 1})
    ->Args({25000, 250})
    ->Args({100000, 1})
    ->Args({100000, 1000})
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
// One source holding `text`, built whole.
class OneRule {
 public:
  explicit OneRule(const std::string& text)
      : folder_(fs::temp_directory_path() / "vexlan-build-bench-shape") {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::ofstream(folder_ / "src.vex") << text;
  }
  ~OneRule() { fs::remove_all(folder_); }

  bool build() const {
    nlohmann::json options{{"domains", folder_.string()}, {"force", "true"}};
#ifdef VEXLAN_SAMPLE_TRIMEL
    options["trimel"] = VEXLAN_SAMPLE_TRIMEL;
    options["root_path"] = fs::path(VEXLAN_SAMPLE_TRIMEL).parent_path().string();
#endif
    const auto result = nlohmann::json::parse(tir::compiler::build_domain(options.dump()));
    return result.value("return", false);
  }

 private:
  fs::path folder_;
};

std::string word(int i) { return "<\"w" + std::to_string(i) + "\">"; }

void time_rule(benchmark::State& state, const std::string& rule) {
  const OneRule source(rule + "\n");
  bool built = false;
  for (auto _ : state) built = source.build();
  state.counters["built"] = built ? 1 : 0;
  state.counters["source_bytes"] = static_cast<double>(rule.size());
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

void groups_side_by_side(benchmark::State& state) {
  std::string rule = "rule:{";
  for (int i = 0; i < state.range(0); ++i) rule += " (" + word(i) + ")";
  time_rule(state, rule + " }=Found;");
}

// Arguments: members, kind (1 adjacent "%", 2 shortest "%%", 3 longest "%%%").
void unordered_members(benchmark::State& state) {
  const std::string separator =
      " " + std::string(static_cast<std::size_t>(state.range(1)), '%') + " ";
  std::string group;
  for (int i = 0; i < state.range(0); ++i) group += (i > 0 ? separator : "") + word(i);
  time_rule(state, "rule:{ ( " + group + " ) }=Found;");
}

void nested_unordered(benchmark::State& state) {
  const auto k = static_cast<int>(state.range(0));
  std::string outer;
  for (int g = 0; g < k; ++g) {
    std::string inner;
    for (int i = 0; i < k; ++i) inner += (i > 0 ? " % " : "") + word(g * k + i);
    outer += (g > 0 ? " % " : "") + ("( " + inner + " )");
  }
  time_rule(state, "rule:{ ( " + outer + " ) }=Found;");
}

// A source of n lexicon statements, each with one entry that draws a warning: every statement
// asks whether the build has failed so far, with all the earlier warnings filed. The row should
// grow with n, not with its square.
void reported_statements(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < state.range(0); ++i) {
    text += "lexicon:{ w" + std::to_string(i) + "\tx }=Found" + std::to_string(i % 10) + ";\n";
  }
  time_rule(state, text);
}

BENCHMARK(groups_side_by_side)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(unordered_members)
    ->ArgNames({"members", "kind"})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Args({8, 2})
    ->Args({8, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(reported_statements)
    ->Arg(2500)
    ->Arg(10000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(nested_unordered)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(incremental_build)->Arg(625)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

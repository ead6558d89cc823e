// Loading a compiled domain of generated rules (compiled once by the project's builder, outside
// the timing): a fresh load into a facade as the domain store does on a first request, and a
// request that the engine's store answers from its cache; and a load followed by the first use
// of every rule. "peak_rss_mib" is the process's high-water mark after the run (it never goes
// down, so read it in the order the runs go).
//
// A large-lexicon load is not measured here: the builder does not compile lexicon statements.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "domain/domain_facade.h"
#include "domain/domain_loader.h"
#include "engine/engine.h"
#include "foundation/options.h"
#include "rules/rule_ids.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRulesPerSource = 500;

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string source_text(int source, int rules) {
  std::string text = "namespace grammar" + std::to_string(source % 3) + " {\n";
  for (int i = 0; i < rules; ++i) {
    text += "  rule:{ <\"w" + std::to_string(source) + "_" + std::to_string(i) +
            "\"> .. ( Person | City ) <\"x" + std::to_string(i % 7) + "\">? }=Found" +
            std::to_string(i % 10) + ";\n";
  }
  return text + "}\n";
}

// root/trimel/domain.dom with `rules` generated rules, compiled on first use and kept for the
// process.
//
// With VEXLAN_LOAD_BENCH_KEEP naming a folder, the domains are compiled into it once and kept,
// and a later run (of this build or another) loads the files found there: an old and a new
// build then load the very same files, and neither spends minutes compiling them.
class CompiledDomain {
 public:
  explicit CompiledDomain(int rules) : root_(folder(rules)), keep_(kept_folder() != nullptr) {
    if (keep_ && fs::exists(file())) return;
    fs::remove_all(root_);
    const fs::path sources = root_ / "sources";
    fs::create_directories(sources);
    fs::create_directories(root_ / "trimel");
    std::string files;
    for (int s = 0; s * kRulesPerSource < rules; ++s) {
      const fs::path path = sources / ("src" + std::to_string(s) + ".vex");
      std::ofstream(path) << source_text(s, kRulesPerSource);
      files += (files.empty() ? "" : ",") + path.string();
    }
    const nlohmann::json options{
        {"input_files", files}, {"output_file", file()}, {"force", "true"}};
    const auto result = nlohmann::json::parse(tir::compiler::build_domain(options.dump()));
    if (!result.value("return", false)) throw std::runtime_error(result.dump());
  }
  ~CompiledDomain() {
    if (!keep_) fs::remove_all(root_);
  }

  std::string file() const { return (root_ / "trimel" / "domain.dom").string(); }
  const fs::path& root() const { return root_; }

  static const CompiledDomain& of(int rules) {
    static std::map<int, std::unique_ptr<CompiledDomain>> made;
    auto& entry = made[rules];
    if (!entry) entry = std::make_unique<CompiledDomain>(rules);
    return *entry;
  }

 private:
  static const char* kept_folder() {
    const char* kept = std::getenv("VEXLAN_LOAD_BENCH_KEEP");
    return kept != nullptr && *kept != '\0' ? kept : nullptr;
  }
  static fs::path folder(int rules) {
    if (const char* kept = kept_folder()) return fs::path(kept) / std::to_string(rules);
    // The process id keeps two runs of the bench at once (an old and a new build side by
    // side) out of each other's folders.
    return fs::temp_directory_path() /
           ("vexlan-load-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rules));
  }

  fs::path root_;
  bool keep_;
};

// Loads the domain of `state.range(0)` rules on every iteration; with `use_every_rule`, then
// makes the first use of each rule too, as a run that meets each rule once pays: a rule loaded
// with its stored facts reads its networks then, so the load's saving moves there.
void load_domain_run(benchmark::State& state, bool use_every_rule) {
  const CompiledDomain& domain = CompiledDomain::of(static_cast<int>(state.range(0)));
  const std::string file = domain.file();
  long rules = 0;
  for (auto _ : state) {
    tir::DomainFacade facade(file);
    if (!tir::load_domain(facade, {fs::path(file).parent_path().string()}, file)) {
      state.SkipWithError("not loaded");
      return;
    }
    if (!use_every_rule) {
      rules = tir::count_rule(facade);
      benchmark::DoNotOptimize(facade.rule_collections.data());
      continue;
    }
    rules = 0;
    for (const auto& entry : facade.rule_collections) {
      for (const auto& rule : entry.second.rules) {
        benchmark::DoNotOptimize(rule->get_matcher());
        ++rules;
      }
    }
  }
  state.counters["rules"] = static_cast<double>(rules);
  if (!use_every_rule) state.counters["peak_rss_mib"] = peak_rss_mib();
  state.SetItemsProcessed(state.iterations() * rules);
}

void BM_LoadDomain(benchmark::State& state) { load_domain_run(state, false); }
BENCHMARK(BM_LoadDomain)->Arg(1000)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadAndUseEveryRule(benchmark::State& state) { load_domain_run(state, true); }
BENCHMARK(BM_LoadAndUseEveryRule)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DomainFromTheStore(benchmark::State& state) {
  const CompiledDomain& domain = CompiledDomain::of(static_cast<int>(state.range(0)));
  const nlohmann::json options{{"root_path", domain.root().string()},
                               {"trimel", (domain.root() / "trimel").string()}};
  const auto engine = std::shared_ptr<tir::Engine>(
      new tir::Engine(tir::convert_string_to_api_options(options.dump())));
  engine->get_domains(domain.file(), true);  // the first, loading request
  for (auto _ : state) {
    auto collection = engine->get_domains(domain.file(), true);
    benchmark::DoNotOptimize(collection.data());
  }
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_DomainFromTheStore)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

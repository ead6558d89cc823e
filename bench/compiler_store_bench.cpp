// The compile pass of a domain build over generated rule sources at 1x, 4x and 16x: parsing,
// numbering, compiling every rule into its rule and candidate networks and writing the domain
// file. Then the same domain rebuilt after one of its sources changed: only that source's rules
// are compiled again, so the incremental build stays small next to the full one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compiler/builder/domain_database.h"
#include "compiler/builder/result_store.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/options.h"

namespace {

constexpr int kRulesPerSource = 100;

std::string source_text(int source, int rules) {
  std::string text;
  for (int i = 0; i < rules; ++i) {
    text += "rule:{ <\"w" + std::to_string(source) + "_" + std::to_string(i) +
            "\"> .. ( Person | City ) <Nn>{1,2} }=Found" + std::to_string(i % 10) + ";\n";
  }
  return text;
}

struct Build {
  std::filesystem::path domain;
  std::vector<std::pair<std::string, std::string>> sources;

  // One pass of the compile over every source; `changed` limits it to one source (the
  // incremental build keeps the others' rows).
  void run(bool full, int changed = -1) const {
    tir::compiler::Blackboard board(tir::convert_string_to_api_options("{}"));
    tir::compiler::get_ctx().set_blackboard(&board);
    board.database = std::make_shared<tir::compiler::DomainDatabase>(board, domain.string(),
                                                                     full ? -1 : 1, full);
    auto pass = tir::compiler::get_visitor_builder(board);
    for (int k = 0; k < static_cast<int>(sources.size()); ++k) {
      if (changed >= 0 && k != changed) continue;
      const auto& [path, text] = sources[k];
      board.set_source_filename(path);
      auto parsed = tir::compiler::parse_vexlan_source(board, text, path, nullptr);
      pass->open(path);
      pass->collect(parsed.root);
      pass->close(path);
    }
    pass->finalize();
    board.database->close();
    tir::compiler::get_ctx().set_blackboard(nullptr);
  }
};

Build make_build(int rules) {
  Build build;
  build.domain = std::filesystem::temp_directory_path() /
                 ("vexlan-store-bench-" + std::to_string(rules) + ".dom");
  for (int s = 0; s < rules / kRulesPerSource; ++s) {
    build.sources.emplace_back("src" + std::to_string(s) + ".vex", source_text(s, kRulesPerSource));
  }
  return build;
}

void full_build(benchmark::State& state) {
  const Build build = make_build(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::filesystem::remove(build.domain);
    build.run(true);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void incremental_build(benchmark::State& state) {
  const Build build = make_build(static_cast<int>(state.range(0)));
  std::filesystem::remove(build.domain);
  build.run(true);
  for (auto _ : state) build.run(false, 0);
}

BENCHMARK(full_build)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(incremental_build)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

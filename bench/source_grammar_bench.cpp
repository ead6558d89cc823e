// The source grammar over generated sources at 1x, 4x and 16x: a lexicon of many entries, many
// rules, and one group of many alternatives (whose operator check must not rescan the group).
// Each parse builds the grammar afresh, so building it alone is measured too.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/domain_parser.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"

namespace {

std::string lexicon_source(int entries) {
  std::string source = "lexicon:{ ";
  for (int i = 0; i < entries; ++i) source += "word" + std::to_string(i) + " entry, ";
  return source + "last }=Word;\n";
}

std::string rules_source(int rules) {
  std::string source;
  for (int i = 0; i < rules; ++i) {
    source += "rule:{ <\"a" + std::to_string(i) + "\"> .. ( Person | City ) <Nn>{1,2} }=Found" +
              std::to_string(i % 10) + "@(k=\"v\");\n";
  }
  return source;
}

std::string alternatives_source(int alternatives) {
  std::string source = "rule:{ ( Person0";
  for (int i = 1; i < alternatives; ++i) source += " | Person" + std::to_string(i);
  return source + " ) };\n";
}

template <std::string (*Make)(int)>
void parse_source(benchmark::State& state) {
  const std::string source = Make(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tir::compiler::Blackboard board;
    board.set_source_filename("bench.vex");
    const auto result = tir::compiler::parse_vexlan_source(board, source, "bench.vex", nullptr);
    if (!result.ok) state.SkipWithError("the generated source does not parse");
    benchmark::DoNotOptimize(result.root.statements.size());
    tir::compiler::get_ctx().set_blackboard(nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void build_grammar(benchmark::State& state) {
  for (auto _ : state) {
    tir::compiler::DomainParser<tir::compiler::GrammarIterator> parser;
    benchmark::DoNotOptimize(&parser);
  }
}

BENCHMARK(parse_source<lexicon_source>)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(parse_source<rules_source>)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(parse_source<alternatives_source>)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(build_grammar)->Unit(benchmark::kMicrosecond);

}  // namespace

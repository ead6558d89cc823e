// The source grammar over generated sources at 1x, 4x and 16x: a lexicon of many entries, many
// rules, and one group of many alternatives (whose operator check must not rescan the group);
// long lines, deep nesting and multi-word tokens, each beside the same count laid out flat.
// Each parse builds the grammar afresh, so building it alone is measured too.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstddef>
#include <ctime>
#include <string>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/domain_parser.h"
#include "compiler/frontend/multi_token.h"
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

// Rule tokens all on one line, or one per line: reports count columns from the line start, and
// no entry may pay for that walk unless it is reported.
std::string tokens_on_one_line(int tokens) {
  std::string source = "rule:{";
  for (int i = 0; i < tokens; ++i) source += " <\"w" + std::to_string(i) + "\">";
  return source + " };\n";
}

std::string tokens_one_per_line(int tokens) {
  std::string source = "rule:{\n";
  for (int i = 0; i < tokens; ++i) source += " <\"w" + std::to_string(i) + "\">\n";
  return source + " };\n";
}

// Groups nested inside each other, or the same number of groups side by side: each level must
// cost what one group does, not the size of everything below it.
std::string nested_groups(int groups) {
  return "rule:{ " + std::string(static_cast<std::size_t>(groups), '(') + "<\"a\">" +
         std::string(static_cast<std::size_t>(groups), ')') + " };\n";
}

std::string groups_side_by_side(int groups) {
  std::string source = "rule:{";
  for (int i = 0; i < groups; ++i) source += " (<\"a\">)";
  return source + " };\n";
}

// Multi-word tokens split before a rule is compiled: all in one group, or each in a group of its
// own. Splitting must not move the rest of a list once per token.
std::string multi_word_alternatives(int alternatives) {
  std::string source = "rule:{ ( <\"new york\">";
  for (int i = 1; i < alternatives; ++i) source += " | <\"new york\">";
  return source + " ) };\n";
}

std::string multi_word_groups_side_by_side(int groups) {
  std::string source = "rule:{";
  for (int i = 0; i < groups; ++i) source += " (<\"new york\">)";
  return source + " };\n";
}

struct Parse {
  const std::string* source = nullptr;
  bool split = false;  // every rule's multi-word tokens split after the parse, as a build does
  bool ok = false;
  std::size_t statements = 0;
  double seconds = 0;  // CPU time of the parsing thread
};

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void* parse_once(void* data) {
  auto& parse = *static_cast<Parse*>(data);
  const double start = thread_seconds();
  tir::compiler::Blackboard board;
  board.set_source_filename("bench.vex");
  auto result = tir::compiler::parse_vexlan_source(board, *parse.source, "bench.vex", nullptr);
  for (auto& statement : result.root.statements) {
    auto* rule = boost::get<tir::compiler::ast::node::Rule>(&statement);
    if (parse.split && rule != nullptr) tir::compiler::detail::expand_multi_tokens(*rule);
  }
  parse.ok = result.ok;
  parse.statements = result.root.statements.size();
  tir::compiler::get_ctx().set_blackboard(nullptr);
  parse.seconds = thread_seconds() - start;
  return nullptr;
}

// Each parse runs on a thread of its own with a stack of 512 MiB: deep nesting needs more than a
// main thread has by default (the parser refuses what its stack cannot hold). The time reported
// is that thread's CPU time, which other work on a shared machine disturbs less than the clock.
void parse_generated(benchmark::State& state, const std::string& source, bool split) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{512} << 20);
  Parse parse{&source, split};
  for (auto _ : state) {
    pthread_t thread;
    if (pthread_create(&thread, &attributes, parse_once, &parse) != 0) {
      state.SkipWithError("no thread for the parse");
      break;
    }
    pthread_join(thread, nullptr);
    if (!parse.ok) {
      state.SkipWithError("the generated source does not parse");
      break;
    }
    state.SetIterationTime(parse.seconds);
    benchmark::DoNotOptimize(parse.statements);
  }
  pthread_attr_destroy(&attributes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

template <std::string (*Make)(int)>
void parse_source(benchmark::State& state) {
  parse_generated(state, Make(static_cast<int>(state.range(0))), false);
}

template <std::string (*Make)(int)>
void parse_and_split_multi_words(benchmark::State& state) {
  parse_generated(state, Make(static_cast<int>(state.range(0))), true);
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
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(parse_source<rules_source>)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// 1x, 4x and 16x of a count.
void counts_2k_8k_32k(benchmark::internal::Benchmark* bench) {
  bench->Arg(2000)->Arg(8000)->Arg(32000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void counts_256_1k_4k(benchmark::internal::Benchmark* bench) {
  bench->Arg(256)->Arg(1024)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(parse_source<alternatives_source>)->Apply(counts_2k_8k_32k);
BENCHMARK(parse_source<tokens_on_one_line>)->Apply(counts_2k_8k_32k);
BENCHMARK(parse_source<tokens_one_per_line>)->Apply(counts_2k_8k_32k);
BENCHMARK(parse_source<nested_groups>)->Apply(counts_256_1k_4k);
BENCHMARK(parse_source<groups_side_by_side>)->Apply(counts_256_1k_4k);
BENCHMARK(parse_and_split_multi_words<multi_word_alternatives>)->Apply(counts_2k_8k_32k);
BENCHMARK(parse_and_split_multi_words<multi_word_groups_side_by_side>)->Apply(counts_2k_8k_32k);
BENCHMARK(build_grammar)->Unit(benchmark::kMicrosecond);

}  // namespace

// define variables: substitution of "${name}" references into a source text and the define-only
// parse of an input, each over a generated source of about 64 KiB times the argument (1, 4, 16),
// so the figures show whether the cost grows with the text alone. Throughput is of input bytes.
// The source mixes rules, comments and lexicons with a reference every few lines; the no-reference
// run shows the path on which a text is not copied, the unterminated-comment run a text whose
// comment openings never close.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/define_variables.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"

namespace {

constexpr std::size_t base_bytes = std::size_t{64} << 10;

// One stretch of source: a definition, a rule and a lexicon that use variables, and comments.
std::string block(std::size_t index, bool with_references) {
  const std::string n = std::to_string(index);
  const std::string pattern = with_references ? "${pattern_" + n + "}" : "(a|b)+";
  const std::string words = with_references ? "${words}" : "apple, pear";
  return "define: pattern_" + n + " = (red|green|blue) [a-z]+ ;\n" +
         "// a comment that mentions define and $ signs: $x ${\n"
         "rule:{ \"" +
         pattern + "\" Thing } = Colour@(kind=\"" + n + "\");\n" + "lexicon:{ " + words +
         ", plum /* c */ } = Fruit;\n";
}

std::string source(std::size_t factor, bool with_references) {
  std::string text = "define: words = apple, pear, cherry;\n";
  for (std::size_t i = 0; text.size() < factor * base_bytes; ++i) {
    text += block(i, with_references);
  }
  return text;
}

// A Blackboard for the run, with the variables of the generated source already collected.
struct Build {
  explicit Build(const std::string& text) {
    board.set_source_filename("bench.vex");
    tir::compiler::parse_define_data(board, text, board.variables, "bench.vex");
  }
  ~Build() { tir::compiler::get_ctx().set_blackboard(nullptr); }
  tir::compiler::Blackboard board;
};

void BM_ResolveVariables(benchmark::State& state) {
  const std::string text = source(static_cast<std::size_t>(state.range(0)), true);
  Build build(text);
  for (auto _ : state) {
    auto result = tir::compiler::resolve_variables(text, build.board.variables);
    if (!result.ok) state.SkipWithError("substitution failed");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["references"] = static_cast<double>(
      tir::compiler::resolve_variables(text, build.board.variables).reference_count);
}
BENCHMARK(BM_ResolveVariables)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_ResolveVariablesWithoutReferences(benchmark::State& state) {
  const std::string text = source(static_cast<std::size_t>(state.range(0)), false);
  Build build(text);
  for (auto _ : state) {
    auto result = tir::compiler::resolve_variables(text, build.board.variables);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ResolveVariablesWithoutReferences)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);

// Reference openings whose names never close: one name running to the end of the text, and
// many long ones. Nothing is substituted; the search must not start over inside a name.
void BM_ResolveVariablesUnclosedNames(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * base_bytes;
  std::string text;
  if (state.range(1) == 0) {
    text = "${" + std::string(size, 'a');
  } else {
    while (text.size() < size) text += "${" + std::string(1000, 'a') + "$(" + "b_c ";
  }
  const tir::compiler::VariableTable variables;
  for (auto _ : state) {
    auto result = tir::compiler::resolve_variables(text, variables);
    if (result.reference_count != 0) state.SkipWithError("unexpected reference");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ResolveVariablesUnclosedNames)
    ->ArgsProduct({{1, 4, 16}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_ParseVariableData(benchmark::State& state) {
  const std::string text = source(static_cast<std::size_t>(state.range(0)), true);
  Build build(text);
  for (auto _ : state) {
    auto result = tir::compiler::parse_variable_data(build.board, text, "bench.vex");
    if (!result.ok) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseVariableData)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// Comment openings that never close, on one last line: the parser tries each of them.
void BM_ParseVariableDataUnterminatedComments(benchmark::State& state) {
  std::string text = "define: ab = 1;\n";
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * base_bytes;
  while (text.size() < size) text += "x /* y // ";
  text += "define: cd = 2;";
  tir::compiler::Blackboard board;
  for (auto _ : state) {
    auto result = tir::compiler::parse_variable_data(board, text, "bench.vex");
    if (result.root.statements.size() != 2) state.SkipWithError("definitions missed");
    benchmark::DoNotOptimize(result);
  }
  tir::compiler::get_ctx().set_blackboard(nullptr);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseVariableDataUnterminatedComments)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// The compiler's checks over generated syntax trees: the style hints of one rule (flat or-groups,
// and or-groups nested inside each other), and the stem checks of one source against an analysis
// that answers at once, so that the walk itself is measured. Reports are masked out: building
// them is measured, storing them is not.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/checks/stem_analytics.h"
#include "compiler/checks/style_warnings.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/parse_context.h"
#include "tests/support/rule_elements.h"

namespace {

namespace compiler = tir::compiler;
namespace node = tir::compiler::ast::node;

using tir::testing::alternative_operator;
using tir::testing::literal_token;

// Puts two fixed alternatives behind whatever is passed in: a single token "a" gives the five
// elements a, operator, b, operator, c. The nested benchmark passes a whole group as the first
// element, so each call adds one level.
node::RuleGroup or_group(node::Elements first) {
  node::RuleGroup group;
  group.elements = std::move(first);
  group.elements.emplace_back(alternative_operator());
  group.elements.emplace_back(literal_token("b"));
  group.elements.emplace_back(alternative_operator());
  group.elements.emplace_back(literal_token("c"));
  return group;
}

// The static text outlives every board made here. Callers keep the returned pointer in a local for
// the whole loop, even where the timed call takes no board argument.
std::shared_ptr<compiler::Blackboard> quiet_context() {
  static const std::string text;
  auto board = compiler::unit_test::set_context(text, "bench.vex");
  board->set_warning_mask(0);
  board->set_strict(false);
  return board;
}

void BM_StyleHintsFlatGroups(benchmark::State& state) {
  node::Rule rule;
  rule.capture.annotation.uri() = "Out";
  for (int i = 0; i < state.range(0); ++i) {
    rule.capture.elements.emplace_back(or_group({literal_token("a")}));
  }
  const auto board = quiet_context();
  const std::vector<std::string> namespaces;
  for (auto _ : state) compiler::warnings::check_for_warning(rule, namespaces);
  state.SetComplexityN(state.range(0));
}
// The sizes grow by a factor of four, so from one to the next a linear check takes about four
// times as long and a quadratic one about sixteen.
BENCHMARK(BM_StyleHintsFlatGroups)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity();

void BM_StyleHintsNestedGroups(benchmark::State& state) {
  node::Rule rule;
  rule.capture.annotation.uri() = "Out";
  node::RuleGroup group = or_group({literal_token("a")});
  // Starts at 1 because the group above is already the first level: an argument of 250 gives 250
  // levels. The moved-from group is assigned anew at once, so its old state is never read.
  for (int i = 1; i < state.range(0); ++i) group = or_group({std::move(group)});
  rule.capture.elements.emplace_back(std::move(group));
  const auto board = quiet_context();
  const std::vector<std::string> namespaces;
  for (auto _ : state) compiler::warnings::check_for_warning(rule, namespaces);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StyleHintsNestedGroups)->Arg(250)->Arg(1000)->Arg(4000)->Complexity();

void BM_StemChecksOfLexiconEntries(benchmark::State& state) {
  node::Lexicon lexicon;
  lexicon.options = {{"input", "stem"}};
  for (int i = 0; i < state.range(0); ++i) {
    node::LexiconEntry entry;
    // The number keeps the texts distinct: went0, went1 and so on.
    entry.text = "went" + std::to_string(i);
    lexicon.entries.push_back(std::move(entry));
  }
  node::Root root;
  root.statements.emplace_back(std::move(lexicon));
  // For "went7" this returns one token with that text and a list that holds "go" twice. The
  // strings and vectors are built anew on each call, so their cost counts in the measured time.
  const compiler::analytics::StemAnalysis analysis = [](const std::string& text) {
    return std::vector<compiler::analytics::AnalysedToken>{{text, {"go", "go", "went"}, false}};
  };
  const auto board = quiet_context();
  for (auto _ : state) compiler::analytics::visit(*board, root, analysis);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StemChecksOfLexiconEntries)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity();

}  // namespace

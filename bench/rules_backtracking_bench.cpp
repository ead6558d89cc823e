// The backtracking matcher per rule and sentence, for the usual rule shapes, over sentences of
// 1x, 4x and 16x tokens; a walk that grows its stack with property tests, over 1x, 4x and 16x
// steps; and the candidate test of one rule against one sentence.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "core-afst/serialization.h"
#include "document/annotation.h"
#include "rules/afst_matcher.h"
#include "rules/afst_rule_facade.h"
#include "rules/rule_interface.h"

namespace {

namespace fs = std::filesystem;
namespace serialization = tir::afst::serialization;
using Arc = fst::StdArc;
using Network = fst::VectorFst<Arc>;

constexpr unsigned kToken = 0x10000000u;
constexpr unsigned kConcept = 0x20000000u;
constexpr unsigned kBegin = 0x30000000u;
constexpr unsigned kEnd = 0x40000000u;
constexpr unsigned kCaptureBegin = 0x60000000u;
constexpr unsigned kCaptureEnd = 0x70000000u;
constexpr unsigned kGap = 0x80000000u;
constexpr unsigned kAny = 0x90000000u;
// The property test of symbol 2, "+cap".
constexpr unsigned kCapProperty = 0xA0000002u;

// One path from state 0; plain labels get symbol texts.
Network path(const std::vector<unsigned>& labels,
             std::vector<std::pair<int, unsigned>> loops = {}) {
  fst::SymbolTable symbols("in");
  symbols.AddSymbol("eps", 0);
  symbols.AddSymbol("@r=1", 1);
  symbols.AddSymbol("+cap", 2);
  Network network;
  for (std::size_t i = 0; i <= labels.size(); ++i) network.AddState();
  for (std::size_t i = 0; i < labels.size(); ++i)
    network.AddArc(static_cast<int>(i),
                   Arc(static_cast<int>(labels[i]), 0, 0, static_cast<int>(i + 1)));
  for (const auto& [state, label] : loops)
    network.AddArc(state, Arc(static_cast<int>(label), 0, 0, state));
  network.SetStart(0);
  network.SetFinal(static_cast<int>(labels.size()), Arc::Weight::One());
  network.SetInputSymbols(&symbols);
  return network;
}

class Rules {
 public:
  Rules() {
    char pattern[] = "/tmp/vexlan-bench-XXXXXX";
    folder_ = mkdtemp(pattern);
    db_ = serialization::open_file((folder_ / "rules.dom").string());
    serialization::create_cbf_table(db_.get());
  }
  ~Rules() {
    db_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::shared_ptr<tir::matcher::afst::RuleFacade> add(const std::string& name, const Network& rule,
                                                      const Network& candidates) {
    serialization::store_fsm(rule, db_, "rule_" + name, "rt=1");
    serialization::store_fsm(candidates, db_, "bitset_" + name, "{}");
    return std::make_shared<tir::matcher::afst::RuleFacade>(
        db_, "rule_" + name, std::vector<std::pair<std::string, std::string>>{});
  }

 private:
  fs::path folder_;
  std::shared_ptr<sqlite3> db_;
};

// A sentence of n tokens with ids 1, 2, 3 in turn; every fourth token is covered by a concept
// with id 7.
struct Sentence {
  explicit Sentence(int n) : sentence(0, 0) {
    for (int i = 0; i < n; ++i) {
      auto* token = new tir::Token(i * 2, i * 2 + 1, "w");
      token->push(static_cast<unsigned>(1 + i % 3));
      if (i % 4 == 0) {
        auto* concept = new tir::Concept(token->begin, token->end, "X");
        concept->push(7);
        auto* end = new tir::EndAnnotation(token->end, token->end);
        end->concepts.push_back(concept);
        concept->end_annotation = end;
        sentence.annotations.push_back(concept);
        sentence.annotations.push_back(token);
        sentence.annotations.push_back(end);
      } else {
        sentence.annotations.push_back(token);
      }
      sentence.labels.insert(kToken | static_cast<unsigned>(1 + i % 3));
    }
    sentence.labels.insert(kConcept | 7);
    sentence.annotations.push_back(new tir::EndOfStream(n * 2, n * 2));
  }
  tir::Sentence sentence;
};

Network accept_all() {
  Network network;
  network.SetStart(network.AddState());
  network.SetFinal(0, Arc::Weight::One());
  return network;
}

void run(benchmark::State& state, const Network& rule) {
  Rules rules;
  auto facade = rules.add("bench", rule, accept_all());
  Sentence sentence(static_cast<int>(state.range(0)));
  const auto begin = tir::matcher::make_position(sentence.sentence.annotations.front());
  const auto end = tir::matcher::make_position(nullptr);
  std::size_t matches = 0;
  for (auto _ : state) {
    auto matcher = facade->get_matcher();
    matcher->match(begin, end);
    matches = matcher->matches().size();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void TokenSequence(benchmark::State& state) {
  run(state, path({kCaptureBegin | 1, kToken | 1, kToken | 2, kToken | 3, kCaptureEnd | 1, 1}));
}

void ConceptInterior(benchmark::State& state) {
  run(state, path({kCaptureBegin | 1, kBegin | 7, kToken | 1, kEnd | 7, kCaptureEnd | 1, 1}));
}

void GapToAbsentToken(benchmark::State& state) {
  run(state, path({kCaptureBegin | 1, kToken | 1, kGap, kToken | 9, kCaptureEnd | 1, 1}));
}

void AnyTokenLoop(benchmark::State& state) {
  run(state,
      path({kCaptureBegin | 1, kConcept | 7, kAny, kToken | 3, kCaptureEnd | 1, 1}, {{2, kAny}}));
}

// After a token, a property test that leads back to its own state: each step leaves one more
// property item on the stack, until the call's step budget (the argument) ends the walk. The
// time per step should stay flat as the stack grows.
void PropertyTestRun(benchmark::State& state) {
  Rules rules;
  Network rule = path({kToken | 1, kCapProperty, kToken | 9, 1});
  // The loop first, so that the walk takes it before the way out.
  rule.DeleteArcs(1);
  rule.AddArc(1, Arc(static_cast<int>(kCapProperty), 0, 0, 1));
  rule.AddArc(1, Arc(static_cast<int>(kCapProperty), 0, 0, 2));
  auto facade = rules.add("properties", rule, accept_all());
  Sentence sentence(40);
  for (tir::Annotation& annotation : sentence.sentence.annotations) {
    if (annotation.type == tir::Token::type_id)
      static_cast<tir::Token&>(annotation).properties.insert("cap");
  }
  const auto begin = tir::matcher::make_position(sentence.sentence.annotations.front());
  const auto end = tir::matcher::make_position(nullptr);
  // One matcher for every iteration: its stack keeps its room, so that growing it is not timed.
  auto matcher = facade->get_matcher();
  dynamic_cast<tir::matcher::afst::Matcher&>(*matcher).step_budget = state.range(0);
  for (auto _ : state) {
    matcher->clear();
    matcher->match(begin, end);
    benchmark::DoNotOptimize(matcher->matches().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void CandidateTest(benchmark::State& state) {
  Rules rules;
  Network candidates = path({kToken | 1, kConcept | 7, kToken | 2, kToken | 3});
  auto facade = rules.add("cand", path({kToken | 1}), candidates);
  Sentence sentence(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(facade->is_candidate(&sentence.sentence));
}

BENCHMARK(TokenSequence)->Arg(40)->Arg(160)->Arg(640);
BENCHMARK(ConceptInterior)->Arg(40)->Arg(160)->Arg(640);
BENCHMARK(GapToAbsentToken)->Arg(40)->Arg(160)->Arg(640);
BENCHMARK(AnyTokenLoop)->Arg(40)->Arg(160)->Arg(640);
BENCHMARK(PropertyTestRun)->Arg(600)->Arg(2400)->Arg(9600);
BENCHMARK(CandidateTest)->Arg(40);

}  // namespace

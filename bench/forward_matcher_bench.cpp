// The forward matcher over one sentence of growing length: a linear rule (cost grows with the
// sentence) and a rule with a gap towards a token that is absent (positions squared until the
// per-call entry-test budget stops it).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core-afst/serialization.h"
#include "document/annotation.h"
#include "rules/forward_matcher.h"

namespace {

namespace serialization = tir::afst::serialization;
using Network = fst::VectorFst<fst::StdArc>;

// A FILES container in a private file with the candidate row every rule facade reads.
struct Rows {
  Rows() {
    path = std::filesystem::temp_directory_path() /
           ("vexlan-forward-bench-" + std::to_string(::getpid()) + ".dom");
    db = serialization::open_file(path);
    serialization::create_cbf_table(db.get());
    Network candidates;
    candidates.SetStart(candidates.AddState());
    candidates.SetFinal(0, fst::TropicalWeight::One());
    serialization::store_fsm(candidates, db, "bitset_" + name.substr(5), R"({"tlb":[]})");
  }
  ~Rows() {
    db.reset();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }

  std::filesystem::path path;
  std::shared_ptr<sqlite3> db;
  const std::string name = "rule_bench_$MCF:b__l001_rule:1";
};

std::unique_ptr<tir::matcher::forward::RuleFacade> facade(Rows& rows,
                                                          const std::vector<unsigned>& labels) {
  fst::SymbolTable symbols("lower");
  symbols.AddSymbol("eps", 0);
  const auto out = static_cast<unsigned>(symbols.AddSymbol("@kind=\"bench\""));
  auto net = std::make_shared<Network>();
  net->SetStart(net->AddState());
  std::vector<unsigned> path = labels;
  path.push_back(out);
  for (unsigned label : path) {
    const auto from = net->NumStates() - 1;
    net->AddArc(from, fst::StdArc(static_cast<int>(label), 0, 0, net->AddState()));
  }
  net->SetFinal(net->NumStates() - 1, fst::TropicalWeight::One());
  net->SetInputSymbols(&symbols);
  return std::make_unique<tir::matcher::forward::RuleFacade>(
      rows.db, rows.name, std::vector<std::pair<std::string, std::string>>{}, net);
}

// Tokens with ids 1, 2, 3, 1, 2, 3, ...
void fill(tir::Sentence& sentence, int tokens) {
  for (int i = 0; i < tokens; ++i) {
    auto* token = new tir::Token(i * 2, i * 2 + 1, "t");
    token->push(static_cast<unsigned>(1 + i % 3));
    sentence.annotations.push_back(token);
  }
  sentence.annotations.push_back(new tir::EndOfStream(tokens * 2, tokens * 2));
}

void run(benchmark::State& state, const std::vector<unsigned>& labels) {
  Rows rows;
  const auto rule = facade(rows, labels);
  tir::Sentence sentence(0, static_cast<std::int32_t>(state.range(0)) * 2);
  fill(sentence, static_cast<int>(state.range(0)));
  auto matcher = rule->get_matcher();
  for (auto _ : state) {
    matcher->match(tir::matcher::make_position(sentence.annotations.front()),
                   tir::matcher::make_position(nullptr));
    benchmark::DoNotOptimize(matcher->matches().size());
    matcher->clear();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Capture of tokens 1 and 2: a run at every third token.
void BM_ForwardLinearRule(benchmark::State& state) {
  run(state, {0x60000001u, 0x10000001u, 0x10000002u, 0x70000001u});
}
BENCHMARK(BM_ForwardLinearRule)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000);

// Token 1, a gap, then token 9, which no token has: every run searches to the end.
void BM_ForwardGapToAbsentToken(benchmark::State& state) {
  run(state, {0x10000001u, 0x80000000u, 0x10000009u});
}
BENCHMARK(BM_ForwardGapToAbsentToken)->Arg(500)->Arg(2000)->Arg(8000);

// A rule that starts nowhere: the walk over the start positions alone.
void BM_ForwardNoStart(benchmark::State& state) { run(state, {0x10000009u, 0x10000001u}); }
BENCHMARK(BM_ForwardNoStart)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000);

}  // namespace

// Rule rows for the tests of the backtracking matcher and the candidate test: networks written
// arc by arc (exact state ids and arc order, as the matcher's walk order depends on them),
// stored as "rule_" and "bitset_" rows of a FILES container in a temporary folder, and read back
// through the rule facade as a loaded domain would.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "core-afst/serialization.h"
#include "document/annotation.h"
#include "rules/afst_rule_facade.h"
#include "tests/support/temp_dir.h"

namespace tir::testing::afst_rules {

using Arc = fst::StdArc;
using Network = fst::VectorFst<Arc>;

constexpr unsigned TK(unsigned id) { return 0x10000000u | id; }
constexpr unsigned CNCPT(unsigned id) { return 0x20000000u | id; }
constexpr unsigned BEG(unsigned id) { return 0x30000000u | id; }
constexpr unsigned END(unsigned id) { return 0x40000000u | id; }
constexpr unsigned CB(unsigned id) { return 0x60000000u | id; }
constexpr unsigned CE(unsigned id) { return 0x70000000u | id; }
constexpr unsigned GAP = 0x80000000u;
constexpr unsigned ANY = 0x90000000u;
constexpr unsigned NEG = 0xC0000000u;
constexpr unsigned NEG_WITH = 0xC1000000u;
constexpr unsigned NEG_WITHOUT = 0xC2000000u;
constexpr unsigned NEG_END = 0xC3000000u;

// A network written arc by arc; states are made as arcs name them, state 0 is the start.
class Sketch {
 public:
  Sketch() : symbols_("in") { symbols_.AddSymbol("eps", 0); }

  // The index of a symbol text (output labels use it whole, attribute and property labels as
  // their id).
  unsigned text(const std::string& symbol) {
    return static_cast<unsigned>(symbols_.AddSymbol(symbol));
  }
  unsigned out(const std::string& attributes) { return text("@" + attributes); }
  unsigned att(const std::string& conditions) {
    return 0x50000000u | text("0x50000000" + conditions);
  }
  unsigned prop(const std::string& name) { return 0xA0000000u | text("0xa0000000+" + name); }

  Sketch& arc(int from, unsigned label, int to) {
    grow(std::max(from, to));
    network_.AddArc(from, Arc(static_cast<Arc::Label>(label), 0, Arc::Weight::One(), to));
    return *this;
  }
  Sketch& final(int state) {
    grow(state);
    network_.SetFinal(state, Arc::Weight::One());
    return *this;
  }
  // A single path from state 0 over the labels; its last state is final.
  Sketch& path(const std::vector<unsigned>& labels) {
    int state = 0;
    for (const unsigned label : labels) {
      arc(state, label, state + 1);
      ++state;
    }
    return final(state);
  }
  Sketch& without_start() {
    no_start_ = true;
    return *this;
  }

  Network build() const {
    Network network = network_;
    if (network.NumStates() == 0) network.AddState();
    network.SetStart(no_start_ ? fst::kNoStateId : 0);
    network.SetInputSymbols(&symbols_);
    network.SetOutputSymbols(&symbols_);
    return network;
  }

 private:
  void grow(int state) {
    while (network_.NumStates() <= state) network_.AddState();
  }

  fst::SymbolTable symbols_;
  Network network_;
  bool no_start_ = false;
};

// A candidate network that accepts every sentence.
inline Network accept_all() {
  Network network;
  network.SetStart(network.AddState());
  network.SetFinal(0, Arc::Weight::One());
  return network;
}

// A FILES container of rule rows in a folder of its own.
class RuleRows {
 public:
  RuleRows() : db_(afst::serialization::open_file((folder_.path() / "rules.dom").string())) {
    afst::serialization::create_cbf_table(db_.get());
  }

  // Stores "rule_" + name and "bitset_" + name; returns the rule name.
  std::string add(const std::string& name, const Network& rule, const std::string& tlb = "{}",
                  const Network& candidates = accept_all()) {
    afst::serialization::store_fsm(rule, db_, "rule_" + name, "rt=1");
    afst::serialization::store_fsm(candidates, db_, "bitset_" + name, tlb);
    return "rule_" + name;
  }

  std::shared_ptr<matcher::afst::RuleFacade> facade(const std::string& rule_name) {
    return std::make_shared<matcher::afst::RuleFacade>(
        db_, rule_name, std::vector<std::pair<std::string, std::string>>{});
  }

  std::shared_ptr<matcher::afst::RuleFacade> load(const std::string& name, const Network& rule,
                                                  const std::string& tlb = "{}") {
    return facade(add(name, rule, tlb));
  }

  const std::shared_ptr<sqlite3>& db() const { return db_; }

 private:
  TempDir folder_;
  std::shared_ptr<sqlite3> db_;
};

}  // namespace tir::testing::afst_rules

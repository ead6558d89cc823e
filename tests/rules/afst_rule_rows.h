// Rule rows for the tests of the backtracking matcher and the candidate test: networks written
// arc by arc (exact state ids and arc order, as the matcher's walk order depends on them),
// stored as "rule_" and "bitset_" rows of a FILES container in a temporary folder, and read back
// through the rule facade as a loaded domain would.
#pragma once

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "core-afst/serialization.h"
#include "document/annotation.h"
#include "rules/afst_rule_facade.h"
#include "tests/support/document_builder.h"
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

using matcher::make_position;
using matcher::MatcherInterface;
using matcher::Position;

struct ConceptPlan {
  std::string uri;
  std::size_t first;
  std::size_t last;
  unsigned id;
  std::vector<std::pair<std::string, std::string>> attributes = {};
  bool deleted = false;
};

// A one-sentence document: words written "literal:id,id" get those encoded ids.
class Document {
 public:
  explicit Document(const std::string& words, const std::vector<ConceptPlan>& concepts = {}) {
    std::vector<std::string> literals;
    std::vector<std::vector<unsigned>> ids;
    std::istringstream in(words);
    for (std::string word; in >> word;) {
      const auto colon = word.find(':');
      literals.push_back(word.substr(0, colon));
      ids.emplace_back();
      if (colon == std::string::npos) continue;
      std::istringstream list(word.substr(colon + 1));
      for (std::string id; std::getline(list, id, ',');) ids.back().push_back(std::stoul(id));
    }
    std::string text;
    for (const auto& literal : literals) text += (text.empty() ? "" : " ") + literal;
    sentence = builder.add_sentence(text);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      for (const unsigned id : ids[i]) token(i)->push(id);
    }
    for (const auto& plan : concepts) {
      Concept* added =
          builder.add_concept(plan.uri, token(plan.first), token(plan.last), plan.attributes);
      added->push(plan.id);
      if (plan.deleted) added->flags |= Concept::deleted;
    }
  }

  Token* token(std::size_t i) const { return builder.token(0, i); }
  Position begin() const { return make_position(sentence->annotations.front()); }
  Position end() const { return make_position(nullptr); }
  Position at(Annotation* a) const { return make_position(a); }
  Concept* concept_named(const std::string& uri) const {
    for (Annotation& a : sentence->annotations) {
      if (a.type == Concept::type_id && static_cast<Concept&>(a).uri == uri)
        return static_cast<Concept*>(&a);
    }
    return nullptr;
  }

  DocumentBuilder builder;
  tir::Sentence* sentence = nullptr;
};

inline std::string name_of(const Annotation* a) {
  if (a == nullptr) return "-";
  switch (a->type) {
    case Token::type_id:
      return std::string(static_cast<const Token*>(a)->text());
    case Concept::type_id:
      return static_cast<const Concept*>(a)->uri;
    case tir::EndAnnotation::type_id: {
      std::string text = "/";
      for (const Concept* c : static_cast<const tir::EndAnnotation*>(a)->concepts)
        text += (text.size() > 1 ? "," : "") + c->uri;
      return text;
    }
    case tir::EndOfStream::type_id:
      return "$";
    default:
      return "?";
  }
}

// "(1:a )1:c @k=v:c": capture begin and end with their id, output labels by their text, each
// with the annotation it was met at; matches separated by " | ".
inline std::string describe(MatcherInterface& matcher) {
  std::string text;
  for (const auto& match : matcher.matches()) {
    if (!text.empty()) text += " | ";
    std::string items;
    for (const auto& [annotation, label] : match) {
      if (!items.empty()) items += ' ';
      if ((label & 0xFF000000u) == 0x60000000u) {
        items += "(" + std::to_string(label & 0xFFFFFFu);
      } else if ((label & 0xFF000000u) == 0x70000000u) {
        items += ")" + std::to_string(label & 0xFFFFFFu);
      } else {
        items += matcher.input_symbol(static_cast<int>(label));
      }
      items += ":" + name_of(annotation);
    }
    text += items.empty() ? "<empty>" : items;
  }
  return text;
}

}  // namespace tir::testing::afst_rules

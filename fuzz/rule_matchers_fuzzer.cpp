// Rule networks as a domain file may hold them, made from the input: a handful of states and
// arcs with labels of every kind (plain texts, tokens, concepts, concept interiors, attribute and
// property tests, captures, gaps, any token, negations and kinds that do not exist), run by both
// matchers over a fixed sentence with tokens, readings, nested and deleted concepts. A matcher
// either records matches or raises an error of the standard library family; it never crashes,
// never reads outside its tables and never runs away (the fuzzer's time-out catches a hang).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/serialization.h"
#include "document/annotation.h"
#include "rules/afst_rule_facade.h"
#include "rules/forward_matcher.h"
#include "tests/support/document_builder.h"

namespace {

namespace serialization = tir::afst::serialization;

const std::vector<std::string>& symbol_texts() {
  static const std::vector<std::string> texts = {
      "eps",       "@",           "@role=\"boss\"", "+cap",       "@_contains=\"abc\"",
      "@_match=/A.*/", "x",        "@k=\"v\";j=/b/", "",           "@_match=\"",
      "+",         "@role=\"\\q\""};
  return texts;
}

const std::vector<unsigned>& kinds() {
  static const std::vector<unsigned> values = {
      0x00000000u, 0x10000000u, 0x20000000u, 0x30000000u, 0x40000000u, 0x50000000u,
      0x60000000u, 0x70000000u, 0x80000000u, 0x90000000u, 0xA0000000u, 0xB0000000u,
      0xC0000000u, 0xC1000000u, 0xC2000000u, 0xC3000000u, 0xD0000000u, 0x61000000u};
  return values;
}

// The sentence "Ann met Bob in Paris" with ids on its tokens, a reading with a property, and
// concepts: Person over Ann, Person over Bob inside Meeting over "met Bob", a deleted City.
struct Document {
  Document() {
    tir::testing::DocumentBuilder builder(collection);
    sentence = builder.add_sentence("Ann met Bob in Paris", true);
    for (std::size_t i = 0; i < 5; ++i) builder.token(0, i)->push(static_cast<unsigned>(i % 4) + 1);
    builder.add_reading(builder.token(0, 1), "Verb", "meet", {"cap"});
    builder.token(0, 0)->properties.insert("cap");
    builder.add_concept("Person", builder.token(0, 0), builder.token(0, 0), {{"role", "boss"}})->push(1);
    builder.add_concept("Meeting", builder.token(0, 1), builder.token(0, 2))->push(2);
    builder.add_concept("Person", builder.token(0, 2), builder.token(0, 2))->push(1);
    auto* city = builder.add_concept("City", builder.token(0, 4), builder.token(0, 4));
    city->push(3);
    city->flags |= tir::Concept::deleted;
  }
  tir::AnnotationCollection collection;
  tir::Sentence* sentence = nullptr;
};

std::shared_ptr<fst::VectorFst<fst::StdArc>> network_of(const std::uint8_t* data,
                                                         std::size_t size) {
  auto network = std::make_shared<fst::VectorFst<fst::StdArc>>();
  const int states = 1 + data[0] % 12;
  for (int s = 0; s < states; ++s) network->AddState();
  network->SetStart(0);
  for (int s = 0; s < states; ++s) {
    if ((data[1] >> (s % 8)) & 1) network->SetFinal(s, fst::StdArc::Weight::One());
  }
  fst::SymbolTable symbols("input");
  for (std::size_t i = 0; i < symbol_texts().size(); ++i) {
    symbols.AddSymbol(symbol_texts()[i], static_cast<std::int64_t>(i));
  }
  for (std::size_t at = 3; at + 4 <= size && network->NumArcs(0) < 64; at += 4) {
    const int from = data[at] % states;
    const int to = data[at + 1] % states;
    const unsigned kind = kinds()[data[at + 2] % kinds().size()];
    const unsigned id = data[at + 3] % 14;  // past the symbol table now and then
    const auto label = static_cast<int>(kind | id);
    network->AddArc(from, fst::StdArc(label, label, fst::StdArc::Weight::One(), to));
  }
  network->SetInputSymbols(&symbols);
  network->SetOutputSymbols(&symbols);
  return network;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 4 * 256) return 0;
  static Document document;
  const auto network = network_of(data, size);

  auto db = serialization::open_file(std::string(":memory:"));
  serialization::create_cbf_table(db.get());
  const std::string name = "rule_fuzz_$MCF:0_l001_rule:{}";
  serialization::store_fsm(*network, db, name, "rt=2");
  fst::VectorFst<fst::StdArc> always;
  always.AddState();
  always.SetStart(0);
  always.SetFinal(0, fst::StdArc::Weight::One());
  const char* tlb[] = {"{\"tlb\":[]}", "{\"tlb\":[268435457,536870913]}",
                       "{\"tlb\":[2415919104]}", "{\"tlb\":[805306370]}"};
  serialization::store_fsm(always, db, "bitset_" + name.substr(5), tlb[data[2] % 4]);

  const auto begin = tir::matcher::make_position(document.sentence->annotations.head);
  const auto end = tir::matcher::make_position(nullptr);
  const std::vector<std::pair<std::string, std::string>> attributes = {{"rt", "2"}};
  auto run = [&](tir::RuleInterface& rule) {
    auto matcher = rule.get_matcher();
    matcher->match(begin, end);
    for (const auto& match : matcher->matches()) {
      for (const auto& item : match) (void)std::get<1>(item);
    }
    matcher->clear();
    matcher->match_location(begin, end, (data[2] & 4) != 0);
  };
  try {
    tir::matcher::afst::RuleFacade backtracking(db, name, attributes);
    run(backtracking);
  } catch (const std::exception&) {
  }
  try {
    tir::matcher::forward::RuleFacade forward(db, name, attributes);
    run(forward);
  } catch (const std::exception&) {
  }
  return 0;
}

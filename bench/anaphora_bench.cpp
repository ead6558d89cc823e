// Anaphora over documents of 10,000 tokens and 4 and 16 times that: recording one call per
// sentence and the pass that marks and resolves them. Each call looks back two sentences, so
// time per token should stay flat as the document grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actions/anaphora.h"
#include "actions/rule_functions.h"
#include "document/attributes.h"
#include "document/blackboard.h"
#include "rules/add_concept.h"
#include "tests/support/domain_lexicons.h"

namespace {

constexpr std::size_t kBaseTokens = 10000;
constexpr std::size_t kTokensPerSentence = 10;

using Document = std::unique_ptr<tir::testing::LexiconDocument>;

// The concept `uri` over words first..last of a sentence, inserted as rules insert concepts.
tir::Concept* insert(tir::testing::LexiconDocument& doc, std::size_t sentence, std::size_t first,
                     std::size_t last, const std::string& uri,
                     const std::vector<std::pair<std::string, std::string>>& attributes) {
  tir::Concept* added = (*doc.blackboard->collector)(
      doc.token(sentence, first), doc.token(sentence, last)->next, uri, "", nullptr, "bench");
  for (const auto& [name, value] : attributes) added->add(name, value, tir::CAST_Own);
  return added;
}

// Sentences of ten words: a Person at the first word (male and female in turn, with a second
// mention at the third and fourth) and a call at the sixth word resolving within two sentences,
// queued by its insertion as a rule's call is.
Document make_document(std::size_t tokens) {
  auto made = std::make_unique<tir::testing::LexiconDocument>();
  auto& doc = *made;
  const std::size_t sentences = tokens / kTokensPerSentence;
  const std::string words = "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9";
  for (std::size_t s = 0; s < sentences; ++s) doc.add_sentence(words);
  for (std::size_t s = 0; s < sentences; ++s) {
    const char* gender = s % 2 == 0 ? "male" : "female";
    insert(doc, s, 0, 0, "Person", {{"gender", gender}});
    insert(doc, s, 2, 3, "Person", {{"gender", gender}, {"number", "singular"}});
    insert(doc, s, 5, 5, "vex::anaphora",
           {{"concept", "Person"},
            {"scope", "-2:0"},
            {"required", "number:singular"},
            {"relevancy", "gender:male:0.7"}});
  }
  return made;
}

// Runs the queued calls, which records them in the anaphora store.
void record(const Document& document) { tir::apply_delayed_functions(*document->blackboard); }

// Recording the calls and the whole pass, referents inserted.
void BM_AnaphoraPass(benchmark::State& state) {
  const auto tokens = kBaseTokens * static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Document document = make_document(tokens);
    state.ResumeTiming();
    record(document);
    tir::anaphora::apply(document->blackboard.get());
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens));
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_AnaphoraPass)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// A later pass over a resolved document, as a further domain runs it: every call is marked and
// resolved again, the referents only updated.
void BM_AnaphoraRepeatedPass(benchmark::State& state) {
  const auto tokens = kBaseTokens * static_cast<std::size_t>(state.range(0));
  Document document = make_document(tokens);
  record(document);
  tir::anaphora::apply(document->blackboard.get());
  if (tir::anaphora::get_store(*document->blackboard)->contexts.size() !=
      tokens / kTokensPerSentence) {
    state.SkipWithError("the calls were not recorded");
  }
  for (auto _ : state) tir::anaphora::apply(document->blackboard.get());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens));
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_AnaphoraRepeatedPass)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

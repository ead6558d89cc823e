// Conjecture propagation over a 10,000-token document: building the lexicon from the store's
// entries and walking it from every token. The entry count varies at a fixed document size.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "actions/action_state.h"
#include "actions/conjecture.h"
#include "document/blackboard.h"
#include "tests/support/domain_lexicons.h"

namespace {

constexpr std::size_t kTokens = 10000;
constexpr std::size_t kPairsPerSentence = 5;

// Two-token names "c<i> d<i>" cycling over `entries` names; the first mention of each is
// recorded in the store.
std::unique_ptr<tir::testing::LexiconDocument> make_document(std::size_t entries) {
  auto doc = std::make_unique<tir::testing::LexiconDocument>();
  const std::size_t pairs = kTokens / 2;
  for (std::size_t first = 0; first < pairs; first += kPairsPerSentence) {
    std::string words;
    for (std::size_t pair = first; pair < first + kPairsPerSentence; ++pair) {
      const std::string name = std::to_string(pair % entries);
      if (!words.empty()) words += ' ';
      words += "c" + name + " d" + name;
    }
    doc->add_sentence(words);
  }
  auto& blackboard = *doc->blackboard;
  action_state(blackboard).conjecture_collector = tir::create_conjecture_collector(blackboard);
  tir::IAddConcept& store = *action_state(blackboard).conjecture_collector;
  for (std::size_t pair = 0; pair < entries && pair < pairs; ++pair) {
    const auto sentence = pair / kPairsPerSentence;
    const auto token = 2 * (pair % kPairsPerSentence);
    const tir::Annotation* begin = doc->token(sentence, token);
    store(begin, doc->token(sentence, token + 1)->next, "Name", "", nullptr, "rule");
  }
  return doc;
}

void BM_ApplyConjecture(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = make_document(entries);
    state.ResumeTiming();
    tir::apply_conjecture(*doc->blackboard);
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTokens));
}
BENCHMARK(BM_ApplyConjecture)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The lexicon alone: the same entries over a one-token document, so the token walk is
// negligible and the time is the Builder's union, determinisation and minimisation.
void BM_ConjectureLexiconOnly(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  tir::testing::LexiconDocument doc;
  doc.add_sentence("x");
  auto& blackboard = *doc.blackboard;
  action_state(blackboard).conjecture_collector = tir::create_conjecture_collector(blackboard);
  auto* concept_ = doc.builder.add_concept("Name", doc.token(0, 0), doc.token(0, 0));
  for (std::size_t i = 0; i < entries; ++i) {
    const std::string name = std::to_string(i);
    action_state(blackboard)
        .conjecture_collector->add_entry(concept_, "Name", "c" + name + " d" + name);
  }
  for (auto _ : state) tir::apply_conjecture(blackboard);
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ConjectureLexiconOnly)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

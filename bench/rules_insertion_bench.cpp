// Concept insertion as the concepts per sentence grow: the time per insertion through the
// document's collector should stay flat (linear in total), and the search for a covering
// concept of the same name, bounded by the longest span of that name, against the walk over the
// whole sentence that it replaces. Then a whole rule run over one long sentence (JSON input and
// host-built sentences are not split), where the pruning of the rule's results must not weigh
// every pair of them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/blackboard.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "rules/add_concept.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/test_domain.h"

namespace {

const std::string kNames[] = {"Person", "City", "Date", "Org"};

// One sentence of `concepts` + 2 tokens.
std::unique_ptr<tir::testing::LexiconDocument> make_document(std::size_t concepts) {
  auto doc = std::make_unique<tir::testing::LexiconDocument>();
  std::string words;
  for (std::size_t i = 0; i < concepts + 2; ++i) {
    if (!words.empty()) words += ' ';
    words += "w" + std::to_string(i % 100);
  }
  doc->add_sentence(words);
  return doc;
}

// Concept i covers tokens i to i + i % 3 and is named after i % 4: one to three tokens, the way
// rule results over a sentence look, added from left to right. `tokens` are the sentence's,
// taken beforehand (the builder finds a token by walking the list).
void insert_all(tir::testing::LexiconDocument& doc, const std::vector<tir::Token*>& tokens,
                std::size_t concepts) {
  tir::IAddConcept& collector = *doc.blackboard->collector;
  for (std::size_t i = 0; i < concepts; ++i) {
    const tir::Annotation* begin = tokens[i];
    const tir::Annotation* end = tokens[i + i % 3]->next;
    benchmark::DoNotOptimize(collector(begin, end, kNames[i % 4], "", nullptr, "rule"));
  }
}

void BM_InsertConcepts(benchmark::State& state) {
  const auto concepts = static_cast<std::size_t>(state.range(0));
  double total_ns = 0;
  for (auto _ : state) {
    auto doc = make_document(concepts);
    const auto tokens = tir::testing::tokens_of(doc->builder.sentence(0));
    const auto start = std::chrono::steady_clock::now();
    insert_all(*doc, tokens, concepts);
    const auto stop = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    state.SetIterationTime(seconds);
    total_ns += seconds * 1e9;
  }
  state.counters["ns_per_insertion"] =
      total_ns / static_cast<double>(state.iterations()) / static_cast<double>(concepts);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * concepts));
}
// 10, 100 and 1,000 concepts per sentence, each with its 4x and 16x points.
BENCHMARK(BM_InsertConcepts)
    ->Arg(10)
    ->Arg(40)
    ->Arg(160)
    ->Arg(100)
    ->Arg(400)
    ->Arg(1600)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The search alone, from the last token of a filled sentence: with the bound (range(1) = 1) and
// over the whole sentence (0).
void BM_CoveringSearch(benchmark::State& state) {
  const auto concepts = static_cast<std::size_t>(state.range(0));
  const bool bounded = state.range(1) == 1;
  auto doc = make_document(concepts);
  const auto tokens = tir::testing::tokens_of(doc->builder.sentence(0));
  insert_all(*doc, tokens, concepts);
  tir::Token* last = tokens[concepts + 1];
  const auto begin = static_cast<unsigned>(last->begin);
  const auto end = static_cast<unsigned>(last->end);
  auto spans = tir::concept_spans(*doc->blackboard);
  const std::int64_t longest =
      bounded ? spans->longest(doc->builder.sentence(0)->annotations, "Person") : tir::unknown_span;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tir::has_bigger_concepts(tir::RawPtrIterator(last), begin, end, "Person", longest));
  }
  state.counters["concepts"] = static_cast<double>(concepts);
}
BENCHMARK(BM_CoveringSearch)
    ->ArgsProduct({{10, 100, 1000, 4000, 16000}, {0, 1}})
    ->ArgNames({"concepts", "bounded"});

// One sentence of `tokens` tokens "a" and the domain's one rule <"a">: a result per token, all
// with different starts. The time per token should stay flat from 2,000 to 32,000 tokens.
void BM_OneLongSentence(benchmark::State& state) {
  static const std::shared_ptr<tir::DomainFacade> domain = [] {
    const auto folder = std::filesystem::temp_directory_path() / "vexlan-long-sentence-bench";
    std::filesystem::remove_all(folder);
    auto loaded = tir::testing::load_test_domain(
        tir::testing::compile_domain(folder, {{"a.vex", "rule:{ <\"a\"> }=Aa;\n"}}));
    std::filesystem::remove_all(folder);
    return loaded;
  }();
  const auto tokens = static_cast<std::size_t>(state.range(0));
  std::string text = "a";
  for (std::size_t i = 1; i < tokens; ++i) text += " a";
  std::size_t concepts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto document = std::make_unique<tir::testing::LexiconDocument>();
    tir::Sentence* sentence = document->add_sentence(text);
    document->blackboard->set_current_domain(domain);
    state.ResumeTiming();

    tir::domain_match_rules(*document->blackboard, domain);

    state.PauseTiming();
    concepts = 0;
    for (const tir::Annotation& member : sentence->annotations) {
      if (member.type == tir::Concept::type_id &&
          static_cast<const tir::Concept&>(member).uri == "Aa")
        ++concepts;
    }
    document.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens));
  state.counters["concepts"] = static_cast<double>(concepts);
}
BENCHMARK(BM_OneLongSentence)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

}  // namespace

// Domain lexicons over documents: the lexicon lookup of a domain run over a 10,000-token
// document (500 sentences of 20 tokens) against a generated literal-stream lexicon of single
// words and two-word phrases, built with the engine's own Builder (determinised and minimised as
// domain lexicons are). Arguments: lexicon entries, share of tokens that start an entry (percent).
// Time is per document; items are tokens. The threaded run matches separate documents against
// one shared domain.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api/analyzer_handle.h"
#include "core-afst/builder.h"
#include "core-afst/text_format.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "domain/lexicon_lookup.h"
#include "foundation/options.h"
#include "language/lexicon_facade.h"
#include "rules/concept_collector.h"

namespace {

constexpr int kSentences = 500;
constexpr int kTokensPerSentence = 20;
constexpr int kTokens = kSentences * kTokensPerSentence;

std::string random_word(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(3, 10);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string word(static_cast<std::size_t>(length(rng)), 'a');
  for (auto& c : word) c = static_cast<char>(letter(rng));
  return word;
}

struct Domain {
  std::shared_ptr<tir::DomainFacade> facade;
  std::vector<std::vector<std::string>> entries;  // the words of each entry
};

// Entries: 70% single words, 30% two-word phrases; outputs carry an attribute now and then.
Domain make_domain(int size) {
  Domain domain;
  std::mt19937 rng(20240611u + static_cast<unsigned>(size));
  std::set<std::string> seen;
  tir::afst::Builder builder;
  std::uniform_int_distribution<int> percent(0, 99);
  while (static_cast<int>(domain.entries.size()) < size) {
    std::vector<std::string> words{random_word(rng)};
    if (percent(rng) < 30) words.push_back(random_word(rng));
    std::string text = words[0];
    if (words.size() == 2) text += " " + words[1];
    if (!seen.insert(text).second) continue;
    const std::string output =
        percent(rng) < 20 ? "Thing@id=" + std::to_string(domain.entries.size()) : "Thing";
    builder.open_rule();
    tir::afst::push_arcs_line(builder, text + ":[" + output + "]");
    builder.close_rule();
    domain.entries.push_back(std::move(words));
  }
  builder.applyUnion(0);
  auto network = std::make_shared<fst::StdVectorFst>(*builder.build(true));
  network->SetInputSymbols(builder.lower.get());
  network->SetOutputSymbols(builder.upper.get());
  domain.facade = std::make_shared<tir::DomainFacade>("bench");
  domain.facade->sqlite_filename = "bench.dom";
  domain.facade->lexicons[tir::literal_stream] =
      std::make_shared<tir::core::LexiconFacade>(network, "bench", "input=literal");
  return domain;
}

const Domain& domain_of(int size) {
  static std::mutex mutex;
  static std::map<int, Domain> domains;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = domains.find(size);
  if (found == domains.end()) found = domains.emplace(size, make_domain(size)).first;
  return found->second;
}

// The words of one document: `hits` percent of the positions start an entry of the lexicon.
std::vector<std::string> document_words(const Domain& domain, int hits, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> pick(0, domain.entries.size() - 1);
  std::vector<std::string> words;
  words.reserve(kTokens);
  while (static_cast<int>(words.size()) < kTokens) {
    if (percent(rng) < hits) {
      for (const auto& word : domain.entries[pick(rng)]) words.push_back(word);
    } else {
      words.push_back(random_word(rng) + "x");  // 'x' keeps most of them out of the lexicon
    }
  }
  words.resize(kTokens);
  return words;
}

struct Document {
  std::unique_ptr<tir::api::Analyzer> handle;
  std::shared_ptr<tir::Blackboard> blackboard;
};

// Sentences as text intake leaves them: a "Sentence" concept, the tokens, its end annotation and
// the end of stream; the sentence index filled.
Document make_document(const std::vector<std::string>& words,
                       const std::shared_ptr<tir::DomainFacade>& domain) {
  Document doc;
  auto options = std::make_shared<tir::Options>();
  doc.handle = std::make_unique<tir::api::Analyzer>(nullptr, nullptr, options);
  doc.blackboard = std::make_shared<tir::Blackboard>(doc.handle->analyzer, options);
  std::int32_t offset = 0;
  for (int s = 0; s < kSentences; ++s) {
    const std::int32_t begin = offset;
    auto* sentence = new tir::Sentence(begin, begin);
    doc.blackboard->annotations->push_back(sentence);
    auto& list = sentence->annotations;
    for (int t = 0; t < kTokensPerSentence; ++t) {
      const std::string& word = words[static_cast<std::size_t>(s * kTokensPerSentence + t)];
      const auto end = offset + static_cast<std::int32_t>(word.size());
      list.push_back(new tir::Token(offset, end, word));
      offset = end + 1;
    }
    const std::int32_t end = offset - 1;
    sentence->end = end;
    list.push_back(new tir::EndOfStream(end, end));
    auto* whole = new tir::Concept(begin, end, "Sentence");
    list.push_front(whole);
    tir::add_end_annotation(list, tir::RawPtrIterator(list.head), tir::RawPtrIterator(list.tail),
                            whole);
    doc.blackboard->sentences.emplace_back(static_cast<unsigned>(begin),
                                           tir::SentenceInfo(sentence));
  }
  doc.blackboard->domains.emplace_back("bench", domain);
  return doc;
}

std::size_t count_concepts(const tir::Blackboard& blackboard) {
  std::size_t count = 0;
  for (const tir::Annotation& item : *blackboard.annotations) {
    for (const tir::Annotation& member : static_cast<const tir::Sentence&>(item).annotations) {
      if (member.type == tir::Concept::type_id) ++count;
    }
  }
  return count - kSentences;
}

void BM_LexiconDocument(benchmark::State& state) {
  const Domain& domain = domain_of(static_cast<int>(state.range(0)));
  const auto words = document_words(domain, static_cast<int>(state.range(1)),
                                    7u + static_cast<unsigned>(state.thread_index()));
  std::size_t concepts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Document doc = make_document(words, domain.facade);
    state.ResumeTiming();
    benchmark::DoNotOptimize(tir::all_domains_lexicon_lookup(*doc.blackboard));
    state.PauseTiming();
    concepts = count_concepts(*doc.blackboard);
    doc = Document();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTokens);
  state.counters["concepts"] = static_cast<double>(concepts);
}
BENCHMARK(BM_LexiconDocument)
    ->ArgNames({"entries", "hit%"})
    ->Args({1000, 10})
    ->Args({10000, 10})
    ->Args({10000, 50})
    ->Args({50000, 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexiconDocument)
    ->ArgNames({"entries", "hit%"})
    ->Args({10000, 10})
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Whole-word lookups of every token against the domain (the exported per-token lookup).
void BM_LexiconWholeWord(benchmark::State& state) {
  const Domain& domain = domain_of(10000);
  const auto words = document_words(domain, 10, 11u);
  const tir::core::LexiconFacade& lexicon = *domain.facade->lexicons.at(tir::literal_stream);
  for (auto _ : state) {
    for (const auto& word : words) benchmark::DoNotOptimize(lexicon.up(word));
  }
  state.SetItemsProcessed(state.iterations() * kTokens);
}
BENCHMARK(BM_LexiconWholeWord)->Unit(benchmark::kMillisecond);

}  // namespace

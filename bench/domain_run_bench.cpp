// A whole domain run over a document (encoding, the conjecture clusters and their spreading,
// then every other cluster with its end steps) for a generated domain of about 1,000 rules
// that produce concepts, over generated documents of 10,000 tokens times 1, 4 and 16. Each
// iteration runs on a fresh document (built outside the timing). Items are document tokens.
// "Unindexed" runs the same domain with its collections' candidate indexes taken away, so that
// every sentence tests every rule's candidate network.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/annotation.h"
#include "document/blackboard.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {


constexpr int kVocabulary = 3000;
constexpr int kDocumentTokens = 10000;
constexpr int kSentenceTokens = 20;
constexpr int kConjectureRules = 10;
constexpr int kGrammarRules = 600;
constexpr int kEntityRules = 300;
constexpr int kLooseRules = 90;

std::string word(int i) { return "w" + std::to_string(i % kVocabulary); }
std::string quoted(int i) { return "<\"" + word(i) + "\">"; }

// The two words of grammar rule i, and the word after its concept that entity rule i asks for.
int first_word(int i) { return i * 5; }
int second_word(int i) { return i * 5 + 1; }
int entity_word(int i) { return i * 5 + 2; }

std::string domain_text() {
  std::string text = "namespace conjecture {\n";
  for (int i = 0; i < kConjectureRules; ++i) {
    text += "rule:{ " + quoted(first_word(i)) + " } = Name" + std::to_string(i) + ";\n";
  }
  text += "}\nnamespace grammar {\n";
  for (int i = 0; i < kGrammarRules; ++i) {
    text += "rule:{ " + quoted(first_word(i)) + " " + quoted(second_word(i)) + " } = Pair" +
            std::to_string(i) + ";\n";
  }
  text += "}\nnamespace entities {\n";
  for (int i = 0; i < kEntityRules; ++i) {
    text += "rule:{ Pair" + std::to_string(i) + " " + quoted(entity_word(i)) + " } = Entity" +
            std::to_string(i % 40) + ";\n";
  }
  text += "}\n";
  for (int i = 0; i < kLooseRules; ++i) {
    text += "rule:{ " + quoted(entity_word(kGrammarRules + i)) + " } = Loose" +
            std::to_string(i % 10) + ";\n";
  }
  return text;
}

// Sentences of random words where about half the words start a grammar rule's pair, a third of
// those followed by the entity word of the same rule.
std::vector<std::string> sentence_texts(int tokens) {
  std::vector<std::string> sentences;
  std::uint32_t seed = 20261212;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % below);
  };
  int made = 0;
  while (made < tokens) {
    std::string text;
    int count = 0;
    while (count < kSentenceTokens) {
      if (!text.empty()) text += ' ';
      if (next(2) == 0) {
        const int rule = next(kGrammarRules);
        text += word(first_word(rule)) + ' ' + word(second_word(rule));
        count += 2;
        if (next(3) == 0) {
          text += ' ' + word(entity_word(rule));
          ++count;
        }
      } else {
        text += word(next(kVocabulary));
        ++count;
      }
    }
    made += count;
    sentences.push_back(std::move(text));
  }
  return sentences;
}

struct Fixture {
  Fixture() {
    // A folder of its own, so an old and a new build of the bench can run side by side.
    const tir::testing::TempDir folder;
    const auto dom = tir::testing::compile_domain(folder.path(), {{"run.vex", domain_text()}});
    indexed = tir::testing::load_test_domain(dom);
    unindexed = tir::testing::load_test_domain(dom);
    for (auto& entry : unindexed->rule_collections) entry.second.candidate_index.reset();
    for (const auto& entry : indexed->rule_collections) rules += entry.second.rules.size();
  }

  tir::testing::BlackboardFactory factory;
  std::shared_ptr<tir::DomainFacade> indexed;
  std::shared_ptr<tir::DomainFacade> unindexed;
  std::size_t rules = 0;
  std::map<int, std::vector<std::string>> texts;  // by document size factor
};

Fixture& fixture() {
  static Fixture built;
  return built;
}

// A document laid out as text intake leaves it: sentence lists with their "Sentence" concept,
// the sentence index and the text.
struct Document {
  Document(const tir::testing::BlackboardFactory& factory, const std::vector<std::string>& texts)
      : blackboard(factory.make()), builder(*blackboard->annotations) {
    for (const std::string& text : texts) {
      tir::Sentence* sentence = builder.add_sentence(text, true);
      blackboard->sentences.emplace_back(static_cast<unsigned>(sentence->begin),
                                         tir::SentenceInfo(sentence));
    }
    blackboard->text = builder.text().c_str();
    blackboard->text_length = builder.text().size();
  }

  std::shared_ptr<tir::Blackboard> blackboard;
  tir::testing::DocumentBuilder builder;
};

// Live concepts the rules made (the sentences' own concepts left out).
std::size_t live_concepts(const tir::Blackboard& blackboard) {
  std::size_t count = 0;
  for (const tir::Annotation& item : *blackboard.annotations) {
    if (item.type != tir::Sentence::type_id) continue;
    for (const tir::Annotation& member : static_cast<const tir::Sentence&>(item).annotations) {
      if (member.type != tir::Concept::type_id) continue;
      const auto& concept_ = static_cast<const tir::Concept&>(member);
      if (!concept_.is_deleted() && concept_.uri != "Sentence") ++count;
    }
  }
  return count;
}

double peak_rss_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run_domain(benchmark::State& state, bool with_index) {
  Fixture& f = fixture();
  const int factor = static_cast<int>(state.range(0));
  auto& texts = f.texts[factor];
  if (texts.empty()) texts = sentence_texts(kDocumentTokens * factor);
  const auto& domain = with_index ? f.indexed : f.unindexed;
  std::size_t concepts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto document = std::make_unique<Document>(f.factory, texts);
    document->blackboard->set_current_domain(domain);
    state.ResumeTiming();

    tir::domain_match_rules(*document->blackboard, domain);

    state.PauseTiming();
    concepts = live_concepts(*document->blackboard);
    document.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kDocumentTokens * factor);
  state.counters["rules"] = static_cast<double>(f.rules);
  state.counters["concepts"] = static_cast<double>(concepts);
  state.counters["peak_rss_MB"] = peak_rss_megabytes();
}

void BM_DomainRun(benchmark::State& state) { run_domain(state, true); }
void BM_DomainRunUnindexed(benchmark::State& state) { run_domain(state, false); }

BENCHMARK(BM_DomainRun)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomainRunUnindexed)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

// Rule matching over a 10,000-token document with 100, 1,000 and 10,000 generated two-token
// rules, on each matcher: per sentence the candidate rules, then their matchers over the
// sentence. "Scan" tests every rule's candidate network on every sentence (cost linear in the
// rules); "Indexed" asks the candidate index, which only tests the rules filed under the
// sentence's own labels. Items are document tokens.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/annotation.h"
#include "rules/afst_rule_facade.h"
#include "rules/candidate_index.h"
#include "rules/forward_matcher.h"
#include "rules/token_stream_encoder.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/test_domain.h"

namespace {

namespace fs = std::filesystem;

// Generates rule text and a document over one small vocabulary, compiles, loads and encodes them
// once per rule count, and times only the matching. The four benchmarks differ in two flags handed
// to one shared loop, and those of equal size use the same fixture, so they see the same rules and
// the same sentences. Encoding has to come after the last sentence is added and before any rule is
// tested against one.
constexpr int kVocabulary = 2000;
constexpr int kDocumentTokens = 10000;
// Has to divide the document size: 10,000 / 20 gives 500 full sentences, whereas a remainder would
// be dropped and the item count would exceed the tokens built.
constexpr int kSentenceTokens = 20;

std::string word(int i) { return "w" + std::to_string(i % kVocabulary); }

// Rule i pairs word i with word 7i + 3 and yields concept i mod 50: rule 300 is <"w300"> <"w103">
// = C0, as 2103 folds to 103. Both words and the concept repeat after 2,000 rules, so 10,000 rules
// are 2,000 different ones written five times.
std::string rules_text(int rules) {
  std::string text;
  for (int i = 0; i < rules; ++i) {
    text += "rule:{ <\"" + word(i) + "\"> <\"" + word(i * 7 + 3) + "\"> } = C" +
            std::to_string(i % 50) + ";\n";
  }
  return text;
}

// Splits at each ';' and then at the first '=' of a piece, so "a=1;b;c=x=y" gives (a, 1) and (c,
// x=y); the piece without '=' is dropped. Empty text gives no pairs.
std::vector<std::pair<std::string, std::string>> split_attributes(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find(';', start);
    if (stop == std::string::npos) stop = text.size();
    const std::string pair = text.substr(start, stop - start);
    const auto equal = pair.find('=');
    if (equal != std::string::npos)
      pairs.emplace_back(pair.substr(0, equal), pair.substr(equal + 1));
    // After the last piece this is one past the size, which ends the loop.
    start = stop + 1;
  }
  return pairs;
}

// A compiled domain of `rules` rules with both facades over every rule row, and a document
// encoded for it. Built once per size.
struct Fixture {
  explicit Fixture(int rules) {
    const fs::path folder =
        fs::temp_directory_path() / ("vexlan-rules-bench-" + std::to_string(rules));
    // Clears what an interrupted run of the same size may have left, since the folder name depends
    // only on the rule count.
    fs::remove_all(folder);
    const auto dom = tir::testing::compile_domain(folder, {{"rules.vex", rules_text(rules)}});
    domain = tir::testing::load_test_domain_tables(dom);
    const auto db = tir::testing::open_domain(dom);
    for (const auto& [name, attributes] : tir::testing::rule_rows(db)) {
      const auto pairs = split_attributes(attributes);
      backtracking.push_back(std::make_shared<tir::matcher::afst::RuleFacade>(db, name, pairs));
      forward.push_back(std::make_shared<tir::matcher::forward::RuleFacade>(db, name, pairs));
    }
    // Comes after the tables are loaded and the facades are made from the open database.
    fs::remove_all(folder);
    backtracking_index = std::make_unique<tir::CandidateIndex>(backtracking);
    forward_index = std::make_unique<tir::CandidateIndex>(forward);

    document = factory.make();
    tir::testing::DocumentBuilder builder(*document->annotations);
    // A fixed seed gives every fixture the same word sequence, so sizes differ in their rules and
    // not in their text. The unsigned arithmetic wraps at 32 bits by design.
    std::uint32_t seed = 12345;
    for (int s = 0; s < kDocumentTokens / kSentenceTokens; ++s) {
      std::string words;
      for (int t = 0; t < kSentenceTokens; ++t) {
        seed = seed * 1103515245u + 12345u;
        if (!words.empty()) words += ' ';
        // The shift discards the low bits, which repeat quickly in a generator of this kind. Draws
        // run from 0 to 2499 and word() folds 2000 to 2499 onto w0 to w499, so those words turn up
        // about twice as often as the rest.
        words += word(static_cast<int>((seed >> 8) % (kVocabulary + kVocabulary / 4)));
      }
      sentences.push_back(builder.add_sentence(words));
    }
    tir::encode_stream(*document, domain);
  }

  // Declared before the document so that it is destroyed after it.
  tir::testing::BlackboardFactory factory;
  std::shared_ptr<tir::DomainFacade> domain;
  std::vector<std::shared_ptr<tir::RuleInterface>> backtracking;
  std::vector<std::shared_ptr<tir::RuleInterface>> forward;
  std::unique_ptr<tir::CandidateIndex> backtracking_index;
  std::unique_ptr<tir::CandidateIndex> forward_index;
  std::shared_ptr<tir::Blackboard> document;
  std::vector<tir::Sentence*> sentences;
};

// Google Benchmark may call a benchmark function several times while it settles the iteration
// count; keeping the fixtures here avoids compiling the domain again on each call.
Fixture& fixture(int rules) {
  static std::map<int, std::unique_ptr<Fixture>> built;
  auto& slot = built[rules];
  if (!slot) slot = std::make_unique<Fixture>(rules);
  return *slot;
}

// Makes a new matcher for each rule and sentence, so its construction is part of the measured
// time. The null end position lets the match run to the end of the sentence's list.
std::size_t run_candidate(tir::RuleInterface& rule, tir::Sentence* sentence) {
  auto matcher = rule.get_matcher();
  matcher->match(tir::matcher::make_position(sentence->annotations.head),
                 tir::matcher::make_position(nullptr));
  return matcher->matches().size();
}

void run_rules(benchmark::State& state, bool use_forward, bool indexed) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  const auto& rules = use_forward ? f.forward : f.backtracking;
  const auto& index = use_forward ? *f.forward_index : *f.backtracking_index;
  std::vector<tir::RuleInterface*> offered;
  std::size_t candidates = 0;
  std::size_t matches = 0;
  for (auto _ : state) {
    // Reset on each pass, so the reported counters describe one pass over the document whatever
    // the number of iterations.
    candidates = 0;
    matches = 0;
    for (tir::Sentence* sentence : f.sentences) {
      // Without this, the scan would run the rules of earlier sentences again; the vector keeps
      // its capacity between sentences.
      offered.clear();
      if (indexed) {
        index.candidates(sentence, offered);
      } else {
        // With 10,000 rules and 500 sentences this makes five million candidate tests per pass.
        for (const auto& rule : rules) {
          if (rule->is_candidate(sentence)) offered.push_back(rule.get());
        }
      }
      candidates += offered.size();
      for (tir::RuleInterface* rule : offered) matches += run_candidate(*rule, sentence);
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(state.iterations() * kDocumentTokens);
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["matches"] = static_cast<double>(matches);
}

void BM_BacktrackingScan(benchmark::State& state) { run_rules(state, false, false); }
void BM_BacktrackingIndexed(benchmark::State& state) { run_rules(state, false, true); }
void BM_ForwardScan(benchmark::State& state) { run_rules(state, true, false); }
void BM_ForwardIndexed(benchmark::State& state) { run_rules(state, true, true); }

BENCHMARK(BM_BacktrackingScan)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BacktrackingIndexed)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardScan)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardIndexed)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

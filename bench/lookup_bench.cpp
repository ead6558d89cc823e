// Word lookup over a generated lexicon of 10,000 words, built with the engine's own Builder
// (determinised and minimised as lexicons are): known words, unknown words, unknown words that
// share a known word's beginning, the lower-casing converter, and the text walk.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core-afst/afst.h"
#include "core-afst/builder.h"
#include "core-afst/text_format.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_lookup.h"

namespace {

constexpr int kLexiconWords = 10000;
// The known, upper and unknown lists hold exactly this many words. The near_miss list can come out
// shorter, so loops over a list wrap at its own size and not at this number.
constexpr int kProbeWords = 1000;

// Draws the length first, then one letter per position. Both bounds of each distribution are
// inclusive, so words have 3 to 12 letters from 'a' to 'z'.
std::string random_word(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(3, 12);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string word(static_cast<std::size_t>(length(rng)), 'a');
  for (auto& c : word) c = static_cast<char>(letter(rng));
  return word;
}

struct Lexicon {
  std::shared_ptr<tir::afst::AFst> network;
  std::vector<std::string> known;
  std::vector<std::string> unknown;
  std::vector<std::string> near_miss;  // a known word with one more letter
  std::vector<std::string> upper;      // known words in capitals
};

// Built on the first call and kept for the whole process. The benchmarks call it before their
// timed loops, so the cost of building never enters the figures.
const Lexicon& lexicon() {
  static const Lexicon data = [] {
    Lexicon lex;
    // A fixed seed gives the same words on every run with the same standard library, which keeps
    // figures comparable.
    std::mt19937 rng(20240611);
    // The set drops duplicate draws, so the loop below ends at 10,000 distinct words, and it
    // answers the membership tests for the probe lists.
    std::set<std::string> words;
    while (static_cast<int>(words.size()) < kLexiconWords) words.insert(random_word(rng));
    tir::afst::Builder builder;
    // Each word becomes a rule of its own before the single union. For "cat" the line is
    // "cat:cat[+Nn-Std]".
    for (const auto& word : words) {
      builder.open_rule();
      tir::afst::push_arcs_line(builder, word + ":" + word + "[+Nn-Std]");
      builder.close_rule();
    }
    builder.applyUnion(0);
    auto network = std::make_shared<fst::StdVectorFst>(*builder.build(true));
    // OpenFst copies the symbol tables here, so the network can outlive the builder, which is
    // local to this lambda.
    network->SetInputSymbols(builder.lower.get());
    network->SetOutputSymbols(builder.upper.get());
    lex.network = std::make_shared<tir::afst::AFst>(network);

    const std::vector<std::string> all(words.begin(), words.end());
    std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
    while (static_cast<int>(lex.known.size()) < kProbeWords) {
      const auto& word = all[pick(rng)];
      lex.known.push_back(word);
      std::string upper = word;
      for (auto& c : upper) c = static_cast<char>(c - 'a' + 'A');
      lex.upper.push_back(upper);
      // A word plus "q" may itself be in the lexicon. Such a word is left out, because the
      // near-miss benchmark reports an error on a single hit.
      const std::string longer = word + "q";
      if (words.count(longer) == 0) lex.near_miss.push_back(longer);
    }
    while (static_cast<int>(lex.unknown.size()) < kProbeWords) {
      const auto word = random_word(rng);
      if (words.count(word) == 0) lex.unknown.push_back(word);
    }
    return lex;
  }();
  return data;
}

void run_lookup(benchmark::State& state, const std::vector<std::string>& words, bool lower,
                bool expect_hit) {
  const auto& lex = lexicon();
  tir::afst::WordLookup lookup(lex.network, lower ? tir::afst::get_lowercase_converter() : nullptr);
  std::size_t i = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    auto readings = lookup.up(words[i]);
    hits += readings.empty() ? 0 : 1;
    benchmark::DoNotOptimize(readings);
    if (++i == words.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // Where misses are expected, one hit in the whole run is an error; where hits are expected, one
  // hit is enough to pass.
  if ((hits > 0) != expect_hit) state.SkipWithError("unexpected lookup result");
}

void BM_WordLookupHit(benchmark::State& state) { run_lookup(state, lexicon().known, false, true); }
void BM_WordLookupMiss(benchmark::State& state) {
  run_lookup(state, lexicon().unknown, false, false);
}
void BM_WordLookupNearMiss(benchmark::State& state) {
  run_lookup(state, lexicon().near_miss, false, false);
}
// The lexicon is spelled in small letters and the probes in capitals, so a hit depends on the
// converter.
void BM_WordLookupHitLowerCased(benchmark::State& state) {
  run_lookup(state, lexicon().upper, true, true);
}

void BM_TextWalkHit(benchmark::State& state) {
  const auto& lex = lexicon();
  tir::afst::WordLookup lookup(lex.network, nullptr);
  std::vector<std::string> texts;
  // The word is followed by a space and more text, so the walk has to find the word's end itself.
  // The texts are joined beforehand to keep that work out of the timing.
  for (const auto& word : lex.known) texts.push_back(word + " and more text");
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& text = texts[i];
    auto pairs =
        lookup.up(text.data(), text.data() + text.size(), tir::afst::WordLookup::end_on_space{});
    benchmark::DoNotOptimize(pairs);
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_WordLookupHit);
BENCHMARK(BM_WordLookupMiss);
BENCHMARK(BM_WordLookupNearMiss);
BENCHMARK(BM_WordLookupHitLowerCased);
BENCHMARK(BM_TextWalkHit);

}  // namespace

// Compound splitting and the guesser on long words: a generated lexicon of 5,000 words made of
// syllables, compounds of 3 to 6 of its words, long unknown words, misspellings, and the
// worst cases that only the search and walk limits stop.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core-afst/afst.h"
#include "core-afst/builder.h"
#include "foundation/utf8.h"
#include "lookup/compound_lookup.h"
#include "lookup/guesser_lookup.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A trie spelled one arc per code point. Lexicon form: letters output "eps", then an "eps" arc
// writing the reading into a final state. Guesser form: every letter outputs itself and the
// state where a word ends is final.
std::shared_ptr<tir::afst::AFst> trie(const Entries& entries, bool guesser_form) {
  tir::afst::Builder builder;
  // States and arcs are added by hand to the current rule's network. Neither close_rule nor build
  // is called, so the trie keeps the shape given here.
  builder.open_rule();
  auto& network = *builder.current->network;
  // Finds the state already reached from a given state by a given letter, so that words share
  // their beginnings: after "bau", adding "baum" creates only the state for "m".
  std::map<std::pair<int, std::string>, int> children;
  for (const auto& [spelling, output] : entries) {
    int state = network.Start();
    const char* position = spelling.data();
    const char* const end = position + spelling.size();
    while (position != end) {
      const char* start = position;
      // Moves position past one whole code point, so a label can be several bytes long and a
      // letter is never split.
      tir::string::unicode::next(position, end);
      const std::string label(start, position);
      const auto found = children.find({state, label});
      if (found != children.end()) {
        state = found->second;
        continue;
      }
      const int target = network.AddState();
      // In lexicon form the letters write nothing, since the reading comes in one piece at the end
      // of the word.
      builder.addArc(state, target, label, guesser_form ? label : "eps");
      children.emplace(std::make_pair(state, label), target);
      state = target;
    }
    if (guesser_form) {
      // This state may also have arcs going on to longer words; being final does not end the
      // branch.
      builder.set_final(state);
    } else {
      // Each entry gets its own final state, so entries with the same spelling keep separate
      // readings. For "ka" the path is k:eps, a:eps, then eps:"Ka+Nn-Std", with the whole reading
      // as one output symbol.
      const int final_state = network.AddState();
      builder.addArc(state, final_state, "eps", output);
      builder.set_final(final_state);
    }
  }
  // OpenFst copies the tables at this point, so this must follow the last addArc, or later labels
  // would be missing from the network.
  network.SetInputSymbols(builder.lower.get());
  network.SetOutputSymbols(builder.upper.get());
  return std::make_shared<tir::afst::AFst>(builder.current->network);
}

const std::vector<std::string>& lexicon_words() {
  static const std::vector<std::string> words = [] {
    static const char* const syllables[] = {"ber", "gen",  "haus", "tor",  "wald", "stadt", "land",
                                            "bau", "mann", "ka",   "lin",  "ort",  "feld",  "weg",
                                            "an",  "ver",  "ung",  "keit", "sch",  "rat"};
    std::mt19937 random(7);
    // The range has to match the 20 entries of the syllable array.
    std::uniform_int_distribution<int> syllable(0, 19);
    std::uniform_int_distribution<int> count(1, 3);
    std::vector<std::string> out;
    std::map<std::string, bool> seen;
    // One to three of 20 syllables give at most 20 + 400 + 8,000 = 8,420 spellings. The target
    // must stay below the number of distinct ones, or this loop would never end.
    while (out.size() < 5000) {
      std::string word;
      for (int n = count(random); n > 0; --n) word += syllables[syllable(random)];
      if (seen.emplace(word, true).second) out.push_back(word);
    }
    return out;
  }();
  return words;
}

const std::shared_ptr<tir::afst::AFst>& compound_network() {
  static const auto network = [] {
    Entries entries;
    for (const auto& word : lexicon_words()) {
      std::string reading = word;
      // Subtracting 32 makes an ASCII small letter a capital, which holds because every syllable
      // starts with one. "haus" gets the reading "Haus+Nn-Std", while its spelling in the network
      // stays in small letters.
      reading[0] = static_cast<char>(reading[0] - 32);
      entries.emplace_back(word, reading + "+Nn-Std");
    }
    return trie(entries, false);
  }();
  return network;
}

const std::shared_ptr<tir::afst::AFst>& guesser_network() {
  static const auto network = [] {
    Entries entries;
    // The second member is unused in guesser form, where each letter writes itself.
    for (const auto& word : lexicon_words()) entries.emplace_back(word, word);
    return trie(entries, true);
  }();
  return network;
}

// Joins randomly picked lexicon words, with both part limits inclusive. The generator is seeded
// anew on each call, so equal arguments give the same list, and benchmarks that ask for the same
// list measure the same words.
std::vector<std::string> compounds(int parts_min, int parts_max, int count) {
  const auto& words = lexicon_words();
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> parts(parts_min, parts_max);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string word;
    for (int n = parts(random); n > 0; --n) word += words[pick(random)];
    // The compound starts with a capital although the network is spelled in small letters. Callers
    // either pass the lookup a lower-casing converter or turn the letter back themselves.
    word[0] = static_cast<char>(word[0] - 32);
    out.push_back(word);
  }
  return out;
}

// Shared by the compound and guesser benchmarks through the common interface. One lookup object
// serves all iterations, so its construction is not timed. The word list must not be empty,
// because its size is the divisor of the index.
void run_lookup(benchmark::State& state, tir::afst::LookupInterface& lookup,
                const std::vector<std::string>& words) {
  std::size_t i = 0;
  std::size_t readings = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto& word = words[i++ % words.size()];
    const auto result = lookup.up(word);
    readings += result.size();
    bytes += word.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // Words without a reading count as zero, so the average falls below one when many lookups fail.
  state.counters["readings_per_word"] =
      static_cast<double>(readings) / static_cast<double>(state.iterations());
}

// --- Compound search -------------------------------------------------------------------

void BM_CompoundV3_Compounds(benchmark::State& state) {
  tir::afst::CompoundLookupV3 lookup(compound_network(), tir::afst::get_lowercase_converter(),
                                     nlohmann::json::object());
  const auto words =
      compounds(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 500);
  run_lookup(state, lookup, words);
}
// Each pair is the fewest and the most parts per compound, which the benchmark reads as range(0)
// and range(1).
BENCHMARK(BM_CompoundV3_Compounds)->Args({2, 2})->Args({3, 4})->Args({5, 6});

// Work of one search per word, averaged: passes, cuts recorded, searches cut short.
void BM_CompoundV3_SearchProfile(benchmark::State& state) {
  tir::afst::CompoundLookupV3 lookup(compound_network(), tir::afst::get_lowercase_converter(),
                                     nlohmann::json::object());
  const auto words =
      compounds(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 200);
  double passes = 0;
  double candidates = 0;
  double truncated = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    // Calls the candidate search directly instead of up(), because the returned memento carries
    // the figures of this one search.
    const auto cuts = lookup.get_mapped_candidates(words[i++ % words.size()]);
    passes += static_cast<double>(cuts.memento.passes);
    candidates += static_cast<double>(cuts.memento.candidates.size());
    truncated += cuts.memento.truncated ? 1 : 0;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["passes"] = passes / n;
  state.counters["cuts"] = candidates / n;
  // The sum of ones and zeros divided by the iterations is a share: 0.25 means that one search in
  // four was cut short.
  state.counters["truncated"] = truncated / n;
}
BENCHMARK(BM_CompoundV3_SearchProfile)->Args({2, 2})->Args({3, 4})->Args({5, 6});

void BM_CompoundV3_UnknownLongWord(benchmark::State& state) {
  tir::afst::CompoundLookupV3 lookup(compound_network(), tir::afst::get_lowercase_converter(),
                                     nlohmann::json::object());
  // Compounds with one letter changed near the end: the search explores and finds no cut.
  auto words = compounds(4, 6, 500);
  // No syllable contains a "q", so no lexicon word can cover this position. Four parts of at least
  // two letters each make the index valid.
  for (auto& word : words) word[word.size() - 2] = 'q';
  run_lookup(state, lookup, words);
}
BENCHMARK(BM_CompoundV3_UnknownLongWord);

// The search over a network of one- and two-letter sections, which has about 10^12 cuts of a
// 60-letter word: only the search budget ends it.
void BM_CompoundSearch_WorstCase(benchmark::State& state) {
  // The block "aab" can be cut as a+a+b, aa+b or a+ab, and these choices multiply with every block
  // added.
  const auto network = trie({{"a", "a+N"}, {"aa", "aa+N"}, {"b", "b+N"}, {"ab", "ab+N"}}, false);
  const nlohmann::json deep = {{"max_components", state.range(1)}};
  tir::afst::CompoundLookupV3 lookup(network, nullptr, deep);
  // Whole blocks are added until the length is reached, so 30 and 60 are met exactly and 10,000
  // becomes 10,002, before the closing "x".
  std::string word;
  while (word.size() < static_cast<std::size_t>(state.range(0))) word += "aab";
  word += "x";  // no cut ever completes
  long passes = 0;
  for (auto _ : state) {
    const auto cuts = lookup.get_mapped_candidates(word);
    // Every iteration searches the same word, so the last value is reported and not an average.
    passes = cuts.memento.passes;
    benchmark::DoNotOptimize(cuts.memento.candidates.size());
  }
  state.counters["passes"] = static_cast<double>(passes);
}
// The pairs are word length and max_components. Sixty letters are 20 blocks of at least two
// sections, so a full cut takes 40 to 60 of them: more than 12, but within 64.
BENCHMARK(BM_CompoundSearch_WorstCase)
    ->Args({30, 12})
    ->Args({60, 12})
    ->Args({60, 64})
    ->Args({10000, 12})
    ->Unit(benchmark::kMillisecond);

// --- Guesser ---------------------------------------------------------------------------

std::vector<std::string> misspellings(int count) {
  const auto& words = lexicon_words();
  std::mt19937 random(13);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> kind(0, 2);
  std::vector<std::string> out;
  while (static_cast<int>(out.size()) < count) {
    std::string word = words[pick(random)];
    // Skipped words do not count towards the total, which is why the loop tests the size of the
    // output. The minimum length also keeps the position range below valid.
    if (word.size() < 4) continue;
    // Stops at the last letter but one, so that the swap can reach for the letter after it.
    std::uniform_int_distribution<std::size_t> where(1, word.size() - 2);
    const std::size_t at = where(random);
    switch (kind(random)) {
      case 0:
        word.erase(at, 1);
        break;
      case 1:
        // Swapping two equal letters changes nothing, as in "mann" at position 2, so the list can
        // contain correct words too.
        std::swap(word[at], word[at + 1]);
        break;
      default:
        word.insert(at, 1, 'e');
        break;
    }
    out.push_back(word);
  }
  return out;
}

// No converter is passed, so the probe words have to be in small letters like both networks.
tir::afst::GuesserLookup make_guesser() {
  return tir::afst::GuesserLookup(guesser_network(), compound_network(), nullptr);
}

void BM_Guesser_Misspellings(benchmark::State& state) {
  auto guesser = make_guesser();
  run_lookup(state, guesser, misspellings(500));
}
BENCHMARK(BM_Guesser_Misspellings);

void BM_Guesser_LongUnknownWord(benchmark::State& state) {
  auto guesser = make_guesser();
  // 49-byte words made of lexicon syllables that the guesser trie does not hold whole.
  std::vector<std::string> words;
  for (auto word : compounds(6, 9, 200)) {
    // Undoes the capital that compounds() puts on the first letter; the loop variable is a copy
    // that may be edited.
    word[0] = static_cast<char>(word[0] + 32);
    word.resize(std::min<std::size_t>(word.size(), 49));
    words.push_back(word);
  }
  run_lookup(state, guesser, words);
}
BENCHMARK(BM_Guesser_LongUnknownWord);

// Arcs looked at per word (average and largest) for misspellings and long unknown words.
void BM_Guesser_VisitProfile(benchmark::State& state) {
  // Misspellings fill the first 200 places and long words the next 200. The average weighs both
  // kinds equally only when the iterations are a multiple of 400, and a run of fewer than 201 sees
  // no long word.
  std::vector<std::string> words = misspellings(200);
  for (auto word : compounds(6, 9, 200)) {
    word[0] = static_cast<char>(word[0] + 32);
    word.resize(std::min<std::size_t>(word.size(), 49));
    words.push_back(word);
  }
  double total = 0;
  long largest = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    // A new session for each word makes visits() count that word alone. It walks the guesser
    // network directly, without the GuesserLookup around it.
    tir::afst::GuesserLookupSession session(*guesser_network());
    session.lookup(words[i++ % words.size()]);
    total += static_cast<double>(session.visits());
    largest = std::max(largest, session.visits());
  }
  state.counters["visits"] = total / static_cast<double>(state.iterations());
  state.counters["visits_max"] = static_cast<double>(largest);
}
BENCHMARK(BM_Guesser_VisitProfile);

// A guesser network with every letter on every state: repairs find paths everywhere, and only
// the visit limit ends the walk.
void BM_Guesser_WorstCase(benchmark::State& state) {
  Entries entries;
  tir::afst::Builder builder;
  builder.open_rule();
  auto& network = *builder.current->network;
  const int second = network.AddState();
  for (char c = 'a'; c <= 'z'; ++c) {
    const std::string label(1, c);
    // Each letter can either stay on state 0 or move to the second state, so every position of the
    // word offers a choice.
    builder.addArc(0, 0, label, label);
    builder.addArc(0, second, label, label);
    // These loops take no letter and only write "x", so the end of the word does not end a walk
    // here. One is added per pass, 26 in all.
    builder.addArc(second, second, "eps", "x");
  }
  builder.set_final(second);
  network.SetInputSymbols(builder.lower.get());
  network.SetOutputSymbols(builder.upper.get());
  const auto guesser_afst = std::make_shared<tir::afst::AFst>(builder.current->network);
  std::string word;
  // Steps of 7 through the alphabet give a, h, o, v, c and so on. As 7 and 26 have no common
  // factor, all 26 letters come up before one repeats.
  for (int i = 0; i < 49; ++i) word += static_cast<char>('a' + (i * 7) % 26);
  bool truncated = false;
  for (auto _ : state) {
    tir::afst::GuesserLookupSession session(*guesser_afst);
    session.lookup(word);
    // Word and network are the same in every iteration and the session is new, so the last answer
    // stands for all of them.
    truncated = session.truncated();
    benchmark::DoNotOptimize(session.results.size());
  }
  state.counters["truncated"] = truncated ? 1 : 0;
}
BENCHMARK(BM_Guesser_WorstCase)->Unit(benchmark::kMillisecond);

}  // namespace

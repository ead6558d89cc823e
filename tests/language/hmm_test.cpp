/*
 * Exercises a hidden Markov part-of-speech tagger from table parsing through to tagged documents.
 * Tables are written as pairs of text and become a Resource either in memory or by writing a
 * container and loading it; a decoder then builds columns of scored cells over a sentence and cuts
 * each token's readings down to the chosen tag, which the tests read back from the tokens.
 * Expected results are either small enough to multiply out by hand or come from slow reference
 * computations that read the text tables instead of the indexed scores. Tagging changes the
 * tokens, so a reference that reads their readings has to run before the decoder does.
 */
#include "language/hmm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core-afst/serialization.h"
#include "document/blackboard.h"
#include "document/pos_table.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "language/language_module.h"
#include "language/language_state.h"
#include "language/suffix_guesser.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/capture.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/numeric_locale.h"
#include "tests/support/tagger_data.h"
#include "tests/support/temp_dir.h"

namespace {

namespace hmm = tir::core::hmm;
using tir::MorphData;
using tir::Sentence;
using tir::Token;
using tir::core::hmm::Resource;
using tir::testing::DocumentBuilder;
using tir::testing::HmmTables;

// A name the part-of-speech table does not know gives 0, so several unknown names share one id.
// The tests lean on this: an unknown start tag is expected under key 0, and the split of emission
// keys takes 0 to mean "look this up by text".
std::uint32_t id(const std::string& tag) { return tir::language::pos_table::id(tag); }

// The order of the arguments matters: the first tag goes into the high 32 bits and the second into
// the low 32, so "a then b" and "b then a" have different keys.
std::uint64_t transition_key(const std::string& a, const std::string& b) {
  return hmm::detail::make_transition_id(id(a), id(b));
}

// --- loading -------------------------------------------------------------------------------

TEST(HmmLoading, ReadsTheThreeRowsOfAContainer) {
  tir::testing::TempDir dir;
  const auto path = dir.path() / "test.hmm";
  tir::testing::write_hmm_container(path,
                                    {{{"Nn-Std", "0.6"}, {"V-Pres", "0.4"}, {"No-Such-Tag", "0.3"}},
                                     {{"dummy^^Nn-Std", "0.01"}, {"the^^Det-Def", "0.5"}},
                                     {{"Nn-Std V-Pres", "0.7"}, {"V-Pres Nn-Std", "1e-3"}}});
  const Resource resource = hmm::load(path.string());

  // The unknown start tag is kept, not dropped: its 0.3 is filed under id 0.
  const std::unordered_map<std::uint32_t, float> start = {
      {id("Nn-Std"), 0.6f}, {id("V-Pres"), 0.4f}, {0, 0.3f}};
  // The ids are spelled out here, not built with transition_key, so the expectation does not rest
  // on the function that makes the keys. 0x20000B is "Nn-Std" and 0x10000020 is "V-Pres"; the
  // previous tag is in the high half.
  const hmm::TransitionTableResource transition = {
      {(std::uint64_t{0x20000B} << 32) | 0x10000020, 0.7f},
      {(std::uint64_t{0x10000020} << 32) | 0x20000B, 1e-3f}};
  EXPECT_EQ(resource.start, start);
  EXPECT_EQ(resource.transition, transition);
  // Emissions of known tags are read into the score tables alone.
  EXPECT_TRUE(resource.emission.empty());
  const hmm::ScoreTables& scores = resource.scores;
  // The check has to stop the test, since the number found is used as an index into the rows on
  // the next line and kNone is no row.
  ASSERT_NE(scores.word_ids.find("the"), hmm::WordIndex::kNone);
  const hmm::EmissionRow& the = scores.rows[scores.word_ids.find("the")];
  ASSERT_EQ(the.size(), 1u);
  EXPECT_EQ(the[0].id, id("Det-Def"));
  // The score is compared exactly, so the conversions have to run in the order the loader uses:
  // the field becomes a float, the float is widened to double, and the logarithm is taken of that.
  EXPECT_EQ(the[0].score, std::log(double{0.5f}));
  ASSERT_NE(scores.dummy, hmm::ScoreTables::kNoWord);
}

// The load reads the emission row straight into the score tables; it must answer as the text
// table indexed afterwards does (what the tagger decoded by before): the first line of a key
// wins, keys of a tag the part-of-speech table does not know and keys without a tag stay
// looked up by text, suffix rows are seen.
TEST(HmmLoading, EmissionsReadIntoTheScoreTablesAnswerAsTheIndexedTextTable) {
  struct Case {
    const char* name;
    tir::testing::HmmEntries emission;
  };
  // The third case shows the split. Of its five lines, "the^^Det-Def" goes to the score tables;
  // "the^^No-Such-Tag" stays in the text table with 0.5, because the later 0.7 repeats a key;
  // "plain" and "dummy^^No-Such-Tag" stay there as well. In "a^^b^^Nn-Std" the last "^^" separates
  // word from tag, so the word is "a^^b".
  const std::vector<Case> cases = {
      {"words of several tags",
       {{"the^^Det-Def", "0.5"},
        {"run^^V-Pres", "0.2"},
        {"run^^Nn-Std", "0.1"},
        {"dummy^^Nn-Std", "0.01"}}},
      {"the first line of a key wins",
       {{"run^^V-Pres", "0.2"}, {"run^^Nn-Std", "0.1"}, {"run^^V-Pres", "0.9"}}},
      {"unknown tags and keys without a tag",
       {{"the^^No-Such-Tag", "0.5"},
        {"the^^Det-Def", "0.4"},
        {"plain", "0.3"},
        {"the^^No-Such-Tag", "0.7"},
        {"dummy^^No-Such-Tag", "0.2"}}},
      {"only unknown tags", {{"the^^No-Such-Tag", "0.5"}}},
      {"suffix rows", {{"~^^Nn-Std", "0.5"}, {"~ing^^V-PrPart", "0.25"}}},
      {"suffix rows of names", {{"^~^^Prop-Std", "0.5"}, {"a^^b^^Nn-Std", "0.125"}}},
      {"a probability of zero", {{"run^^V-Pres", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start and transition rows are the same for each case, so a difference between the two ways
    // of loading can come only from the emission row.
    const HmmTables tables{{{"Nn-Std", "0.6"}, {"V-Pres", "0.4"}},
                           c.emission,
                           {{"Nn-Std V-Pres", "0.7"}, {"V-Pres Nn-Std", "1e-3"}}};
    // The baseline keeps its emissions by text, which is what the loop below needs: from them it
    // works out which entries the loaded resource should hold by text and which by word and tag
    // id.
    const Resource expected = tir::testing::hmm_resource(tables);
    tir::testing::TempDir dir;
    tir::testing::write_hmm_container(dir.path() / "test.hmm", tables);
    const Resource loaded = hmm::load((dir.path() / "test.hmm").string());

    EXPECT_EQ(loaded.suffix_emissions, expected.suffix_emissions);
    std::unordered_map<std::string, float> by_text;
    std::map<std::pair<std::string, std::uint32_t>, double> by_id;
    for (const auto& [key, probability] : expected.emission) {
      // Searching from the end finds the separator before the tag even when the word itself
      // contains "^^". A key without a separator gets tag 0 and so joins the keys of unknown tags
      // in the text table.
      const std::size_t separator = key.rfind("^^");
      const std::uint32_t tag = separator == std::string::npos ? 0 : id(key.substr(separator + 2));
      if (tag == 0) {
        by_text.emplace(key, probability);
      } else {
        by_id.emplace(std::make_pair(key.substr(0, separator), tag),
                      hmm::detail::log_probability(probability));
      }
    }
    EXPECT_EQ(loaded.emission, by_text);
    std::map<std::pair<std::string, std::uint32_t>, double> loaded_by_id;
    // A word with two tags has its row read twice, which does no harm because emplace keeps the
    // first entry of a pair. With "run" as verb and noun, four insertions leave two entries. An
    // entry the row holds beyond the expected tags would land in the map too and make the
    // comparison fail.
    for (const auto& [word_and_tag, score] : by_id) {
      const hmm::EmissionRow* row = loaded.scores.row(word_and_tag.first);
      ASSERT_NE(row, nullptr) << word_and_tag.first;
      for (const hmm::EmissionEntry& entry : *row) {
        loaded_by_id.emplace(std::make_pair(word_and_tag.first, entry.id), entry.score);
      }
    }
    EXPECT_EQ(loaded_by_id, by_id);
    // Rows were looked up only for the words expected above, so the counts are what reveals a row
    // for some further word.
    EXPECT_EQ(loaded.scores.rows.size(), expected.scores.rows.size());
    EXPECT_EQ(loaded.scores.suffix_rows.size(), expected.scores.suffix_rows.size());
    EXPECT_EQ(loaded.scores.dummy == hmm::ScoreTables::kNoWord,
              expected.scores.dummy == hmm::ScoreTables::kNoWord);
    EXPECT_EQ(loaded.scores.floor, expected.scores.floor);
    EXPECT_EQ(loaded.scores.slots, expected.scores.slots);
    EXPECT_EQ(loaded.scores.start, expected.scores.start);
    EXPECT_EQ(loaded.scores.transition, expected.scores.transition);
  }
}

// Only the bare class rows count, "~" for words in general and "^~" for capitalised ones. A table
// with "~ing" but neither class row is treated as having no suffix rows, and the tagger then falls
// back to the "dummy" entries even for words that end in "ing".
TEST(HmmLoading, SuffixRowsAreSeenByTheirClassRows) {
  EXPECT_TRUE(hmm::detail::has_suffix_rows({{"~^^Nn-Std", 0.5f}}));
  EXPECT_TRUE(hmm::detail::has_suffix_rows({{"^~^^Prop-Std", 0.5f}}));
  EXPECT_FALSE(hmm::detail::has_suffix_rows({{"~ing^^V-Pres", 0.5f}, {"dummy^^Nn-Std", 0.5f}}));
  EXPECT_FALSE(hmm::detail::has_suffix_rows({}));
}

TEST(HmmLoading, FloorIsTheFloatWithBits29E12E13) {
  const float floor = Resource().floor;
  std::uint32_t bits = 0;
  // Copying the bytes compares the exact float; a decimal literal could hide a difference in the
  // last bit. The value matters because every score missing from a table is replaced by it.
  std::memcpy(&bits, &floor, sizeof bits);
  EXPECT_EQ(bits, 0x29E12E13u);
}

TEST(HmmLoading, LineFormat) {
  struct Case {
    const char* name;
    std::string text;
    std::unordered_map<std::string, float> table;
  };
  // Some outcomes combine two rules. In "a\t0.5\tb" the key stops at the first tab and the number
  // "0.5\tb" stops at the second, leaving 0.5. A line that holds nothing but a carriage return
  // counts as blank. "x" has no leading number and therefore reads 0 without failing, whereas a
  // line without a tab is an error, tested further down.
  const std::vector<Case> cases = {
      {"the last line may lack its line break", "a\t0.5\nb\t0.25", {{"a", 0.5f}, {"b", 0.25f}}},
      {"a final line break adds no line", "a\t0.5\n", {{"a", 0.5f}}},
      {"no text, no entries", "", {}},
      {"blank lines carry no entry", "\na\t0.5\n\n\r\nb\t0.25\n\n", {{"a", 0.5f}, {"b", 0.25f}}},
      {"the first line of a key wins", "a\t0.5\na\t0.75\n", {{"a", 0.5f}}},
      {"keys are not trimmed", " a \t0.5\n", {{" a ", 0.5f}}},
      {"the key ends at the first tab", "a\t0.5\tb\n", {{"a", 0.5f}}},
      {"a probability that is not a number reads 0", "a\tx\n", {{"a", 0.0f}}},
      {"numbers are read as the C library reads them",
       "a\t 1e-3 and more\r\nb\t0x10\n",
       {{"a", 1e-3f}, {"b", 16.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unordered_map<std::string, float> table;
    hmm::detail::load_emission_table(table, c.text);
    EXPECT_EQ(table, c.table);
  }
}

TEST(HmmLoading, TransitionKeysJoinTheTwoTagIds) {
  struct Case {
    std::string text;
    std::uint64_t key;
  };
  // A key is cut at its first space. With two spaces the second tag begins with a space, is
  // unknown and gives a low half of 0; an unknown first tag gives a high half of 0, which leaves
  // just the id of "Nn-Std". Neither fails the load.
  const std::vector<Case> cases = {
      {"Nn-Std V-Pres\t0.5", (std::uint64_t{0x20000B} << 32) | 0x10000020},
      {"V-Pres Nn-Std\t0.5", (std::uint64_t{0x10000020} << 32) | 0x20000B},
      {"Nn-Std  V-Pres\t0.5", std::uint64_t{0x20000B} << 32},  // the second tag is " V-Pres"
      {"Unknown Nn-Std\t0.5", 0x20000B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    hmm::TransitionTableResource table;
    hmm::detail::load_transition_table(table, c.text);
    EXPECT_EQ(table, (hmm::TransitionTableResource{{c.key, 0.5f}}));
  }
  // Written as one number, the halves can be read off: 20000B, then the eight digits 10000020.
  EXPECT_EQ(hmm::detail::make_transition_id(0x20000B, 0x10000020), 0x20000B10000020u);
}

// The tagger reads its scores by ids from tables made at load time; they must say what the
// text tables say, a missing entry reading as the floor and the unknown tag keeping its entries.
TEST(HmmLoading, ScoreTablesHoldTheLogsOfTheTextTables) {
  const Resource r = tir::testing::hmm_resource(
      {{{"Nn-Std", "0.6"}, {"No-Such-Tag", "0.3"}},
       {{"dummy^^Nn-Std", "0.01"},
        {"the^^Det-Def", "0.5"},
        {"the^^No-Such-Tag", "0.5"},
        {"run^^V-Pres", "0"}},
       {{"Nn-Std V-Pres", "0.7"}, {"V-Pres Nn-Std", "1e-3"}, {"No-Such-Tag Nn-Std", "0.2"}}});
  const hmm::ScoreTables& scores = r.scores;
  // Going from a tag to its score takes two steps: tag_place turns the sparse id into a small
  // index, and slots turns that into the row or column of the tables. The empty name stands for
  // the unknown tag, which has slot 0.
  const auto slot = [&](const std::string& tag) -> std::size_t {
    return tag.empty() ? 0 : scores.slots[hmm::detail::tag_place(id(tag))];
  };
  const double floor = std::log(static_cast<double>(r.floor));
  const double minus_infinity = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(scores.floor, floor);

  struct Case {
    const char* name;
    std::string from;  // empty: the start table, or the unknown tag when `unknown_from`
    std::string to;
    bool unknown_from;
    double expected;
  };
  // "Adj-Std" is a known tag that none of the tables mention, and it has to stay apart from the
  // unknown tag. In the start table the first reads the floor while the second reads log 0.3, so
  // the two cannot share a slot.
  const std::vector<Case> cases = {
      {"a start entry", "", "Nn-Std", false, std::log(double{0.6f})},
      {"a start entry of the unknown tag", "", "", false, std::log(double{0.3f})},
      {"a tag without a start entry", "", "V-Pres", false, floor},
      {"a tag no table names starts at the floor", "", "Adj-Std", false, floor},
      {"a transition", "Nn-Std", "V-Pres", false, std::log(double{0.7f})},
      {"the transition back", "V-Pres", "Nn-Std", false, std::log(double{1e-3f})},
      {"a transition the table lacks", "Nn-Std", "Nn-Std", false, floor},
      {"a transition from the unknown tag", "", "Nn-Std", true, std::log(double{0.2f})},
      {"a transition from a tag no table names", "Adj-Std", "Nn-Std", false, floor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty `from` has two meanings, and the flag tells them apart. Transitions lie in one flat
    // array, row by previous tag: the entry is at the previous slot times slot_count plus the next
    // slot, so swapping the two would read the reverse transition.
    if (c.from.empty() && !c.unknown_from) {
      EXPECT_EQ(scores.start[slot(c.to)], c.expected);
    } else {
      EXPECT_EQ(scores.transition[slot(c.from) * scores.slot_count + slot(c.to)], c.expected);
    }
  }

  // A missing word or tag gives NaN, which is unequal to everything including itself. An EXPECT_EQ
  // on a missing entry therefore fails whatever value it expects.
  const auto emission = [&](const std::string& word, const std::string& tag) {
    const hmm::EmissionRow* row = scores.row(word);
    if (row == nullptr) return std::numeric_limits<double>::quiet_NaN();
    for (const hmm::EmissionEntry& entry : *row) {
      if (entry.id == id(tag)) return entry.score;
    }
    return std::numeric_limits<double>::quiet_NaN();
  };
  EXPECT_EQ(emission("the", "Det-Def"), std::log(0.5));
  EXPECT_EQ(emission("run", "V-Pres"), minus_infinity);  // a probability of zero
  EXPECT_EQ(scores.row("the")->size(), 1u);              // the unknown tag stays out
  ASSERT_NE(scores.dummy, hmm::ScoreTables::kNoWord);
  // The addresses are compared, not the contents: the stored number and a lookup of "dummy" have
  // to lead to the very same row.
  EXPECT_EQ(&scores.rows[scores.dummy], scores.row("dummy"));
}

// The word index numbers words in the order they come, finds each again after the table has
// grown, and finds nothing for texts that only share bytes with a word.
TEST(HmmWordIndex, NumbersWordsAndFindsThemAfterGrowing) {
  hmm::WordIndex index;
  EXPECT_EQ(index.find("the"), hmm::WordIndex::kNone);  // empty
  // The words must all differ, since the loop below expects each to be new and to get its position
  // as its number. Those with a zero byte are given an explicit length, because a plain literal
  // would end at that byte. The empty word is an ordinary entry with number 1.
  std::vector<std::string> words = {
      "the", "", "The", "th", "thee", "~ing", "^~ing", "dummy", std::string("a\0b", 3), "a",
      // Words that differ only in trailing zero bytes, or across a word's eighth byte.
      std::string("a\0", 2), "abcdefg", "abcdefgh", "abcdefghi", std::string("abcdefgh\0", 9),
      "abcdefgxabcdefgh", "abcdefghabcdefgh", "abcdefghabcdefghz"};
  // Two thousand more words make the index grow several times over from empty. They run from "w0"
  // to "w1999", which is why "w2000" can serve as an absent word below.
  for (int i = 0; i < 2000; ++i) words.push_back("w" + std::to_string(i));
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto added = index.insert(words[i]);
    EXPECT_TRUE(added.second) << words[i];
    EXPECT_EQ(added.first, i) << words[i];
  }
  EXPECT_EQ(index.size(), words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(index.find(words[i]), i) << words[i];
    // Inserting a word again must report false and the number it already has, and must not use up
    // a number; the size check after the loop confirms the latter.
    const auto again = index.insert(words[i]);
    EXPECT_FALSE(again.second) << words[i];
    EXPECT_EQ(again.first, i) << words[i];
  }
  EXPECT_EQ(index.size(), words.size());
  for (const char* absent : {"t", "thE", "ab", "w2000", "w-1", "dummy "}) {
    EXPECT_EQ(index.find(absent), hmm::WordIndex::kNone) << absent;
  }
  // Shares its first two bytes and its length with the stored "a\0b", so a comparison that stopped
  // at the zero byte would wrongly find it.
  EXPECT_EQ(index.find(std::string("a\0c", 3)), hmm::WordIndex::kNone);

  // Emptied, it numbers words from 0 again and finds none of the old ones.
  index.clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.find("the"), hmm::WordIndex::kNone);
  EXPECT_EQ(index.insert("w7"), std::make_pair(std::uint32_t{0}, true));
  EXPECT_EQ(index.insert("the"), std::make_pair(std::uint32_t{1}, true));
  EXPECT_EQ(index.find("w7"), 0u);
  EXPECT_EQ(index.find("w8"), hmm::WordIndex::kNone);
}

TEST(HmmLoading, EveryTagHasAPlaceOfItsOwn) {
  // One flag per place shows that no two tags of the part-of-speech table fall on the same one;
  // two tags on one place would read each other's scores. The range check stops the test before
  // the place is used to index this vector.
  std::vector<bool> taken(hmm::detail::kTagPlaces, false);
  for (const auto& [tag, tag_id] : tir::language::pos_table::data()) {
    SCOPED_TRACE(tag);
    const std::size_t place = hmm::detail::tag_place(tag_id);
    ASSERT_LT(place, hmm::detail::kTagPlaces);
    EXPECT_FALSE(taken[place]);
    taken[place] = true;
  }
  // Ids without a place of their own are turned away with kNoPlace: 0, the id of unknown tags, and
  // an id whose class part is not a single bit.
  EXPECT_EQ(hmm::detail::tag_place(0), hmm::detail::kNoPlace);
  EXPECT_EQ(hmm::detail::tag_place(0x30001), hmm::detail::kNoPlace);  // two class bits
}

TEST(HmmLoading, MalformedLinesFailTheLoadNamingTheLine) {
  struct Case {
    const char* row;
    std::string text;
    std::string message;
  };
  // In the second case the good line before the bad one must not appear in the message. The third
  // line has its tab, so it passes the general check and fails only when its key is split into two
  // tags.
  const std::vector<Case> cases = {
      {"start-hmm", "Nn-Std 0.5\n", "hmm table line without a tab in start-hmm: [Nn-Std 0.5]"},
      {"emission-hmm", "a\t0.5\nb 0.5\n", "hmm table line without a tab in emission-hmm: [b 0.5]"},
      {"transmission-hmm", "Nn-Std\t0.5\n", "hmm transition key without a space: [Nn-Std]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    try {
      // The copy into a string makes the comparisons below compare text; two `const char*` would
      // compare addresses. The loaders receive the text alone, so the row name in each message
      // comes from the loader itself.
      const std::string row = c.row;
      Resource resource;
      if (row == "start-hmm") hmm::detail::load_probalitity_table(resource.start, c.text);
      if (row == "emission-hmm") hmm::detail::load_emission_table(resource.emission, c.text);
      if (row == "transmission-hmm") {
        hmm::detail::load_transition_table(resource.transition, c.text);
      }
      // Reached only when nothing was thrown. ADD_FAILURE records the failure without throwing, so
      // the handler below is not entered for it.
      ADD_FAILURE() << "no error";
    } catch (const tir::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(HmmLoading, MissingOrEmptyRowsFailTheLoad) {
  const std::string good = "Nn-Std\t0.5\n";
  const std::string pair = "Nn-Std Nn-Std\t0.5\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;
    std::string message;
  };
  // Rows are looked for in the order start, emission, transmission, and the first one lacking is
  // the one named: an empty container reports the start row although it lacks all three. An empty
  // row counts as a missing one. The third row must be called "transmission-hmm"; "transition-hmm"
  // is not accepted for it.
  const std::vector<Case> cases = {
      {"no start row",
       {{"emission-hmm", "a^^Nn-Std\t1"}, {"transmission-hmm", pair}},
       "Cannot find start resource in hmm file."},
      {"an empty start row",
       {{"start-hmm", ""}, {"emission-hmm", "a^^Nn-Std\t1"}, {"transmission-hmm", pair}},
       "Cannot find start resource in hmm file."},
      {"no emission row",
       {{"start-hmm", good}, {"transmission-hmm", pair}},
       "Cannot find emission resource in hmm file."},
      {"the transition row under another name",
       {{"start-hmm", good}, {"emission-hmm", "a^^Nn-Std\t1"}, {"transition-hmm", pair}},
       "Cannot find transmission resource in hmm file."},
      {"an empty container", {}, "Cannot find start resource in hmm file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tir::testing::TempDir dir;
    const auto path = dir.path() / "test.hmm";
    tir::testing::write_files_container(path, c.rows);
    try {
      hmm::load(path.string());
      ADD_FAILURE() << "no error";
    } catch (const tir::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A plain text file does not fail as a file. It reads as a container without rows, so the error is
// the same as for an empty container, even though the text happens to contain the name of a row.
TEST(HmmLoading, AFileThatIsNoContainerHasNoRows) {
  tir::testing::TempDir dir;
  const auto path = dir.write("test.hmm", "start-hmm\nNn-Std\t0.5\n");
  try {
    hmm::load(path.string());
    ADD_FAILURE() << "no error";
  } catch (const tir::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot find start resource in hmm file.");
  }
}

TEST(HmmLoading, AMissingFileFailsAndIsNotCreated) {
  tir::testing::TempDir dir;
  const auto path = dir.path() / "missing.hmm";
  // Here the failure is about the file and has a type of its own, unlike the missing rows above.
  // The second check catches opening modes that would leave an empty file behind.
  EXPECT_THROW(hmm::load(path.string()), tir::afst::serialization::FileFormatException);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HmmLoading, NumbersReadAsTheCLibraryReadsThem) {
  // Every number of a table is the float of what strtod makes of its field, whatever its form:
  // plain decimals (the tables' own form, near rounding boundaries and at the ends of the range
  // among them) and the forms only the C library reads.
  const char* const fields[] = {
      "0.5",          "0.1",        "1",           "0",         "0.0",       "1.0e-3",
      "2.5E-7",       "3e10",       ".5",          "5.",        "0.333333333333333314829616256247390992939472198486328125",
      "1.00000005960464477539062", "1.0000000596046447753906250001",
      "3.4028235677973366e38",     "3.4028236e38",  "1e39",     "1e-45",     "7e-46",
      "1.1754943508222875e-38",    "4.9406564584124654e-324",  "1e-400",    "1e400",
      "000123.4500",  "-0.5",       "+0.5",        "-0",        "inf",       "Infinity",
      "0x1p-3",       " 0.5",       "0.5 ",        "0.5\r",     "1e",        "1e+",
      "0.25x",        "-",          ".",           "",
  };
  for (const char* field : fields) {
    SCOPED_TRACE(std::string("[") + field + "]");
    std::unordered_map<std::string, float> table;
    hmm::detail::load_emission_table(table, std::string("a\t") + field + "\n");
    ASSERT_EQ(table.size(), 1u);
    // The expected value is rounded twice, first to double and then to float, and the loader has
    // to match that. For "1.0000000596046447753906250001", just above the midpoint between 1 and
    // the next float, the double is exactly the midpoint, and the tie then goes to 1. Rounding
    // straight to float would give the next float up, so a parser that reads floats directly fails
    // here.
    const float expected = static_cast<float>(std::strtod(field, nullptr));
    const float read = table.at("a");
    // Comparing bytes tells "-0" from "0", which compare equal as numbers.
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << read << " against " << expected;
  }
}

TEST(HmmLoading, NumbersDoNotDependOnTheHostLocale) {
  tir::testing::CommaDecimalLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale available";
  std::unordered_map<std::string, float> table;
  // In a locale with a decimal comma, strtod would stop at the point of "0.25" and read 0, and
  // would read "1,5" as 1.5. The tables always use the point, so the expected values are 0.25 and,
  // stopping at the comma, 1.
  hmm::detail::load_emission_table(table, "a\t0.25\nb\t1,5\n");
  EXPECT_EQ(table, (std::unordered_map<std::string, float>{{"a", 0.25f}, {"b", 1.0f}}));
}

// --- tagging ---------------------------------------------------------------------------------

// The parts of speech of every token of the sentence, in order.
std::vector<std::vector<std::string>> parts_of_speech(const Sentence* sentence) {
  std::vector<std::vector<std::string>> result;
  for (const Token* token : tir::testing::tokens_of(sentence)) {
    // A token without readings still gets its empty list, so positions in the result match
    // positions in the sentence.
    auto& tags = result.emplace_back();
    for (const MorphData& r : token->readings) tags.push_back(r.pos);
  }
  return result;
}

// A sentence of the words (split at single spaces) with readings from `tags` per token
// (stems are the words), tagged with the tables.
class TaggedSentence {
 public:
  // Tokens beyond the end of `tags` are left without readings. Tests that need particular stems or
  // extras pass an empty list and add the readings themselves through token().
  TaggedSentence(const std::string& words, const std::vector<std::vector<std::string>>& tags) {
    sentence_ = builder_.add_sentence(words);
    const auto tokens = tir::testing::tokens_of(sentence_);
    for (std::size_t t = 0; t < tokens.size() && t < tags.size(); ++t) {
      for (const auto& tag : tags[t])
        builder_.add_reading(tokens[t], tag, std::string(tokens[t]->text()));
    }
  }

  // Each call makes a new decoder, so nothing remembered from one sentence can affect another. The
  // title flag has to be set before the lattice is built, because tokens are weighed while it is
  // being built. apply_viterbi_algo then settles the window that is still open at the end. The
  // tokens themselves are changed: calling this twice would tag readings that are already cut
  // down.
  std::vector<std::vector<std::string>> tag(const Resource& resource, bool title = false) {
    hmm::detail::CalculatePermutation decoder(resource);
    decoder.title = title;
    // Takes the first annotation of the sentence, so the sentence must have at least one token.
    hmm::detail::build_lattice(sentence_->annotations.front(), nullptr, decoder);
    decoder.apply_viterbi_algo();
    return parts_of_speech(sentence_);
  }

  Token* token(std::size_t index) const { return builder_.token(0, index); }
  Sentence* sentence() const { return sentence_; }

 private:
  // The sentence pointer below comes from this builder, so the two are kept together for the whole
  // life of the object.
  DocumentBuilder builder_;
  Sentence* sentence_ = nullptr;
};

using Tags = std::vector<std::vector<std::string>>;

TEST(HmmTagging, ChoosesThePartOfSpeechOfTheMostProbablePath) {
  // The order of readings within a token is part of a case: it decides ties, and where the tables
  // do decide, the winner is often listed second so that simply keeping the first reading would
  // fail.
  struct Case {
    const char* name;
    HmmTables tables;
    std::string words;
    Tags readings;
    Tags tagged;
  };
  const HmmTables nouns_likely = {
      {{"Det-Def", "0.9"}},
      {{"dummy^^Nn-Std", "0.1"}, {"dummy^^V-Pres", "0.01"}, {"dummy^^Det-Def", "0.5"}},
      {{"Det-Def Nn-Std", "0.5"}, {"Det-Def V-Pres", "0.5"}}};
  const std::vector<Case> cases = {
      {"a token with one reading keeps it", {}, "a", {{"Adj-Std"}}, {{"Adj-Std"}}},
      {"emission of the word decides",
       {{}, {{"dog^^Nn-Std", "0.1"}, {"dog^^V-Pres", "0.01"}}, {}},
       "dog",
       {{"V-Pres", "Nn-Std"}},
       {{"Nn-Std"}}},
      {"the \"dummy^^\" entry stands in for a word without its own entry",
       nouns_likely,
       "the cat",
       {{"Det-Def"}, {"V-Pres", "Nn-Std"}},
       {{"Det-Def"}, {"Nn-Std"}}},
      {"an own entry wins over the \"dummy^^\" entry",
       {nouns_likely.start,
        {{"runs^^V-Pres", "0.9"}, {"dummy^^Nn-Std", "0.1"}, {"dummy^^V-Pres", "0.01"}},
        nouns_likely.transition},
       "the runs",
       {{"Det-Def"}, {"V-Pres", "Nn-Std"}},
       {{"Det-Def"}, {"V-Pres"}}},
      {"the literal is looked up as written",
       {{}, {{"the^^Det-Def", "0.9"}, {"dummy^^Pron-Pers", "0.5"}, {"dummy^^Det-Def", "0.1"}}, {}},
       "the The",
       {{"Pron-Pers", "Det-Def"}, {"Pron-Pers", "Det-Def"}},
       {{"Det-Def"}, {"Pron-Pers"}}},
      {"the start table decides the first token",
       {{{"V-Pres", "0.7"}, {"Nn-Std", "0.3"}}, {}, {}},
       "run",
       {{"Nn-Std", "V-Pres"}},
       {{"V-Pres"}}},
      {"transitions decide",
       {{}, {}, {{"Det-Def Nn-Std", "0.8"}, {"Det-Def V-Pres", "0.2"}}},
       "the run",
       {{"Det-Def"}, {"V-Pres", "Nn-Std"}},
       {{"Det-Def"}, {"Nn-Std"}}},
      {"a later token decides an earlier one",
       {{{"Nn-Std", "0.5"}, {"V-Pres", "0.5"}},
        {},
        {{"Nn-Std Det-Def", "0.01"}, {"V-Pres Det-Def", "0.9"}}},
       "run the",
       {{"Nn-Std", "V-Pres"}, {"Det-Def"}},
       {{"V-Pres"}, {"Det-Def"}}},
      {"with empty tables the last token takes the lowest id, the others the previous token's "
       "last reading",
       {},
       "a b c",
       {{"Nn-Std", "V-Pres"}, {"Nn-Std", "V-Pres"}, {"V-Pres", "Nn-Std"}},
       {{"V-Pres"}, {"V-Pres"}, {"Nn-Std"}}},
      {"a word without its own entry is weighed by its longest known suffix",
       {{},
        {{"~^^Nn-Std", "0.5"},
         {"~^^V-Pres", "0.1"},
         {"~ing^^V-Pres", "0.9"},
         {"~ing^^Nn-Std", "0.1"},
         {"~g^^Nn-Std", "0.05"},
         {"dummy^^Nn-Std", "0.9"}},
        {}},
       "blorking",
       {{"Nn-Std", "V-Pres"}},
       {{"V-Pres"}}},
      {"a capitalised word has suffix rows of its own",
       {{}, {{"~^^Nn-Std", "0.9"}, {"^~^^Prop-Std", "0.5"}, {"^~^^Nn-Std", "0.1"}}, {}},
       "Blork",
       {{"Nn-Std", "Prop-Std"}},
       {{"Prop-Std"}}},
      {"the word's class stands in for an unknown suffix, and an own entry wins",
       {{}, {{"~^^Nn-Std", "0.5"}, {"~^^V-Pres", "0.1"}, {"run^^V-Pres", "0.9"}}, {}},
       "blork run",
       {{"V-Pres", "Nn-Std"}, {"Nn-Std", "V-Pres"}},
       {{"Nn-Std"}, {"V-Pres"}}},
      {"a word with a row of its own is not weighed by its suffix for the tags the row lacks",
       {{},
        {{"run^^Nn-Std", "0.01"},
         {"~^^V-Pres", "0.9"},
         {"~^^Nn-Std", "0.001"},
         {"dummy^^V-Pres", "0.0001"}},
        {}},
       "run",
       {{"Nn-Std", "V-Pres"}},
       {{"Nn-Std"}}},
      {"a capitalised word's suffix keys are lowered",
       {{},
        {{"^~king^^V-Pres", "0.9"},
         {"^~king^^Nn-Std", "0.1"},
         {"~king^^Nn-Std", "0.99"},
         {"^~^^Nn-Std", "0.5"}},
        {}},
       "BLORKING",
       {{"Nn-Std", "V-Pres"}},
       {{"V-Pres"}}},
      {"a word of one letter has no suffix but its class",
       {{}, {{"~x^^V-Pres", "0.9"}, {"~^^Nn-Std", "0.5"}, {"~^^V-Pres", "0.1"}}, {}},
       "x",
       {{"Nn-Std", "V-Pres"}},
       {{"Nn-Std"}}},
      {"a word longer than a suffix guess reads is weighed as no word",
       {{},
        {{"~ing^^V-Pres", "0.9"},
         {"~^^V-Pres", "0.9"},
         {"dummy^^Nn-Std", "0.9"},
         {"dummy^^V-Pres", "0.001"}},
        {}},
       std::string(64, 'b') + "ing",
       {{"Nn-Std", "V-Pres"}},
       {{"Nn-Std"}}},
      {"a word of other letters is weighed by its suffix of whole letters",
       {{}, {{"~\xC3\xA9n^^V-Pres", "0.9"}, {"~^^Nn-Std", "0.5"}, {"~^^V-Pres", "0.1"}}, {}},
       "blork\xC3\xA9n",
       {{"Nn-Std", "V-Pres"}},
       {{"V-Pres"}}},
      {"a word that begins with another capital letter has the capitals' suffix rows",
       {{}, {{"^~ork^^V-Pres", "0.9"}, {"~ork^^Nn-Std", "0.99"}, {"^~^^Nn-Std", "0.5"}}, {}},
       "\xC3\x89lork",
       {{"Nn-Std", "V-Pres"}},
       {{"V-Pres"}}},
      {"suffix rows are read only when the table has the class rows",
       {{}, {{"~ing^^V-Pres", "0.9"}, {"dummy^^Nn-Std", "0.5"}, {"dummy^^V-Pres", "0.1"}}, {}},
       "blorking",
       {{"Nn-Std", "V-Pres"}},
       {{"Nn-Std"}}},
      {"tokens without readings are read as nouns", {}, "a b", {{}, {}}, {{"Nn-Std"}, {"Nn-Std"}}},
      {"a lone token without readings keeps none", {}, "a", {{}}, {{}}},
  };
  // With empty tables all paths score alike and the tie rules show. The last token takes the
  // lowest id, "Nn-Std" (0x20000B) before "V-Pres" (0x10000020), whatever the order of its
  // readings. Going back, each earlier token takes its last listed reading, here the verb, because
  // a later pair with an equal score replaces an earlier one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaggedSentence sentence(c.words, c.readings);
    // Whole lists of readings are compared, so the losing readings must be gone, not merely ranked
    // lower. Readings are also supplied: two tokens without any become nouns, while a lone one
    // stays empty.
    EXPECT_EQ(sentence.tag(tir::testing::hmm_resource(c.tables)), c.tagged);
  }
}

// With lowered initials, a capitalised first word of a sentence is weighed by its lower-case
// form's row as well; a word inside the sentence, or a table without the setting, is not.
// The decoder keeps the rows of a bounded number of words; past the bound it starts afresh, and a
// word seen before is found in the table again rather than through a stale entry.
TEST(HmmTagging, WordsPastTheCachedWordsAreWeighedByTheirOwnRows) {
  const HmmTables tables = {{},
                            {{"dog^^Nn-Std", "0.9"},
                             {"dog^^V-Pres", "0.001"},
                             {"dummy^^V-Pres", "0.9"},
                             {"dummy^^Nn-Std", "0.001"},
                             {"dummy^^Adj-Std", "0.5"}},
                            {}};
  std::string words = "a dog";
  Tags readings = {{"Adj-Std"}, {"V-Pres", "Nn-Std"}};
  Tags expected = {{"Adj-Std"}, {"Nn-Std"}};
  // The filler words have a single reading and exist only to fill the decoder's store of words.
  // "dog" returns after each thousand of them, first after "w999" and last after "w19999", so it
  // is looked up at many stages of filling.
  for (int i = 0; i < 20000; ++i) {
    words += " w" + std::to_string(i);
    readings.push_back({"Adj-Std"});
    expected.push_back({"Adj-Std"});
    if (i % 1000 == 999) {
      words += " dog";
      readings.push_back({"V-Pres", "Nn-Std"});
      expected.push_back({"Nn-Std"});
    }
  }
  TaggedSentence sentence(words, readings);
  EXPECT_EQ(sentence.tag(tir::testing::hmm_resource(tables)), expected);
}

TEST(HmmTagging, LoweredInitialsWeighAFirstWordByItsLowerCaseForm) {
  const HmmTables tables = {
      {},
      {{"Great^^Prop-Std", "0.01"}, {"Great^^Adj-Std", "0.001"}, {"great^^Adj-Std", "0.5"}},
      {}};
  struct Case {
    const char* name;
    bool lowered_initials;
    bool first_word;
    std::string tagged;
  };
  // Lowering raises only the adjective: it takes the larger of 0.001 for "Great" and 0.5 for
  // "great" and so beats the name's 0.01. Where the lower-case form is not used, the name wins by
  // 0.01 against 0.001.
  const std::vector<Case> cases = {
      {"a first word takes the larger emission of its two forms", true, true, "Adj-Std"},
      {"a word inside the sentence keeps its own", true, false, "Prop-Std"},
      {"without the setting the first word keeps its own", false, true, "Prop-Std"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resource resource = tir::testing::hmm_resource(tables);
    // The setting is changed after the tables are built, so it takes effect when the word is
    // weighed and needs no new index.
    resource.lowered_initials = c.lowered_initials;
    TaggedSentence sentence("Great", {{"Prop-Std", "Adj-Std"}});
    // The property, not the position, makes a token the first word of a sentence. In the second
    // case "Great" is the only token, yet without the property it counts as standing inside the
    // sentence.
    if (c.first_word) sentence.token(0)->properties.insert("init-token");
    EXPECT_EQ(sentence.tag(resource), (Tags{{c.tagged}}));
  }
}

// Tables of nothing but the given emissions, with or without lowered initials.
Resource emissions_only(const std::vector<std::pair<std::string, std::string>>& emissions,
                        bool lowered_initials) {
  // Start and transition tables stay empty, so those scores are the floor for every tag and cancel
  // out; only the emissions can decide between readings.
  HmmTables tables;
  for (const auto& [key, p] : emissions) tables.emission.push_back({key, p});
  Resource resource = tir::testing::hmm_resource(tables);
  resource.lowered_initials = lowered_initials;
  return resource;
}

// With lowered initials, a word in capitals that the table has no row for is weighed by its
// capitalised form's row, wherever it stands; one with a row of its own, or a table without the
// setting, is weighed as written.
TEST(HmmTagging, LoweredInitialsWeighAWordInCapitalsByItsCapitalisedForm) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> emissions;
    bool lowered_initials;
    std::string word;
    std::string tagged;
  };
  // Without a row the word is weighed by its suffix: like an unknown capitalised word, a name.
  const std::vector<std::pair<std::string, std::string>> capitalised_row = {
      {"Food^^Nn-Std", "0.5"}, {"^~^^Prop-Std", "0.9"}, {"^~^^Nn-Std", "0.001"}};
  // The two rows pull in opposite directions: "Food" knows only the noun and "FOOD" only the name.
  // The name can win only if the row of "FOOD" is used and that of "Food" is left alone.
  const std::vector<std::pair<std::string, std::string>> own_row_too = {{"Food^^Nn-Std", "0.5"},
                                                                        {"FOOD^^Prop-Std", "0.9"}};
  // With the setting, "FOOD" finds the row of "Food" and the noun wins, since that row lacks the
  // name. Without it, the word falls to the class row for capitalised words, where the name has
  // 0.9 against 0.001. "F" and "FOOD2" do not count as words in capitals and take the same class
  // row, even with the setting on.
  const std::vector<Case> cases = {
      {"a word in capitals takes its capitalised form's row", capitalised_row, true, "FOOD",
       "Nn-Std"},
      {"without the setting it is weighed as an unknown word", capitalised_row, false, "FOOD",
       "Prop-Std"},
      {"a row of its own wins", own_row_too, true, "FOOD", "Prop-Std"},
      {"one capital is no word in capitals", capitalised_row, true, "F", "Prop-Std"},
      {"nor is a word with a digit", capitalised_row, true, "FOOD2", "Prop-Std"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resource resource = emissions_only(c.emissions, c.lowered_initials);
    // The word comes second and has no "init-token" property, so what is seen here cannot be the
    // rule for first words.
    TaggedSentence sentence("the " + c.word, {{"Det-Std"}, {"Prop-Std", "Nn-Std"}});
    EXPECT_EQ(sentence.tag(resource)[1], (std::vector<std::string>{c.tagged}));
  }
}

// In a title every capitalised word is weighed by its lower-case form as a first word is, and
// a tag its lower-case form does not have (a name's) keeps only a share of its own emission.
TEST(HmmTagging, TitlesWeighTheirCapitalisedWordsByTheirLowerCaseForms) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> emissions;
    bool lowered_initials;
    bool title;
    std::string tagged;
  };
  const std::vector<std::pair<std::string, std::string>> lower_case_is_likelier = {
      {"Great^^Prop-Std", "0.01"}, {"Great^^Adj-Std", "0.001"}, {"great^^Adj-Std", "0.5"}};
  // Lowering alone would not change this word: the adjective keeps the larger of 0.005 and 0.004,
  // still below the name's 0.01. The adjective wins in a title only because the name is reduced
  // there, and the case therefore holds only while the name's share is less than a half.
  const std::vector<std::pair<std::string, std::string>> own_name_row_is_likelier = {
      {"Great^^Prop-Std", "0.01"}, {"Great^^Adj-Std", "0.005"}, {"great^^Adj-Std", "0.004"}};
  // Without a row for "great" there is nothing to weigh against, so the name's emission is not
  // reduced and 0.01 still beats 0.005.
  const std::vector<std::pair<std::string, std::string>> no_lower_case_row = {
      {"Great^^Prop-Std", "0.01"}, {"Great^^Adj-Std", "0.005"}};
  const std::vector<Case> cases = {
      {"a word of a title takes its lower-case form's emission", lower_case_is_likelier, true, true,
       "Adj-Std"},
      {"the same word outside a title keeps its own", lower_case_is_likelier, true, false,
       "Prop-Std"},
      {"without lowered initials a title is weighed as written", lower_case_is_likelier, false,
       true, "Prop-Std"},
      {"a name's tag keeps a share in a title", own_name_row_is_likelier, true, true, "Adj-Std"},
      {"and all of it outside one", own_name_row_is_likelier, true, false, "Prop-Std"},
      {"a word with no lower-case row keeps its own in a title", no_lower_case_row, true, true,
       "Prop-Std"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resource resource = emissions_only(c.emissions, c.lowered_initials);
    TaggedSentence sentence("the Great", {{"Adj-Std"}, {"Prop-Std", "Adj-Std"}});
    // The title flag is passed in by hand; whether "the Great" would be recognised as a title
    // plays no part here.
    EXPECT_EQ(sentence.tag(resource, c.title)[1], (std::vector<std::string>{c.tagged}));
  }
}

TEST(HmmTitles, ASentenceIsATitleWhenItsLongWordsAfterTheFirstAreCapitalised) {
  struct Case {
    std::string words;
    bool title;
  };
  // What counts are the long words after the first, and at least two of them must be capitalised
  // with none in lower case. "Great Food at 5pm Today" has "Food" and "Today" and is a title;
  // "Food Service" has just "Service" and is not. In "Call Smith today" the lower-case "today"
  // rules it out.
  const std::vector<Case> cases = {
      {"Great Food At The New Place", true},
      {"Great food at the new place", false},
      {"great Food and Service", true},    // the first token does not count
      {"The Food and the Service", true},  // nor do short words
      {"The Food is good", false},         // one capitalised long word is no title
      {"Call Smith today", false},         // a lower-case long word
      {"Food Service", false},             // the first word and one more
      {"Great Food , Fast Service !", true},
      {"Great Food at 5pm Today", true},  // words with digits do not count
      {"", false},
  };
  for (const Case& c : cases) {
    DocumentBuilder builder;
    Sentence* sentence = builder.add_sentence(c.words);
    EXPECT_EQ(hmm::detail::is_title(sentence->annotations), c.title) << c.words;
  }
}

TEST(HmmTagging, DefaultReadingsUseTheLiteralAsStem) {
  // Two tokens are needed: a lone token without readings is left as it is and would get no default
  // reading.
  TaggedSentence sentence("a b", {{}, {}});
  sentence.tag(Resource());
  for (std::size_t t = 0; t < 2; ++t) {
    ASSERT_EQ(sentence.token(t)->readings.size(), 1u);
    const MorphData& r = sentence.token(t)->readings.front();
    EXPECT_EQ(r.stem, sentence.token(t)->text());
    EXPECT_EQ(r.weight, 1.0);
  }
}

TEST(HmmTagging, ReadingsOfTheChosenTagWithOneStemAreMerged) {
  TaggedSentence sentence("runs", {});
  Token* token = sentence.token(0);
  // Readings are added by hand because the builder's add_reading takes no extras, and the merging
  // of extras is the point of the test.
  const auto add = [&](const std::string& pos, const std::string& stem,
                       std::vector<std::string> extras) {
    MorphData r(pos, stem, 1.0);
    r.mutable_extras().assign(extras.begin(), extras.end());
    token->readings.emplace_back(std::move(r));
  };
  add("Nn-Std", "run", {"a", "b"});
  add("V-Pres", "run", {"v"});
  add("Nn-Std", "runs", {"x"});
  add("Nn-Std", "run", {"b", "c", "a", "d"});
  add("Nn-Std", "run", {});
  // The start table favours the noun, and everything else is at the floor, so the noun is chosen
  // and the verb's reading is dropped.
  sentence.tag(tir::testing::hmm_resource({{{"Nn-Std", "0.9"}}, {}, {}}));

  struct Kept {
    std::string pos;
    std::string stem;
    std::vector<std::string> extras;
  };
  // The first "run" starts with a, b; the fourth reading brings b, c, a, d, of which c and d are
  // new; the last brings nothing. The verb has the same stem, but its extra "v" must not appear,
  // because readings of other tags are dropped, not merged. The remaining readings keep their
  // order.
  const std::vector<Kept> kept = {{"Nn-Std", "run", {"a", "b", "c", "d"}},
                                  {"Nn-Std", "runs", {"x"}}};
  ASSERT_EQ(token->readings.size(), kept.size());
  auto it = token->readings.begin();
  for (const Kept& k : kept) {
    EXPECT_EQ(it->pos, k.pos);
    EXPECT_EQ(it->stem, k.stem);
    EXPECT_EQ(tir::testing::extra_texts(*it), k.extras);
    ++it;
  }
}

TEST(HmmTagging, ReadingsAllOfTheChosenTagMergeOnlyWithTheFirstStem) {
  // A token whose readings all have the chosen tag loses none; only later readings with the
  // first one's stem merge into it, whatever other stems repeat.
  struct Reading {
    std::string stem;
    std::vector<std::string> extras;
  };
  struct Case {
    const char* name;
    std::vector<Reading> readings;
    std::vector<Reading> kept;
  };
  // In the second case "run" gathers c from the third reading and skips the a it already has. In
  // the third case the two "runs" stay apart, since neither has the stem of the first reading. A
  // change that merged all equal stems would break that case and no other.
  const std::vector<Case> cases = {
      {"different stems stay as they are",
       {{"run", {"a"}}, {"runs", {"b"}}, {"ran", {}}},
       {{"run", {"a"}}, {"runs", {"b"}}, {"ran", {}}}},
      {"a stem repeated after the first merges",
       {{"run", {"a"}}, {"runs", {"b"}}, {"run", {"c", "a"}}},
       {{"run", {"a", "c"}}, {"runs", {"b"}}}},
      {"a repeated stem other than the first's does not",
       {{"run", {"a"}}, {"runs", {"b"}}, {"runs", {"c"}}},
       {{"run", {"a"}}, {"runs", {"b"}}, {"runs", {"c"}}}},
      {"two readings of one stem become one",
       {{"run", {}}, {"run", {"x"}}},
       {{"run", {"x"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaggedSentence sentence("runs", {});
    Token* token = sentence.token(0);
    for (const Reading& reading : c.readings) {
      MorphData r("Nn-Std", reading.stem, 1.0);
      r.mutable_extras().assign(reading.extras.begin(), reading.extras.end());
      token->readings.emplace_back(std::move(r));
    }
    sentence.tag(tir::testing::hmm_resource({{{"Nn-Std", "0.9"}}, {}, {}}));
    ASSERT_EQ(token->readings.size(), c.kept.size());
    auto it = token->readings.begin();
    for (const Reading& k : c.kept) {
      EXPECT_EQ(it->pos, "Nn-Std");
      EXPECT_EQ(it->stem, k.stem);
      EXPECT_EQ(tir::testing::extra_texts(*it), k.extras);
      ++it;
    }
  }
}

TEST(HmmTagging, MarkupTokensAreSkipped) {
  TaggedSentence sentence("the <b> run", {{"Det-Def"}, {"Nn-Std", "V-Pres"}, {"V-Pres", "Nn-Std"}});
  // The flag is what makes the decoder treat the token as markup; the text "<b>" alone does not
  // matter to this test. It has to be set before tagging.
  sentence.token(1)->flags = 0x100;
  // Were "<b>" a neighbour, its own readings would meet "run"; without it "the" precedes "run".
  const Tags tagged = sentence.tag(tir::testing::hmm_resource({{},
                                                               {},
                                                               {{"Det-Def Nn-Std", "0.9"},
                                                                {"Det-Def V-Pres", "0.1"},
                                                                {"Nn-Std V-Pres", "0.9"},
                                                                {"V-Pres V-Pres", "0.9"}}}));
  // The skipped token keeps both its readings. "run" is weighed directly after "the", 0.9 for the
  // noun against 0.1 for the verb; as a neighbour "<b>" would lead to the verb by 0.9 from either
  // of its tags.
  EXPECT_EQ(tagged, (Tags{{"Det-Def"}, {"Nn-Std", "V-Pres"}, {"Nn-Std"}}));
}

// Windows: every token but the last has one reading; the last is ambiguous. Within a window
// the previous tag decides it ("Nn-Std"); as the first token of a new window the start table
// does ("V-Pres").
TEST(HmmTagging, WindowsCloseAfterFiftyTokensOrAtPunctuationFromThirty) {
  // Emissions are equal for all tags, so only the step into the last token decides. After a noun
  // or punctuation the noun has 0.9 against 0.1; at the start of a window the verb has 0.9 against
  // 0.1. The chosen tag thus tells whether the token opened a window.
  const Resource resource = tir::testing::hmm_resource(
      {{{"Nn-Std", "0.1"}, {"V-Pres", "0.9"}},
       {{"dummy^^Nn-Std", "0.5"}, {"dummy^^V-Pres", "0.5"}, {"dummy^^Punct-Sent", "0.5"}},
       {{"Nn-Std Nn-Std", "0.9"},
        {"Nn-Std V-Pres", "0.1"},
        {"Nn-Std Punct-Sent", "0.9"},
        {"Punct-Sent Nn-Std", "0.9"},
        {"Punct-Sent V-Pres", "0.1"}}});
  struct Case {
    const char* name;
    std::size_t position;     // 1-based position of the ambiguous token
    std::size_t punctuation;  // 1-based position of a "Punct-Sent" token; 0 for none
    std::string tagged;
  };
  // The pairs sit on either side of each limit: token 50 against token 51 for the length, and
  // punctuation at 30 against 29 for the early close. In the punctuation cases the ambiguous token
  // directly follows the mark, where a transition from it would choose the noun.
  const std::vector<Case> cases = {
      {"the 50th token is still in the first window", 50, 0, "Nn-Std"},
      {"the 51st token starts a new window", 51, 0, "V-Pres"},
      {"punctuation at position 30 closes the window", 31, 30, "V-Pres"},
      {"punctuation at position 29 does not", 30, 29, "Nn-Std"},
      {"punctuation before position 30 does not", 12, 11, "Nn-Std"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string words = "w";
    Tags readings(c.position, {"Nn-Std"});
    for (std::size_t i = 1; i < c.position; ++i) words += " w";
    // Positions in the cases count from 1, hence the subtraction. The punctuation always comes
    // before the last token, so the next line does not overwrite it.
    if (c.punctuation != 0) readings[c.punctuation - 1] = {"Punct-Sent"};
    readings.back() = {"Nn-Std", "V-Pres"};
    TaggedSentence sentence(words, readings);
    EXPECT_EQ(sentence.tag(resource).back(), (std::vector<std::string>{c.tagged}));
  }
}

// --- long sentences: the choices are the model's ---------------------------------------------

// Emission as the tagger defines it: the word's own entry, else the "dummy^^" entry, else the
// floor.
long double reference_emission(const Resource& r, const std::string& word, const std::string& pos) {
  // Reads the text table, so the resource has to be made in memory: hmm::load leaves only unknown
  // tags and keys without a tag there. Suffix rows and lowered initials are not modelled, so the
  // tables compared with this must not use them.
  auto it = r.emission.find(word + "^^" + pos);
  if (it == r.emission.end()) it = r.emission.find("dummy^^" + pos);
  return it != r.emission.end() ? it->second : r.floor;
}

long double reference_table(const std::unordered_map<std::uint64_t, float>& table,
                            std::uint64_t key, float floor) {
  const auto it = table.find(key);
  return it != table.end() ? it->second : floor;
}

// The most probable tag of each token, window by window (50 tokens, no punctuation), from plain
// products in long double: its range holds the product of a whole window, so nothing rounds
// to zero. The tokens' readings must have distinct tags.
std::vector<std::string> reference_tags(const Resource& r, const std::vector<Token*>& tokens) {
  std::vector<std::string> result;
  // Each window is worked out on its own and begins with the start table, with no score carried
  // over from the window before. The loop condition guarantees that a window has at least one
  // token, which the walk back at the end relies on.
  for (std::size_t first = 0; first < tokens.size(); first += hmm::detail::kMaxWindow) {
    const std::size_t last = std::min(tokens.size(), first + hmm::detail::kMaxWindow);
    // Per token: tag -> (probability, previous tag).
    std::vector<std::map<std::string, std::pair<long double, std::string>>> delta;
    for (std::size_t t = first; t < last; ++t) {
      auto& column = delta.emplace_back();
      for (const MorphData& reading : tokens[t]->readings) {
        const long double e = reference_emission(r, std::string(tokens[t]->text()), reading.pos);
        if (t == first) {
          const auto s = r.start.find(id(reading.pos));
          column[reading.pos] = {(s != r.start.end() ? s->second : r.floor) * e, ""};
          continue;
        }
        // The initial -1 lies below any product of probabilities, so the first previous tag is
        // taken even if its product is zero, and the cell always has a valid tag to go back to.
        std::pair<long double, std::string> best = {-1.0L, ""};
        // The current column was already added, so the previous one is the second from the end.
        for (const auto& [previous, cell] : delta[delta.size() - 2]) {
          const long double p =
              cell.first *
              reference_table(r.transition, transition_key(previous, reading.pos), r.floor) * e;
          // On a tie the alphabetically first previous tag stays, which is not the decoder's rule.
          // This reference is therefore only fit for tables where the best path is unique.
          if (p > best.first) best = {p, previous};
        }
        column[reading.pos] = best;
      }
    }
    std::vector<std::string> window(delta.size());
    long double best = -1.0L;
    for (const auto& [tag, cell] : delta.back()) {
      if (cell.first > best) {
        best = cell.first;
        window.back() = tag;
      }
    }
    // Each cell names the previous tag it came from. Starting from the best tag of the last token,
    // position i fills position i - 1 until the first token is reached.
    for (std::size_t i = delta.size() - 1; i > 0; --i) {
      window[i - 1] = delta[i].at(window[i]).second;
    }
    result.insert(result.end(), window.begin(), window.end());
  }
  return result;
}

// The probability of a tag path over the first window, multiplied out in float as a plain
// Viterbi would.
float float_path_probability(const Resource& r, const std::vector<Token*>& tokens,
                             const std::vector<std::string>& tags) {
  // Serves as a guard, not as an expected value: the tests assert that it is 0, which proves that
  // their sentences are long enough for plain float products to vanish. Without that, a decoder
  // that multiplied probabilities in float could pass unnoticed.
  const auto s = r.start.find(id(tags[0]));
  float p = (s != r.start.end() ? s->second : r.floor) *
            static_cast<float>(reference_emission(r, std::string(tokens[0]->text()), tags[0]));
  for (std::size_t t = 1; t < std::min(tokens.size(), std::size_t{hmm::detail::kMaxWindow}); ++t) {
    const auto tr = static_cast<float>(
        reference_table(r.transition, transition_key(tags[t - 1], tags[t]), r.floor));
    p = static_cast<float>(reference_emission(r, std::string(tokens[t]->text()), tags[t])) *
        (tr * p);
  }
  return p;
}

std::vector<std::string> tagged_parts_of_speech(const Sentence* sentence) {
  std::vector<std::string> result;
  for (const auto& tags : parts_of_speech(sentence)) {
    // A token with more or fewer readings than one is reported but does not end the test; an empty
    // name takes its place so that the later positions still line up.
    EXPECT_EQ(tags.size(), 1u);
    result.push_back(tags.empty() ? "" : tags.front());
  }
  return result;
}

TEST(HmmLongSentences, AlternationIsFollowedThroughWholeWindows) {
  // Nouns and verbs alternate (0.9 against 0.1) and a noun is likelier first: the best path of
  // each window is Nn V Nn V .... Every token costs a factor of about 1e-4, so a float product
  // reaches zero within ten tokens.
  const Resource resource =
      tir::testing::hmm_resource({{{"Nn-Std", "0.6"}, {"V-Pres", "0.4"}},
                                  {{"dummy^^Nn-Std", "1e-4"}, {"dummy^^V-Pres", "1e-4"}},
                                  {{"Nn-Std V-Pres", "0.9"},
                                   {"V-Pres Nn-Std", "0.9"},
                                   {"Nn-Std Nn-Std", "0.1"},
                                   {"V-Pres V-Pres", "0.1"}}});
  const std::size_t count = 60;
  std::string words = "w";
  for (std::size_t i = 1; i < count; ++i) words += " w";
  TaggedSentence sentence(words, Tags(count, {"Nn-Std", "V-Pres"}));
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < count; ++i) {
    // Sixty tokens make a window of 50 and one of 10. Token 50 is the first of the second window
    // and a noun again by the start table, 0.6 against 0.4; since 50 is even, the alternation runs
    // on without a break.
    expected.push_back((i % hmm::detail::kMaxWindow) % 2 == 0 ? "Nn-Std" : "V-Pres");
  }
  const auto tokens = tir::testing::tokens_of(sentence.sentence());
  ASSERT_EQ(float_path_probability(resource, tokens, expected), 0.0f);

  sentence.tag(resource);
  EXPECT_EQ(tagged_parts_of_speech(sentence.sentence()), expected);
}

TEST(HmmLongSentences, ChoicesEqualAnExactComputation) {
  const std::vector<std::string> tags = {"Nn-Std", "V-Pres", "Adj-Std", "Adv-Std", "Det-Def"};
  // A fixed seed makes runs repeatable. The standard does not fix what distributions and
  // std::shuffle make of the generator's numbers, so the tables may differ between standard
  // libraries; that is why the expected tags are computed and not written down.
  std::mt19937 rng(61017);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
  };
  // Log-uniform over [low, high], printed so that the float reads back exactly.
  auto probability = [&](double low, double high) {
    char text[32];
    // Nine significant digits are enough to recover any float exactly. The tables are read from
    // this text, so fewer digits would give slightly different values from the ones drawn.
    std::snprintf(
        text, sizeof text, "%.9g",
        static_cast<double>(static_cast<float>(std::exp(uniform(std::log(low), std::log(high))))));
    return std::string(text);
  };

  HmmTables tables;
  for (const auto& tag : tags) tables.start.emplace_back(tag, probability(0.01, 1.0));
  for (const auto& a : tags) {
    for (const auto& b : tags) {
      // About a fifth of the transitions are left out on purpose, so that the floor is used inside
      // real paths.
      if (uniform(0, 1) < 0.8) tables.transition.emplace_back(a + " " + b, probability(1e-3, 1.0));
    }
  }
  // Twenty words, each with two or three distinct tags; most word/tag pairs have an entry.
  std::vector<std::vector<std::string>> word_tags;
  for (int w = 0; w < 20; ++w) {
    std::vector<std::string> shuffled = tags;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    // Cutting the shuffled list to two or three keeps the tags of a word distinct, as
    // reference_tags requires.
    shuffled.resize(uniform(0, 1) < 0.5 ? 2 : 3);
    for (const auto& tag : shuffled) {
      // A pair without an entry here is weighed by the "dummy" entry, which is added for each tag
      // below, so emissions never reach the floor in this test.
      if (uniform(0, 1) < 0.7) {
        tables.emission.emplace_back("w" + std::to_string(w) + "^^" + tag, probability(1e-5, 1e-1));
      }
    }
    word_tags.push_back(shuffled);
  }
  for (const auto& tag : tags)
    tables.emission.emplace_back("dummy^^" + tag, probability(1e-6, 1e-2));
  const Resource resource = tir::testing::hmm_resource(tables);

  const std::size_t count = 120;  // windows of 50, 50 and 20 tokens
  std::string words;
  Tags readings;
  std::uniform_int_distribution<int> pick(0, 19);
  for (std::size_t i = 0; i < count; ++i) {
    const int w = pick(rng);
    words += (i == 0 ? "w" : " w") + std::to_string(w);
    readings.push_back(word_tags[static_cast<std::size_t>(w)]);
  }
  TaggedSentence sentence(words, readings);
  const auto tokens = tir::testing::tokens_of(sentence.sentence());
  // Must come before tagging: the reference reads the candidate tags from the tokens, and tagging
  // leaves a single one on each.
  const std::vector<std::string> expected = reference_tags(resource, tokens);
  ASSERT_EQ(float_path_probability(resource, tokens, expected), 0.0f);

  sentence.tag(resource);
  EXPECT_EQ(tagged_parts_of_speech(sentence.sentence()), expected);
}

// --- many readings: worked out per tag, as if per pair of readings ---------------------------

// A column as weighing every pair of readings in reading order makes it: the previous column
// gains a cell (score -inf) for each id it lacks; a cell is made by the first pair of its id and
// replaced by a later pair whose score is not below it.
class PairwiseColumns {
 public:
  using Cells = std::map<std::uint32_t, hmm::detail::PosData>;

  // Keeps a reference to the resource, which must therefore outlive this object.
  explicit PairwiseColumns(const Resource& resource) : r_(resource) {}

  Cells first(const Token& token) const {
    Cells column;
    for (const MorphData& reading : token.readings) {
      // In a first column, later readings of an id are ignored. That is visible with two unknown
      // tags: both have id 0 but emissions of their own, and the one listed first decides.
      if (column.count(reading.pos_id()) != 0) continue;
      const auto s = r_.start.find(reading.pos_id());
      column[reading.pos_id()] = {
          0, score(s != r_.start.end() ? s->second : r_.floor) + emission(token, reading)};
    }
    return column;
  }

  // The previous column is taken by reference because it may gain cells. If a token had no
  // readings, its column was empty when it was made; the decoder then gives it a default noun
  // reading, and the noun's cell is added here with a score of minus infinity.
  Cells next(Cells& before, const Token& previous, const Token& token) const {
    Cells column;
    for (const MorphData& p : previous.readings) {
      const double v = before.emplace(p.pos_id(), hmm::detail::PosData{0, kMinusInfinity})
                           .first->second.probability;
      for (const MorphData& reading : token.readings) {
        const auto t =
            r_.transition.find(hmm::detail::make_transition_id(p.pos_id(), reading.pos_id()));
        // The brackets are part of the expected result. Results are compared bit for bit, and
        // floating-point sums depend on the order of addition: transition and previous score
        // first, then the emission.
        const double q =
            emission(token, reading) + (score(t != r_.transition.end() ? t->second : r_.floor) + v);
        const auto [cell, added] =
            column.emplace(reading.pos_id(), hmm::detail::PosData{p.pos_id(), q});
        // An equal score replaces the cell, so the last of several equal pairs wins, which is the
        // decoder's tie rule for previous tags. With NaN the comparison is false both ways: a NaN
        // neither replaces a cell nor is replaced once it is there.
        if (!added && cell->second.probability <= q) cell->second = {p.pos_id(), q};
      }
    }
    return column;
  }

 private:
  static constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

  // A probability of zero gives minus infinity, and an infinite one gives plus infinity. Adding
  // the two gives NaN, so all three can occur in a column.
  static double score(float p) {
    return p > 0.0f ? std::log(static_cast<double>(p)) : kMinusInfinity;
  }

  // Looks up by the name of the tag, not by its id, so unknown tags that share id 0 still have
  // separate emissions.
  double emission(const Token& token, const MorphData& reading) const {
    auto it = r_.emission.find(std::string(token.text()) + "^^" + reading.pos);
    if (it == r_.emission.end()) it = r_.emission.find("dummy^^" + reading.pos);
    return score(it != r_.emission.end() ? it->second : r_.floor);
  }

  const Resource& r_;
};

std::uint64_t bits(double value) {
  // Compares as an integer, so a NaN matches the same NaN and minus zero differs from zero.
  std::uint64_t result = 0;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

// Cells compared bit for bit, so that NaN and infinite scores count too.
void expect_same_cells(const hmm::detail::viterbi_element& column,
                       const PairwiseColumns::Cells& expected) {
  // Stops this helper before the iterator could run past the end of the shorter side. It ends only
  // the helper; the calling test goes on.
  ASSERT_EQ(column.cells.size(), expected.size());
  auto it = expected.begin();
  // Both sides are walked together, so the decoder's cells have to come in rising order of id, the
  // order std::map gives the expected ones.
  for (const auto& [id, cell] : column.cells) {
    EXPECT_EQ(id, it->first);
    EXPECT_EQ(cell.back_pointer, it->second.back_pointer) << "id " << id;
    EXPECT_EQ(bits(cell.probability), bits(it->second.probability))
        << "id " << id << ": " << cell.probability << " against " << it->second.probability;
    ++it;
  }
}

TEST(HmmManyReadings, ColumnsEqualWeighingEveryPairOfReadings) {
  // Few tags, repeated in any order over many readings; two tags unknown to the table (id 0)
  // with emissions of their own. Table entries include 0 and infinity (a number beyond float
  // range), so that scores reach -inf, +inf and NaN, and ties are frequent.
  const std::vector<std::string> tags = {"Nn-Std",  "V-Pres", "Adj-Std",
                                         "Det-Def", "Xx-One", "Xx-Two"};
  // "0.5" is listed twice to make ties more common. "0" becomes minus infinity as a score, and
  // "1e39" overflows a float and becomes plus infinity.
  const std::vector<std::string> numbers = {"0.5", "0.5", "0.25", "1e-3", "1", "0", "1e39", "2"};
  std::mt19937 rng(20261212);
  auto pick = [&](const auto& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng)];
  };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  // The zero brings in tokens without readings, which get a default; the large counts far exceed
  // the six tags, so ids repeat many times within one token.
  const std::vector<std::size_t> counts = {0, 1, 2, 3, 7, 40, 150};

  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HmmTables tables;
    for (const auto& a : tags) {
      if (chance(0.7)) tables.start.emplace_back(a, pick(numbers));
      if (chance(0.7)) tables.emission.emplace_back("dummy^^" + a, pick(numbers));
      if (chance(0.3)) tables.emission.emplace_back("w1^^" + a, pick(numbers));
      for (const auto& b : tags) {
        if (chance(0.6)) tables.transition.emplace_back(a + " " + b, pick(numbers));
      }
    }
    const Resource resource = tir::testing::hmm_resource(tables);

    std::vector<std::unique_ptr<Token>> tokens;
    for (int t = 0; t < 6; ++t) {
      auto& token = tokens.emplace_back(std::make_unique<Token>(0, 1, "w" + std::to_string(t % 3)));
      const std::size_t count = pick(counts);
      for (std::size_t i = 0; i < count; ++i) token->readings.emplace_back(pick(tags), "s", 1.0);
    }

    hmm::detail::CalculatePermutation decoder(resource);
    const PairwiseColumns pairwise(resource);
    // The columns are driven directly, one token at a time, without build_lattice. No window is
    // closed and no reading is removed in between, so every column can still be inspected.
    decoder.add_first(*tokens[0]);
    std::vector<PairwiseColumns::Cells> expected = {pairwise.first(*tokens[0])};
    expect_same_cells(decoder.window[0], expected[0]);
    for (std::size_t t = 1; t < tokens.size(); ++t) {
      // The decoder gives tokens without readings their default reading first; the pairwise
      // columns then read the same readings.
      decoder.add_next(*tokens[t - 1], *tokens[t]);
      expected.push_back(pairwise.next(expected[t - 1], *tokens[t - 1], *tokens[t]));
      // The previous column is checked a second time because adding a token may also change the
      // column before it, by the cells of minus infinity.
      expect_same_cells(decoder.window[t - 1], expected[t - 1]);
      expect_same_cells(decoder.window[t], expected[t]);
    }
  }
}

TEST(HmmManyReadings, MergingManyReadingsKeepsFirstSeenExtras) {
  // Readings of one tag and two stems with many extras each: the first reading gathers the
  // extras of the others with its stem, each once, in first-seen order.
  std::mt19937 rng(777);
  auto number = [&](std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(0, high)(rng);
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TaggedSentence sentence("w", {});
    Token* token = sentence.token(0);
    std::vector<std::vector<std::string>> extras;
    std::vector<std::string> stems;
    const std::size_t count = 1 + number(60);
    for (std::size_t i = 0; i < count; ++i) {
      MorphData r("Nn-Std", number(3) == 0 ? "b" : "a", 1.0);
      for (std::size_t e = number(40); e > 0; --e)
        r.mutable_extras().push_back("x" + std::to_string(number(99)));
      stems.push_back(r.stem.str());
      // The extras have to be noted before the reading is moved into the token on the next line.
      extras.push_back(tir::testing::extra_texts(r));
      token->readings.emplace_back(std::move(r));
    }
    // The first reading's own list is taken as it stands; only extras coming from later readings
    // are checked for repeats.
    std::vector<std::string> gathered = extras[0];
    std::vector<std::vector<std::string>> others;
    for (std::size_t i = 1; i < count; ++i) {
      // Readings with the other stem are expected back unmerged and in their order, even when
      // several of them share that stem.
      if (stems[i] != stems[0]) {
        others.push_back(extras[i]);
        continue;
      }
      for (const auto& x : extras[i]) {
        if (std::find(gathered.begin(), gathered.end(), x) == gathered.end()) gathered.push_back(x);
      }
    }
    sentence.tag(Resource());
    ASSERT_EQ(token->readings.size(), others.size() + 1);
    auto it = token->readings.begin();
    EXPECT_EQ(it->stem, stems[0]);
    EXPECT_EQ(tir::testing::extra_texts(*it), gathered);
    for (const auto& other : others) EXPECT_EQ(tir::testing::extra_texts(*++it), other);
  }
}

// --- tag trigrams ----------------------------------------------------------------------------

// The tables with a tag trigram model: "tag class" entries and "a b c" / "b c" class entries.
Resource with_trigrams(const HmmTables& tables, const tir::testing::HmmEntries& classes,
                       const tir::testing::HmmEntries& trigrams) {
  Resource resource = tir::testing::hmm_resource(tables);
  hmm::detail::load_tag_class_table(resource.tag_classes, tir::testing::hmm_row(classes));
  hmm::detail::load_trigram_table(resource.trigram, tir::testing::hmm_row(trigrams));
  // Building the tables in memory has already indexed them once, without classes or trigrams. The
  // index has to be made again after the two loads, since the decoder weighs by the indexed scores
  // and would otherwise not see the trigrams.
  hmm::detail::index(resource);
  return resource;
}

TEST(HmmTrigrams, TheContainerRowsAreOptionalAndNeededTogether) {
  const std::vector<std::pair<std::string, std::string>> base = {
      {"start-hmm", "Nn-Std\t0.5\n"},
      {"emission-hmm", "dummy^^Nn-Std\t1\n"},
      {"transmission-hmm", "Nn-Std V-Pres\t0.5\n"}};
  const std::pair<std::string, std::string> classes = {"tagclass-hmm",
                                                       "Nn-Std n\t1\nV-Pres v\t0.9\n"};
  const std::pair<std::string, std::string> trigrams = {"trigram-hmm", "n n v\t0.25\nn v\t0.5\n"};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> extra;
    std::size_t classes;
  };
  // One row without the other is not an error: the load succeeds and the resource has no classes,
  // so tagging goes on with bigrams alone.
  const std::vector<Case> cases = {
      {"no trigram rows", {}, 0},
      {"classes without trigrams", {classes}, 0},
      {"trigrams without classes", {trigrams}, 0},
      {"both rows", {classes, trigrams}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tir::testing::TempDir dir;
    const auto path = dir.path() / "test.hmm";
    auto rows = base;
    rows.insert(rows.end(), c.extra.begin(), c.extra.end());
    tir::testing::write_files_container(path, rows);
    const Resource resource = hmm::load(path.string());
    EXPECT_EQ(resource.scores.class_count, c.classes);
    if (c.classes == 0) continue;
    const std::vector<std::pair<std::string, std::string>> expected = {{"Nn-Std", "n"},
                                                                       {"V-Pres", "v"}};
    EXPECT_EQ(resource.tag_classes, expected);
    // n n v: log(0.25 / 0.5); every other triple weighs nothing.
    const auto& scores = resource.scores;
    const std::size_t n = scores.slot_class[scores.slots[hmm::detail::tag_place(id("Nn-Std"))]];
    const std::size_t v = scores.slot_class[scores.slots[hmm::detail::tag_place(id("V-Pres"))]];
    // The table is indexed by three class numbers, oldest first, with two classes here. The weight
    // is the trigram's logarithm less that of its last two classes: log 0.25 - log 0.5, about
    // -0.693. It is a correction added to the bigram score, so a triple without an entry has to be
    // 0 and not the floor.
    EXPECT_DOUBLE_EQ(scores.trigram[(n * 2 + n) * 2 + v],
                     std::log(static_cast<double>(0.25f)) - std::log(static_cast<double>(0.5f)));
    EXPECT_EQ(scores.trigram[(v * 2 + n) * 2 + v], 0.0);
  }
}

TEST(HmmTrigrams, MalformedKeysFailTheLoadNamingTheKey) {
  struct Case {
    const char* row;
    std::string text;
    std::string message;
  };
  // Empty parts count as malformed: "Nn-Std " ends in an empty class, and the double space in "a
  // b" makes an empty middle one. The line without a tab is rejected before its key is looked at,
  // and so gets the general message.
  const std::vector<Case> cases = {
      {"tagclass-hmm", "Nn-Std\t1\n", "hmm tag class key is not a tag and a class: [Nn-Std]"},
      {"tagclass-hmm", "Nn-Std n x\t1\n",
       "hmm tag class key is not a tag and a class: [Nn-Std n x]"},
      {"tagclass-hmm", "Nn-Std \t1\n", "hmm tag class key is not a tag and a class: [Nn-Std ]"},
      {"tagclass-hmm", "Nn-Std n\n", "hmm table line without a tab in tagclass-hmm: [Nn-Std n]"},
      {"trigram-hmm", "n\t0.5\n", "hmm trigram key is not two or three classes: [n]"},
      {"trigram-hmm", "a b c d\t0.5\n", "hmm trigram key is not two or three classes: [a b c d]"},
      {"trigram-hmm", "a  b\t0.5\n", "hmm trigram key is not two or three classes: [a  b]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Resource resource;
    try {
      if (std::string(c.row) == "tagclass-hmm") {
        hmm::detail::load_tag_class_table(resource.tag_classes, c.text);
      } else {
        hmm::detail::load_trigram_table(resource.trigram, c.text);
      }
      ADD_FAILURE() << "no error";
    } catch (const tir::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(HmmLoading, LongRunSharesFollowTheChain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::size_t n;
    std::vector<double> probabilities;
    std::vector<double> expected;
  };
  // The entries are an n by n table, row by starting state. In the third case each state goes to
  // the first with 0.25 and to the second with 0.75, so those are the shares. In the fourth the
  // first row counts as empty and the second state keeps to itself, which leaves 0 and 1. Three
  // entries cannot fill a table of two states, so the shares stay at a half each.
  const std::vector<Case> cases = {
      {"every state moves to the last", 3, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1}},
      {"a cycle keeps its states even", 2, {0, 1, 1, 0}, {0.5, 0.5}},
      {"a state most paths lead to", 2, {0.25, 0.75, 0.25, 0.75}, {0.25, 0.75}},
      {"entries that are no probabilities count as zero", 2, {nan, inf, -1, 1}, {0, 1}},
      {"a chain that leads nowhere keeps equal shares",
       3,
       std::vector<double>(9, 0.0),
       {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {"too few entries keep equal shares", 2, {1, 0, 1}, {0.5, 0.5}},
      {"no states", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> shares = hmm::detail::long_run_shares(c.probabilities, c.n);
    ASSERT_EQ(shares.size(), c.expected.size());
    for (std::size_t i = 0; i < shares.size(); ++i) EXPECT_NEAR(shares[i], c.expected[i], 1e-9);
  }
}

// Numbering tags and classes most frequent first is layout only: the decoder's tests weigh every
// path against the text tables. Here: the order itself, ties by the tables' own order, and the
// trigram rows on whole cache lines.
TEST(HmmLoading, FrequentTagsAndClassesComeFirst) {
  struct Case {
    const char* name;
    HmmTables tables;
    tir::testing::HmmEntries classes;
    tir::testing::HmmEntries trigrams;
    std::vector<std::string> tag_order;    // by slot, from slot 2 on
    std::vector<std::string> class_order;  // by class number
  };
  // For the tags, the verb feeds itself 0.9 and the adjective 0.1, and both others lead to the
  // verb: about 0.91 for the verb, 0.09 for the adjective, nothing for the noun. For the classes,
  // n feeds itself and a equally and a returns to n: two thirds, one third, and none for v. In the
  // second case the shares are equal, and the class names decide although y is listed first.
  const std::vector<Case> cases = {
      {"every tag leads to the verb, every class to the noun's",
       {{{"Nn-Std", "1"}},
        {{"dummy^^Nn-Std", "1"}},
        {{"Nn-Std V-Pres", "1"},
         {"V-Pres V-Pres", "0.9"},
         {"V-Pres Adj-Std", "0.1"},
         {"Adj-Std V-Pres", "1"}}},
       {{"Nn-Std n", "1"}, {"V-Pres v", "1"}, {"Adj-Std a", "1"}},
       {{"a n", "1"}, {"v n", "1"}, {"n n", "0.5"}, {"n a", "0.5"}, {"a a n", "0.5"}},
       {"V-Pres", "Adj-Std", "Nn-Std"},
       {"n", "a", "v"}},
      {"equal shares keep the order of the tags and the class names",
       {{{"Nn-Std", "1"}},
        {{"dummy^^Nn-Std", "1"}},
        {{"Nn-Std V-Pres", "1"}, {"V-Pres Nn-Std", "1"}}},
       {{"Nn-Std y", "1"}, {"V-Pres x", "1"}},
       {{"x y", "1"}, {"y x", "1"}, {"x x y", "0.5"}},
       {"Nn-Std", "V-Pres"},
       {"x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resource resource = with_trigrams(c.tables, c.classes, c.trigrams);
    const hmm::ScoreTables& scores = resource.scores;
    // Two slots come before those of the named tags, which is why the order is checked from slot
    // 2.
    ASSERT_EQ(scores.slot_count, c.tag_order.size() + 2);
    for (std::size_t i = 0; i < c.tag_order.size(); ++i) {
      EXPECT_EQ(scores.slots[hmm::detail::tag_place(id(c.tag_order[i]))], i + 2) << c.tag_order[i];
    }
    ASSERT_EQ(scores.class_count, c.class_order.size());
    for (std::size_t i = 0; i < c.class_order.size(); ++i) {
      // Finds a tag belonging to the class by splitting entries such as "Nn-Std n" at the space;
      // that tag's slot then leads to the class number being checked.
      const auto named = std::find_if(c.classes.begin(), c.classes.end(), [&](const auto& entry) {
        return entry.first.substr(entry.first.find(' ') + 1) == c.class_order[i];
      });
      ASSERT_NE(named, c.classes.end());
      const std::string tag = named->first.substr(0, named->first.find(' '));
      EXPECT_EQ(scores.slot_class[scores.slots[hmm::detail::tag_place(id(tag))]], i)
          << c.class_order[i];
    }
    // Each row has room for one more than the classes. Both conditions below are needed for rows
    // to begin on a cache line: the table has to start on one, and the stride has to be a whole
    // number of lines.
    EXPECT_GE(scores.trigram_stride, scores.class_count + 1);
    EXPECT_EQ(scores.trigram_stride * sizeof(double) % hmm::ScoreTables::kCacheLine, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(scores.weighted_trigram.data()) %
                  hmm::ScoreTables::kCacheLine,
              0u);
  }
}

TEST(HmmTrigrams, TooManyClassesAreRefused) {
  tir::testing::HmmEntries trigrams;
  // The bound is included, so the classes run from "c0" to one beyond the last allowed number:
  // exactly one class too many. A list one shorter would be within the limit.
  for (std::size_t i = 0; i <= hmm::detail::kMaxTrigramClasses; ++i) {
    trigrams.emplace_back("c" + std::to_string(i) + " c0", "0.5");
  }
  try {
    with_trigrams({{{"Nn-Std", "1"}}, {{"dummy^^Nn-Std", "1"}}, {}}, {{"Nn-Std c0", "1"}},
                  trigrams);
    ADD_FAILURE() << "no error";
  } catch (const tir::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "hmm trigram table: more than " +
                                         std::to_string(hmm::detail::kMaxTrigramClasses) +
                                         " classes");
  }
}

TEST(HmmTrigrams, TheTagTwoPlacesBackDecides) {
  // After an adjective a noun and a verb are equally likely, and the verb's emission is a little
  // higher; the trigrams make a noun likely after a determiner and an adjective, a verb after a
  // pronoun and an adjective. A window's first two tokens are weighed after the boundary's class
  // ("^") when the model names one.
  const HmmTables tables = {{{"Det-Def", "0.5"}, {"Pron-Pers", "0.5"}},
                            {{"dummy^^Det-Def", "0.5"},
                             {"dummy^^Pron-Pers", "0.5"},
                             {"dummy^^Adj-Std", "0.5"},
                             {"dummy^^Nn-Std", "0.1"},
                             {"dummy^^V-Pres", "0.11"}},
                            {{"Det-Def Adj-Std", "0.5"},
                             {"Pron-Pers Adj-Std", "0.5"},
                             {"Adj-Std Nn-Std", "0.5"},
                             {"Adj-Std V-Pres", "0.5"}}};
  const tir::testing::HmmEntries classes = {{"Det-Def d", "1"},
                                            {"Pron-Pers p", "1"},
                                            {"Adj-Std j", "1"},
                                            {"Nn-Std n", "1"},
                                            {"V-Pres v", "1"}};
  // After d and j the noun gains log(0.9 / 0.5), about 0.59, and the verb loses log(0.5 / 0.1),
  // about 1.61, before weighting. The verb's lead in emission is only log(0.11 / 0.1), about 0.1,
  // so the trigrams decide. After p and j the same numbers favour the verb.
  const tir::testing::HmmEntries trigrams = {{"d j n", "0.9"}, {"d j v", "0.1"}, {"p j n", "0.1"},
                                             {"p j v", "0.9"}, {"j n", "0.5"},   {"j v", "0.5"}};
  struct Case {
    const char* name;
    Resource resource;
    Tags readings;
    Tags tagged;
  };
  // Where the trigrams drop out, the verb wins by its emission, 0.11 against 0.1, and that is how
  // the cases show it: no model, a first tag without a class, or a trigram whose pair has no
  // entry. In the cases with two tokens, "^ j" makes j the class before the window, so "j d n"
  // applies to the second token; without that entry it does not.
  const std::vector<Case> cases = {
      {"a determiner two places back makes a noun",
       with_trigrams(tables, classes, trigrams),
       {{"Det-Def"}, {"Adj-Std"}, {"Nn-Std", "V-Pres"}},
       {{"Det-Def"}, {"Adj-Std"}, {"Nn-Std"}}},
      {"a pronoun two places back makes a verb",
       with_trigrams(tables, classes, trigrams),
       {{"Pron-Pers"}, {"Adj-Std"}, {"Nn-Std", "V-Pres"}},
       {{"Pron-Pers"}, {"Adj-Std"}, {"V-Pres"}}},
      {"the third token decides the first",
       with_trigrams(tables, classes, trigrams),
       {{"Det-Def", "Pron-Pers"}, {"Adj-Std"}, {"Nn-Std"}},
       {{"Det-Def"}, {"Adj-Std"}, {"Nn-Std"}}},
      {"without the model the emission decides",
       tir::testing::hmm_resource(tables),
       {{"Det-Def"}, {"Adj-Std"}, {"Nn-Std", "V-Pres"}},
       {{"Det-Def"}, {"Adj-Std"}, {"V-Pres"}}},
      {"a tag two places back without a class is weighed by the bigrams only",
       with_trigrams(tables, {{"Adj-Std j", "1"}, {"Nn-Std n", "1"}, {"V-Pres v", "1"}}, trigrams),
       {{"Det-Def"}, {"Adj-Std"}, {"Nn-Std", "V-Pres"}},
       {{"Det-Def"}, {"Adj-Std"}, {"V-Pres"}}},
      {"a trigram without its bigram weighs nothing",
       with_trigrams(tables, classes, {{"d j n", "0.9"}, {"d j v", "0.1"}}),
       {{"Det-Def"}, {"Adj-Std"}, {"Nn-Std", "V-Pres"}},
       {{"Det-Def"}, {"Adj-Std"}, {"V-Pres"}}},
      {"the class before the window decides its second token",
       with_trigrams(tables, {{"^ j", "1"}, {"Det-Def d", "1"}, {"Nn-Std n", "1"}},
                     {{"j d n", "0.9"}, {"d n", "0.5"}}),
       {{"Det-Def"}, {"Nn-Std", "V-Pres"}},
       {{"Det-Def"}, {"Nn-Std"}}},
      {"without a class before the window its second token is weighed by the bigrams",
       with_trigrams(tables, {{"Det-Def d", "1"}, {"Nn-Std n", "1"}},
                     {{"j d n", "0.9"}, {"d n", "0.5"}}),
       {{"Det-Def"}, {"Nn-Std", "V-Pres"}},
       {{"Det-Def"}, {"V-Pres"}}},
      {"a lone token takes its likeliest tag",
       with_trigrams(tables, classes, trigrams),
       {{"Nn-Std", "V-Pres"}},
       {{"V-Pres"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string words;
    for (std::size_t i = 0; i < c.readings.size(); ++i)
      words += i == 0 ? "w0" : " w" + std::to_string(i);
    TaggedSentence sentence(words, c.readings);
    EXPECT_EQ(sentence.tag(c.resource), c.tagged);
  }
}

// Tags a sentence under random tables with the second-order decoder and expects the path of the
// highest score (start, emissions, transitions and the weighted trigram terms) among every path
// worked out one by one. Per token, `shape` gives its readings: '1' one tag, '2' two tags, '?'
// the first tag and each other one at random. The round picks the class before the window.
void expect_best_of_every_path(std::mt19937& random, int round, const std::string& shape) {
  const std::vector<std::string> tags = {"Nn-Std", "V-Pres", "Adj-Std", "Det-Def"};
  std::uniform_real_distribution<double> probability(0.01, 1.0);
  // Probabilities are printed with six decimals. As none is below 0.01, none is printed as zero,
  // and the scores computed below start from the same text the tables are read from.
  const auto text = [&random, &probability] { return std::to_string(probability(random)); };
  HmmTables tables;
  tir::testing::HmmEntries classes;
  tir::testing::HmmEntries trigrams;
  // The class before the window: the first, the last, or none.
  if (round % 3 != 2) classes.emplace_back(round % 3 == 0 ? "^ c0" : "^ c2", "1");
  for (std::size_t a = 0; a < tags.size(); ++a) {
    tables.start.emplace_back(tags[a], text());
    // Two tags share a class: a class's trigrams then stand for both.
    classes.emplace_back(tags[a] + " c" + std::to_string(std::min<std::size_t>(a, 2)), "1");
    for (const auto& b : tags) tables.transition.emplace_back(tags[a] + " " + b, text());
  }
  // All nine pairs and all twenty-seven triples get an entry, so the lookup by `entry` below finds
  // each key it is asked for.
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      const std::string pair = "c" + std::to_string(a) + " c" + std::to_string(b);
      trigrams.emplace_back(pair, text());
      for (int c = 0; c < 3; ++c)
        trigrams.emplace_back("c" + std::to_string(c) + " " + pair, text());
    }
  }
  const std::size_t length = shape.size();
  Tags readings(length);
  std::string words;
  for (std::size_t t = 0; t < length; ++t) {
    words += (t == 0 ? "w" : " w") + std::to_string(t);
    if (shape[t] != '?') {
      // The second tag is one, two or three places further round the list of four, so it cannot
      // equal the first.
      const std::size_t first = random() % tags.size();
      readings[t].push_back(tags[first]);
      if (shape[t] == '2') readings[t].push_back(tags[(first + 1 + random() % 3) % tags.size()]);
    }
    // For '?' the first tag is always taken because the list is still empty, and the others follow
    // with even chance. No token is left without readings, which the enumeration of paths below
    // requires. Emissions are added for every tag, read or not.
    for (const auto& tag : tags) {
      if (shape[t] == '?' && (readings[t].empty() || random() % 2 == 0)) {
        readings[t].push_back(tag);
      }
      tables.emission.emplace_back("w" + std::to_string(t) + "^^" + tag, text());
    }
  }
  const Resource resource = with_trigrams(tables, classes, trigrams);

  const auto log_of = [](const std::string& p) { return std::log(std::stof(p)); };
  // A missing key throws instead of giving the floor: the reference is meant for complete tables,
  // and a gap would be an error in the test itself.
  const auto entry = [](const tir::testing::HmmEntries& entries, const std::string& key) {
    for (const auto& [k, p] : entries) {
      if (k == key) return p;
    }
    throw std::logic_error("no entry " + key);
  };
  const auto class_of = [&tags](const std::string& tag) {
    const auto a =
        static_cast<std::size_t>(std::find(tags.begin(), tags.end(), tag) - tags.begin());
    return "c" + std::to_string(std::min<std::size_t>(a, 2));
  };
  // Repeats the choice made for the "^" entry above, and the two have to be changed together:
  // "c0", "c2" or no class, by the round.
  const std::string boundary = round % 3 == 0 ? "c0" : round % 3 == 1 ? "c2" : "";
  const auto score = [&](const std::vector<std::string>& path) {
    double total = log_of(entry(tables.start, path[0]));
    for (std::size_t t = 0; t < path.size(); ++t) {
      total += log_of(entry(tables.emission, "w" + std::to_string(t) + "^^" + path[t]));
      if (t > 0) total += log_of(entry(tables.transition, path[t - 1] + " " + path[t]));
      // The first token has no trigram term. The second takes the class before the window in place
      // of a tag two back, and has no term if there is none.
      const std::string before = t > 1 ? class_of(path[t - 2]) : t == 1 ? boundary : "";
      if (!before.empty()) {
        const std::string pair = class_of(path[t - 1]) + " " + class_of(path[t]);
        total += hmm::detail::kTrigramWeight *
                 (log_of(entry(trigrams, before + " " + pair)) - log_of(entry(trigrams, pair)));
      }
    }
    return total;
  };
  std::vector<std::string> best_path;
  double best = -std::numeric_limits<double>::infinity();
  // Counts through the combinations like an odometer, with one digit per token. The first digit is
  // raised; a digit that reaches the number of its token's readings goes back to 0 and carries
  // into the next. With two and then one reading the steps are (0,0) and (1,0), after which every
  // digit has wrapped and the loop ends.
  std::vector<std::size_t> choice(length, 0);
  for (;;) {
    std::vector<std::string> path;
    for (std::size_t t = 0; t < length; ++t) path.push_back(readings[t][choice[t]]);
    const double s = score(path);
    // The first of equal paths is kept, while the decoder has tie rules of its own. With random
    // probabilities ties are unlikely, and the tables are meant to have one best path.
    if (s > best) {
      best = s;
      best_path = path;
    }
    std::size_t t = 0;
    while (t < length && ++choice[t] == readings[t].size()) choice[t++] = 0;
    if (t == length) break;
  }
  TaggedSentence sentence(words, readings);
  // The comma operator runs the tagging first and then hands over the sentence, so the tags are
  // read after the decoder has cut them down.
  EXPECT_EQ(tagged_parts_of_speech((sentence.tag(resource), sentence.sentence())), best_path);
}

TEST(HmmTrigrams, ChoicesEqualWeighingEveryPath) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Lengths go from 1 to 6, and the class before the window follows from the same round number,
    // so each length always meets the same choice of class. All rounds draw from one generator, so
    // a round run by itself would see other tables.
    expect_best_of_every_path(random, round, std::string(1 + round % 6, '?'));
  }
}

// Tokens of one tag leave the decoder nothing to choose, but the scores through them decide the
// choices of the tokens around them: stretches of them before, between and after tokens of two
// tags, close to them and far from them, tag as weighing every path does.
TEST(HmmTrigrams, StretchesOfOneTagTokensTagAsWeighingEveryPath) {
  // The positions matter because a trigram reaches two tokens back: a choice is affected by the
  // two tokens on either side and by no more once those have a single tag. The shapes put choices
  // inside that reach of one another, just beyond it, and well apart.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"only tokens of one tag", "1111111"},
      {"a choice first, then a stretch", "211111111"},
      {"a choice decided by the two tokens after it", "1121"},
      {"a stretch, then a choice", "111111112"},
      {"a stretch before the second token's choice", "1211111"},
      {"choices between stretches", "1112111112111111211"},
      {"choices next to each other in a stretch", "1111122111111"},
      {"a choice three tokens after another", "1211211"},
      {"a lone token of one tag", "1"},
      {"two tokens of one tag", "11"},
  };
  std::mt19937 random(11);
  for (const auto& [name, shape] : cases) {
    SCOPED_TRACE(name);
    // Six rounds use each of the three choices for the class before the window twice.
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(round);
      expect_best_of_every_path(random, round, shape);
    }
  }
}

// A pair decoder keeps the cells it worked out for a token by the token's list of readings, which
// the tokens of one word share; a list may also be shared by words that weigh apart, or be met
// again in a title. One decoder tags two sentences in turn, and the word of the second must be
// weighed as a fresh decoder weighs it.
TEST(HmmTrigrams, RememberedColumnsServeOnlyTheSameWordTagsAndWeighing) {
  HmmTables tables;
  tables.emission = {{"x^^Det-Def", "1"},        {"fish^^Nn-Std", "0.9"},
                     {"fish^^V-Pres", "0.1"},    {"fish^^Adj-Std", "0.95"},
                     {"fash^^Nn-Std", "0.1"},    {"fash^^V-Pres", "0.9"},
                     {"Great^^Prop-Std", "0.01"}, {"Great^^Adj-Std", "0.001"},
                     {"great^^Adj-Std", "0.5"}};
  // One class and its trigrams are enough to switch the decoder to working with pairs of tags.
  // None of the ambiguous tags has a class, so the trigrams add nothing to their choice and the
  // emissions alone decide.
  Resource resource = with_trigrams(tables, {{"Det-Def d", "1"}}, {{"d d d", "0.5"}, {"d d", "0.5"}});
  resource.lowered_initials = true;
  struct Case {
    const char* name;
    std::string first;   // the word after "x" in the first sentence
    std::vector<std::string> first_tags;
    std::string second;  // and in the second
    std::vector<std::string> second_tags;  // empty: the first word's very list
    bool title;          // the second sentence is a title
    std::string tagged;  // the second word's tag
  };
  // In each case the remembered cells would give the wrong tag where they must not be used. "fish"
  // prefers the noun by 0.9 and "fash" the verb by 0.9 over one list. "Great" is a name by 0.01
  // against 0.001, and an adjective in a title through the 0.5 of "great". In the last case the
  // adjective has 0.95 against the verb's 0.1, but is not in the first list.
  const std::vector<Case> cases = {
      {"another word of the same list", "fish", {"Nn-Std", "V-Pres"}, "fash", {}, false, "V-Pres"},
      {"the same word in a title", "Great", {"Prop-Std", "Adj-Std"}, "Great", {}, true,
       "Adj-Std"},
      {"the same word outside a title", "Great", {"Prop-Std", "Adj-Std"}, "Great", {}, false,
       "Prop-Std"},
      {"the same word with other tags, in a list of its own", "fish",
       {"Nn-Std", "V-Pres"}, "fish", {"V-Pres", "Adj-Std"}, false, "Adj-Std"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBuilder builder;
    const auto tokens_of = [&builder](const std::string& word) {
      return tir::testing::tokens_of(builder.add_sentence("x " + word));
    };
    const auto first = tokens_of(c.first);
    builder.add_reading(first[0], "Det-Def", "x");
    for (const auto& tag : c.first_tags) builder.add_reading(first[1], tag, c.first);
    const auto second = tokens_of(c.second);
    builder.add_reading(second[0], "Det-Def", "x");
    // Has to happen before the first sentence is decoded, as tagging leaves the first word with
    // only its chosen tag.
    if (c.second_tags.empty()) second[1]->readings = first[1]->readings;

    hmm::detail::CalculatePermutation decoder(resource);
    hmm::detail::build_lattice(builder.sentence(0)->annotations.front(), nullptr, decoder);
    decoder.apply_viterbi_algo();
    // The other list is filled only now, when the decoder already remembers the first word's
    // cells.
    for (const auto& tag : c.second_tags) builder.add_reading(second[1], tag, c.second);
    // Set between the two sentences and before the second lattice, so the same decoder weighs the
    // same word under another setting.
    decoder.title = c.title;
    hmm::detail::build_lattice(builder.sentence(1)->annotations.front(), nullptr, decoder);
    decoder.apply_viterbi_algo();
    EXPECT_EQ(parts_of_speech(builder.sentence(1))[1], (std::vector<std::string>{c.tagged}));
  }
}

// A window's first column weighs each tag by its first reading, later columns by their largest:
// a word met in a later column first must not lend its cells to a window it begins when two of its
// readings share an id (tags the tables do not know) and weigh differently.
TEST(HmmTrigrams, AWindowsFirstColumnWeighsEachIdByItsFirstReadingAfterALaterOne) {
  HmmTables tables;
  tables.emission = {{"x^^Det-Def", "1"},  {"w^^No-Such-Tag", "0.1"}, {"w^^No-Other-Tag", "0.9"},
                     {"w^^Nn-Std", "0.5"}, {"v^^Nn-Std", "0.5"},      {"v^^V-Pres", "0.4"}};
  const Resource resource =
      with_trigrams(tables, {{"Det-Def d", "1"}}, {{"d d d", "0.5"}, {"d d", "0.5"}});
  struct Case {
    const char* name;
    std::string word;
    std::vector<std::string> tags;
    std::string tagged;
  };
  // Both unknown tags have id 0. In the first case a first column weighs id 0 by 0.1, and the noun
  // wins with 0.5; the later column of the sentence before has weighed it by the largest, 0.9.
  // Taking over that cell would choose id 0 instead. In the second case the two rules agree, and
  // in the third each id has one reading, so reuse would change nothing.
  const std::vector<Case> cases = {
      {"the id's first reading weighs least",
       "w",
       {"No-Such-Tag", "No-Other-Tag", "Nn-Std"},
       "Nn-Std"},
      {"the id's first reading weighs most",
       "w",
       {"No-Other-Tag", "No-Such-Tag", "Nn-Std"},
       "No-Other-Tag"},
      {"one tag per id", "v", {"V-Pres", "Nn-Std"}, "Nn-Std"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBuilder builder;
    const auto later = tir::testing::tokens_of(builder.add_sentence("x " + c.word));
    builder.add_reading(later[0], "Det-Def", "x");
    for (const auto& tag : c.tags) builder.add_reading(later[1], tag, c.word);
    const auto first = tir::testing::tokens_of(builder.add_sentence(c.word));
    // Takes over the readings while they are still complete; the loop below decodes the longer
    // sentence first and thereby reduces them on that token.
    first[0]->readings = later[1]->readings;

    hmm::detail::CalculatePermutation decoder(resource);
    for (std::size_t s = 0; s < 2; ++s) {
      hmm::detail::build_lattice(builder.sentence(s)->annotations.front(), nullptr, decoder);
      decoder.apply_viterbi_algo();
    }
    EXPECT_EQ(parts_of_speech(builder.sentence(1))[0], (std::vector<std::string>{c.tagged}));
  }
}

// --- documents -------------------------------------------------------------------------------

std::shared_ptr<tir::LanguageModule> module_with(const HmmTables& tables) {
  auto module = tir::testing::make_language_module("test");
  module->data->hmm = tir::testing::hmm_resource(tables);
  return module;
}

std::shared_ptr<tir::LanguageModule> loaded_module_with(const HmmTables& tables) {
  tir::testing::TempDir dir;
  // The container exists only in a temporary directory local to this function, so the tables have
  // to be complete in memory when the module is returned.
  tir::testing::write_hmm_container(dir.path() / "test.hmm", tables);
  auto module = tir::testing::make_language_module("test");
  module->data->hmm = hmm::load((dir.path() / "test.hmm").string());
  return module;
}

TEST(HmmDocument, CanExecuteOnlyWithAnEmissionTable) {
  struct Case {
    const char* name;
    std::shared_ptr<tir::LanguageModule> module;
    bool expected;
  };
  // The two loaded cases need both places to be looked at. With "dummy^^Nn-Std" the entry is in
  // the score tables and the text table is empty; with "dummy^^No-Such-Tag" the only entry is in
  // the text table. A check of just one of them would refuse one of these modules.
  const std::vector<Case> cases = {
      {"no language module", nullptr, false},
      {"tables without emissions", module_with({{{"Nn-Std", "1"}}, {}, {{"Nn-Std Nn-Std", "1"}}}),
       false},
      {"an emission table", module_with({{}, {{"dummy^^Nn-Std", "1"}}, {}}), true},
      // The load leaves in the text table only what the score tables cannot hold.
      {"an emission table as loaded",
       loaded_module_with({{{"Nn-Std", "1"}}, {{"dummy^^Nn-Std", "1"}}, {{"Nn-Std Nn-Std", "1"}}}),
       true},
      {"an emission table of unknown tags as loaded",
       loaded_module_with(
           {{{"Nn-Std", "1"}}, {{"dummy^^No-Such-Tag", "1"}}, {{"Nn-Std Nn-Std", "1"}}}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tir::testing::BlackboardFactory factory("{}", c.module);
    const auto document = c.module != nullptr ? factory.make_bound() : factory.make();
    EXPECT_EQ(hmm::can_execute(*document), c.expected);
  }
}

TEST(HmmDocument, ExecuteTagsEverySentenceWithTheLanguagesTables) {
  tir::testing::BlackboardFactory factory(
      "{}", module_with({{}, {{"dummy^^Nn-Std", "0.9"}, {"dummy^^V-Pres", "0.1"}}, {}}));
  const auto document = factory.make_bound();
  // Builds into the document's own annotations, so that execute finds the sentences.
  DocumentBuilder builder(*document->annotations);
  for (const char* words : {"a b", "c"}) {
    for (Token* token : tir::testing::tokens_of(builder.add_sentence(words))) {
      builder.add_reading(token, "V-Pres", std::string(token->text()));
      builder.add_reading(token, "Nn-Std", std::string(token->text()));
    }
  }
  EXPECT_TRUE(hmm::execute(*document));
  EXPECT_EQ(parts_of_speech(builder.sentence(0)), (Tags{{"Nn-Std"}, {"Nn-Std"}}));
  EXPECT_EQ(parts_of_speech(builder.sentence(1)), (Tags{{"Nn-Std"}}));
}

TEST(HmmDocument, DocumentsOneAfterAnotherAreTaggedByTheirOwnLanguagesTables) {
  // Two languages weigh "dog" apart; documents of either follow one another on this thread, and
  // a language may go and another come in its place.
  const auto tables = [](const char* noun, const char* verb) {
    return HmmTables{{},
                     {{"dog^^Nn-Std", noun},
                      {"dog^^V-Pres", verb},
                      {"dummy^^Nn-Std", "0.5"},
                      {"dummy^^V-Pres", "0.5"}},
                     {}};
  };
  const HmmTables nouns = tables("0.9", "0.1");
  const HmmTables verbs = tables("0.1", "0.9");
  struct Run {
    const HmmTables* tables;
    bool new_module;  // the language's module made afresh, the one before it dropped
    const char* expected;
  };
  // The order covers the same module twice in a row, a change of language, and changes back, so
  // rows remembered from an earlier document would show up as the other language's tag.
  const std::vector<Run> runs = {
      {&nouns, true, "Nn-Std"},  {&nouns, false, "Nn-Std"}, {&verbs, true, "V-Pres"},
      {&verbs, false, "V-Pres"}, {&nouns, true, "Nn-Std"},  {&verbs, true, "V-Pres"},
  };
  std::shared_ptr<tir::LanguageModule> module;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    if (runs[i].new_module) {
      // The old module is dropped before the new one is made, so the new tables may be placed at
      // the same address. Whatever a thread remembers must therefore not be recognised by the
      // address of the tables alone.
      module.reset();
      module = module_with(*runs[i].tables);
    }
    tir::testing::BlackboardFactory factory("{}", module);
    const auto document = factory.make_bound();
    DocumentBuilder builder(*document->annotations);
    Token* dog = tir::testing::tokens_of(builder.add_sentence("dog"))[0];
    builder.add_reading(dog, "V-Pres", "dog");
    builder.add_reading(dog, "Nn-Std", "dog");
    EXPECT_TRUE(hmm::execute(*document));
    EXPECT_EQ(parts_of_speech(builder.sentence(0)), (Tags{{runs[i].expected}}));
  }
}

TEST(HmmDocument, ADocumentIsTaggedAsOnAFreshThreadWhateverTheThreadDecodedBefore) {
  // A thread's decoders hand their window and pair buffers on from one document to the next, and
  // the rows they found for words, own rows ("w3") and suffix rows of unknown words ("u3" by
  // "~3" and "~"): a document must come out as it does on a thread that decoded nothing before,
  // whether the document before it had longer or shorter windows, more or fewer cells.
  const std::vector<std::string> tags = {"Nn-Std", "V-Pres", "Adj-Std", "Det-Def"};
  std::mt19937 random(11);
  std::uniform_real_distribution<double> probability(0.01, 1.0);
  const auto text = [&random, &probability] { return std::to_string(probability(random)); };
  HmmTables tables;
  tir::testing::HmmEntries classes = {{"^ c0", "1"}};
  tir::testing::HmmEntries trigrams;
  for (std::size_t a = 0; a < tags.size(); ++a) {
    tables.start.emplace_back(tags[a], text());
    classes.emplace_back(tags[a] + " c" + std::to_string(a), "1");
    for (const auto& b : tags) tables.transition.emplace_back(tags[a] + " " + b, text());
    // Both kinds of word share the digits: "w3" finds its own row, while "u3" has none and is
    // weighed by "~3". The bare "~" rows added after this loop are what make the suffix rows count
    // at all.
    for (int w = 0; w < 8; ++w) {
      tables.emission.emplace_back("w" + std::to_string(w) + "^^" + tags[a], text());
      tables.emission.emplace_back("~" + std::to_string(w) + "^^" + tags[a], text());
    }
    tables.emission.emplace_back("~^^" + tags[a], text());
  }
  for (std::size_t a = 0; a < tags.size(); ++a) {
    for (std::size_t b = 0; b < tags.size(); ++b) {
      const std::string pair = "c" + std::to_string(a) + " c" + std::to_string(b);
      trigrams.emplace_back(pair, text());
      for (std::size_t c = 0; c < tags.size(); ++c) {
        trigrams.emplace_back("c" + std::to_string(c) + " " + pair, text());
      }
    }
  }
  auto module = tir::testing::make_language_module("test");
  module->data->hmm = with_trigrams(tables, classes, trigrams);

  // A document of sentences of the given lengths; its tokens' readings drawn from `seed`.
  const auto tag_document = [&module, &tags](const std::vector<std::size_t>& lengths,
                                             unsigned seed) {
    std::mt19937 draw(seed);
    tir::testing::BlackboardFactory factory("{}", module);
    const auto document = factory.make_bound();
    DocumentBuilder builder(*document->annotations);
    for (const std::size_t length : lengths) {
      std::string words;
      for (std::size_t t = 0; t < length; ++t) {
        words += (t == 0 ? "" : " ") + std::string(draw() % 2 == 0 ? "w" : "u") +
                 std::to_string(draw() % 8);
      }
      for (Token* token : tir::testing::tokens_of(builder.add_sentence(words))) {
        // Draws one to four readings, and the same tag may be drawn more than once, so repeated
        // ids occur too.
        for (std::size_t n = 1 + draw() % tags.size(); n-- > 0;) {
          builder.add_reading(token, tags[draw() % tags.size()], std::string(token->text()));
        }
      }
    }
    hmm::execute(*document);
    Tags tagged;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      for (auto& parts : parts_of_speech(builder.sentence(s))) tagged.push_back(parts);
    }
    return tagged;
  };
  // A new thread starts without anything kept from earlier decoding. It is joined before the
  // function returns, which makes it safe to capture locals by reference and to read the result
  // afterwards.
  const auto on_a_thread = [](const std::function<void()>& work) { std::thread(work).join(); };

  struct Case {
    const char* name;
    std::vector<std::size_t> before;  // sentence lengths of the document decoded first
    std::vector<std::size_t> after;
  };
  // The lengths are chosen around the limit of 50 tokens: 60 is split into windows of 50 and 10,
  // while 3, 1 and 2 need only a little of the space the earlier document left behind.
  const std::vector<Case> cases = {
      {"short after long windows", {60, 45}, {3, 1, 2}},
      {"long after short windows", {2, 3}, {55, 31}},
      {"one token after many", {50}, {1}},
      {"many windows after many", {40, 40, 40}, {35, 52, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tags fresh;
    on_a_thread([&] { fresh = tag_document(c.after, 5); });
    Tags reused;
    // Only this second run has decoded something on its thread before. The seed 5 is the same in
    // both, so the documents compared have the same words and readings.
    on_a_thread([&] {
      tag_document(c.before, 3);
      reused = tag_document(c.after, 5);
    });
    EXPECT_EQ(reused, fresh);
  }
}

TEST(HmmDocument, TheEngineIsMadeOnceAndKeptByTheDocument) {
  tir::testing::BlackboardFactory factory;
  const auto document = factory.make();
  EXPECT_EQ(language_state(*document).hmm_engine, nullptr);
  // The first call makes the engine and stores it in the document's language state; later calls
  // return the same one. Agents behave differently, each call to create giving a new one, as the
  // last check shows.
  hmm::EngineInterface* engine = hmm::get_store(*document);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(language_state(*document).hmm_engine.get(), engine);
  EXPECT_EQ(hmm::get_store(*document), engine);
  EXPECT_NE(hmm::agent::create(document.get()), hmm::agent::create(document.get()));
}

TEST(HmmDocument, SentenceTagsOneSentenceEvenWithoutTables) {
  tir::testing::BlackboardFactory factory;
  const auto document = factory.make();
  DocumentBuilder builder(*document->annotations);
  const Tags ambiguous = {{"Nn-Std", "V-Pres"}, {"V-Pres", "Nn-Std"}};
  for (const char* words : {"a b", "c d"}) {
    Sentence* sentence = builder.add_sentence(words);
    const auto tokens = tir::testing::tokens_of(sentence);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      for (const auto& tag : ambiguous[t]) builder.add_reading(tokens[t], tag, "x");
    }
  }
  // Tags one sentence directly and does not ask for an emission table, which can_execute would.
  // The other sentence has to keep both readings of each token. With no tables, the last token
  // takes the lowest id, "Nn-Std", and the one before it its last reading, "V-Pres".
  hmm::sentence(*document, *builder.sentence(1));
  EXPECT_EQ(parts_of_speech(builder.sentence(0)), ambiguous);
  // Floors everywhere: the tie rules decide.
  EXPECT_EQ(parts_of_speech(builder.sentence(1)), (Tags{{"V-Pres"}, {"Nn-Std"}}));
}

// --- debug listing ---------------------------------------------------------------------------

TEST(HmmDebugListing, ListsColumnsAndCells) {
  Token dog(0, 3, "dog");
  dog.readings.emplace_back("Nn-Std", "dog", 1.0);
  dog.readings.emplace_back("V-Pres", "dog", 1.0);
  Token barks(4, 9, "barks");
  barks.readings.emplace_back("V-Pres", "bark", 1.0);
  std::vector<hmm::detail::viterbi_element> lattice(2);
  lattice[0].token = &dog;
  // The lattice is filled in by hand, so no decoder is involved. Each cell is a tag id, then the
  // id of the previous tag and the score; the first column has no previous tag and uses 0.
  lattice[0].cells = {{0x20000B, {0, -1.5}}, {0x10000020, {0, -2.25}}};
  lattice[1].token = &barks;
  lattice[1].cells = {{0x10000020, {0x20000B, -3.0}}};

  // Both captures have to be in place before printing: the listing must go to the log at debug
  // level and leave standard output empty.
  tir::testing::CaptureStdout out;
  tir::testing::CapturedLog log;
  hmm::detail::print(lattice);
  EXPECT_EQ(out.finish(), "");
  // The number after "posid" is the cell's back pointer, not its own id: the last line reads
  // 0x20000b, the noun that "barks" came from, followed by the cell's own tag and its score. Each
  // reading in the brackets is followed by a comma, the last one included.
  EXPECT_EQ(log.joined(tir::wlog::debug),
            "[HMM][RESULTS]\n"
            "  dog [Nn-Std,V-Pres,]\n"
            "   -- posid=0x0:Nn-Std:-1.5\n"
            "   -- posid=0x0:V-Pres:-2.25\n"
            "  barks [V-Pres,]\n"
            "   -- posid=0x20000b:V-Pres:-3\n");
}

TEST(HmmDebugListing, ACellOfIdZeroThrows) {
  Token word(0, 1, "x");
  std::vector<hmm::detail::viterbi_element> lattice(1);
  lattice[0].token = &word;
  // The id and the back pointer differ so that the message shows which one it reports: "1f" is the
  // back pointer, although the id 0 is what makes the cell invalid.
  lattice[0].cells = {{0, {0x1F, -1.0}}};
  tir::testing::CapturedLog log;
  try {
    hmm::detail::print(lattice);
    ADD_FAILURE() << "no error";
  } catch (const tir::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid tag, not in the pos_table, index:1f");
  }
  // The lines for the heading and the word are logged before the cell is reached, so they stay in
  // the log although the call ends with an exception. The brackets are empty because the token has
  // no readings.
  EXPECT_EQ(log.joined(tir::wlog::debug), "[HMM][RESULTS]\n  x []\n");
}

}  // namespace

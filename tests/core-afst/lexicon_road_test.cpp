// A small lexicon on its whole road: formatted strings into a Builder, the union of its
// entries, storage in a FILES container, reading back, and a walk over the wrapped network.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core-afst/afst.h"
#include "core-afst/builder.h"
#include "core-afst/serialization.h"
#include "core-afst/text_format.h"
#include "tests/support/fst_paths.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ser = tir::afst::serialization;
using tir::testing::TextPairs;

TEST(LexiconRoad, EntriesSurviveStorageAndWrapping) {
  // The entries are patterns, not plain words: a bar inside parentheses separates alternatives, a
  // backslash makes a parenthesis literal, and square brackets hold one whole label. The eight
  // entries spell ten paths, but "house" and "mouse" each occur twice, so eight different texts
  // remain.
  const std::vector<std::string> entries = {
      "house", "hous(e|es)", "mouse", "m(ice|ouse)", "\\(x\\)", "a.b", "[#end]", "caf\xC3\xA9",
  };
  auto builder = std::make_shared<tir::afst::Builder>();
  for (const auto& entry : entries) {
    builder->open_rule();
    tir::afst::add_formatted_string(builder, entry);
    builder->close_rule();
  }
  builder->applyUnion(0);

  tir::testing::TempDir dir;
  const auto path = (dir.path() / "lexicon.dom").string();
  {
    // This handle ends with the block, so the check below reads through a second open_file on the
    // same path. The table has to be created before anything is stored in it.
    auto db = ser::open_file(path);
    ASSERT_TRUE(ser::create_cbf_table(db.get()));
    ser::store_fsm(builder, db, "lexicon/words", "kind=lexicon");
  }

  auto db = ser::open_file(path);
  const auto [attributes, network] = ser::get_fsm_attr(db, "lexicon/words");
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(attributes, "kind=lexicon");
  const tir::afst::AFst wrapped(network);
  // The size is asserted before the two indexed reads, which would otherwise run past the end of a
  // short list.
  ASSERT_GE(wrapped.input_texts.size(), 2U);
  EXPECT_EQ(wrapped.input_texts[0], "eps");
  EXPECT_EQ(wrapped.input_texts[1], "EPS");
  EXPECT_EQ(wrapped.final_states.size(), static_cast<std::size_t>(network->NumStates()));

  tir::testing::PathOptions options;
  options.separator = " ";
  EXPECT_EQ(tir::testing::accepted_texts(wrapped, options), (TextPairs{{"h o u s e", ""},
                                                                       {"h o u s e s", ""},
                                                                       {"m o u s e", ""},
                                                                       {"m i c e", ""},
                                                                       {"( x )", ""},
                                                                       {"a ?? b", ""},
                                                                       {"#end", ""},
                                                                       {"c a f \xC3\xA9", ""}}));
  EXPECT_TRUE(tir::testing::fully_enumerated(*network));
}

// Entries that each bring a text of their own: the stored network carries the Builder's
// tables whole, every text at the key the Builder gave it, although no network held the
// tables while the entries went in.
TEST(LexiconRoad, EveryTextOfTheTablesIsStored) {
  auto builder = std::make_shared<tir::afst::Builder>();
  TextPairs expected;
  for (int i = 0; i < 40; ++i) {
    // The first letter repeats after 26 rounds, so entries 0 and 26 both begin with "ax". The
    // numbered tag keeps their paths apart.
    const std::string word = std::string(1, static_cast<char>('a' + i % 26)) + "x";
    const std::string tag = "+t" + std::to_string(i);
    builder->open_rule();
    // "eps" has key 0, the epsilon label, so the letters write nothing. Entry 0 reads "ax+t0" and
    // writes only "<+t0>".
    for (const char c : word) builder->pushArc(std::string(1, c), "eps");
    builder->pushArc(tag, "<" + tag + ">");
    builder->close_rule();
    expected.insert({word + tag, "<" + tag + ">"});
  }
  builder->applyUnion(0);

  tir::testing::TempDir dir;
  const auto path = (dir.path() / "tags.dom").string();
  {
    auto db = ser::open_file(path);
    ASSERT_TRUE(ser::create_cbf_table(db.get()));
    ser::store_fsm(builder, db, "lexicon/tags", "kind=lexicon");
  }
  auto db = ser::open_file(path);
  const auto network = ser::get_fsm_attr(db, "lexicon/tags").second;
  ASSERT_NE(network, nullptr);
  const tir::afst::AFst wrapped(network);
  // Lower holds the 2 seeds, 26 letters and 40 tags, 68 in all; upper holds the 2 seeds and 40
  // tags, 42 in all. Equal sizes must be certain before the loops compare key by key.
  ASSERT_EQ(wrapped.input_texts.size(), builder->lower->NumSymbols());
  ASSERT_EQ(wrapped.output_texts.size(), builder->upper->NumSymbols());
  for (std::size_t key = 0; key < wrapped.input_texts.size(); ++key) {
    EXPECT_EQ(wrapped.input_texts[key], builder->lower->Find(static_cast<long>(key))) << key;
  }
  for (std::size_t key = 0; key < wrapped.output_texts.size(); ++key) {
    EXPECT_EQ(wrapped.output_texts[key], builder->upper->Find(static_cast<long>(key))) << key;
  }
  EXPECT_EQ(tir::testing::accepted_texts(*network), expected);
}

}  // namespace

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
    auto db = ser::open_file(path);
    ASSERT_TRUE(ser::create_cbf_table(db.get()));
    ser::store_fsm(builder, db, "lexicon/words", "kind=lexicon");
  }

  auto db = ser::open_file(path);
  const auto [attributes, network] = ser::get_fsm_attr(db, "lexicon/words");
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(attributes, "kind=lexicon");
  const tir::afst::AFst wrapped(network);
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

}  // namespace

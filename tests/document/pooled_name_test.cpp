#include "document/pooled_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "document/morph_data.h"

namespace {

using tir::PooledName;

// Every way a name is copied, moved or assigned must leave each holder with the same text; a
// name the pool does not take (too long) is owned by its holder, which the address and
// undefined-behaviour sanitizers check for double frees and leaks.
TEST(PooledName, KeepsItsTextThroughCopiesMovesAndAssignments) {
  struct Case {
    const char* label;
    std::string text;
    bool shared;  // whether copies share one pooled string
  };
  const Case cases[] = {
      {"empty", "", false},
      {"tag", "Nn-Sg", true},
      {"non-ascii", "Adj-\xC3\xA9t\xC3\xA9", true},
      {"longer than the pool takes", std::string(100, 'q'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PooledName name(c.text);
    EXPECT_EQ(name, c.text);
    EXPECT_EQ(name.str(), c.text);
    EXPECT_EQ(name.size(), c.text.size());
    EXPECT_EQ(name.empty(), c.text.empty());

    PooledName copy(name);
    EXPECT_EQ(copy, c.text);
    EXPECT_EQ(&copy.str() == &name.str(), c.shared || c.text.empty());

    PooledName assigned("other");
    assigned = copy;
    EXPECT_EQ(assigned, c.text);
    const PooledName& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned, c.text);

    PooledName moved(std::move(copy));
    EXPECT_EQ(moved, c.text);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from name is empty
    EXPECT_EQ(copy, "");        // NOLINT

    PooledName moved_into("before");
    moved_into = std::move(moved);
    EXPECT_EQ(moved_into, c.text);

    moved_into = "after";
    EXPECT_EQ(moved_into, "after");
    EXPECT_EQ(name, c.text);
  }
}

// A reading keeps its part of speech and extras as pooled names; copies of a reading are deep,
// and its part-of-speech id follows the tag it is given.
TEST(PooledName, ReadingsCopyTheirTagsAndExtras) {
  const std::string long_extra(80, 'x');
  tir::MorphData reading("Nn-Sg", "house", 0.5);
  reading.mutable_extras() = {"guess", PooledName(long_extra)};
  tir::MorphData copy = reading;
  reading.set_pos("V-Pres");
  reading.mutable_extras().front() = "clitic";
  EXPECT_EQ(copy.pos, "Nn-Sg");
  ASSERT_EQ(copy.extras().size(), 2u);
  EXPECT_EQ(copy.extras()[0], "guess");
  EXPECT_EQ(copy.extras()[1], long_extra);
  EXPECT_EQ(reading.pos, "V-Pres");
  EXPECT_EQ(reading.extras()[0], "clitic");
  EXPECT_NE(copy.pos_id(), reading.pos_id());
}

}  // namespace

// Once the process-wide name pool is full, later names are owned by their holders: a tag that
// comes only then must still give its part-of-speech id, through copies too. Its own process,
// as it fills the pool for good.
#include <gtest/gtest.h>

#include <string>

#include "document/morph_data.h"
#include "document/pooled_name.h"
#include "document/pos_table.h"

namespace {

using tir::PooledName;

TEST(NamePoolFull, TagsHeldOutsideThePoolKeepTheirPartOfSpeechIds) {
  // More distinct names than the pool takes; none is a tag.
  for (int i = 0; i < 5000; ++i) PooledName filler("filler-" + std::to_string(i));

  struct Case {
    std::string tag;
    unsigned int id;
  };
  const Case cases[] = {
      {"Nn-Sg", tir::language::pos_table::id("Nn-Sg")},
      {"Prop-Std", tir::language::pos_table::id("Prop-Std")},
      {"nn-sg", 0},
  };
  ASSERT_NE(cases[0].id, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const PooledName name(c.tag);
    const PooledName copy(name);
    EXPECT_NE(&copy.str(), &name.str());  // owned, not pooled
    EXPECT_EQ(name.pos_id(), c.id);
    EXPECT_EQ(copy.pos_id(), c.id);

    tir::MorphData reading(c.tag, "stem", 1.0);
    const tir::MorphData reading_copy(reading);
    EXPECT_EQ(reading.pos_id(), c.id);
    EXPECT_EQ(reading_copy.pos_id(), c.id);
    reading.set_pos("Prop-Std");
    EXPECT_EQ(reading.pos_id(), tir::language::pos_table::id("Prop-Std"));
    EXPECT_EQ(reading_copy.pos_id(), c.id);
  }
}

}  // namespace

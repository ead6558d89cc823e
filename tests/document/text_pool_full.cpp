// Once the process-wide pool of texts is full, later texts are owned by their holders: they
// must read the same and copy deeply, and texts pooled before stay shared. Its own process, as
// it fills the pool for good.
#include <gtest/gtest.h>

#include <string>

#include "document/compact_text.h"
#include "document/morph_data.h"

namespace {

using tir::CompactText;

TEST(TextPoolFull, LaterTextsAreOwnedAndEarlierOnesStayShared) {
  const CompactText early("early-stem");
  ASSERT_TRUE(early.in_pool());
  for (std::size_t i = 0; i < CompactText::pool_capacity; ++i) {
    const CompactText filler("filler-" + std::to_string(i));
  }

  const CompactText late("late-stem");
  EXPECT_TRUE(late.owns_block());
  EXPECT_EQ(late.view(), "late-stem");
  const CompactText late_copy(late);
  EXPECT_TRUE(late_copy.owns_block());
  EXPECT_NE(late_copy.data(), late.data());
  EXPECT_EQ(late_copy.view(), "late-stem");

  const CompactText early_again("early-stem");
  EXPECT_EQ(early_again.data(), early.data());
  const CompactText short_text("short");
  EXPECT_FALSE(short_text.in_pool() || short_text.owns_block());

  tir::MorphData reading("Nn-Std", "late-reading-stem", 1.0);
  tir::MorphData reading_copy(reading);
  reading.stem = "changed-stem";
  EXPECT_EQ(reading_copy.stem, "late-reading-stem");
  EXPECT_EQ(reading.stem, "changed-stem");
}

}  // namespace

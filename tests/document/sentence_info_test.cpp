/*
 * Checks by address that a SentenceInfo refers to the caller's sentence and its list, and accepts
 * a null sentence.
 */
#include "document/sentence_info.h"

#include <gtest/gtest.h>

namespace tir {
namespace {

TEST(SentenceInfo, PointsAtTheSentenceAndItsList) {
  Sentence sentence(0, 4);
  const SentenceInfo info(&sentence);
  EXPECT_EQ(info.sentence, &sentence);
  EXPECT_EQ(info.annotations, &sentence.annotations);
  const SentenceInfo none(nullptr);
  EXPECT_EQ(none.annotations, nullptr);
}

}  // namespace
}  // namespace tir

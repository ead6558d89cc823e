#include "compiler/frontend/grammar_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A node like the tree's variants: its move may throw (a recursive wrapper allocates), so a
// plain vector copies it, and its whole subtree, whenever the vector grows.
struct CountedNode {
  explicit CountedNode(int value) : value(value) {}
  CountedNode(const CountedNode& other) : value(other.value) { ++copies; }
  CountedNode(CountedNode&& other) noexcept(false) : value(other.value) {}
  CountedNode& operator=(const CountedNode&) = default;
  CountedNode& operator=(CountedNode&&) = default;

  int value;
  static int copies;
};
int CountedNode::copies = 0;

struct Owner {
  std::vector<CountedNode> statements;
  std::vector<CountedNode> elements;
};

// Appending to a statement list, an element list and a plain list: every node arrives, in
// order, and none is copied however often its list grows.
TEST(GrammarActions, AppendedNodesMoveIntoTheirListAndAreNeverCopied) {
  Owner owner;
  std::vector<CountedNode> plain;
  CountedNode::copies = 0;
  for (int k = 0; k < 1000; ++k) {
    CountedNode statement(k), element(k), item(k);
    tir::compiler::grammar::AppendStatement()(owner, statement);
    tir::compiler::grammar::AppendElement()(owner, element);
    tir::compiler::grammar::AppendElement()(plain, item);
  }
  EXPECT_EQ(CountedNode::copies, 0);
  for (const auto* list : {&owner.statements, &owner.elements, &plain}) {
    ASSERT_EQ(list->size(), 1000u);
    for (int k = 0; k < 1000; ++k) EXPECT_EQ((*list)[static_cast<std::size_t>(k)].value, k);
  }
}

}  // namespace

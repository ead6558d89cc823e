#include "document/compact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/annotation.h"
#include "document/compact_ids.h"
#include "document/token_text.h"

namespace {

using tir::CompactIds;
using tir::CompactText;

enum class Where { inside, pool, own_block };

Where where(const CompactText& text) {
  if (text.in_pool()) return Where::pool;
  return text.owns_block() ? Where::own_block : Where::inside;
}

// Texts on both sides of the inline limit and of the pool's longest text: each copy, move and
// assignment must leave every holder with the bytes and a NUL after them, a pooled text shared
// and an owned one a block of each holder's own (the address and undefined-behaviour sanitizers
// check the owned side for double frees and leaks).
TEST(CompactText, KeepsItsTextThroughCopiesMovesAndAssignments) {
  struct Case {
    const char* label;
    std::string text;
    Where where;
  };
  const Case cases[] = {
      {"empty", "", Where::inside},
      {"word", "word", Where::inside},
      {"longest inline", std::string(CompactText::inline_capacity, 'a'), Where::inside},
      {"shortest pooled", std::string(CompactText::inline_capacity + 1, 'b'), Where::pool},
      {"non-ascii", "\xC3\xA9t\xC3\xA9-caf\xC3\xA9-na\xC3\xAFve", Where::pool},
      {"with a NUL inside", std::string("a\0b", 3), Where::inside},
      {"pooled with a NUL inside", std::string("abcd\0efgh", 9), Where::pool},
      {"longest pooled", std::string(CompactText::pooled_max_size, 'p'), Where::pool},
      {"shortest owned", std::string(CompactText::pooled_max_size + 1, 'o'), Where::own_block},
      {"long", std::string(300, 'z'), Where::own_block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CompactText text(c.text);
    EXPECT_EQ(text.view(), c.text);
    EXPECT_EQ(text.size(), c.text.size());
    EXPECT_EQ(text.empty(), c.text.empty());
    EXPECT_EQ(text.c_str()[c.text.size()], '\0');
    EXPECT_EQ(where(text), c.where);

    CompactText copy(text);
    EXPECT_EQ(copy.view(), c.text);
    EXPECT_EQ(where(copy), c.where);
    EXPECT_EQ(copy.data() == text.data(), c.where == Where::pool);

    CompactText moved(std::move(copy));
    EXPECT_EQ(moved.view(), c.text);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty by contract
    EXPECT_EQ(copy.c_str()[0], '\0');

    for (const std::string& before :
         {std::string("x"), std::string(10, 'y'), std::string(80, 'w')}) {
      CompactText assigned(before);
      assigned = text;
      EXPECT_EQ(assigned.view(), c.text);
      EXPECT_EQ(where(assigned), c.where);
      CompactText move_assigned(before);
      move_assigned = CompactText(c.text);
      EXPECT_EQ(move_assigned.view(), c.text);
      CompactText from_view(before);
      from_view = std::string_view(c.text);
      EXPECT_EQ(from_view.view(), c.text);
      EXPECT_EQ(from_view.c_str()[c.text.size()], '\0');
    }
  }
}

// Stems repeat across a document: equal texts made apart share one pooled copy, which stays
// when every holder is gone, and different texts of the same length do not.
TEST(CompactText, EqualTextsShareOnePooledCopy) {
  const char* first_bytes;
  {
    const CompactText a(std::string("government"));
    const CompactText b(std::string_view("the government").substr(4));
    EXPECT_EQ(a.data(), b.data());
    first_bytes = a.data();
    const CompactText other("governments");
    EXPECT_NE(other.data(), a.data());
    const CompactText same_length("governance");
    EXPECT_NE(same_length.data(), a.data());
    EXPECT_EQ(same_length.view(), "governance");
  }
  const CompactText later("government");
  EXPECT_EQ(later.data(), first_bytes);
  EXPECT_EQ(later.view(), "government");
}

// A text set from a piece of itself: the old bytes must stay readable until the new ones are in.
TEST(CompactText, TakesAPieceOfItself) {
  struct Case {
    std::string text;
    std::size_t from;
    std::size_t length;
  };
  const Case cases[] = {
      {"abcdef", 1, 3},
      {"abcdefghij", 2, 8},
      {std::string(100, 's') + "tail", 90, 14},
      {std::string(30, 'q') + "tail", 30, 4},
      {std::string(30, 'r') + "end", 2, 20},
      {"same", 0, 4},
  };
  for (const Case& c : cases) {
    CompactText text(c.text);
    text.assign(text.view().substr(c.from, c.length));
    EXPECT_EQ(text.view(), c.text.substr(c.from, c.length)) << c.text;
  }
}

// A token's literal is its own: it stays as it was when the text it was made from changes, and
// a literal set from a piece of itself is read before it is replaced.
TEST(TokenText, IsOwnedByTheToken) {
  std::string source = "Normalised";
  auto* token = new tir::Token(0, 10, source);
  source.assign(source.size(), '#');
  EXPECT_EQ(token->text(), "Normalised");
  token->set_text(token->text().substr(0, 4));
  EXPECT_EQ(token->text(), "Norm");
  EXPECT_STREQ(token->c_text(), "Norm");
  token->set_text(std::string(64, 'l'));
  EXPECT_EQ(token->text(), std::string(64, 'l'));
  delete token;
}

// A token text refers to the document's bytes only when it can hold their length beside the
// address; anything else, and a text that must end in a NUL, is a copy of its own.
TEST(TokenText, RefersToTheDocumentsBytesOrKeepsACopy) {
  struct Case {
    const char* label;
    std::string document;
    bool refers;
  };
  const Case cases[] = {
      {"word", "word", true},
      {"empty", "", false},
      {"longest referred", std::string(tir::TokenText::max_referred, 'a'), true},
      {"too long to refer", std::string(tir::TokenText::max_referred + 1, 'b'), false},
      {"with a NUL inside", std::string("a\0b", 3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tir::TokenText text;
    text.refer(c.document);
    EXPECT_EQ(text.refers(), c.refers);
    EXPECT_EQ(text.view(), c.document);
    EXPECT_EQ(text.view().data() == c.document.data(), c.refers);

    // The document's bytes have no NUL after them: a C string is a copy with one.
    const char* c_string = text.c_str();
    EXPECT_FALSE(text.refers());
    EXPECT_NE(c_string, c.document.data());
    EXPECT_EQ(std::string_view(c_string, c.document.size()), c.document);
    EXPECT_EQ(c_string[c.document.size()], '\0');
    EXPECT_EQ(text.view(), c.document);

    // A referring text set from a piece of itself, and a copy referring again.
    text.refer(c.document);
    text.assign(text.view().substr(c.document.size() / 2));
    EXPECT_FALSE(text.refers());
    EXPECT_EQ(text.view(), c.document.substr(c.document.size() / 2));
    text.refer(c.document);
    EXPECT_EQ(text.view(), c.document);
  }
}

// A token made from the document's text refers to its bytes when its literal is those bytes
// unchanged, and keeps a copy of a literal that normalising changed.
TEST(TokenText, TokensReferToUnchangedDocumentBytes) {
  const std::string document = "l\xE2\x80\x99\xC3\xA9t\xC3\xA9 word";
  const std::string_view bytes(document);
  const std::size_t at = document.find("word");
  tir::Token unchanged(10, 14, "word", bytes.substr(at, 4));
  EXPECT_TRUE(unchanged.text_refers_to_document());
  EXPECT_EQ(unchanged.text().data(), document.data() + at);
  EXPECT_STREQ(unchanged.c_text(), "word");
  tir::Token normalised(0, 9, "l'\xC3\xA9t\xC3\xA9", bytes.substr(0, at - 1));
  EXPECT_FALSE(normalised.text_refers_to_document());
  EXPECT_EQ(normalised.text(), "l'\xC3\xA9t\xC3\xA9");
  tir::Token outside(0, 4, "word", std::string_view());
  EXPECT_FALSE(outside.text_refers_to_document());
  EXPECT_EQ(outside.text(), "word");
}

// The ids stay sorted as pushed, equal ids kept twice; copies are deep; clearing keeps the
// list usable.
TEST(CompactIds, KeepsIdsSortedThroughPushesCopiesAndClears) {
  struct Case {
    std::vector<unsigned> pushed;
    std::vector<unsigned> sorted;
  };
  const Case cases[] = {
      {{}, {}},
      {{5}, {5}},
      {{7, 3, 5}, {3, 5, 7}},
      {{2, 2, 1, 2}, {1, 2, 2, 2}},
      {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pushed));
    tir::Token token(0, 1, "x");
    for (const unsigned id : c.pushed) token.push(id);
    EXPECT_EQ(token.ids, c.sorted);
    for (const unsigned id : c.sorted) EXPECT_TRUE(token.has(id));
    EXPECT_FALSE(token.has(99));

    CompactIds copy(token.ids);
    token.ids.clear();
    EXPECT_TRUE(token.ids.empty());
    EXPECT_EQ(copy, c.sorted);

    CompactIds moved(std::move(copy));
    EXPECT_EQ(moved, c.sorted);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from list is empty by contract

    token.ids.assign(c.sorted.begin(), c.sorted.end());
    EXPECT_EQ(token.ids, moved);
    CompactIds assigned{42};
    assigned = token.ids;
    EXPECT_EQ(assigned, c.sorted);
  }
}

// A list that views its ids in a room reads them like its own; every change gives it a block of
// its own and leaves the room, and so every other list viewing the same ids, as it was. (The
// address sanitizer also checks that no viewing list frees the room's words.)
TEST(CompactIds, ViewsChangeOnlyTheirOwnCopy) {
  using Change = void (*)(CompactIds&);
  struct Case {
    const char* label;
    Change change;
    std::vector<unsigned> after;
  };
  const Case cases[] = {
      {"nothing", [](CompactIds&) {}, {2, 4, 6}},
      {"clear", [](CompactIds& ids) { ids.clear(); }, {}},
      {"push in the middle", [](CompactIds& ids) { ids.insert(ids.begin() + 1, 3); }, {2, 3, 4, 6}},
      {"push at the end", [](CompactIds& ids) { ids.push_back(9); }, {2, 4, 6, 9}},
      {"grow", [](CompactIds& ids) { ids.resize(5); }, {2, 4, 6, 0, 0}},
      {"shrink", [](CompactIds& ids) { ids.resize(1); }, {2}},
      {"empty by resize", [](CompactIds& ids) { ids.resize(0); }, {}},
      {"assign fewer",
       [](CompactIds& ids) {
         const unsigned one = 8;
         ids.assign(&one, &one + 1);
       },
       {8}},
      {"assign nothing", [](CompactIds& ids) { ids.assign(ids.begin(), ids.begin()); }, {}},
      {"copy assigned",
       [](CompactIds& ids) {
         ids = CompactIds{1, 1};
       },
       {1, 1}},
      {"moved away",
       [](CompactIds& ids) {
         CompactIds taken(std::move(ids));
         EXPECT_EQ(taken, (std::vector<unsigned>{2, 4, 6}));
         ids = CompactIds{};
       },
       {}},
  };
  const std::vector<unsigned> stored = {2, 4, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tir::IdRoom room;
    CompactIds ids = room.view(stored.data(), stored.data() + stored.size());
    const CompactIds other = room.view(stored.data(), stored.data() + stored.size());
    EXPECT_TRUE(ids.viewing());
    EXPECT_EQ(ids, stored);
    CompactIds copy(ids);
    EXPECT_FALSE(copy.viewing());
    c.change(ids);
    EXPECT_EQ(ids, c.after);
    EXPECT_EQ(copy, stored);
    EXPECT_EQ(other, stored);
    // A list changed once owns its block, and goes on changing it in place.
    if (!ids.viewing()) {
      ids.push_back(100);
      EXPECT_EQ(ids.size(), c.after.size() + 1);
    }
  }
  tir::IdRoom room;
  EXPECT_TRUE(room.view(stored.data(), stored.data()).empty());
  EXPECT_EQ(room.reserved_words(), 0u);
}

// Views taken one after another keep their ids across the room's chunks, a list longer than a
// chunk included, and the chunks grow only to their limit.
TEST(CompactIds, ARoomKeepsEveryViewAcrossItsChunks) {
  tir::IdRoom room;
  std::vector<CompactIds> views;
  std::vector<std::vector<unsigned>> expected;
  for (unsigned n = 0; n < 3000; ++n) {
    std::vector<unsigned> ids(1 + n % 7);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = n * 10 + static_cast<unsigned>(i);
    if (n == 1500) ids.assign(3 * tir::IdRoom::kLargestChunkWords, n);
    views.push_back(room.view(ids.data(), ids.data() + ids.size()));
    expected.push_back(std::move(ids));
  }
  std::size_t words = 0;
  for (std::size_t n = 0; n < views.size(); ++n) {
    ASSERT_EQ(views[n], expected[n]) << "view " << n;
    words += 2 + expected[n].size();
  }
  // The chunks hold what was taken, with less than one largest chunk spare for each the long
  // list skipped past.
  EXPECT_GE(room.reserved_words(), words);
  EXPECT_LE(room.reserved_words(), words + 2 * tir::IdRoom::kLargestChunkWords);
  views.clear();
  room.clear();
  EXPECT_EQ(room.reserved_words(), 0u);
}

// What a token costs is most of what a document costs: its text and its id list take two
// words between them, its readings one more (a list shared with the tokens of its word), and no
// table pointer comes with the annotation.
TEST(TokenLayout, TextAndIdsTakeTwoWords) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "sizes are for 64-bit builds";
  EXPECT_EQ(sizeof(tir::TokenText) + sizeof(CompactIds), 2 * sizeof(void*));
  EXPECT_EQ(sizeof(CompactText), sizeof(void*));
  EXPECT_LE(sizeof(tir::Token), 64u);
}

}  // namespace

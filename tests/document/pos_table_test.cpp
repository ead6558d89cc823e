/*
 * Pins the part-of-speech table, in which each tag has a numeric id made of one class bit in the
 * upper half and a number within the class in the lower half. The tests first check that structure
 * over the whole table, then fixed ids in both directions, then texts that must not be found.
 * Class names have a lookup of their own, and a class name need not be a tag.
 */
#include "document/pos_table.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace {

using tir::language::pos_table;

// 190 entries and 190 different ids together mean that no two tags share one. Zero is kept out
// because lookups return it for an unknown tag.
TEST(PosTable, HoldsEveryTagOnceWithADistinctId) {
  const auto& table = pos_table::data();
  EXPECT_EQ(table.size(), 190u);
  std::set<unsigned> ids;
  for (const auto& [tag, id] : table) {
    EXPECT_NE(id, 0u) << tag;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 190u);
}

TEST(PosTable, EveryIdCarriesExactlyOneClassBitThatIsAClassName) {
  static const char* const kClasses[] = {"Adj",  "Adv",  "Aux",  "Conj", "Det",   "Nn", "Num",
                                         "Part", "Prep", "Pron", "Prop", "Punct", "V",  "Others"};
  std::set<unsigned> class_bits;
  for (const char* name : kClasses) {
    const unsigned bit = pos_table::get_root_pos_id(name);
    EXPECT_NE(bit, 0u) << name;
    // Clearing the lowest set bit leaves zero only for a power of two: 0x20000 & 0x1FFFF is 0.
    EXPECT_EQ(bit & (bit - 1), 0u) << name;  // one bit
    class_bits.insert(bit);
  }
  EXPECT_EQ(class_bits.size(), 14u);
  for (const auto& [tag, id] : pos_table::data()) {
    // An id with two class bits would mask to a value that is not in the set, so this also rules
    // out mixed classes.
    EXPECT_EQ(class_bits.count(id & pos_table::class_mask), 1u) << tag;
    EXPECT_NE(id & 0xFFFFu, 0u) << tag;
  }
}

// The counts add up to 190, the size of the table, so no tag falls outside these classes.
TEST(PosTable, CountsTagsPerClass) {
  struct Case {
    const char* name;
    unsigned count;
  };
  const Case cases[] = {{"Adj", 14}, {"Adv", 11},  {"Aux", 13}, {"Conj", 11}, {"Det", 13},
                        {"Nn", 12},  {"Num", 3},   {"Part", 7}, {"Prep", 23}, {"Pron", 21},
                        {"Prop", 6}, {"Punct", 8}, {"V", 41},   {"Others", 7}};
  for (const Case& c : cases) {
    const unsigned bit = pos_table::get_root_pos_id(c.name);
    unsigned count = 0;
    for (const auto& entry : pos_table::data()) {
      if ((entry.second & pos_table::class_mask) == bit) ++count;
    }
    EXPECT_EQ(count, c.count) << c.name;
  }
}

// For example 0x10000029 is the V bit plus 0x29, or 41, which is also the number of V tags. Det
// runs from 12 to 24 for its 13 tags. Changing the order of a class list would shift these ids.
TEST(PosTable, TagIdsFollowTheClassLists) {
  struct Case {
    const char* tag;
    unsigned id;
  };
  const Case cases[] = {
      {"Adj", 0x10001},          {"Adj-Sup", 0x1000E},
      {"Adv-Sup", 0x2000B},      {"Aux-Std", 0x4000D},
      {"Conj-wie", 0x8000B},     {"Det", 0x10000C},
      {"Det-Std", 0x100018},     {"Nn-Std", 0x20000B},
      {"Num-Writ", 0x400003},    {"Part-Std", 0x800007},
      {"Prep-van", 0x1000017},   {"Pron-Std", 0x2000015},
      {"Prop-Std", 0x4000005},   {"Punct-Sent", 0x8000007},
      {"V", 0x10000001},         {"V-Pres-have", 0x10000029},
      {"Cmpd-Part", 0x20000001}, {"Markup", 0x20000007},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pos_table::id(c.tag), c.id) << c.tag;
    EXPECT_EQ(pos_table::str(c.id), c.tag) << std::hex << c.id;
    EXPECT_TRUE(pos_table::has(c.tag)) << c.tag;
  }
}

// Every tag through id(), and texts one byte away from a tag (which share its start, and often
// its probe sequence) find nothing or their own tag.
TEST(PosTable, IdFindsEveryTagAndNothingCloseToOne) {
  const auto& table = pos_table::data();
  // Asks the table itself, since a text one byte away from a tag could be another tag and then has
  // to give that tag's id.
  const auto expected = [&table](const std::string& text) {
    const auto found = table.find(text);
    return found == table.end() ? 0u : found->second;
  };
  for (const auto& [tag, id] : table) {
    // The variant with an appended zero byte fails if a lookup stops at the terminator and ignores
    // the length.
    EXPECT_EQ(pos_table::id(tag), id) << tag;
    const std::string near[] = {tag + "x", tag + std::string(1, '\0'),
                                tag.substr(0, tag.size() - 1), tag.substr(1), "-" + tag};
    for (const std::string& text : near) EXPECT_EQ(pos_table::id(text), expected(text)) << text;
  }
}

TEST(PosTable, UnknownTagsAndIdsGiveZeroAndEmpty) {
  EXPECT_EQ(pos_table::id("nn-std"), 0u);  // case-sensitive
  EXPECT_EQ(pos_table::id(""), 0u);
  EXPECT_EQ(pos_table::id("Others"), 0u);  // a class name only
  EXPECT_EQ(pos_table::str(0), "");
  EXPECT_EQ(pos_table::str(0x100001), "");  // Det numbers start at 12
  EXPECT_FALSE(pos_table::has("Others"));
  EXPECT_TRUE(pos_table::has("Emoji"));
  EXPECT_THROW(pos_table::has(nullptr), std::logic_error);
}

// A full tag such as "Prop-Std" gives 0 here, although it has an id as a tag.
TEST(PosTable, RootIdsAreForClassNamesOnly) {
  EXPECT_EQ(pos_table::get_root_pos_id("Prop"), 0x4000000u);
  EXPECT_EQ(pos_table::get_root_pos_id("Others"), 0x20000000u);
  EXPECT_EQ(pos_table::get_root_pos_id("Det"), 0x100000u);
  EXPECT_EQ(pos_table::get_root_pos_id("Prop-Std"), 0u);
  EXPECT_EQ(pos_table::get_root_pos_id("Adj-Attr"), 0u);
  EXPECT_EQ(pos_table::get_root_pos_id("prop"), 0u);
}

// "Others" is left out because it names a class but is not a tag. For the rest the id is the class
// bit with number 1, so "Adj" is 0x10000 | 1 = 0x10001; Det starts at 12 and is checked apart.
TEST(PosTable, ClassNamesAreAlsoTheFirstTagsOfTheirClass) {
  for (const char* name :
       {"Adj", "Adv", "Aux", "Conj", "Nn", "Num", "Part", "Prep", "Pron", "Prop", "Punct", "V"}) {
    EXPECT_EQ(pos_table::id(name), pos_table::get_root_pos_id(name) | 1u) << name;
  }
  EXPECT_EQ(pos_table::id("Det"), pos_table::get_root_pos_id("Det") | 12u);
}

}  // namespace

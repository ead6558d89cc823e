/*
 * Checks how a token such as "$12bn" is split into sign, value and unit by the expression groups
 * that matched. Split holds a sentence with one token, match() fills the groups from its literal,
 * and tokens() prints the resulting chain for comparison. match() has to come before the split,
 * which works from those groups.
 */
#include "tokens/measurement.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tir::Token;

// Group 1 is the sign, 2 the value, 3 the unit. The decimal part does not capture, so "1.5km"
// still yields just "1.5" and "km". Sign and unit are optional, which lets a bare "12" match with
// one group.
const char* const kExpression = R"((\$|€)?(\d+(?:[.,]\d+)?)(km|m|bn|tn|k)?)";

// One sentence holding one token whose literal the expression is matched against, as the
// tokenizer leaves it right before the split.
struct Split {
  // The end is counted in bytes: the euro sign takes three, so that literal with "3tn" spans
  // 10-16.
  explicit Split(const std::string& literal, int begin = 10,
                 const std::set<std::string>& properties = {"nf", "alphanum", "init-token"}) {
    token = new Token(begin, begin + static_cast<int>(literal.size()), literal);
    token->properties = properties;
    sentence.annotations.push_back(token);
  }
  bool match(const char* expression = kExpression) {
    return tir::Regex(expression, false).regex_match(std::string(token->text()), groups);
  }
  // "literal@begin-end readings {properties} flags" per token.
  std::vector<std::string> tokens() const {
    std::vector<std::string> out;
    for (auto* a = sentence.annotations.front(); a != nullptr; a = a->next) {
      const auto* t = static_cast<const Token*>(a);
      std::ostringstream line;
      line << t->text() << '@' << t->begin << '-' << t->end;
      for (const auto& r : t->readings) line << ' ' << r.pos << ':' << r.stem << ':' << r.weight;
      line << " {";
      bool first = true;
      for (const auto& p : t->properties) {
        line << (first ? "" : ",") << p;
        first = false;
      }
      // Hex is switched on last, so the offsets before it stay decimal; each token has a stream of
      // its own.
      line << "} 0x" << std::hex << t->flags;
      out.push_back(line.str());
    }
    return out;
  }

  tir::Sentence sentence{0, 100};
  Token* token;
  tir::SMatch groups;
};

TEST(Measurement, SplitsByTheMatchedGroups) {
  struct Case {
    const char* name;
    std::string literal;
    std::vector<std::string> tokens;
    std::uint64_t sentence_flags;
  };
  // A unit "m" gets no reading and flags the sentence with 0x2, while "k" and "bn" after a bare
  // value are read as numbers at once. After a sign the multiplier is left without a reading too.
  // A two-part split drops the initial properties; a three-part one leaves "init-token" on the
  // sign.
  const Case cases[] = {
      {"value and unit",
       "12km",
       {"12@10-12 Num:12:1 {} 0x800", "km@12-14 Nn-Sym:km:1 {unit} 0x800"},
       0},
      {"decimal value and unit",
       "1.5km",
       {"1.5@10-13 Num:1.5:1 {} 0x800", "km@13-15 Nn-Sym:km:1 {unit} 0x800"},
       0},
      {"value and m, resolved later",
       "5m",
       {"5@10-11 Num:5:1 {} 0x0", "m@11-12 {_mc_} 0x200"},
       0x2},
      {"value and k", "5k", {"5@10-11 Num:5:1 {} 0x800", "k@11-12 Num:k:1 {_mc_,measure} 0x0"}, 0},
      {"value and bn",
       "7bn",
       {"7@10-11 Num:7:1 {} 0x800", "bn@11-13 Num:bn:1 {_mc_,measure} 0x0"},
       0},
      {"sign and value", "$12", {"$@10-11 Nn-Sym:$:1 {} 0x800", "12@11-13 Num:12:1 {} 0x800"}, 0},
      {"sign, value and multiplier",
       "$12bn",
       {"$@10-11 Nn-Sym:$:1 {currency,init-token} 0x800", "12@11-13 Num:12:1 {} 0x800",
        "bn@13-15 {measure} 0x600"},
       0x2},
      {"multi-byte sign, value and multiplier",
       "\xE2\x82\xAC"
       "3tn",
       {"\xE2\x82\xAC@10-13 Nn-Sym:\xE2\x82\xAC:1 {currency,init-token} 0x800",
        "3@13-14 Num:3:1 {} 0x800", "tn@14-16 {measure} 0x600"},
       0x2},
      {"value alone: one group", "12", {"12@10-12 {alphanum,init-token,nf} 0x0"}, 0},
  };
  for (const auto& c : cases) {
    Split split(c.literal);
    ASSERT_TRUE(split.match()) << c.name;
    tir::apply_measurement(&split.sentence, split.token, split.groups);
    EXPECT_EQ(split.tokens(), c.tokens) << c.name;
    EXPECT_EQ(split.sentence.flags, c.sentence_flags) << c.name;
  }
}

// All four groups take part here: "$", "12", "k" and "x".
TEST(Measurement, FourMatchedGroupsChangeNothing) {
  Split split("$12kx");
  ASSERT_TRUE(split.match(R"((\$)?(\d+)(k)?(x)?)"));
  tir::apply_measurement(&split.sentence, split.token, split.groups);
  EXPECT_EQ(split.tokens(), std::vector<std::string>{"$12kx@10-15 {alphanum,init-token,nf} 0x0"});
}

// The whole match counts as a group, so this expression yields three, and asking for the fourth
// throws.
TEST(Measurement, ThreePartsNeedFourGroups) {
  Split split("$12");
  ASSERT_TRUE(split.match(R"((\$)(\d+))"));
  EXPECT_THROW(tir::apply_3part_measurement(&split.sentence, split.token, split.groups),
               std::out_of_range);
}

// The original token object becomes the sign, so it can still be inspected through split.token.
TEST(Measurement, ThreePartsReplaceEarlierReadings) {
  Split split("$12bn");
  split.token->readings.emplace_back("Old", "$12bn", 1.0);
  ASSERT_TRUE(split.match());
  tir::apply_measurement(&split.sentence, split.token, split.groups);
  ASSERT_EQ(split.token->readings.size(), 1u);
  EXPECT_EQ(split.token->readings.front().pos, "Nn-Sym");
}

TEST(Measurement, OffsetTableMapsSplitPointsOntoTheSourceBytes) {
  // "1 000km" written with a narrow no-break space (3 bytes): the literal "1000km" has 6 bytes,
  // the source 9. Positions 0..6 of the literal lie at these document offsets.
  Split split("1000km", 20);
  // The constructor set the end to 26 from the literal's 6 bytes. The split after "1000" is
  // literal position 4, which the table maps to 27; plain counting would give 24.
  split.token->end = 29;
  const tir::LiteralOffsets offsets{20, 24, 25, 26, 27, 28, 29};
  ASSERT_TRUE(split.match());
  tir::apply_measurement(&split.sentence, split.token, split.groups, &offsets);
  EXPECT_EQ(split.tokens(), (std::vector<std::string>{"1000@20-27 Num:1000:1 {} 0x800",
                                                      "km@27-29 Nn-Sym:km:1 {unit} 0x800"}));
}

}  // namespace

// EndingsLookup: long capitalised words read from their endings, walked backwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <utf8/checked.h>

#include "foundation/exception.h"
#include "lookup/endings_lookup.h"
#include "tests/support/capture.h"
#include "tests/support/lookup_networks.h"

namespace {

using Texts = std::vector<std::string>;
using Lines = std::vector<std::string>;

// Each reading is "#$", the spelling, then "#" with the front part and "+Prop", then "#" with the
// network's output and "+reverse". For Washiton the walk reads n, o, t, which leaves Washi in
// front. At least three code points must stay in front, so a five-letter ending of Abcdefgh gives
// a reading and a six-letter one gives none.
TEST(EndingsLookup, Readings) {
  struct Case {
    const char* what;
    Lines endings;  // entries of the endings network, input spelled backwards
    std::string word;
    Texts readings;
  };
  const Lines ton = {"not:[ton+Nn-Std]"};
  const std::vector<Case> cases = {
      {"one ending", ton, "Washiton", {"#$Washiton#Washi+Prop#ton+Nn-Std+reverse"}},
      {"7 bytes are too short", ton, "Washton", {}},
      {"a small first letter", ton, "washiton", {}},
      {"a capital outside A to Z",
       ton,
       "\xC3\x89"
       "ashiton",
       {}},
      {"a digit first", ton, "1ashiton", {}},
      {"a word the network does not end", ton, "Washingtox", {}},
      {"two code points left in front", {"hgfedc:[X+Y]"}, "Abcdefgh", {}},
      {"three code points left in front",
       {"hgfed:[defgh+Y]"},
       "Abcdefgh",
       {"#$Abcdefgh#Abc+Prop#defgh+Y+reverse"}},
      {"an ending that covers the word", {"hgfedcbA:[X+Y]"}, "Abcdefgh", {}},
      {"an output without '+'", {"hg:[gh]"}, "Abcdefgh", {"#$Abcdefgh#Abcdef+Prop#gh+reverse"}},
      {"several endings in the order of the walk",
       {"hgf:[fgh+A]", "h:[h+B]"},
       "Abcdefgh",
       {"#$Abcdefgh#Abcde+Prop#fgh+A+reverse", "#$Abcdefgh#Abcdefg+Prop#h+B+reverse"}},
      {"positions are code points",
       {"frod:[dorf+Nn-Std]"},
       "M\xC3\xBChlendorf",
       {"#$M\xC3\xBChlendorf#M\xC3\xBChlen+Prop#dorf+Nn-Std+reverse"}},
  };
  for (const auto& c : cases) {
    // The converter is kept and never applied.
    tir::afst::EndingsLookup lookup(tir::testing::lexicon_afst(c.endings),
                                    tir::afst::get_lowercase_converter());
    EXPECT_EQ(lookup.up(c.word), c.readings) << c.what;
  }
}

// The start state reaches a final state through an epsilon arc, so the whole word stays in front.
// The spelling after "#$" becomes AbcdefghE, which shows that it is joined from the front and the
// output's stem, not copied from the input.
TEST(EndingsLookup, ResultBeforeAnythingIsConsumed) {
  tir::afst::EndingsLookup lookup(tir::testing::arc_afst({"0 1 eps E", "1"}), nullptr);
  EXPECT_EQ(lookup.up("Abcdefgh"), Texts{"#$AbcdefghE#Abcdefgh+Prop#E+reverse"});
}

TEST(EndingsLookup, EqualReadingsAreKept) {
  tir::afst::EndingsLookup lookup(tir::testing::lexicon_network({"hg:[gh]", "hg:[gh]"}), nullptr);
  EXPECT_EQ(lookup.up("Abcdefgh"),
            (Texts{"#$Abcdefgh#Abcdef+Prop#gh+reverse", "#$Abcdefgh#Abcdef+Prop#gh+reverse"}));
}

// The first word has 8 bytes and a capital, so it passes the guards and the bad last byte reaches
// the decoder. The exception leaves up() instead of turning into an empty result.
TEST(EndingsLookup, MalformedUtf8AfterTheGuards) {
  tir::afst::EndingsLookup lookup(tir::testing::lexicon_afst({"not:[ton+Nn-Std]"}), nullptr);
  EXPECT_THROW(lookup.up("Washito\xFF"), utf8::exception);
  EXPECT_EQ(lookup.up("Wash\xFF"), Texts{});  // refused by length before decoding
}

// A null network is refused by the constructor, before any word is looked up.
TEST(EndingsLookup, NeedsANetwork) {
  EXPECT_THROW(tir::afst::EndingsLookup(std::shared_ptr<tir::afst::AFst>(), nullptr),
               tir::Exception);
}

TEST(EndingsLookup, KindAndPrint) {
  tir::afst::EndingsLookup lookup(tir::testing::lexicon_afst({"hgf:[fgh+A]", "h:[h+B]"}), nullptr);
  EXPECT_EQ(lookup.type(), 8);
  tir::testing::CaptureStdout capture;
  // The return value is the number of readings printed, one per line, in the order up() gives
  // them.
  EXPECT_EQ(lookup.print_results("Abcdefgh"), 2);
  EXPECT_EQ(capture.finish(),
            "  -c- #$Abcdefgh#Abcde+Prop#fgh+A+reverse\n"
            "  -c- #$Abcdefgh#Abcdefg+Prop#h+B+reverse\n");
}

// Each non-empty part gets its own "#" in front and empty parts are skipped, so a list with
// nothing but empty parts gives an empty string and no lone "#".
TEST(EndingsLookup, ConstructStem) {
  EXPECT_EQ(tir::afst::construct_stem({"a", "", "bc"}), "#a#bc");
  EXPECT_EQ(tir::afst::construct_stem({"", ""}), "");
  EXPECT_EQ(tir::afst::construct_stem({}), "");
}

}  // namespace

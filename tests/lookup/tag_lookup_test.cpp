// TagLookup: hash tags and mentions, read by camel-case pieces or cut into lexicon sections.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <utf8/checked.h>

#include "lookup/tag_lookup.h"
#include "tests/support/capture.h"
#include "tests/support/lookup_networks.h"

namespace {

using Texts = std::vector<std::string>;
using Lines = std::vector<std::string>;

// Without a converter, "#HelloWorld" splits into Hello and World and each is looked up as written.
// With it, they are read as hello and world, and the readings are joined behind the tag property:
// "#+hash-tag", "#hello+Intj", "#world+Nn-Std". A piece without a reading still gets one made from
// its shape, such as "19+Num-Std", whereas a word cut into sections yields nothing unless the cut
// succeeds.
TEST(TagLookup, Readings) {
  struct Case {
    const char* what;
    Lines lexicon;
    bool lower;  // with the "tolower" converter
    std::string word;
    Texts readings;
  };
  // In a lexicon entry the word stands before the colon and its reading after it, with brackets
  // around a part kept together: "hello:hello[+Intj]" reads "hello" as "hello+Intj".
  const Lines hello_world = {"hello:hello[+Intj]", "world:world[+Nn-Std]"};
  const Lines names = {"john:john[+Prop]", "doe:doe[+Prop]"};
  const Lines city = {"new:new[+Adj]", "york:york[+Prop]"};
  const std::vector<Case> cases = {
      {"no tag character", hello_world, true, "hello", {}},
      {"the empty word", hello_world, true, "", {}},
      // Piece path.
      {"pieces through the converter",
       hello_world,
       true,
       "#HelloWorld",
       {"#+hash-tag#hello+Intj#world+Nn-Std"}},
      {"pieces as written",
       {"Hello:[greeting]"},
       false,
       "#HelloWorld",
       {"#+hash-tag#greeting#World+Nn-Std+TLNF"}},
      {"without a converter",
       hello_world,
       false,
       "#HelloWorld",
       {"#+hash-tag#Hello+Nn-Std+TLNF#World+Nn-Std+TLNF"}},
      {"a number piece",
       hello_world,
       true,
       "#Covid19",
       {"#+hash-tag#Covid+Nn-Std+TLNF#19+Num-Std"}},
      {"four capitals are not converted",
       {"nasa:[nasa+Prop]"},
       true,
       "#NASA",
       {"#+hash-tag#NASA+Nn-Std+all-cap"}},
      {"three capitals are converted", {"nyc:[nyc+Prop]"}, true, "#NYC", {"#+hash-tag#nyc+Prop"}},
      {"three capitals without a converter",
       {"nyc:[nyc+Prop]"},
       false,
       "#NYC",
       {"#+hash-tag#NYC+Nn-Std+all-cap"}},
      {"three capitals unknown in both forms",
       hello_world,
       true,
       "#NYC",
       {"#+hash-tag#NYC+Nn-Std+all-cap"}},
      {"the first reading in arc order",
       {"Apple:[z-first]", "Apple:[a-second]"},
       false,
       "#Apple",
       {"#+hash-tag#z-first"}},
      {"an empty first piece",
       hello_world,
       true,
       "#_abc",
       {"#+hash-tag#+Nn-Std+all-cap#abc+Nn-Std+TLNF"}},
      {"an empty middle piece",
       hello_world,
       true,
       "#Hello_World",
       {"#+hash-tag#hello+Intj#+Nn-Std+all-cap#world+Nn-Std"}},
      {"a second '#' drops what precedes it",
       hello_world,
       false,
       "##Tag",
       {"#+hash-tag#Tag+Nn-Std+TLNF"}},
      {"'@' after '#' begins the piece",
       hello_world,
       false,
       "#@tag",
       {"#+hash-tag#@tag+Nn-Std+TLNF"}},
      {"a mention", hello_world, true, "@HelloWorld", {"#+add-tag#hello+Intj#world+Nn-Std"}},
      // Section path.
      {"a mention cut into sections", names, true, "@john_doe", {"#+add-tag#john+Prop#doe+Prop"}},
      {"sections of a hash tag", city, false, "#newyork", {"#+hash-tag#new+Adj#york+Prop"}},
      {"a second tag character is skipped",
       city,
       false,
       "##newyork",
       {"#+hash-tag#new+Adj#york+Prop"}},
      {"digits become a number section", city, false, "#new19", {"#+hash-tag#new+Adj#19+Num"}},
      {"a single section gives nothing", city, false, "#york", {}},
      {"no cut gives nothing", city, false, "#nowhere", {}},
      {"sections are not converted", city, true, "#newYork", {}},
      {"a tag character alone", city, false, "#", {}},
      // The second '#' is the last character and so stays a piece of its own.
      {"two tag characters alone", city, false, "##", {"#+hash-tag##+Nn-Std+TLNF"}},
  };
  for (const auto& c : cases) {
    tir::afst::TagLookup lookup(tir::testing::lexicon_afst(c.lexicon),
                                c.lower ? tir::afst::get_lowercase_converter() : nullptr);
    EXPECT_EQ(lookup.up(c.word), c.readings) << c.what;
  }
}

// The lexicon knows only single letters, so every section is one letter long and the word's length
// is the number of sections. Seven letters are read in full; eight give no reading at all, not a
// reading of the first seven.
TEST(TagLookup, SectionPathAllowsSevenSections) {
  tir::afst::TagLookup lookup(tir::testing::lexicon_network({"a:[a+X]", "b:[b+X]"}), nullptr);
  EXPECT_EQ(lookup.up("#abababa"), Texts{"#+hash-tag#a+X#b+X#a+X#b+X#a+X#b+X#a+X"});
  EXPECT_EQ(lookup.up("#abababab"), Texts{});
}

// Where a run of capitals meets a small letter, the last capital opens the next piece, whatever
// the words mean: "HTMLParser" gives HTML and Parser, but "NASAlaunch" gives NAS and Alaunch. An
// underscore after small letters leaves an empty piece, as in john, "", doe; after capitals it
// leaves none, as in ABC, def. A final underscore stays as a piece of its own.
TEST(TagLookup, Pieces) {
  struct Case {
    std::string word;
    Texts pieces;
  };
  const std::vector<Case> cases = {
      {"#HelloWorld", {"Hello", "World"}},
      {"#HTMLParser", {"HTML", "Parser"}},
      {"#NASAlaunch", {"NAS", "Alaunch"}},
      {"#2020Vision", {"2020", "Vision"}},
      {"#ABC123", {"ABC", "123"}},
      {"#john_doe", {"john", "", "doe"}},
      {"#ABC_def", {"ABC", "def"}},
      {"#iPhone", {"iPhone"}},
      {"#_abc", {"", "abc"}},
      {"#abc_", {"abc", "_"}},
      {"#a#Bc", {"Bc"}},
      {"#", {}},
      {"#x", {"x"}},
      {"", {}},
      {"#\xC3\x89t\xC3\xA9Ok", {"\xC3\x89t\xC3\xA9", "Ok"}},  // ÉtéOk
  };
  for (const auto& c : cases) {
    Texts pieces;
    // The pieces come as begin and end pairs. Copying each into a string makes empty pieces
    // visible in the comparison.
    for (const auto& [begin, end] : tir::afst::is_camelcase(c.word))
      pieces.emplace_back(begin, end);
    EXPECT_EQ(pieces, c.pieces) << c.word;
  }
}

// Only the first character decides the tag property, so "x#" has none.
TEST(TagLookup, Helpers) {
  EXPECT_EQ(tir::afst::get_tag_property("#x"), "#+hash-tag");
  EXPECT_EQ(tir::afst::get_tag_property("@x"), "#+add-tag");
  EXPECT_EQ(tir::afst::get_tag_property("x#"), "");
  EXPECT_EQ(tir::afst::get_tag_property(""), "");
  EXPECT_TRUE(tir::afst::is_tag_begin_char('#'));
  EXPECT_TRUE(tir::afst::is_tag_begin_char('@'));
  EXPECT_FALSE(tir::afst::is_tag_begin_char('$'));
  struct Case {
    std::string text;
    bool caps;
  };
  // Empty text counts as all capitals, which is where the "+Nn-Std+all-cap" reading of an empty
  // piece comes from. A digit breaks the property, so "AB1" does not have it.
  const std::vector<Case> cases = {
      {"NASA", true}, {"", true}, {"NaSA", false}, {"\xC3\x89T\xC3\x89", true}, {"AB1", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(tir::afst::all_caps({c.text.data(), c.text.data() + c.text.size()}), c.caps)
        << c.text;
  }
}

// The bad byte follows a well-formed start. up() must raise instead of giving a reading for "Ab"
// alone.
TEST(TagLookup, MalformedUtf8) {
  tir::afst::TagLookup lookup(tir::testing::lexicon_afst({"ab:[X]"}), nullptr);
  EXPECT_THROW(lookup.up("#Ab\xFF"), utf8::exception);
}

// "#NYC" is not in this lexicon, so the printed reading is the one made from its capitals. The
// return value 1 matches the single reading printed below the line that repeats the word.
TEST(TagLookup, KindAndPrint) {
  tir::afst::TagLookup lookup(tir::testing::lexicon_afst({"ab:[X]"}), nullptr);
  EXPECT_EQ(lookup.type(), 9);
  tir::testing::CaptureStdout capture;
  EXPECT_EQ(lookup.print_results("#NYC"), 1);
  EXPECT_EQ(capture.finish(), "up [#NYC]\n  -- #+hash-tag#NYC+Nn-Std+all-cap\n");
}

// One lookup object serves four threads without a lock, so up() must not keep the state of a call
// where another call can see it. The two words take the piece path with the converter and the
// section path.
TEST(TagLookup, SharedBetweenThreads) {
  tir::afst::TagLookup lookup(
      tir::testing::lexicon_afst(
          {"hello:hello[+Intj]", "world:world[+Nn-Std]", "new:new[+Adj]", "york:york[+Prop]"}),
      tir::afst::get_lowercase_converter());
  // Each thread counts in its own element, so the counters need no lock; they are read only after
  // every thread has been joined.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The lookup and the
    // counters are captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        if (lookup.up("#HelloWorld") != Texts{"#+hash-tag#hello+Intj#world+Nn-Std"}) ++failures[t];
        if (lookup.up("#newyork") != Texts{"#+hash-tag#new+Adj#york+Prop"}) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace

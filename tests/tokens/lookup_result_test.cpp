/*
 * Checks how lexicon result texts become readings, properties and flags on a token. Small helpers
 * flatten a token into strings, so that the expected state can be written as literals. The tests
 * go from single texts to lists that are assigned or appended, then to shared lists whose readings
 * are reused between tokens and threads, and end with the conditional append and the removal by
 * extra property. For shared lists the plain import of the same texts serves as the reference, and
 * both results are compared field by field.
 */
#include "tokens/lookup_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "document/pos_table.h"
#include "foundation/logging.h"
#include "language/lookup_conditions.h"
#include "tests/support/capture.h"
#include "tests/support/log_capture.h"

namespace {

using tir::Token;

// "stem|pos|extra,extra" per reading, components in brackets after their reading.
std::string describe(const tir::MorphData& reading) {
  // Components are readings themselves, so the function calls itself for them. Both bars are
  // written even when nothing follows: a reading without extras ends in "|", as in
  // "house|Nn-Std|".
  std::ostringstream out;
  out << reading.stem << '|' << reading.pos << '|';
  for (std::size_t i = 0; i < reading.extras().size(); ++i) {
    out << (i ? "," : "") << reading.extras()[i];
  }
  if (!reading.components().empty()) {
    out << " [";
    bool first = true;
    for (const auto& component : reading.components()) {
      out << (first ? "" : " ; ") << describe(component);
      first = false;
    }
    out << ']';
  }
  return out.str();
}

// Keeps the order of the token's list, so comparing the result also checks the order and number of
// the readings.
std::vector<std::string> readings_of(const Token& token) {
  std::vector<std::string> out;
  for (const auto& reading : token.readings) out.push_back(describe(reading));
  return out;
}

// Properties come in the container's own order, not in the order of insertion; the expected
// strings are therefore written alphabetically, such as "init-cap,kept,nf".
std::string properties_of(const Token& token) {
  std::string out;
  for (const auto& property : token.properties) out += (out.empty() ? "" : ",") + property;
  return out;
}

// One text imported into a fresh token, with the complete state expected afterwards. An empty
// `logged` demands that no error at all is logged.
struct ImportCase {
  const char* name;
  std::string text;
  std::vector<std::string> readings;
  std::string properties;
  std::uint64_t flags;
  std::string logged;  // the error logged, if any
};

// A text without a leading '#' is split at '+' into stem, part of speech and extras. A backslash
// keeps a leading '#' or backslash as part of the stem. A text with no '+' adds no reading and
// logs an error.
TEST(LookupResultImport, ReadsSimpleAndCompoundTexts) {
  // In a compound each '#' opens a part: "#+" carries token properties, "#$" a head stem, the
  // others are components. The last component that is not a clitic gives the part of speech, and
  // without a head its stem closes the joined one: "#go+V#ing+V#s+Clit" gives "going" with V. If a
  // head carries a part of speech, or no component can give one, the token is marked invalid and
  // gets its own literal as an Nn-Std reading. Flag 0x1 is set in all these cases, the invalid
  // ones included.
  const ImportCase cases[] = {
      {"stem and part of speech", "house+Nn-Std", {"house|Nn-Std|"}, "", 0, ""},
      {"extra properties in order", "go+V+past+irr", {"go|V|past,irr"}, "", 0, ""},
      {"empty part of speech", "stem++EXTRA", {"stem||EXTRA"}, "", 0, ""},
      {"escaped hash stem", "\\#+Punct", {"#|Punct|"}, "", 0, ""},
      {"escaped backslash stem", "\\\\x+Nn", {"\\x|Nn|"}, "", 0, ""},
      {"one field",
       "lonely",
       {},
       "",
       0,
       "Internal Error: Invalid dictionary entry.[lonely], missing + in output label to "
       "separate the POS and the stem."},
      {"only the escape",
       "\\",
       {},
       "",
       0,
       "Internal Error: Invalid dictionary entry.[\\], missing + in output label to separate "
       "the POS and the stem."},
      {"empty text",
       "",
       {},
       "",
       0,
       "Internal Error: Invalid dictionary entry.[], missing + in output label to separate the "
       "POS and the stem."},
      {"two-part compound",
       "#sun+Nn-Std#flower+Nn-Std",
       {"sunflower|Nn-Std|compound [sun|Nn-Std| ; flower|Nn-Std|]"},
       "",
       0x1,
       ""},
      {"component extras",
       "#sun+Nn-Std+x#flower+Nn-Std+y+z",
       {"sunflower|Nn-Std|compound [sun|Nn-Std|x ; flower|Nn-Std|y,z]"},
       "",
       0x1,
       ""},
      {"final clitic",
       "#go+V#ing+V#s+Clit",
       {"going|V|clitic [go|V| ; ing|V| ; s|Clit|]"},
       "",
       0x1,
       ""},
      {"head stem only",
       "#$Sunflower#sun+Nn-Std#flower+Adj",
       {"Sunflower|Adj|compound [sun|Nn-Std| ; flower|Adj|]"},
       "",
       0x1,
       ""},
      {"head with stem and part of speech",
       "#$Sunflower+Nn#sun+Nn-Std#flower+Nn-Std",
       {"sunflower|Nn-Std|"},
       "invalid",
       0x1,
       ""},
      {"all components clitics", "#a+Clit#b+Clit", {"sunflower|Nn-Std|"}, "invalid", 0x1, ""},
      {"token properties",
       "#+tag+x#sun+Nn-Std#flower+Nn-Std",
       {"sunflower|Nn-Std|compound [sun|Nn-Std| ; flower|Nn-Std|]"},
       "tag,x",
       0x1,
       ""},
      {"properties and head",
       "#+p#$Stem#a+Nn#b+V",
       {"Stem|V|compound [a|Nn| ; b|V|]"},
       "p",
       0x1,
       ""},
      {"last component without part of speech",
       "#sun+Nn-Std#flower",
       {"||compound [sun|Nn-Std| ; flower|none|]"},
       "missing_pos",
       0x1,
       "Error in dictionary fst:[#sun+Nn-Std#flower], literal:[sunflower]. Missing Pos for "
       "component:flower"},
      {"empty component",
       "#sun+Nn-Std##flower+Nn-Std",
       {"sunflower|Nn-Std|compound [sun|Nn-Std| ; no_stem|none| ; flower|Nn-Std|]"},
       "missing_pos",
       0x1,
       "Error in dictionary fst:[#sun+Nn-Std##flower+Nn-Std], literal:[sunflower]. Missing Pos "
       "for component:"},
      {"no components", "#", {"sunflower|Nn-Std|"}, "invalid", 0x1, ""},
  };
  for (const auto& c : cases) {
    // The literal equals the joined stems of "sun" and "flower", so those rows alone cannot tell a
    // joined stem from a fallback to the literal. The rows giving "going", "Stem" and "Sunflower"
    // can.
    Token token(0, 9, "sunflower");
    tir::testing::CaptureStderr err;
    tir::testing::CaptureStdout out;
    std::vector<std::string> logged;
    {
      // The log capture lives in a block of its own: its lines are read while it exists, and it is
      // gone before the two stream captures are finished and checked.
      tir::testing::CapturedLog log;
      tir::import_result_in_token_obj(&token, c.text, 0.5);
      logged = log.texts(tir::wlog::error);
    }
    // Malformed lexicon output is the library's to report, through its log alone.
    EXPECT_EQ(err.finish(), "") << c.name;
    EXPECT_EQ(out.finish(), "") << c.name;
    // No error means an empty list, not a list holding one empty string.
    EXPECT_EQ(logged,
              c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged})
        << c.name;
    EXPECT_EQ(readings_of(token), c.readings) << c.name;
    EXPECT_EQ(properties_of(token), c.properties) << c.name;
    EXPECT_EQ(token.flags, c.flags) << c.name;
  }
}

// The second import adds to the token instead of replacing, so the simple reading is at the front
// and the compound at the back. The 0.25 passed for the compound reaches neither its reading nor
// its components.
TEST(LookupResultImport, SimpleReadingsTakeTheGivenWeightCompoundsOne) {
  Token token(0, 3, "abc");
  tir::import_result_in_token_obj(&token, "abc+Nn-Std", 0.25);
  tir::import_result_in_token_obj(&token, "#a+Nn-Std#bc+Nn-Std", 0.25);
  ASSERT_EQ(token.readings.size(), 2u);
  EXPECT_DOUBLE_EQ(token.readings.front().weight, 0.25);
  EXPECT_EQ(token.readings.front().pos_id(), tir::language::pos_table::id("Nn-Std"));
  const auto& compound = token.readings.back();
  EXPECT_DOUBLE_EQ(compound.weight, 1.0);
  EXPECT_EQ(compound.pos_id(), tir::language::pos_table::id("Nn-Std"));
  for (const auto& component : compound.components()) EXPECT_DOUBLE_EQ(component.weight, 1.0);
}

// An empty field between two '+' still counts as a field, so a reading is made here, unlike for a
// text without any '+'.
TEST(LookupResultImport, EmptyPartOfSpeechHasIdZero) {
  Token token(0, 4, "stem");
  tir::import_result_in_token_obj(&token, "stem++EXTRA", 1.0);
  ASSERT_EQ(token.readings.size(), 1u);
  EXPECT_EQ(token.readings.front().pos_id(), 0u);
}

// Every tag of the table, unknown ones, the empty one and one too long to keep, twice over in
// turns: far more texts than a thread keeps, so later ones take the places of earlier ones.
TEST(LookupResultImport, EveryReadingKeepsItsOwnPartOfSpeechAndId) {
  std::vector<std::string> tags;
  for (const auto& entry : tir::language::pos_table::data()) tags.push_back(entry.first);
  for (int i = 0; i < 300; ++i) tags.push_back("Unknown-" + std::to_string(i));
  tags.push_back("");
  // Near misses of "Nn-Std": one is longer by a character, the other differs in case only. Neither
  // may be answered with the id of the real tag.
  tags.push_back("Nn-Std-");
  tags.push_back("nn-std");
  // These two agree in their first 65 characters, so a comparison that stops there would mix them
  // up.
  tags.push_back(std::string(65, 'N'));
  tags.push_back(std::string(65, 'N') + "x");
  for (int round = 0; round < 2; ++round) {
    Token token(0, 1, "w");
    std::vector<std::string> results;
    for (const std::string& tag : tags) results.push_back("w+" + tag);
    // All tags go through one call, and the readings come out in the order of the texts; that is
    // why readings[i] can be checked against tags[i].
    tir::assign_afst_results_token_obj(&token, results);
    ASSERT_EQ(token.readings.size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const tir::MorphData& reading = token.readings[i];
      EXPECT_EQ(reading.pos.str(), tags[i]) << round;
      EXPECT_EQ(reading.pos_id(), tir::language::pos_table::id(tags[i])) << tags[i];
      EXPECT_EQ(reading.stem, "w");
    }
    // The second round begins with the tags that the first imported last.
    std::reverse(tags.begin(), tags.end());
  }
}

// Texts of extras, one field and several, an empty one, ones too long to keep and more than a
// thread keeps, twice over in turns: every reading has the fields of its own text, and a
// change to one reading's extras shows in no other reading made of the same text.
TEST(LookupResultImport, EveryReadingKeepsItsOwnExtras) {
  // The text follows "w+Nn+", so even the empty one makes an extra, an empty one. "Sg+Nom+" makes
  // three, the last of them empty, and "+" makes two empty ones.
  std::vector<std::string> texts = {"",
                                    "Sg",
                                    "Sg+Nom",
                                    "Sg+Nom+",
                                    "+",
                                    "Pl+Gen",
                                    std::string(64, 'x'),
                                    std::string(65, 'x'),
                                    std::string(40, 'y') + "+" + std::string(40, 'z')};
  for (int i = 0; i < 600; ++i) texts.push_back("E" + std::to_string(i) + "+Sg");
  // Splits independently of the library. It starts with one empty field and opens another at each
  // '+', so n signs give n + 1 fields.
  const auto fields_of = [](const std::string& text) {
    std::vector<std::string> fields(1);
    for (const char c : text) {
      if (c == '+') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    return fields;
  };
  for (int round = 0; round < 2; ++round) {
    Token token(0, 1, "w");
    Token again(0, 1, "w");
    std::vector<std::string> results;
    for (const std::string& text : texts) results.push_back("w+Nn+" + text);
    tir::assign_afst_results_token_obj(&token, results);
    tir::assign_afst_results_token_obj(&again, results);
    ASSERT_EQ(token.readings.size(), texts.size());
    // Both tokens were made from the same texts, and this change comes before either is checked.
    // If the two shared extras without separating them on a write, "changed" would show up in
    // `token` below.
    again.readings.change([](tir::Readings& list) {
      for (tir::MorphData& reading : list) reading.mutable_extras().emplace_back("changed");
    });
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::vector<std::string> extras;
      for (const auto& extra : token.readings[i].extras()) extras.push_back(extra.str());
      EXPECT_EQ(extras, fields_of(texts[i])) << round << ": " << texts[i];
      EXPECT_EQ(again.readings[i].extras().size(), extras.size() + 1) << texts[i];
    }
    std::reverse(texts.begin(), texts.end());
  }
}

// The only component is a clitic, so none is left to give a part of speech. Comparing the whole
// property string checks both that "invalid" was added and that "compound" went away.
TEST(LookupResultImport, InvalidCompoundDropsATokenPropertyCompound) {
  Token token(0, 3, "abc");
  token.properties.insert("compound");
  tir::import_result_in_token_obj(&token, "#a+Clit", 1.0);
  EXPECT_EQ(properties_of(token), "invalid");
}

// Three texts share a weight of one, which gives 1/3 each, and the "Old" reading is gone.
TEST(LookupResultLists, AssignReplacesReadingsWithEqualWeights) {
  Token token(0, 3, "abc");
  token.readings.emplace_back("Old", "abc", 1.0);
  tir::assign_afst_results_token_obj(&token, {"a+Nn-Std", "b+V", "c+Adj"});
  EXPECT_EQ(readings_of(token), (std::vector<std::string>{"a|Nn-Std|", "b|V|", "c|Adj|"}));
  for (const auto& reading : token.readings) EXPECT_DOUBLE_EQ(reading.weight, 1.0 / 3.0);
}

// The token has the very property that the condition names, yet with no results the condition must
// not act and the properties must not be renewed.
TEST(LookupResultLists, EmptyListsLeaveTheTokenAlone) {
  Token token(0, 3, "abc");
  token.readings.emplace_back("Old", "abc", 1.0);
  token.properties.insert("nf");
  tir::PropertyLookup condition("nf");
  tir::assign_afst_results_token_obj(&token, {});
  tir::append_afst_results_token_obj(&token, {});
  tir::append_afst_results_token_obj(&token, {}, &condition);
  EXPECT_EQ(readings_of(token), std::vector<std::string>{"abc|Old|"});
  EXPECT_EQ(properties_of(token), "nf");
}

// Four new texts get 1/4 each, while the old reading keeps 0.9. The weights on the token then add
// up to 1.9, so after an append they cannot be taken as shares of one.
TEST(LookupResultLists, AppendKeepsReadingsAndWeighsOnlyTheNewOnes) {
  Token token(0, 3, "abc");
  token.readings.emplace_back("Old", "abc", 0.9);
  tir::append_afst_results_token_obj(&token, {"a+Nn-Std", "b+V", "c+Adj", "d+Adv"});
  ASSERT_EQ(token.readings.size(), 5u);
  EXPECT_DOUBLE_EQ(token.readings.front().weight, 0.9);
  EXPECT_DOUBLE_EQ(token.readings.back().weight, 0.25);
}

// The list functions set the tag flag, not the import of a single text: the same compound gives
// 0x1 alone when imported directly. For the flag it makes no difference whether "tag" came with
// the text or was on the token before.
TEST(LookupResultLists, TagPropertyFromAnImportSetsTheTagFlag) {
  Token assigned(0, 3, "abc");
  tir::assign_afst_results_token_obj(&assigned, {"#+tag#a+Nn-Std#bc+Nn-Std"});
  EXPECT_EQ(assigned.flags, 0x1u | Token::tag_flag);

  Token appended(0, 3, "abc");
  appended.properties.insert("tag");
  tir::append_afst_results_token_obj(&appended, {"abc+Nn-Std"});
  EXPECT_EQ(appended.flags, Token::tag_flag);

  Token direct(0, 3, "abc");
  tir::import_result_in_token_obj(&direct, "#+tag#a+Nn-Std#bc+Nn-Std", 1.0);
  EXPECT_EQ(direct.flags, 0x1u);
}

using SharedList = std::shared_ptr<const tir::afst::ResultList>;

// Makes a separate list object on each call, so two lists with equal texts still differ in
// identity.
SharedList shared(std::vector<std::string> texts) {
  return std::make_shared<const tir::afst::ResultList>(std::move(texts));
}

// What a token holds after an import: readings with their weights and ids, properties, flags
// and what was reported.
struct Imported {
  std::vector<std::string> readings;
  std::vector<double> weights;
  std::vector<unsigned> ids;
  std::string properties;
  std::uint64_t flags = 0;
  std::string reported;  // the lines logged
};

// Uses `list` when it is given and ignores `texts`; without a list, `texts` is dereferenced and
// must not be null. The "Old" reading is there to show whether the import replaces what the token
// had.
Imported import_into_fresh_token(const std::vector<std::string>* texts, const SharedList* list,
                                 bool tagged) {
  Token token(0, 9, "sunflower");
  token.readings.emplace_back("Old", "sunflower", 1.0);
  if (tagged) token.properties.insert("tag");
  Imported out;
  {
    tir::testing::CapturedLog log;
    if (list != nullptr) {
      tir::assign_shared_results_token_obj(&token, *list);
    } else {
      tir::assign_afst_results_token_obj(&token, *texts);
    }
    for (const std::string& line : log.texts()) out.reported += line + '\n';
  }
  out.readings = readings_of(token);
  for (const auto& reading : token.readings) {
    out.weights.push_back(reading.weight);
    out.ids.push_back(reading.pos_id());
  }
  out.properties = properties_of(token);
  out.flags = token.flags;
  return out;
}

// Weights are compared exactly, without a tolerance: both ways of importing have to produce the
// same doubles, for example the same 1/3 for three texts.
void expect_same(const Imported& got, const Imported& want, const std::string& name) {
  EXPECT_EQ(got.readings, want.readings) << name;
  EXPECT_EQ(got.weights, want.weights) << name;
  EXPECT_EQ(got.ids, want.ids) << name;
  EXPECT_EQ(got.properties, want.properties) << name;
  EXPECT_EQ(got.flags, want.flags) << name;
  EXPECT_EQ(got.reported, want.reported) << name;
}

// A shared list imports as the same texts in a list of the caller's own, the first time and
// every time it comes again (when the thread copies what it made the first time), whether or
// not the token is tagged; compound and malformed texts change the token or report each time.
TEST(LookupResultSharedLists, ImportAsTheSameTextsDoEveryTime) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"one reading", {"house+Nn-Std"}},
      {"several readings with extras", {"go+V+past+irr", "go+Nn-Std", "go+V+past+irr"}},
      {"escaped stem and empty tag", {"\\#+Punct", "stem++EXTRA"}},
      {"unknown and long tags", {"w+Unknown-tag", "w+" + std::string(70, 'N')}},
      {"compound", {"#+tag+x#sun+Nn-Std#flower+Nn-Std", "sunflower+Nn-Std"}},
      {"invalid compound", {"#a+Clit#b+Clit"}},
      {"malformed text among good ones", {"sun+Nn-Std", "lonely", "flower+Adj"}},
      {"empty text", {""}},
  };
  for (const auto& c : cases) {
    // One list serves both values of `tagged`. Only the first untagged import meets it new; the
    // tagged ones come after three imports, so what was made for an untagged token must also be
    // right for a tagged one.
    const SharedList list = shared(c.texts);
    const SharedList held = list;  // as a cache holds it
    for (const bool tagged : {false, true}) {
      const Imported want = import_into_fresh_token(&c.texts, nullptr, tagged);
      for (int time = 0; time < 3; ++time) {
        expect_same(import_into_fresh_token(nullptr, &list, tagged), want,
                    std::string(c.name) + (tagged ? " tagged, time " : ", time ") +
                        std::to_string(time));
      }
    }
  }
}

TEST(LookupResultSharedLists, AnEmptyOrMissingListLeavesTheToken) {
  // Covers a null pointer and a list without texts. Either way "Old" stays, whereas a list with
  // texts would replace it.
  for (const SharedList& list : {SharedList(), shared({})}) {
    Token token(0, 3, "abc");
    token.readings.emplace_back("Old", "abc", 1.0);
    tir::assign_shared_results_token_obj(&token, list);
    EXPECT_EQ(readings_of(token), std::vector<std::string>{"abc|Old|"});
  }
}

// Each list is answered by its own readings: far more lists than a thread keeps, each made anew
// and dropped by the caller at once (so that its address may be handed out again), then all of
// them again while held.
TEST(LookupResultSharedLists, EveryListKeepsItsOwnReadings) {
  // The first text is different for each list, the second repeats every seven lists: 8 gives
  // "w8+Nn-Std" and "w+V+x1". Readings taken from another list therefore show up in the first
  // entry at the latest.
  const auto texts_of = [](int i) {
    return std::vector<std::string>{"w" + std::to_string(i) + "+Nn-Std",
                                    "w+V+x" + std::to_string(i % 7)};
  };
  const auto expected_of = [](int i) {
    return std::vector<std::string>{"w" + std::to_string(i) + "|Nn-Std|",
                                    "w|V|x" + std::to_string(i % 7)};
  };
  constexpr int kLists = 5000;
  for (int i = 0; i < kLists; ++i) {
    const SharedList list = shared(texts_of(i));
    const SharedList held = list;  // as a cache holds it
    Token token(0, 1, "w");
    tir::assign_shared_results_token_obj(&token, list);
    // Stops at the first wrong list instead of reporting thousands of them.
    ASSERT_EQ(readings_of(token), expected_of(i)) << i;
  }
  // Now all lists live at the same time, so no two can have the same address. The second round
  // meets lists that were each imported once already.
  std::vector<SharedList> lists;
  for (int i = 0; i < kLists; ++i) lists.push_back(shared(texts_of(i)));
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kLists; ++i) {
      Token token(0, 1, "w");
      tir::assign_shared_results_token_obj(&token, lists[static_cast<std::size_t>(i)]);
      ASSERT_EQ(readings_of(token), expected_of(i)) << round << " " << i;
    }
  }
}

// The readings made of a list the first time are the list's: tokens on other threads share
// them, and keep them after the list itself is gone; a list whose texts import differently each
// time (a compound) keeps nothing.
TEST(LookupResultSharedLists, ReadingsAreTheListsOnEveryThread) {
  const std::vector<std::string> plain = {"saw+Nn-Std+" + std::string(40, 'x'), "see+V-Past"};
  SharedList list = shared(plain);
  Token first(0, 3, "saw");
  tir::assign_shared_results_token_obj(&first, list);
  Token second(4, 7, "saw");
  // Joined before anything is read, so the two imports run one after the other. The test is about
  // sharing across threads, not about importing at the same moment.
  std::thread other([&] { tir::assign_shared_results_token_obj(&second, list); });
  other.join();
  // Asks for the same underlying list, not merely for equal readings.
  EXPECT_TRUE(first.readings.shares_list_with(second.readings));
  EXPECT_NE(list->kept(), nullptr);
  // Plain strings, copied out while the list is still held, so the comparison after the reset does
  // not lean on it.
  const std::vector<std::string> expected = readings_of(first);
  list.reset();
  EXPECT_EQ(readings_of(first), expected);
  EXPECT_EQ(readings_of(second), expected);

  // A compound also puts the property "x" and flag 0x1 on the token. Copying kept readings would
  // leave those out, so such a text has to be imported anew for each token.
  const SharedList compound = shared({"#+x#sun+Nn-Std#flower+Nn-Std"});
  Token word(0, 9, "sunflower");
  tir::assign_shared_results_token_obj(&word, compound);
  EXPECT_EQ(compound->kept(), nullptr);
}

// With "overwrite" the old reading and "kept" disappear, yet "init-cap" and "nf" are present at
// the end, so the renewal must follow the clearing. The new reading comes last and survives both
// actions. "merge" keeps the old reading and property beside the new ones.
TEST(LookupResultLists, ConditionActsThenPropertiesAreRenewedThenReadingsAppended) {
  struct Case {
    const char* action;
    std::vector<std::string> readings;
    std::string properties;
  };
  const Case cases[] = {
      {"overwrite", {"new|Nn-Std|"}, "init-cap,nf"},
      {"merge", {"Abc|Old|", "new|Nn-Std|"}, "init-cap,kept,nf"},
  };
  for (const auto& c : cases) {
    Token token(0, 3, "Abc");
    token.readings.emplace_back("Old", "Abc", 1.0);
    token.properties.insert("kept");
    tir::PropertyLookup condition("kept");
    condition.set_action(c.action);
    tir::append_afst_results_token_obj(&token, {"new+Nn-Std"}, &condition);
    EXPECT_EQ(readings_of(token), c.readings) << c.action;
    EXPECT_EQ(properties_of(token), c.properties) << c.action;
  }
}

// An extra has to match as a whole: "gue" removes nothing although "guess" begins with it. Its
// position does not matter, so "c", with "guess" as second extra, goes as well.
TEST(LookupResultRemoval, RemovesEveryReadingWithTheExtraProperty) {
  struct Case {
    const char* extra;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"guess", {"b|V|x", "d|Adv|"}},
      {"absent", {"a|Nn|guess", "b|V|x", "c|Adj|x,guess", "d|Adv|"}},
      {"gue", {"a|Nn|guess", "b|V|x", "c|Adj|x,guess", "d|Adv|"}},
  };
  for (const auto& c : cases) {
    Token token(0, 1, "w");
    tir::append_afst_results_token_obj(&token, {"a+Nn+guess", "b+V+x", "c+Adj+x+guess", "d+Adv"});
    tir::remove_pos_with_morpho_syntax(&token, c.extra);
    EXPECT_EQ(readings_of(token), c.left) << c.extra;
  }
  // Both neighbouring readings match, which checks that none is skipped after a removal and that
  // the list may end up empty.
  Token all(0, 1, "w");
  tir::append_afst_results_token_obj(&all, {"a+Nn+guess", "b+V+guess"});
  tir::remove_pos_with_morpho_syntax(&all, "guess");
  EXPECT_TRUE(all.readings.empty());
}

}  // namespace

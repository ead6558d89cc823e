#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/languages.h"
#include "foundation/exception.h"
#include "foundation/options.h"
#include "lid/lid_store.h"
#include "tests/lid/lid_fixture.h"

namespace tir::lid {
namespace {

using testing::codes;
using testing::identify;
using testing::options_of;
using testing::sample_network;
using testing::small_network;

using Tallies = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;  // score, count

Tallies tallies_of(const SectionDetectionResult& result) {
  Tallies tallies;
  for (const auto& [code, tally] : result.languages) tallies[code] = {tally.score, tally.count};
  return tallies;
}

std::string construction_error(const std::shared_ptr<IOptions>& options) {
  try {
    LIDStore store(small_network(), options);
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(LidOptions, DefaultsDependOnWhetherThereAreOptionsAtAll) {
  LIDStore without(small_network(), nullptr);
  EXPECT_FALSE(without.long_names());
  EXPECT_FALSE(without.section_data());
  EXPECT_EQ(without.default_language(), "EN");
  EXPECT_EQ(identify(without, "the and").language, "EN");

  LIDStore empty(small_network(), std::make_shared<Options>());
  EXPECT_TRUE(empty.long_names());
  EXPECT_EQ(identify(empty, "the and").language, "english");

  // Keys the store does not read change nothing.
  LIDStore verbose(small_network(), options_of({{"verbose", "true"}, {"data", "x"}}));
  EXPECT_TRUE(verbose.long_names());
  EXPECT_EQ(verbose.language_codes(), empty.language_codes());
}

TEST(LidOptions, LanguageCodesReplaceTheSetAsWritten) {
  LIDStore full(small_network(), codes());
  EXPECT_GT(full.language_codes().size(), 100u);
  EXPECT_EQ(full.language_codes().count("EN"), 1u);

  LIDStore two(small_network(), options_of({{"language_codes", "EN,FR"}}));
  EXPECT_EQ(two.language_codes(), (std::set<std::string, std::less<>>{"EN", "FR"}));

  LIDStore empty_value(small_network(), options_of({{"language_codes", ""}}));
  EXPECT_EQ(empty_value.language_codes(), full.language_codes());

  // Pieces are not trimmed.
  LIDStore spaced(small_network(), options_of({{"language_codes", "EN, FR"}}));
  EXPECT_EQ(spaced.language_codes(), (std::set<std::string, std::less<>>{"EN", " FR"}));

  // Network outputs of codes outside the set count for nothing.
  LIDStore only_fr(small_network(),
                   options_of({{"language_codes", "FR,EN"}, {"long_names", "false"}}));
  const auto result = identify(only_fr, "paris le und");
  EXPECT_EQ(tallies_of(result), (Tallies{{"EN", {3, 1}}, {"FR", {23, 2}}}));
}

TEST(LidOptions, BadDefaultLanguageOrOptionTypesFailConstruction) {
  struct Case {
    std::shared_ptr<IOptions> options;
    std::string message;
  };
  const std::string prefix = "Invalid default_language option, or is not in the default set: [";
  const std::vector<Case> cases{
      {options_of({{"language_codes", "FR,DE"}}), prefix + "EN]"},
      {options_of({{"default_language", "XX"}}), prefix + "XX]"},
      {options_of({{"default_language", ""}}), prefix + "]"},
      {options_of({{"language_codes", "EN, FR"}, {"default_language", "FR"}}), prefix + "FR]"},
      {options_of({{"language_codes", "EN,FR"}, {"default_language", "FR"}}), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(construction_error(c.options), c.message) << c.options->str();
  }

  // Options given as JSON of other types than text.
  for (const char* json : {R"({"long_names": true})", R"({"section_data": 1})",
                           R"({"language_codes": ["EN"]})", R"({"default_language": null})"}) {
    const std::string message = construction_error(convert_string_to_api_options(json));
    EXPECT_EQ(message.rfind("Invalid language identification option [", 0), 0u)
        << json << ": " << message;
  }
  // Options that are not an object hold no keys.
  EXPECT_EQ(construction_error(convert_string_to_api_options("[1, 2]")), "");
}

TEST(LidBlocks, TableRowsAndLookups) {
  const auto& blocks = language_blocks();
  ASSERT_EQ(blocks.size(), 75u);
  EXPECT_EQ(blocks.front().first, 0x0370u);
  EXPECT_STREQ(blocks.front().name, "Greek and Coptic");
  EXPECT_STREQ(blocks.back().name, "CJK Unified Ideographs Extension A");
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_LE(blocks[i].first, blocks[i].last) << blocks[i].name;
    for (std::size_t j = i + 1; j < blocks.size(); ++j) {
      EXPECT_TRUE(blocks[i].last < blocks[j].first || blocks[j].last < blocks[i].first)
          << blocks[i].name << " overlaps " << blocks[j].name;
    }
    // Both bounds find their own row.
    EXPECT_EQ(find_language_block(blocks[i].first), &blocks[i]);
    EXPECT_EQ(find_language_block(blocks[i].last), &blocks[i]);
  }
  struct Case {
    char32_t c;
    const char* code;  // null: no row
  };
  for (const Case& c : std::vector<Case>{{0x0E01, "TH"},
                                         {0x00E9, nullptr},
                                         {0x1B83, ""},
                                         {0x0C90, "TE"},
                                         {0x0790, "AR"},
                                         {0x036F, nullptr},
                                         {0x10FFFF, nullptr},
                                         {0x4E2D, "ZH"}}) {
    const LanguageBlock* row = find_language_block(c.c);
    if (c.code == nullptr) {
      EXPECT_EQ(row, nullptr) << std::hex << c.c;
    } else {
      ASSERT_NE(row, nullptr) << std::hex << c.c;
      EXPECT_STREQ(row->code, c.code) << std::hex << c.c;
    }
  }
  EXPECT_EQ(valid_options().size(), 8u);
}

TEST(LidBlocks, CharacterRangeDetectionCountsCodePoints) {
  const std::string text = "aกข\xE1\xAE\x83";  // a, two Thai letters, U+1B83 Sundanese
  const auto result = character_range_detection(text.data(), text.size());
  EXPECT_EQ(result.words, 4);
  EXPECT_EQ(result.count, 3);
  EXPECT_EQ(tallies_of(result), (Tallies{{"", {5, 1}}, {"TH", {10, 2}}}));
  EXPECT_THROW(character_range_detection("\xC3", 1), Exception);
}

// What one text gives: words looked up and the tallies they left (texts that decide a language:
// an undecided text discards its tallies).
TEST(LidScoring, WordsAndTallies) {
  struct Case {
    std::string text;
    std::int64_t words;
    Tallies tallies;
  };
  const std::vector<Case> cases{
      {"", 0, {}},
      // At the sentence start: lowered and looked up.
      {"Paris le", 2, {{"EN", {3, 1}}, {"FR", {23, 2}}}},
      // A capital inside a sentence is a name; the final full stop belongs to no word.
      {"I saw Paris.", 2, {{"EN", {15, 2}}}},
      {"Stop. Now", 2, {{"EN", {12, 2}}}},
      // An ASCII capital after the first byte drops the word, and the sentence start stays.
      {"iPhone McDonald", 0, {}},
      {"iPhone The", 1, {{"EN", {20, 1}}}},
      // Non-ASCII capitals are kept: Élan is not élan.
      {"Élan", 1, {}},
      {"élan", 1, {{"FR", {7, 1}}}},
      {"e.g. this", 2, {{"EN", {17, 2}}}},
      // A full stop before a space or a line feed ends the word; digits stay inside it.
      {"the.\nthe the2 the", 4, {{"EN", {60, 3}}}},
      // Unknown words fall back on their blocks: 5 per code point, 1 per word.
      {"กขค", 1, {{"TH", {15, 1}}}},
      {"กข กข กข ᮃᮃ", 4, {{"TH", {30, 3}}, {"", {10, 1}}}},
      // A code without digits adds 0; a code outside the table adds nothing.
      {"bare bare alien", 3, {{"FR", {0, 2}}}},
      // Long words are looked up like any other.
      {"und " + std::string(60, 'z') + " " + std::string(60, 'z'), 3, {{"DE", {29, 3}}}},
      // NUL and other control bytes separate words.
      {std::string("the\0and\0\x01le", 11), 3, {{"EN", {35, 2}}, {"FR", {20, 1}}}},
  };
  LIDStore store(small_network(), codes());
  for (const auto& c : cases) {
    const auto result = identify(store, c.text);
    EXPECT_EQ(result.words, c.words) << c.text;
    EXPECT_EQ(tallies_of(result), c.tallies) << c.text;
  }
  // Alone, with no boundary after it, a word is still scored (with EN and FR its tie would
  // leave it undecided and its tallies discarded).
  LIDStore french(small_network(),
                  options_of({{"language_codes", "FR"}, {"default_language", "FR"}}));
  EXPECT_EQ(tallies_of(identify(french, "Paris")), (Tallies{{"FR", {3, 1}}}));
  EXPECT_EQ(identify(store, "Paris").words, 1);
}

// A store remembers what the network said of the words it met; a store that has seen more words
// than it keeps answers as a fresh one does.
TEST(LidScoring, AnswersDoNotDependOnEarlierTexts) {
  std::string many;
  for (int i = 0; i < 70000; ++i) {
    for (int n = i; n > 0 || many.empty() || many.back() == ' '; n /= 26) {
      many += static_cast<char>('a' + n % 26);
      if (n < 26) break;
    }
    many += i % 7 == 0 ? " the " : " ";
  }
  const std::vector<std::string> texts{"Paris le und", "The and le", many, "the and le"};
  LIDStore used(small_network(), codes());
  for (int round = 0; round < 2; ++round) {
    for (const auto& text : texts) {
      LIDStore fresh(small_network(), codes());
      const auto expected = identify(fresh, text);
      const auto result = identify(used, text);
      EXPECT_EQ(result.language, expected.language);
      EXPECT_EQ(result.words, expected.words);
      EXPECT_EQ(tallies_of(result), tallies_of(expected));
    }
  }
}

TEST(LidScoring, InvalidUtf8AnywhereGivesInvalidUtf8) {
  const std::vector<std::string> texts{
      "the \x80 and",          // stray continuation byte
      "the \xC3",              // cut short at the end
      "the \xC3(",             // bad continuation
      "the \xC0\xAF",          // overlong
      "the \xE0\x80\xAF",      // overlong, three bytes
      "the \xED\xA0\x80",      // surrogate
      "the \xF4\x90\x80\x80",  // above U+10FFFF
      "the \xFF",              // never a lead byte
      "the.\xC3",              // in the character after a full stop
      "the and the and the \xF5",
  };
  LIDStore store(small_network(), options_of({}));  // long names: never applied to this
  for (const auto& text : texts) {
    const auto result = identify(store, text);
    EXPECT_EQ(result.language, "invalid utf8") << text;
    EXPECT_FALSE(result.found) << text;
    EXPECT_EQ(result.probability, 0) << text;
  }
  // The words scored before the error stay in the result.
  const auto partial = identify(store, "the \x80");
  EXPECT_EQ(partial.words, 1);
  // A null text with a length is invalid text too; with length 0 it is the empty text.
  EXPECT_EQ(store.identify_language(nullptr, 4).language, "invalid utf8");
  EXPECT_EQ(store.identify_language(nullptr, 0).language, "english");
}

TEST(LidScoring, ScoresOfLongTextsDoNotWrap) {
  // Two outputs of the largest 32-bit score already overflow a 32-bit sum.
  LIDStore store(
      testing::network_of(
          {{"big", "EN2147483647"}, {"huge", "EN99999999999999999999"}, {"klein", "DE1"}}),
      codes());
  const auto result = identify(store, "big big huge klein");
  const std::int64_t max = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(tallies_of(result), (Tallies{{"DE", {1, 1}}, {"EN", {3 * max, 3}}}));
  EXPECT_EQ(result.language, "EN");
  EXPECT_TRUE(result.found);
  EXPECT_GT(result.probability, 0.99);
}

TEST(LidDecision, RankingAndConditions) {
  const auto tally = [](std::int64_t score, std::int64_t count) {
    return LidLanguageData{score, 0.0, count};
  };
  struct Case {
    const char* name;
    LanguageTallies tallies;
    std::int64_t n;
    DecisionFunction decide;
    std::string language;
    double probability;
  };
  const std::vector<Case> cases{
      {"empty", {}, 10, small_buffer_condition, "", 0},
      {"one language", {{"FR", tally(1, 1)}}, 10, small_buffer_condition, "FR", 1.0},
      // 0.4 against 0.3: margin 0.25 with few words behind the first: undecided.
      {"close, few words",
       {{"EN", tally(4, 1)}, {"FR", tally(3, 1)}},
       10,
       small_buffer_condition,
       "",
       0.25},
      // The same margin with more words: the larger count wins, whatever the scores.
      {"close, counts decide",
       {{"EN", tally(1, 4)}, {"FR", tally(1, 5)}},
       10,
       small_buffer_condition,
       "FR",
       (5.0 / 10 - 4.0 / 10) / 10},
      {"close, counts equal",
       {{"EN", tally(5, 4)}, {"FR", tally(4, 4)}},
       10,
       small_buffer_condition,
       "",
       0},
      {"clear margin",
       {{"DE", tally(10, 3)}, {"EN", tally(1, 1)}},
       10,
       small_buffer_condition,
       "DE",
       1 - 1.0 / 30},
      // A clear margin with two words only: the counts decide, for the first.
      {"clear, two words",
       {{"DE", tally(10, 2)}, {"EN", tally(1, 1)}},
       10,
       small_buffer_condition,
       "DE",
       (2.0 / 10 - 1.0 / 10) / 10},
      {"default: clear",
       {{"DE", tally(10, 2)}, {"EN", tally(1, 1)}},
       10,
       default_condition,
       "DE",
       1 - 1.0 / 20},
      {"default: close", {{"DE", tally(4, 1)}, {"EN", tally(3, 1)}}, 10, default_condition, "", 0},
      {"zero scores", {{"DE", tally(0, 1)}, {"EN", tally(0, 1)}}, 10, default_condition, "", 0},
      // Equal probabilities keep code order: AR ranks first, and its count lets the counts decide.
      {"tie",
       {{"ZH", tally(4, 2)}, {"AR", tally(2, 4)}},
       10,
       small_buffer_condition,
       "AR",
       (4.0 / 10 - 2.0 / 10) / 10},
  };
  for (const auto& c : cases) {
    const ProbabilityResult result = get_probability(c.tallies, c.n, c.decide);
    EXPECT_EQ(result.language, c.language) << c.name;
    EXPECT_DOUBLE_EQ(result.probability, c.probability) << c.name;
  }
  std::ostringstream out;
  out << ProbabilityResult{"EN", 0.5};
  EXPECT_EQ(out.str(), "EN,0.5");
  EXPECT_TRUE(sentence_end(U'!') && sentence_end(U'.') && sentence_end(U'?'));
  EXPECT_FALSE(sentence_end(U';') || sentence_end(U'\x3002'));
}

TEST(LidDecision, FinalDecisionFallsBackOnBlocksThenTheDefault) {
  LIDStore store(small_network(), codes());
  struct Case {
    std::string text;
    std::string language;
    bool found;
  };
  const std::vector<Case> cases{
      {"", "EN", false},
      {"12345 ...", "EN", false},
      {"le", "FR", true},
      // Unknown Greek words: their blocks tally like a language.
      {"λόγος θεός", "EL", true},
      // Three languages too close to call: the blocks of the whole text decide.
      {"the le λόγος", "EL", true},
      // Only the empty code of the Sundanese block: nothing named, the default language.
      {"ᮃᮄ", "EN", false},
      // Two languages too close with few words, no block: the default.
      {"the le", "EN", false},
      {"le et un", "FR", true},
  };
  for (const auto& c : cases) {
    const auto result = identify(store, c.text);
    EXPECT_EQ(result.language, c.language) << c.text;
    EXPECT_EQ(result.found, c.found) << c.text;
  }
  const auto greek = identify(store, "the le λόγος");
  EXPECT_EQ(greek.count, 0);
  EXPECT_EQ(greek.probability, 1.0);
  EXPECT_EQ(tallies_of(greek), (Tallies{{"EL", {0, 0}}}));

  LIDStore german(small_network(), options_of({{"default_language", "DE"}}));
  EXPECT_EQ(identify(german, "12345").language, "german");
}

TEST(LidDecision, LongTextsStopAfterTwoHundredFiftyWords) {
  LIDStore store(small_network(), codes());
  std::string one_language;
  for (int i = 0; i < 300; ++i) one_language += "the ";
  const auto alone = identify(store, one_language);
  EXPECT_EQ(alone.language, "EN");
  EXPECT_TRUE(alone.found);
  EXPECT_EQ(alone.words, 250);
  EXPECT_EQ(alone.probability, 1.0);
  EXPECT_EQ(alone.count, 250);

  std::string mixed;
  for (int i = 0; i < 200; ++i) mixed += "the ";
  for (int i = 0; i < 100; ++i) mixed += "le ";
  const auto result = identify(store, mixed);
  EXPECT_EQ(result.words, 250);
  EXPECT_EQ(result.language, "EN");
  EXPECT_DOUBLE_EQ(result.probability, 1 - (20.0 * 50 * 50) / (20.0 * 200 * 200));
  EXPECT_EQ(result.count, 200);

  // Too close at every check: the whole text is read.
  std::string close;
  for (int i = 0; i < 300; ++i) close += "the le ";
  EXPECT_EQ(identify(store, close).words, 600);
}

// The sample word lists name the language of ordinary sentences.
TEST(LidSentences, SampleNetworkNamesEachLanguage) {
  struct Case {
    const char* language;
    const char* text;
  };
  const std::vector<Case> cases{
      {"EN", "The weather is very good today and we will go to the city."},
      {"EN", "They said that it would be a long day, but there was no time."},
      {"DE", "Das Wetter ist heute sehr gut und wir gehen in die Stadt."},
      {"DE", "Er sagte, dass es noch nicht zu spät sei, aber wir waren schon müde."},
      {"FR", "Le temps est très beau aujourd'hui et nous allons dans la ville."},
      {"FR", "Elle a dit que ce n'était pas encore trop tard, mais nous étions fatigués."},
      {"ES", "El tiempo está muy bueno hoy y vamos a la ciudad con nuestros amigos."},
      {"ES", "Dijo que todavía no era tarde, pero ya estábamos muy cansados."},
      {"NL", "Het weer is vandaag heel goed en wij gaan naar de stad."},
      {"NL", "Hij zei dat het nog niet te laat was, maar we waren al moe."},
      {"EL", "Ο καιρός είναι πολύ καλός σήμερα και θα πάμε στην πόλη."},
      {"EL", "Είπε ότι δεν ήταν ακόμα αργά, αλλά εμείς ήμασταν κουρασμένοι."},
      {"RU", "Сегодня очень хорошая погода, и мы идём в город."},
      {"RU", "Он сказал, что ещё не поздно, но мы уже были очень уставшие."},
  };
  LIDStore store(sample_network(), codes());
  LIDStore named(sample_network(), options_of({}));
  for (const auto& c : cases) {
    const auto result = identify(store, c.text);
    EXPECT_EQ(result.language, c.language) << c.text;
    EXPECT_TRUE(result.found) << c.text;
    EXPECT_EQ(identify(named, c.text).language, language::longname(c.language, false)) << c.text;
  }
}

}  // namespace
}  // namespace tir::lid

/*
 * Checks how a language module answers configuration lookups, builds tokenizers, compiles its
 * three word expressions and loads itself from a configuration. Modules come from two sources:
 * some are put together in memory around a JSON value, so a test can plant its own texts or rule
 * bytes, and others are loaded through TestLanguage, which covers the whole path from
 * configuration to filled module data. Tokenizer results are flattened into pairs of text and rule
 * status, and failures into their message, so that both can be compared with plain values. Tests
 * that use the common loaded module share its data and must leave it unchanged, while those that
 * alter data or watch its lifetime build their own.
 */
#include "language/language_module.h"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include <functional>
#include <locale>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/exception.h"
#include "language/lookup_conditions.h"
#include "tests/support/capture.h"
#include "tests/support/test_language.h"
#include "tokens/token_map.h"

namespace tir {
namespace {

using nlohmann::json;
using testing::TestLanguage;
using testing::TestLanguageSetup;

// (segment, rule status) for every segment of `text` that is not white space.
std::vector<std::pair<std::string, int>> segments(TokenizerFacade& tokenizer,
                                                  const std::string& text) {
  // The iterator refers to this string instead of copying it, so the string has to outlive the
  // loop. After the return the iterator must be given a new text before it is used again.
  const auto unicode = icu::UnicodeString::fromUTF8(text);
  tokenizer.iterator->setText(unicode);
  std::vector<std::pair<std::string, int>> out;
  std::int32_t begin = tokenizer.iterator->first();
  // Each piece lies between two neighbouring boundaries, counted in UTF-16 units. "Dr." gives the
  // boundaries 0, 2 and 3, hence the pieces "Dr" and ".".
  for (std::int32_t end = tokenizer.iterator->next(); end != icu::BreakIterator::DONE;
       begin = end, end = tokenizer.iterator->next()) {
    std::string piece;
    unicode.tempSubString(begin, end - begin).toUTF8String(piece);
    // Only a piece that is exactly one space is dropped, so the test texts put single spaces
    // between words.
    if (piece == " ") continue;
    // The status belongs to the boundary that next() returned last, so it has to be read before
    // the loop advances. A tokenizer without a rule iterator reports -1 instead.
    out.emplace_back(piece,
                     tokenizer.rule_iterator ? tokenizer.rule_iterator->getRuleStatus() : -1);
  }
  return out;
}

// Skips loading altogether: the module gets data and a configuration but no rules and no
// expression texts. Tests fill those in directly before they call a getter.
std::shared_ptr<LanguageModule> module_with_config(json config) {
  auto module = std::make_shared<LanguageModule>();
  module->data = std::make_shared<LanguageModuleData>();
  module->data->config = std::make_shared<json>(std::move(config));
  return module;
}

// The default test language, loaded once; its "Optimizing" line is kept off the test output.
std::shared_ptr<LanguageModule> loaded_language() {
  testing::CaptureStdout quiet;
  return testing::test_language_module();
}

// Sets three fields and leaves the rest of the setup at its defaults. An empty locale string
// stands for no locale, so false with "" describes a language that cannot build a tokenizer.
TestLanguageSetup setup_of(bool tokenizer_rules, const std::string& tokenizer_locale,
                           bool word_lists) {
  TestLanguageSetup setup;
  setup.tokenizer_rules = tokenizer_rules;
  setup.tokenizer_locale = tokenizer_locale;
  setup.word_lists = word_lists;
  return setup;
}

// Turns the outcome of a call into a string. A call that does not throw gives "no error", which
// shows up as a readable mismatch wherever a message was expected. The type of the exception is
// lost here, so tests that care about it add an EXPECT_THROW.
std::string module_error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

TEST(ConfigOption, ReadsTopLevelStringValues) {
  struct Case {
    json config;
    std::string expected;
  };
  // An absent key and a configuration that is an array, a string or null give the same empty
  // result as an option set to "", so callers cannot tell these apart.
  const Case cases[] = {
      {{{"sentyziser", "icu"}}, "icu"},
      {{{"sentyziser", ""}}, ""},
      {{{"tokenizer", "x.rules"}}, ""},
      {json::object(), ""},
      {json::array({"sentyziser"}), ""},
      {json("sentyziser"), ""},
      {json(nullptr), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    EXPECT_EQ(module_with_config(c.config)->data->get_config_option("sentyziser"), c.expected);
  }
  // No configuration is assigned at all here, unlike the json(nullptr) case above, where there is
  // a JSON value and it is null.
  LanguageModuleData without_config;
  EXPECT_EQ(without_config.get_config_option("sentyziser"), "");
}

TEST(ConfigOption, NonStringValueRaisesTheTypeError) {
  const auto module = module_with_config({{"sentyziser", 3}});
  EXPECT_EQ(module_error_of([&] { module->data->get_config_option("sentyziser"); }),
            "[json.exception.type_error.302] type must be string, but is number");
  EXPECT_THROW(module->data->get_config_option("sentyziser"), json::type_error);
}

// Without data the getters give null or empty results and do not throw. Once data exists, a
// tokenizer that cannot be built is an error instead.
TEST(Tokenizer, ModuleWithoutDataHasNone) {
  LanguageModule module;
  EXPECT_EQ(module.get_tokenizer(), nullptr);
  EXPECT_TRUE(module.get_abbreviations().empty());
  EXPECT_TRUE(module.get_apostrophes().empty());
  EXPECT_TRUE(module.get_measures().empty());
}

TEST(Tokenizer, CompiledRulesGiveRuleStatuses) {
  const auto module = loaded_language();
  const auto tokenizer = module->get_tokenizer();
  ASSERT_NE(tokenizer, nullptr);
  ASSERT_NE(tokenizer->rule_iterator, nullptr);
  // Both pointers lead to one object, seen once as its rule-based type. That is why segments() can
  // move the iterator through one and read the status through the other.
  EXPECT_EQ(static_cast<icu::BreakIterator*>(tokenizer->rule_iterator), tokenizer->iterator.get());
  const std::vector<std::pair<std::string, int>> expected = {
      {"Dr", 200},   {".", 501},     {"paid", 200}, {"$10bn", 514}, {",", 502},
      {"25km", 511}, {"#tag", 2000}, {"don", 200},  {"’", 513},     {"t", 200},
      {"§", 800},    {"42", 100},    {"!?", 501}};
  // Amounts with their units, such as "$10bn" and "25km", stay whole, and so do "#tag" and "!?",
  // while the curly apostrophe splits "don’t" into "don", "’" and "t".
  EXPECT_EQ(segments(*tokenizer, "Dr. paid $10bn, 25km #tag don’t § 42!?"), expected);
}

// A configured locale wins over compiled rules. The difference shows in "#tag", which the rules
// keep as one segment and the locale iterator splits into "#" and "tag".
TEST(Tokenizer, LocaleIteratorGivesNoRuleStatusesWhateverTheRules) {
  testing::CaptureStdout quiet;
  TestLanguage language(setup_of(true, "en", true));
  const auto module = language.load();
  ASSERT_NE(module->data->tokenizer_rules, nullptr);  // the rules were compiled all the same
  const auto tokenizer = module->get_tokenizer();
  ASSERT_NE(tokenizer, nullptr);
  EXPECT_EQ(tokenizer->rule_iterator, nullptr);
  ASSERT_NE(tokenizer->iterator, nullptr);
  const std::vector<std::pair<std::string, int>> expected = {
      {"Hello", -1}, {"world", -1}, {"#", -1}, {"tag", -1}};
  EXPECT_EQ(segments(*tokenizer, "Hello world #tag"), expected);
}

TEST(Tokenizer, LocaleThatIsNotAStringRaisesTheTypeError) {
  const auto module = module_with_config({{"tokenizer_locale", 7}});
  EXPECT_EQ(module_error_of([&] { module->get_tokenizer(); }),
            "[json.exception.type_error.302] type must be string, but is number");
}

// Absent rules and rules that ICU cannot open end in the same message, so the caller learns that
// no tokenizer could be built but not which of the causes applied.
TEST(Tokenizer, WithoutLocaleOrUsableRulesTheTokenizerCannotBeAssigned) {
  const std::uint8_t garbage[64] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    json config;
    const std::uint8_t* rules;
    std::uint32_t size;
  };
  const Case cases[] = {
      {"no rules", json::object(), nullptr, 0},
      {"configuration not an object", json::array(), nullptr, 0},
      {"no configuration", json(nullptr), nullptr, 0},
      {"rules ICU rejects", json::object(), garbage, sizeof garbage},
      {"rules too short", json::object(), garbage, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto module = module_with_config(c.config);
    module->data->tokenizer_rules = c.rules;
    module->data->tokenizer_rules_size = c.size;
    // This is EXPECT and not ASSERT so that a mismatch still reaches the reset below. Leaving
    // early would destroy the data while it still points at the local array.
    EXPECT_EQ(module_error_of([&] { module->get_tokenizer(); }), "ERROR: assigning tokenizer parser");
    module->data->tokenizer_rules = nullptr;  // not owned
  }
}

// Two tokenizers of one module must not share a position. In "one two three" the boundaries are 0,
// 3, 4, 7, 8 and 13: the first iterator stops at 4, the second then moves to 3, and the first
// still goes on to 7.
TEST(Tokenizer, EveryCallBuildsAnIndependentIterator) {
  const auto module = loaded_language();
  const auto first = module->get_tokenizer();
  const auto second = module->get_tokenizer();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->iterator.get(), second->iterator.get());
  const auto text = icu::UnicodeString::fromUTF8("one two three");
  first->iterator->setText(text);
  second->iterator->setText(text);
  first->iterator->first();
  EXPECT_EQ(first->iterator->next(), 3);
  EXPECT_EQ(first->iterator->next(), 4);
  second->iterator->first();
  EXPECT_EQ(second->iterator->next(), 3);
  EXPECT_EQ(first->iterator->next(), 7);
}

TEST(Tokenizer, IteratorKeepsTheRulesItReadsAlive) {
  testing::CaptureStdout quiet;
  std::shared_ptr<TokenizerFacade> tokenizer;
  // A weak pointer watches the data without owning it, so expired() tells whether anything else
  // still holds it.
  std::weak_ptr<LanguageModuleData> data;
  {
    // A language of its own is needed here, because the module shared through loaded_language()
    // would keep its data alive whatever the tokenizer did.
    TestLanguage language;
    const auto module = language.load();
    data = module->data;
    tokenizer = module->get_tokenizer();
  }
  // The module and the language folder are gone; the iterator still reads the compiled rules.
  EXPECT_FALSE(data.expired());
  const std::vector<std::pair<std::string, int>> expected = {{"word", 200}, {"12", 100}};
  EXPECT_EQ(segments(*tokenizer, "word 12"), expected);
  // The tokenizer is the last owner by now. Dropping it must free the data, which also shows that
  // the two do not hold each other in a cycle.
  tokenizer.reset();
  EXPECT_TRUE(data.expired());
}

TEST(Expressions, EmptyTextsGiveEmptyExpressions) {
  const auto module = module_with_config(json::object());
  EXPECT_TRUE(module->get_abbreviations().empty());
  EXPECT_TRUE(module->get_apostrophes().empty());
  EXPECT_TRUE(module->get_measures().empty());
}

TEST(Expressions, TextsAreRewrittenAndCompiledCaseSensitively) {
  const auto module = module_with_config(json::object());
  // The texts have to be in place before the first getter call, since that call compiles them and
  // later calls reuse the result.
  module->data->abbreviations = "[Dd]r\\.|Mr\\.";
  module->data->apostrophes = "(\\w+)'s";
  module->data->measures = "(\\$)?(\\d+)([a-z]+)?";
  struct Case {
    Regex expression;
    const char* text;
    bool matches;
  };
  // A match must cover the whole text: "Mr.x" fails although "Mr." alone would fit. "DR." and
  // "10KM" fail on case alone.
  const Case cases[] = {
      {module->get_abbreviations(), "Dr.", true},   {module->get_abbreviations(), "dr.", true},
      {module->get_abbreviations(), "DR.", false},  {module->get_abbreviations(), "Mr.x", false},
      {module->get_abbreviations(), "mr.", false},  {module->get_apostrophes(), "John's", true},
      {module->get_apostrophes(), "John`s", false}, {module->get_measures(), "$10", true},
      {module->get_measures(), "10km", true},       {module->get_measures(), "10KM", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_FALSE(c.expression.empty());
    EXPECT_EQ(c.expression.regex_match(std::string(c.text)), c.matches);
  }
  // A bracket expression becomes a non-capturing group: the capture groups keep their numbers.
  SMatch groups;
  // Entry 0 is the whole match, so three groups give four entries. If the rewritten "[a-z]"
  // captured as well, it would add a fifth.
  ASSERT_TRUE(module->get_measures().regex_match("$10km", groups));
  ASSERT_EQ(groups.matches.size(), 4u);
  EXPECT_EQ(groups.matches[1].text, "$");
  EXPECT_EQ(groups.matches[2].text, "10");
  EXPECT_EQ(groups.matches[3].text, "km");
}

TEST(Expressions, AreCompiledOncePerLanguage) {
  const auto module = module_with_config(json::object());
  module->data->abbreviations = "[A-Z]\\.";
  module->data->apostrophes = "o'clock";
  module->data->measures = "\\d+";
  // These copies stay alive through the comparisons below, so an equal address means the same
  // compiled object and not memory that was used again.
  const Regex first[] = {module->get_abbreviations(), module->get_apostrophes(),
                         module->get_measures()};
  const Regex again[] = {module->get_abbreviations(), module->get_apostrophes(),
                         module->get_measures()};
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(first[i].empty());
    EXPECT_EQ(first[i].expression().get(), again[i].expression().get());
  }
  // Another handle on the same data shares the expressions as well.
  LanguageModule other;
  other.data = module->data;
  EXPECT_EQ(other.get_abbreviations().expression().get(), first[0].expression().get());
}

TEST(Expressions, ConcurrentFirstCallsShareOneCompilation) {
  const auto module = module_with_config(json::object());
  module->data->abbreviations = "[A-Z][a-z]*\\.";
  // The vector has its full size before the threads start and each thread writes just its own
  // element, so the writes need no lock. They are read only after the joins.
  std::vector<const void*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop variable changes while the threads run; the
    // rest is captured by reference and outlives the joins.
    threads.emplace_back([&, i] { seen[i] = module->get_abbreviations().expression().get(); });
  }
  for (auto& thread : threads) thread.join();
  for (const void* expression : seen) {
    EXPECT_NE(expression, nullptr);
    EXPECT_EQ(expression, seen[0]);
  }
}

TEST(Expressions, TextsTheRewriteOrTheLibraryRejectsFailWithAClearError) {
  struct Case {
    const char* which;
    std::string text;
  };
  const Case cases[] = {
      {"abbreviation", "Dr\\.|a]"},  // a lone ']' is refused by the rewrite
      {"apostrophe", "[z-a]'s"},     // a reversed range
      {"measure", "(\\d+"},          // unbalanced, refused by the library
      {"measure", "[0-9]+[é-ü]"},    // a range ending in a multi-byte character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Runs the rewrite and the compilation by hand to obtain the underlying message, so the
    // library's wording need not be written into the table.
    std::string reason;
    try {
      Regex(vex::convert_range(c.text), false);
    } catch (const std::exception& error) {
      reason = error.what();
    }
    // An empty reason would mean that the text was accepted, and the case would then prove
    // nothing.
    ASSERT_FALSE(reason.empty());
    const auto module = module_with_config(json::object());
    // Picks the field to spoil by reference, so the assignment below writes into the module. The
    // comparison needs std::string because two char pointers would be compared by address.
    std::string& text = c.which == std::string("abbreviation") ? module->data->abbreviations
                        : c.which == std::string("apostrophe") ? module->data->apostrophes
                                                               : module->data->measures;
    text = c.text;
    const std::string expected =
        std::string("Could not compile the ") + c.which + " expression: " + reason;
    EXPECT_EQ(module_error_of([&] { module->data->compile_expressions(); }), expected);
    EXPECT_THROW(module->data->compile_expressions(), Exception);
    // Getters report the same error; none of the three is kept half compiled.
    EXPECT_EQ(module_error_of([&] { module->get_abbreviations(); }), expected);
    // The measure getter fails even when another text is the bad one, since the three expressions
    // are compiled together.
    EXPECT_EQ(module_error_of([&] { module->get_measures(); }), expected);
  }
  // Spells out one complete message, because the expected text in the loop is itself put together
  // from a caught one.
  EXPECT_EQ(module_error_of([] {
              LanguageModuleData data;
              data.abbreviations = "a]";
              data.compile_expressions();
            }),
            "Could not compile the abbreviation expression: invalid expression ] need to be "
            "escaped.");
}

TEST(LanguageLoad, FillsTheModuleFromTheConfiguration) {
  const auto module = loaded_language();
  ASSERT_NE(module->data, nullptr);
  const LanguageModuleData& data = *module->data;
  EXPECT_EQ(module->name, "test");
  EXPECT_EQ(module->key, "test");
  EXPECT_TRUE(data.detect_headers);
  EXPECT_EQ(data.conditions.size(), 1u);
  EXPECT_NE(data.tokenizer_rules, nullptr);
  EXPECT_GT(data.tokenizer_rules_size, 0u);
  EXPECT_FALSE(data.config_path.empty());
  EXPECT_EQ(data.config_path, data.source);
  EXPECT_GT(data.config_time.load(), 0);
  EXPECT_EQ(data.last_access.load(), -1);

  // The built-in token map, extended by "tokenizer_mapper" after the built-in entries.
  auto expected = icu_detail::init_token_map();
  // 2000 and 800 are the statuses that "#tag" and "§" receive in the tokenizer test. A code may
  // carry several names, as 800 does here.
  expected.emplace(2000, "hashtag");
  expected.emplace(800, "+Nn-Sym");
  expected.emplace(800, "symbol");
  EXPECT_EQ(data.token_map, expected);

  struct Case {
    Regex expression;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {module->get_abbreviations(), "Dr.", true},
      {module->get_abbreviations(), "K.", true},
      {module->get_abbreviations(), "Dr", false},
      {module->get_apostrophes(), "don't", true},
      {module->get_apostrophes(), "John's", true},
      {module->get_apostrophes(), "o'clock", true},
      {module->get_apostrophes(), "rock'n'roll", false},
      {module->get_measures(), "25km", true},
      {module->get_measures(), "€10bn", true},
      {module->get_measures(), "3,5kg", true},
      {module->get_measures(), "km25", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_FALSE(c.expression.empty());
    EXPECT_EQ(c.expression.regex_match(std::string(c.text)), c.matches);
  }
}

TEST(LanguageLoad, LeavesOutWhatTheConfigurationDoesNotName) {
  // The temporary TestLanguage is gone after this statement, so the getters below work from what
  // the module holds in memory. Loading succeeds without rules or a locale; the error appears only
  // when a tokenizer is requested.
  const auto module = TestLanguage(setup_of(false, "", false)).load();
  const LanguageModuleData& data = *module->data;
  EXPECT_EQ(data.tokenizer_rules, nullptr);
  EXPECT_TRUE(data.abbreviations.empty());
  EXPECT_TRUE(module->get_abbreviations().empty());
  EXPECT_TRUE(module->get_apostrophes().empty());
  EXPECT_TRUE(module->get_measures().empty());
  EXPECT_EQ(module_error_of([&] { module->get_tokenizer(); }), "ERROR: assigning tokenizer parser");
}

TEST(LanguageLoad, AnExpressionTheRewriteRejectsFailsTheLoad) {
  // The list compiles as it stands (a lone ']' is an ordinary character there), so only the
  // rewritten form shows the fault: the load fails instead of every document.
  testing::CaptureStdout quiet;
  TestLanguage language(setup_of(false, "", true));
  // Replaces the abbreviation list before load() reads it. The second entry, "x]", is the one that
  // the rewrite refuses.
  language.write("test.abbrev", "Dr\\.\nx]\n");
  EXPECT_EQ(module_error_of([&] { language.load(); }),
            "Could not compile the abbreviation expression: invalid expression ] need to be "
            "escaped.");
}

TEST(LanguageLoad, ConditionsOfTheConfigurationAreBuilt) {
  TestLanguageSetup setup = setup_of(false, "", false);
  setup.config["conditions"] =
      json::array({{{"type", "pos"}, {"value", "Nn"}}, {{"type", "regex"}, {"value", "[a-z]+"}}});
  const auto module = TestLanguage(setup).load();
  // The conditions keep the order of the configuration, which the casts below rely on: index 0 is
  // the "pos" entry and index 1 the "regex" entry.
  ASSERT_EQ(module->data->conditions.size(), 2u);
  EXPECT_NE(dynamic_cast<PosIdLookup*>(module->data->conditions[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<RegexLookup*>(module->data->conditions[1].get()), nullptr);

  // One unsupported type makes the whole load fail; the entry is not skipped.
  setup.config["conditions"] = json::array({{{"type", "lexicon"}, {"value", "x"}}});
  EXPECT_EQ(module_error_of([&] { TestLanguage(setup).load(); }),
            "Invalid language configuration in conditions sections. type not supported");
}

// Decimal comma and grouped thousands, as many hosts' locales write numbers.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with the value 3, not the digit "3": groups of three digits. Under this locale a
  // stream writes 12000 as 12.000.
  std::string do_grouping() const override { return "\3"; }
};

// Swaps the process-wide locale for the lifetime of the object. std::locale::global() returns the
// previous locale, so the one initializer both installs the new and saves the old, and the
// destructor puts it back even when a test leaves early. Otherwise later tests would run with
// comma decimals.
class ScopedGlobalLocale {
 public:
  explicit ScopedGlobalLocale(const std::locale& locale) : old_(std::locale::global(locale)) {}
  ~ScopedGlobalLocale() { std::locale::global(old_); }

 private:
  std::locale old_;
};

TEST(LanguageLoad, NumbersAreReadTheSameWhateverTheHostLocale) {
  TestLanguageSetup setup = setup_of(false, "", false);
  // Both codes have more than three digits, so a detour through locale-dependent text would put a
  // separator into them. The second row gives two names to one code, which is why 2500 is counted
  // twice below.
  setup.config["tokenizer_mapper"] = json::array({{12000, "big"}, {2500, "+Num", "odd"}});
  TestLanguage language(setup);
  // Taken before the locale changes, as the reference for the second load.
  const auto expected = language.load()->data->token_map;

  // The new locale takes ownership of the facet and deletes it with its last reference, so there
  // is no matching delete here.
  ScopedGlobalLocale comma(std::locale(std::locale::classic(), new CommaDecimals));
  const auto module = language.load();
  EXPECT_EQ(module->data->token_map, expected);
  // Equality alone would also hold if both loads had dropped the entries, so their presence is
  // checked separately.
  EXPECT_EQ(module->data->token_map.count(12000), 1u);
  EXPECT_EQ(module->data->token_map.count(2500), 2u);
}

}  // namespace
}  // namespace tir

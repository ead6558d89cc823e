/*
 * Checks how lookup conditions are read from JSON and what they then do with a token. A condition
 * is built by condition_factory(), by make_conditions() for a whole list, or directly. It is then
 * asked whether it applies to a token, which text is to be looked up, and what becomes of the
 * readings the token already has. The error tests compare exact messages and keep configuration
 * errors apart from those of the JSON and regex libraries. The last test covers get_condition(),
 * where the order of the list decides.
 */
#include "language/lookup_conditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "document/morph_data.h"
#include "document/pos_table.h"
#include "foundation/exception.h"

namespace tir {
namespace {

using nlohmann::json;

// One reading for make_token(). The defaults let a case give only the part of speech and the stem.
struct ReadingFields {
  std::string pos;
  std::string stem;
  std::vector<std::string> extras = {};
  std::vector<std::string> components = {};  // parts of speech of the direct components
};

// Builds a token with the readings in the order given. That order matters, because a condition
// that looks up the stem takes it from the first reading.
std::unique_ptr<Token> make_token(const std::string& literal,
                                  const std::vector<ReadingFields>& readings = {},
                                  const std::vector<std::string>& properties = {}) {
  // The token starts at 0 and ends at the length of the literal in bytes, which is what size()
  // counts.
  auto token = std::make_unique<Token>(0, static_cast<std::int32_t>(literal.size()), literal);
  for (const auto& fields : readings) {
    MorphData reading(fields.pos, fields.stem, 1.0);
    reading.mutable_extras().assign(fields.extras.begin(), fields.extras.end());
    // The components share one stem and one weight and differ only in their part of speech, which
    // is what the conditions test.
    for (const auto& pos : fields.components)
      reading.mutable_components().emplace_back(pos, "part", 1.0);
    token->readings.emplace_back(std::move(reading));
  }
  token->properties.insert(properties.begin(), properties.end());
  return token;
}

// The message of what `build` throws, or "no error".
template <typename Build>
std::string condition_error_of(Build&& build) {
  // Catching the standard base class lets one helper report both the project's configuration
  // errors and those of the JSON library.
  try {
    build();
  } catch (const std::exception& error) {
    return error.what();
  }
  // Reached only when nothing was thrown, so a missing error shows up as a readable mismatch of
  // texts.
  return "no error";
}

// For the type pos the value decides the class. Nn and Others are entries of the part-of-speech
// table and are compared by id, while other text is compared as a prefix. Since nn falls into the
// second group, the table is read with regard to case.
TEST(ConditionConfiguration, BuildsTheConditionKindForEachType) {
  struct Case {
    json condition;
    bool pos_id;
    bool pos_prefix;
    bool property;
    bool regex;
  };
  const Case cases[] = {
      {{{"type", "pos"}, {"value", "Nn"}}, true, false, false, false},
      {{{"type", "pos"}, {"value", "Others"}}, true, false, false, false},
      {{{"type", "pos"}, {"value", "Nn-Std"}}, false, true, false, false},
      {{{"type", "pos"}, {"value", "nn"}}, false, true, false, false},
      {{{"type", "property"}, {"value", "nf"}}, false, false, true, false},
      {{{"type", "regex"}, {"value", "[A-Z]+"}}, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition.dump());
    const auto condition = condition_factory(c.condition);
    // The cast gives null for any other class, so each case also checks the kinds that must not
    // have been built.
    EXPECT_EQ(dynamic_cast<PosIdLookup*>(condition.get()) != nullptr, c.pos_id);
    EXPECT_EQ(dynamic_cast<PosStartWithLookup*>(condition.get()) != nullptr, c.pos_prefix);
    EXPECT_EQ(dynamic_cast<PropertyLookup*>(condition.get()) != nullptr, c.property);
    EXPECT_EQ(dynamic_cast<RegexLookup*>(condition.get()) != nullptr, c.regex);
    EXPECT_EQ(condition->action_type, LookupConditionInterface::overwrite);
  }
  const auto noun = condition_factory({{"type", "pos"}, {"value", "Nn"}});
  // The plain cast relies on the first case above, which shows that the value Nn builds this
  // class.
  EXPECT_EQ(static_cast<PosIdLookup&>(*noun).id, language::pos_table::get_root_pos_id("Nn"));
}

TEST(ConditionConfiguration, ReportsConfigurationErrorsWithTheirMessages) {
  const std::string type_missing =
      "Invalid language configuration in conditions sections. type missing";
  const std::string not_supported =
      "Invalid language configuration in conditions sections. type not supported";
  const std::string bad_action =
      "Invalid language configuration in conditions sections. unknown action, choices "
      "[overwrite,merge]";
  const std::string bad_input =
      "Invalid input configuration in conditions sections. unknown input_type, choices "
      "[literal,lemma]";
  const std::string value_missing =
      "Invalid language configuration in conditions sections. value missing";
  struct Case {
    json condition;
    std::string message;
  };
  // The cases also fix the order of the checks: the type is judged first, so an unsupported type
  // without a value is reported as not supported and not as a missing value. JSON that is no
  // object counts as having no type, and a type that is not a string counts as not supported.
  // Types, actions and inputs are compared with regard to case.
  const Case cases[] = {
      {json::object(), type_missing},
      {json{{"value", "nf"}}, type_missing},
      {json("property"), type_missing},
      {json::array({"type", "property"}), type_missing},
      {{{"type", "word"}, {"value", "x"}}, not_supported},
      {{{"type", "Pos"}, {"value", "Nn"}}, not_supported},
      {{{"type", 1}, {"value", "Nn"}}, not_supported},
      {{{"type", "word"}}, not_supported},
      {{{"type", "property"}, {"value", "nf"}, {"action", "replace"}}, bad_action},
      {{{"type", "property"}, {"value", "nf"}, {"action", "Merge"}}, bad_action},
      {{{"type", "property"}, {"value", "nf"}, {"input", "LEMMA"}}, bad_input},
      {{{"type", "property"}, {"value", "nf"}, {"input", "normalized"}}, bad_input},
      {{{"type", "pos"}}, value_missing},
      {{{"type", "property"}}, value_missing},
      {{{"type", "regex"}}, value_missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition.dump());
    try {
      condition_factory(c.condition);
      // Reached only when the call returns. An exception of another kind is not caught below and
      // fails the test by leaving it.
      ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(ConditionConfiguration, ValuesOfTheWrongJsonTypeRaiseTheTypeError) {
  // The type is a valid one in each case, so the error comes from reading another key as a string.
  // An input that is present but null fails as well; only an absent key gives the default.
  const json cases[] = {
      {{"type", "property"}, {"value", 3}},
      {{"type", "pos"}, {"value", true}},
      {{"type", "regex"}, {"value", json::array()}},
      {{"type", "property"}, {"value", "nf"}, {"action", 1}},
      {{"type", "property"}, {"value", "nf"}, {"input", nullptr}},
  };
  for (const auto& condition : cases) {
    SCOPED_TRACE(condition.dump());
    try {
      condition_factory(condition);
      ADD_FAILURE() << "no error";
    } catch (const json::type_error& error) {
      // The library's number for a value of the wrong type, the same one that appears in the
      // message below.
      EXPECT_EQ(error.id, 302);
    }
  }
  EXPECT_EQ(condition_error_of([] {
              condition_factory({{"type", "property"}, {"value", 3}});
            }),
            "[json.exception.type_error.302] type must be string, but is number");
}

TEST(ConditionConfiguration, InvalidRegularExpressionRaisesTheLibraryError) {
  // The group is opened but not closed, so the pattern cannot be compiled. The error comes while
  // the condition is built, not when a token is tested.
  EXPECT_THROW(condition_factory({{"type", "regex"}, {"value", "(ab"}}), std::runtime_error);
  EXPECT_THROW(condition_factory({{"type", "regex"}, {"value", "(ab"}}), std::exception);
  // The order of the handlers matters: the general one would also take a configuration error, so
  // the specific one has to stand first.
  try {
    condition_factory({{"type", "regex"}, {"value", "(ab"}});
  } catch (const Exception&) {
    ADD_FAILURE() << "the regular-expression library's error, not a configuration error";
  } catch (const std::exception&) {
  }
}

TEST(ConditionConfiguration, MakeConditionsReadsTheListInItsOrder) {
  struct Case {
    const char* name;
    json config;
    std::vector<std::string> literals_selected;  // per condition, a token literal it selects
  };
  // Each regex condition selects only its own literal, which shows the order of the list.
  const json a = {{"type", "regex"}, {"value", "a"}};
  const json b = {{"type", "regex"}, {"value", "b"}};
  // The object lists z before k, but the JSON library keeps its keys sorted, so the condition
  // under k comes first and selects b. An empty array and a null both give no conditions at all,
  // unlike a missing key, which gives the default.
  const Case cases[] = {
      {"array", {{"conditions", {b, a}}}, {"b", "a"}},
      {"object values in key order", {{"conditions", {{"z", a}, {"k", b}}}}, {"b", "a"}},
      {"empty array", {{"conditions", json::array()}}, {}},
      {"null", {{"conditions", nullptr}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto conditions = make_conditions(c.config);
    // Has to end the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(conditions.size(), c.literals_selected.size());
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      EXPECT_TRUE(conditions[i]->is_valid(make_token(c.literals_selected[i]).get()));
    }
  }
  // A single non-null item that is not a condition object counts as one (bad) condition.
  EXPECT_EQ(condition_error_of([] {
              make_conditions({{"conditions", "nf"}});
            }),
            "Invalid language configuration in conditions sections. type missing");
}

TEST(ConditionConfiguration, WithoutConditionsTheDefaultCompletesTokensNotFound) {
  // None of these has a conditions key, and three of them are not even objects. They must give the
  // default and raise no error.
  for (const json& config : {json::object(), json{{"tokenizer", "x.rules"}}, json::array(),
                             json(nullptr), json("text")}) {
    SCOPED_TRACE(config.dump());
    const auto conditions = make_conditions(config);
    ASSERT_EQ(conditions.size(), 1u);
    const auto* condition = dynamic_cast<PropertyLookup*>(conditions[0].get());
    ASSERT_NE(condition, nullptr);
    // The flag tells whether the property is negated, so the default asks for tokens that do have
    // nf.
    EXPECT_EQ(condition->properties, (std::vector<std::pair<std::string, bool>>{{"nf", false}}));
    EXPECT_EQ(condition->action_type, LookupConditionInterface::overwrite);
    const auto token = make_token("Word", {{"Nn-Std", "word"}}, {"nf"});
    // Comparing the data pointers shows that the literal is looked up in place: the condition
    // returns the token's own text and not a copy, even though the token has a reading.
    EXPECT_EQ(condition->text(token.get()).data(), token->text().data());
    // The same reading without the property nf is not selected, so it is the property that counts
    // and not the presence of readings.
    EXPECT_FALSE(condition->is_valid(make_token("word", {{"Nn-Std", "word"}}).get()));
  }
}

TEST(PartOfSpeechCondition, SelectsByClassOrByPrefix) {
  struct Case {
    const char* value;
    std::vector<ReadingFields> readings;
    bool applies;
  };
  // Nn is a class and covers Nn-Pl by its id. Nn-P is not in the table and fits as the beginning
  // of the text Nn-Pl, while Nn-Std does not. One fitting reading is enough, whatever its place,
  // and a token without readings never fits.
  const Case cases[] = {
      {"Nn", {{"Nn-Pl", "house"}}, true},
      {"Nn-P", {{"Nn-Pl", "house"}}, true},
      {"Nn-Std", {{"Nn-Pl", "house"}}, false},
      {"Nn", {{"Adj-Std", "big"}, {"Nn-Sg", "big"}}, true},
      {"Nn", {{"Adj-Std", "big"}}, false},
      {"V", {{"V-Fin", "run"}}, true},
      {"Ve", {{"V-Fin", "run"}}, false},
      {"V-", {{"V-Fin", "run"}}, true},
      {"Nn", {}, false},
      // Direct components of a reading count as well.
      {"Nn", {{"Adj-Std", "houseboat", {}, {"Nn-Std", "Nn-Std"}}}, true},
      {"Nn-S", {{"Adj-Std", "houseboat", {}, {"Adj-Std", "Nn-Std"}}}, true},
      {"V", {{"Adj-Std", "houseboat", {}, {"Nn-Std"}}}, false},
      // A tag the table does not hold has no class: only its text can match a prefix.
      {"Xy", {{"Xy-Odd", "odd"}}, true},
      {"Others", {{"Xy-Odd", "odd"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto condition = condition_factory({{"type", "pos"}, {"value", c.value}});
    EXPECT_EQ(condition->is_valid(make_token("word", c.readings).get()), c.applies);
  }
}

TEST(PropertyCondition, RequiresPresentAndNegatedProperties) {
  struct Case {
    const char* value;
    std::vector<std::pair<std::string, bool>> pairs;
    std::vector<std::string> properties;
    std::vector<std::string> reading_extras;
    bool applies;
  };
  // The value is split at commas and an exclamation mark in front negates the name. All pairs must
  // hold, and a property counts whether it is on the token or on one of its readings. Empty parts
  // are kept as empty names, so a,,b asks for three properties, and a lone comma asks for one that
  // the token lacks. A wholly empty value gives no pairs and fits any token. Spaces are not
  // trimmed.
  const Case cases[] = {
      {"nf", {{"nf", false}}, {"nf"}, {}, true},
      {"nf", {{"nf", false}}, {}, {"nf"}, true},
      {"nf", {{"nf", false}}, {"abbrev"}, {}, false},
      {"nf,!abbrev", {{"nf", false}, {"abbrev", true}}, {"nf"}, {}, true},
      {"nf,!abbrev", {{"nf", false}, {"abbrev", true}}, {"nf", "abbrev"}, {}, false},
      {"nf,!abbrev", {{"nf", false}, {"abbrev", true}}, {"nf"}, {"abbrev"}, false},
      {"!nf", {{"nf", true}}, {}, {}, true},
      {"a,,b", {{"a", false}, {"", false}, {"b", false}}, {"a", "b"}, {}, false},
      {"a,,b", {{"a", false}, {"", false}, {"b", false}}, {"a", "", "b"}, {}, true},
      {"", {}, {}, {}, true},
      {",", {{"", false}, {"", false}}, {}, {}, false},
      {"!", {{"", true}}, {}, {}, true},
      {" nf", {{" nf", false}}, {"nf"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("value [") + c.value + "]");
    const auto condition = condition_factory({{"type", "property"}, {"value", c.value}});
    EXPECT_EQ(static_cast<PropertyLookup&>(*condition).properties, c.pairs);
    // Puts the extras on the reading and the properties on the token, so that a case can test
    // either place alone.
    const auto token = make_token("word", {{"Nn-Std", "word", c.reading_extras}}, c.properties);
    EXPECT_EQ(condition->is_valid(token.get()), c.applies);
  }
}

TEST(RegexCondition, MatchesTheWholeLiteralCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* literal;
    bool applies;
  };
  // The pattern has to cover the whole literal: xABC contains a match for [A-Z]+ and is still
  // refused, as is 2024a for the digits.
  const Case cases[] = {
      {"[A-Z]+", "ABC", true},  {"[A-Z]+", "ABc", false}, {"[A-Z]+", "xABC", false},
      {"abc", "ABC", false},    {"a.c", "abc", true},     {"\\d+", "2024", true},
      {"\\d+", "2024a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.literal);
    const auto condition = condition_factory({{"type", "regex"}, {"value", c.pattern}});
    EXPECT_EQ(condition->is_valid(make_token(c.literal).get()), c.applies);
  }
}

// The input key changes what text() returns but not what the pattern is tested on. For the literal
// x with the stem y the pattern x fits, and y is the text to look up.
TEST(RegexCondition, TestsTheLiteralEvenWhenTheStemIsLookedUp) {
  const auto condition = condition_factory({{"type", "regex"}, {"value", "x"}, {"input", "stem"}});
  const auto literal_x = make_token("x", {{"Nn-Std", "y"}});
  const auto stem_x = make_token("y", {{"Nn-Std", "x"}});
  EXPECT_TRUE(condition->is_valid(literal_x.get()));
  EXPECT_EQ(condition->text(literal_x.get()), "y");
  EXPECT_FALSE(condition->is_valid(stem_x.get()));
}

TEST(ConditionInput, ChoosesTheTextToLookUp) {
  struct Case {
    json input;  // null: the key is absent
    bool with_readings;
    std::string text;
  };
  // The inputs lemma and stem mean the same: the stem of the first reading, which is house here
  // and not housing. Without readings there is no stem, and the literal Houses is used.
  const Case cases[] = {
      {nullptr, true, "Houses"}, {"literal", true, "Houses"}, {"lemma", true, "house"},
      {"stem", true, "house"},   {"stem", false, "Houses"},   {"lemma", false, "Houses"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump() + (c.with_readings ? " with readings" : " without readings"));
    // An empty value asks for no property, which keeps the selection out of this test.
    json config = {{"type", "property"}, {"value", ""}};
    // A null must be left out and not written to the key, because a null that is present raises a
    // type error.
    if (!c.input.is_null()) config["input"] = c.input;
    const auto condition = condition_factory(config);
    const auto token = c.with_readings
                           ? make_token("Houses", {{"Nn-Pl", "house"}, {"V-Pres", "housing"}})
                           : make_token("Houses");
    EXPECT_EQ(condition->text(token.get()), c.text);
  }
}

TEST(ConditionAction, OverwriteEmptiesTheTokenAndMergeKeepsIt) {
  struct Case {
    json action;  // null: the key is absent
    std::uint32_t type;
    bool keeps;
  };
  const Case cases[] = {
      {nullptr, LookupConditionInterface::overwrite, false},
      {"overwrite", LookupConditionInterface::overwrite, false},
      {"merge", LookupConditionInterface::merge, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.dump());
    json config = {{"type", "property"}, {"value", "nf"}};
    if (!c.action.is_null()) config["action"] = c.action;
    const auto condition = condition_factory(config);
    EXPECT_EQ(condition->action_type, c.type);
    // Carries two readings and two properties, so that both lists can be seen to be emptied or
    // kept.
    auto token = make_token("Word", {{"Nn-Std", "word"}, {"V-Inf", "word"}}, {"nf", "init-cap"});
    // Any value other than the default would do; the check at the end shows that the action leaves
    // the flags alone.
    token->flags = 0x20;
    condition->action(token.get());
    // Overwrite removes the readings and the properties, including init-cap, which has nothing to
    // do with the condition. Merge removes neither.
    EXPECT_EQ(token->readings.size(), c.keeps ? 2u : 0u);
    EXPECT_EQ(token->properties.size(), c.keeps ? 2u : 0u);
    EXPECT_EQ(token->text(), "Word");
    EXPECT_EQ(token->flags, 0x20u);
  }
}

TEST(ConditionAction, SetActionAndSetInputCanBeCalledAgain) {
  // Built without JSON. The constructor takes the same text as the value key, and the setters take
  // what the action and input keys hold.
  PropertyLookup condition("nf");
  condition.set_action("merge");
  // The last valid call wins, so a setting can be taken back.
  condition.set_action("overwrite");
  EXPECT_EQ(condition.action_type, LookupConditionInterface::overwrite);
  condition.set_input("stem");
  condition.set_input("literal");
  const auto token = make_token("Houses", {{"Nn-Pl", "house"}});
  EXPECT_EQ(condition.text(token.get()), "Houses");
  // A failed choice keeps the earlier one.
  EXPECT_THROW(condition.set_action("keep"), Exception);
  EXPECT_THROW(condition.set_input("word"), Exception);
  EXPECT_EQ(condition.action_type, LookupConditionInterface::overwrite);
  EXPECT_EQ(condition.text(token.get()), "Houses");
}

TEST(GetCondition, ReturnsTheFirstConditionThatApplies) {
  // The conditions overlap on purpose: dr as an abbreviated noun fits all three, without the
  // property it fits the last two, and as a verb only the pattern. Each case below therefore
  // expects the earliest that fits.
  const auto conditions = make_conditions({{"conditions",
                                            {{{"type", "property"}, {"value", "abbrev"}},
                                             {{"type", "pos"}, {"value", "Nn"}},
                                             {{"type", "regex"}, {"value", "[a-z]+"}}}}});
  ASSERT_EQ(conditions.size(), 3u);
  struct Case {
    // The case owns the token, since get_condition() is given only a raw pointer.
    std::unique_ptr<Token> token;
    // Points into the list of conditions above and does not own anything. Null means that no
    // condition is expected to apply.
    LookupConditionInterface* expected;
  };
  // In the last case the capital letter keeps Dr from fitting [a-z]+, and neither the property nor
  // the part of speech fits, so the result is null.
  Case cases[] = {
      {make_token("dr", {{"Nn-Std", "dr"}}, {"abbrev"}), conditions[0].get()},
      {make_token("dr", {{"Nn-Std", "dr"}}), conditions[1].get()},
      {make_token("dr", {{"V-Fin", "dr"}}), conditions[2].get()},
      {make_token("Dr", {{"V-Fin", "dr"}}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token->text());
    EXPECT_EQ(get_condition(conditions, c.token.get()), c.expected);
  }
  // An empty list gives null too, so a caller has to check the result before using it.
  EXPECT_EQ(get_condition({}, cases[0].token.get()), nullptr);
}

}  // namespace
}  // namespace tir

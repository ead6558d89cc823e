// The token rewrite rule function: the "_tokens" JSON array applied to the tokens from the
// function concept on, its logged warnings and the inputs it refuses.
#include "actions/rewrite.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "document/annotation.h"
#include "document/call_context.h"
#include "document/morph_data.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "tests/support/capture.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"

namespace {

using tir::Concept;
using tir::MorphData;
using tir::Token;
using tir::testing::CaptureStderr;

// Joins the warnings with nothing between them, so an expected text for two warnings is simply one
// written straight after the other.
std::string joined_warnings(const tir::testing::CapturedLog& log) {
  std::string joined;
  for (const std::string& text : log.texts(tir::wlog::warning)) joined += text;
  return joined;
}
using tir::testing::DocumentBuilder;

// "the old man walked home", every token with a reading, a property and encoded ids, and the
// function concept over "old man".
struct Sample {
  // Each token starts with one reading, the property "lc" and two ids, so a test can tell a
  // rewritten token from an untouched one. The ids are pushed as 7, 3 and read back as 3, 7.
  Sample() {
    sentence = builder.add_sentence("the old man walked home");
    tokens = tir::testing::tokens_of(sentence);
    for (Token* token : tokens) {
      builder.add_reading(token, "Nn-Sg", std::string(token->text()));
      token->properties = {"lc"};
      token->push(7);
      token->push(3);
    }
  }

  // Runs the function over "old man" with `json` as "_tokens"; the warnings it logged, one
  // after the other.
  std::string rewrite(const std::string& json) {
    // Stored in the member before the handler runs, so a test can still ask whether the concept
    // was deleted after the call has thrown.
    function = builder.add_concept("vex::rewrite", tokens[1], tokens[2], {{"_tokens", json}});
    CaptureStderr err;
    const tir::testing::CapturedLog log;
    // The blackboard is null: the handler has to reach the sentence and its tokens from the
    // function concept alone.
    tir::RewriteHandler()(tir::runtime::Context(nullptr, nullptr, function, function));
    // Warnings must go to the logger, with nothing written straight to standard error.
    EXPECT_EQ(err.finish(), "");
    return joined_warnings(log);
  }

  // Reads the tokens' present texts in sentence order, so a check covers untouched tokens as well
  // as rewritten ones.
  std::vector<std::string> literals() const {
    std::vector<std::string> result;
    for (const Token* token : tokens) result.emplace_back(token->text());
    return result;
  }

  DocumentBuilder builder;
  tir::Sentence* sentence = nullptr;
  std::vector<Token*> tokens;
  Concept* function = nullptr;
};

TEST(Rewrite, ElementsApplyToTheTokensInOrder) {
  struct Case {
    const char* name;
    std::string json;
    std::vector<std::string> literals;
    // Whether the call completed: a completed call deletes its function concept, a stopped or
    // skipped one leaves it in place.
    bool deleted;
    std::string warning;
  };
  // Elements pair with tokens by position, starting at "old". Five elements meet only four tokens
  // up to "home", so "e" is dropped without a warning. An element with unknown keys still uses up
  // its token, which is why "boy" lands on "man". A bad element stops the call, but nothing before
  // it is undone.
  const std::vector<Case> cases = {
      {"fewer elements than tokens rewrite the first tokens",
       R"([{"literal":"elder"}])",
       {"the", "elder", "man", "walked", "home"},
       true,
       ""},
      {"the rewrite goes on past the match and stops at the sentence's last token",
       R"([{"literal":"a"},{"literal":"b"},{"literal":"c"},{"literal":"d"},{"literal":"e"}])",
       {"the", "a", "b", "c", "d"},
       true,
       ""},
      {"an empty array changes nothing and completes",
       "[]",
       {"the", "old", "man", "walked", "home"},
       true,
       ""},
      {"keys it does not know are ignored",
       R"([{"colour":"red"},{"literal":"boy"}])",
       {"the", "old", "boy", "walked", "home"},
       true,
       ""},
      {"an empty attribute is no call", "", {"the", "old", "man", "walked", "home"}, false, ""},
      {"a value that is not an array warns and changes nothing",
       R"({"literal":"x"})",
       {"the", "old", "man", "walked", "home"},
       false,
       R"(Domain:Warning: tokens is not an array:{"literal":"x"})"},
      {"an element that is not an object stops the call, keeping what was rewritten",
       R"([{"literal":"a"}, 5, {"literal":"c"}])",
       {"the", "a", "man", "walked", "home"},
       false,
       R"(Domain:Warning: token is not an object:[{"literal":"a"},5,{"literal":"c"}])"},
      {"a literal that is not a text stops the call, keeping what was rewritten",
       R"([{"literal":"a"},{"literal":7},{"literal":"c"}])",
       {"the", "a", "man", "walked", "home"},
       false,
       "Domain:Warning: literal is not a string:7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler changes the tokens in place, so each row needs its own sentence.
    Sample fixture;
    EXPECT_EQ(fixture.rewrite(c.json), c.warning);
    EXPECT_EQ(fixture.literals(), c.literals);
    EXPECT_EQ(fixture.function->is_deleted(), c.deleted);
  }
}

// Two elements clear the ids of "old" and "man"; the tokens on either side keep theirs.
TEST(Rewrite, RewrittenTokensLoseTheirEncodedIds) {
  Sample s;
  s.rewrite(R"([{"literal":"young"},{}])");
  EXPECT_EQ(s.tokens[0]->ids, (std::vector<unsigned>{3, 7}));
  EXPECT_TRUE(s.tokens[1]->ids.empty());
  // An element without keys still counts as a rewrite of its token.
  EXPECT_TRUE(s.tokens[2]->ids.empty());
  EXPECT_EQ(s.tokens[3]->ids, (std::vector<unsigned>{3, 7}));
}

// The token has two readings before the call, the sample's and the one added here. The new one
// replaces both and takes over neither the weight of 0.25 nor the extra; its weight is 1.0. The
// text stays, as the element has no "literal".
TEST(Rewrite, MorphologyLeavesExactlyOneReading) {
  Sample s;
  s.builder.add_reading(s.tokens[1], "Adj-Std", "old", {"extra"}, 0.25);
  EXPECT_EQ(s.rewrite(R"([{"morphology":{"pos":"Adj-Cmp","stem":"elder"}}])"), "");
  ASSERT_EQ(s.tokens[1]->readings.size(), 1U);
  const MorphData& reading = s.tokens[1]->readings.front();
  EXPECT_EQ(reading.pos, "Adj-Cmp");
  EXPECT_EQ(reading.stem, "elder");
  EXPECT_EQ(reading.weight, 1.0);
  // The id must belong to the new part of speech, so it is compared with that of a reading freshly
  // made from the same text.
  EXPECT_EQ(reading.pos_id(), MorphData("Adj-Cmp", "", 0.0).pos_id());
  EXPECT_TRUE(reading.extras().empty());
  EXPECT_EQ(s.tokens[1]->text(), "old");
}

// An unusable morphology is milder than a literal of the wrong type: it warns and leaves the
// readings alone, while the literal and the properties of the same element are still applied and
// the call completes.
TEST(Rewrite, MorphologyWithoutStemKeepsTheReadingsAndTheRestApplies) {
  Sample s;
  const std::string warning =
      s.rewrite(R"([{"literal":"elder","morphology":{"pos":"Adj-Cmp"},"properties":["p"]}])");
  EXPECT_EQ(warning,
            "Domain:Warning: morphology does not have a pos and stem or are not string "
            R"(objects{"pos":"Adj-Cmp"})");
  ASSERT_EQ(s.tokens[1]->readings.size(), 1U);
  EXPECT_EQ(s.tokens[1]->readings.front().pos, "Nn-Sg");
  EXPECT_EQ(s.tokens[1]->text(), "elder");
  EXPECT_EQ(s.tokens[1]->properties, std::set<std::string>{"p"});
  EXPECT_TRUE(s.function->is_deleted());
}

// The new values replace the old set instead of joining it, so "lc" is gone in each case. The
// value is walked as a JSON container: null has no elements, a single text counts as one element,
// and an object gives its values, "one" and "two", not its keys.
TEST(Rewrite, PropertiesReplaceTheSet) {
  struct Case {
    std::string value;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {R"(["init-cap","name"])", {"init-cap", "name"}},
      {"[]", {}},
      {"null", {}},
      {R"("single")", {"single"}},
      {R"({"a":"one","b":"two"})", {"one", "two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Sample fixture;
    // The value is pasted in as raw JSON, so a row for a text has to bring its own quotes.
    EXPECT_EQ(fixture.rewrite(R"([{"properties":)" + c.value + "}]"), "");
    EXPECT_EQ(fixture.tokens[1]->properties, c.expected);
    EXPECT_EQ(fixture.tokens[2]->properties, std::set<std::string>{"lc"});
    EXPECT_TRUE(fixture.function->is_deleted());
  }
}

// The second element's literal is already in place when its properties fail on the number 3, so
// "man" has become "b". The exception undoes nothing, and the function concept is not deleted.
TEST(Rewrite, PropertyThatIsNotATextThrowsAndKeepsEarlierTokens) {
  Sample s;
  EXPECT_THROW(s.rewrite(R"([{"literal":"a"},{"literal":"b","properties":["x",3]}])"),
               nlohmann::json::type_error);
  EXPECT_EQ(s.literals(), (std::vector<std::string>{"the", "a", "b", "walked", "home"}));
  EXPECT_FALSE(s.function->is_deleted());
}

// The whole text is parsed before the first token is touched. The unclosed array shows it: its
// first element is complete, yet "old" does not become "a". Comments and trailing commas are
// refused too.
TEST(Rewrite, InvalidJsonThrowsBeforeAnythingChanges) {
  for (const char* json : {"[{\"literal\":\"a\"}", "[/* note */ {}]", "not json", "[1,]"}) {
    SCOPED_TRACE(json);
    Sample fixture;
    EXPECT_THROW(fixture.rewrite(json), nlohmann::json::parse_error);
    EXPECT_EQ(fixture.literals(),
              (std::vector<std::string>{"the", "old", "man", "walked", "home"}));
    EXPECT_FALSE(fixture.function->is_deleted());
  }
}

TEST(Rewrite, NestingBeyondTheLimitIsRefusedBeforeAnythingChanges) {
  Sample s;
  // Gives an array nested `depth` levels deep, such as "[[[]]]" for 3.
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  // Deep enough to exhaust the stack if it ever reached the warning's writer.
  std::string json = R"([{"literal":"a"},)" + nested(200000) + "]";
  // The first element is valid on its own, so the unchanged "old" below shows that the depth is
  // checked before any element is applied.
  EXPECT_THROW(s.rewrite(json), tir::Exception);
  EXPECT_EQ(s.tokens[1]->text(), "old");
  EXPECT_FALSE(s.function->is_deleted());

  // Within the limit the value is read, and here warned about as an element of the wrong kind.
  Sample fixture;
  // The outer array adds one level, so this value reaches exactly max_rewrite_depth and must still
  // be accepted.
  json = R"([{"literal":"a"},)" + nested(tir::max_rewrite_depth - 1) + "]";
  EXPECT_EQ(fixture.rewrite(json),
            "Domain:Warning: token is not an object:" + nlohmann::json::parse(json).dump());
  EXPECT_EQ(fixture.tokens[1]->text(), "a");
}

// The handler is called directly because Sample::rewrite would make its own concept over "old
// man".
TEST(Rewrite, NoTokenAfterTheFunctionChangesNothing) {
  Sample s;
  // A function concept over the sentence's last token, linked after it: nothing follows.
  s.function = s.builder.add_concept("vex::rewrite", s.tokens[4], s.tokens[4],
                                     {{"_tokens", R"([{"literal":"x"}])"}});
  // Moving the concept behind the token matters because the rewrite follows the order of the
  // annotation list, not the text offsets: the concept still spans "home", but that token is now
  // before it. With no token to rewrite the call does not complete, so the concept is not deleted.
  s.sentence->annotations.unlink(s.function);
  s.sentence->annotations.insert_after(s.tokens[4], s.function);
  tir::RewriteHandler()(tir::runtime::Context(nullptr, nullptr, s.function, s.function));
  EXPECT_EQ(s.tokens[4]->text(), "home");
  EXPECT_FALSE(s.function->is_deleted());
}

TEST(AddMorphdata, OneReadingWithItsCompoundParts) {
  struct Case {
    const char* name;
    std::string morphology;
    // pos/stem of the readings afterwards, then of the first reading's compound parts.
    std::vector<std::string> readings;
    // Empty also where the morphology was refused, since the first reading is then an old one
    // without parts.
    std::vector<std::string> components;
    std::string warnings;
  };
  // A usable pos and stem replace both starting readings by one, even when the components are
  // faulty. A component that cannot be read costs only itself and one warning, so "ball" is kept.
  // Without a usable pos and stem both old readings stay. A morphology that is no object gives two
  // warnings, because the check for pos and stem still follows the first.
  const std::vector<Case> cases = {
      {"pos and stem", R"({"pos":"Nn-Sg","stem":"football"})", {"Nn-Sg/football"}, {}, ""},
      {"components in order",
       R"({"pos":"Nn-Sg","stem":"football","components":[{"pos":"Nn-Sg","stem":"foot"},)"
       R"({"pos":"Nn-Sg","stem":"ball"}]})",
       {"Nn-Sg/football"},
       {"Nn-Sg/foot", "Nn-Sg/ball"},
       ""},
      {"components that cannot be read are skipped",
       R"({"pos":"Nn-Sg","stem":"football","components":[{"pos":"Nn-Sg"},3,)"
       R"({"pos":"Nn-Sg","stem":"ball"}]})",
       {"Nn-Sg/football"},
       {"Nn-Sg/ball"},
       R"(Domain:Warning: component does not have a pos and stem:{"pos":"Nn-Sg"})"
       "Domain:Warning: component is not an array:3"},
      {"components that are not an array",
       R"({"pos":"Nn-Sg","stem":"football","components":{"pos":"Nn-Sg"}})",
       {"Nn-Sg/football"},
       {},
       R"(Domain:Warning: components is not an array:{"pos":"Nn-Sg"})"},
      {"no stem",
       R"({"pos":"Nn-Sg"})",
       {"Vb-Inf/old", "Adj-Std/old"},
       {},
       R"(Domain:Warning: morphology does not have a pos and stem or are not string objects{"pos":"Nn-Sg"})"},
      {"a stem that is not a text",
       R"({"pos":"Nn-Sg","stem":1})",
       {"Vb-Inf/old", "Adj-Std/old"},
       {},
       R"(Domain:Warning: morphology does not have a pos and stem or are not string objects{"pos":"Nn-Sg","stem":1})"},
      {"not an object",
       R"(["Nn-Sg","man"])",
       {"Vb-Inf/old", "Adj-Std/old"},
       {},
       R"(Domain:Warning: morphology is not an object:["Nn-Sg","man"])"
       R"(Domain:Warning: morphology does not have a pos and stem or are not string objects["Nn-Sg","man"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two readings to start from, so that replacing them, adding to them and leaving them alone
    // give different lists.
    tir::ReadingsDraft readings{MorphData("Vb-Inf", "old", 0.5), MorphData("Adj-Std", "old", 0.5)};
    CaptureStderr err;
    const tir::testing::CapturedLog log;
    tir::add_morphdata(readings, nlohmann::json::parse(c.morphology));
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(joined_warnings(log), c.warnings);
    std::vector<std::string> got;
    for (const auto& reading : readings) got.push_back(reading.pos + "/" + reading.stem);
    EXPECT_EQ(got, c.readings);
    std::vector<std::string> parts;
    for (const auto& part : readings.front().components()) {
      parts.push_back(part.pos + "/" + part.stem);
      // The JSON names no weight for a part, so 1.0 has to come from the function.
      EXPECT_EQ(part.weight, 1.0);
    }
    EXPECT_EQ(parts, c.components);
  }
}

}  // namespace

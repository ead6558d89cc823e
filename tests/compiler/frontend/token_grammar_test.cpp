/*
 * Runs source strings through the token grammar and pins what it takes, what it leaves unread and
 * which messages it writes. Most tests are tables: parse_token gives each source its own harness
 * and grammar and returns an Outcome, in which describe has flattened the token to one string, so
 * a single comparison also catches a field set by mistake. Silent cases go through
 * expect_silent_cases, which demands that nothing was reported, while failure tables compare the
 * message lines in full. Tests about exceptions, registered messages and locations drive the
 * harness or the grammar directly.
 */
#include "compiler/frontend/token_grammar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/parse_context.h"
#include "document/pos_table.h"
#include "tests/support/grammar_harness.h"

namespace {

using tir::compiler::GrammarIterator;
using tir::compiler::TokenGrammar;
using tir::compiler::ast::node::RuleToken;
using tir::testing::GrammarHarness;
using Lines = std::vector<std::string>;

// Also the text expected under the tag "token" in NamesAndRegisteredMessages, so a change of
// wording has to be made in one place only.
const std::string token_message =
    "Invalid token format: use \" for literal , ' for the stem, + for a property, and nothing for "
    "the POS.";

// The fields a parse set, in declaration order; "" for an empty token.
std::string describe(const RuleToken& token) {
  std::string out;
  const auto field = [&out](const char* name, const std::string& value) {
    // Values are written without quotes, so a blank left at either end of a literal or stem would
    // show up as a doubled or trailing blank.
    out += (out.empty() ? "" : " ") + std::string(name) + "=" + value;
  };
  // An absent field prints nothing. An expected string without "stem=" therefore asserts that the
  // stem was not set.
  if (token.literal) field("literal", *token.literal);
  if (token.stem) field("stem", *token.stem);
  if (token.pos) field("pos", *token.pos);
  // Printed in the container's own order: +x,+y,+x comes out as x y, and the components b, a, b
  // come out as a b.
  for (const auto& property : token.properties) field("property", property);
  if (!token.closure.empty()) field("closure", token.closure);
  for (const auto& component : token.components) field("component", component);
  if (token.head) field("head", *token.head);
  if (token.length) {
    // A missing upper bound prints as "-", which keeps length(5), "5,-", apart from length(5,),
    // "5,200".
    field("length", std::to_string(token.length->first) + "," +
                        (token.length->second ? std::to_string(*token.length->second) : "-"));
  }
  return out;
}

// On a failed parse the token text stays empty, but rest and messages are filled in all the same.
struct Outcome {
  bool matched = false;
  std::string token;  // describe() of the value, when matched
  std::string rest;
  Lines messages;
};

Outcome parse_token(const std::string& source) {
  GrammarHarness harness(source);
  const TokenGrammar<GrammarIterator> grammar;
  RuleToken token;
  Outcome out;
  out.matched = harness.phrase_parse(grammar, token);
  // What a failed parse leaves in the token is not described, so refused sources compare with ""
  // whatever was read before the failure.
  if (out.matched) out.token = describe(token);
  out.rest = harness.rest();
  out.messages = harness.messages();
  return out;
}

// Rows are brace-initialised by position: reordering the fields means reordering each table that
// uses them.
struct Case {
  std::string source;
  bool matched;
  std::string token;
  std::string rest;
};

void expect_silent_cases(const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
  // source tells which row it was.
  for (const auto& c : cases) {
    const Outcome out = parse_token(c.source);
    EXPECT_EQ(out.matched, c.matched) << c.source;
    EXPECT_EQ(out.token, c.token) << c.source;
    EXPECT_EQ(out.rest, c.rest) << c.source;
    EXPECT_EQ(out.messages, Lines{}) << c.source;
  }
}

// Between "<", the items and the commas anything the skipper takes may stand; before ">" only
// blanks, unless an empty item (after "<" or a ",") has already passed over the rest.
TEST(BracketToken, SkipsBetweenItemsButOnlyBlanksBeforeClose) {
  // In <"a",\n> the empty item after the comma takes the newline, so ">" is found. Without that
  // comma the same newline is refused, as the next test shows. The ";" left over in the second row
  // shows that reading stops right after ">".
  expect_silent_cases({
      {"< \"a\" , 'b' , Nn >", true, "literal=a stem=b pos=Nn", ""},
      {"<\n/* c */ \"a\" // note\n,\t'b'\r\n,\n  Nn   >;", true, "literal=a stem=b pos=Nn", ";"},
      {"  <Nn>", true, "pos=Nn", ""},
      {"<\"a\",\n>", true, "literal=a", ""},
      {"<\"a\", // note\n>", true, "literal=a", ""},
      {"<>", true, "", ""},
      {"<,>", true, "", ""},
      {"<\n>", true, "", ""},
      {"<,,\"a\",,>", true, "literal=a", ""},
  });
}

TEST(BracketToken, RefusesAnythingButBlanksBeforeClose) {
  struct Refused {
    std::string source;
    Lines messages;
  };
  const std::vector<Refused> cases{
      {"<\"a\"\n>", {"1:5: " + token_message, "-1:5: ... <\"a\"  ...", "-1:5: --------^"}},
      {"<\"a\"\t>", {"1:5: " + token_message, "-1:5: ... <\"a\" > ...", "-1:5: --------^"}},
      {"<Nn /**/>", {"1:4: " + token_message, "-1:4: ... <Nn /**/> ...", "-1:4: -------^"}},
      {"<\"a\"", {"1:5: " + token_message, "-1:5: ... <\"a\" ...", "-1:5: --------^"}},
      {"<\"a\" \"b\">",
       {"1:5: " + token_message, "-1:5: ... <\"a\" \"b\"> ...", "-1:5: --------^"}},
  };
  for (const auto& c : cases) {
    const Outcome out = parse_token(c.source);
    EXPECT_FALSE(out.matched) << c.source;
    EXPECT_EQ(out.messages, c.messages) << c.source;
  }
}

// The closure must touch ">" (or the last bare item); a later one is the enclosing grammar's.
TEST(TokenClosure, FollowsTheTokenDirectly) {
  // The braces are dropped from the stored text, so {2,3} becomes "2,3". An open range such as
  // {2,} is no closure here: the token still matches without a report, and the whole "{2,}" stays
  // unread.
  expect_silent_cases({
      {"<\"a\">*", true, "literal=a closure=*", ""},
      {"<\"a\"> *", true, "literal=a", "*"},  // the harness skips after a match
      {"<Nn>{2,3}", true, "pos=Nn closure=2,3", ""},
      {"<Nn>{2,}", true, "pos=Nn", "{2,}"},
      {"<Nn >?", true, "pos=Nn closure=?", ""},
      {"\"a\"+", true, "literal=a closure=+", ""},
      {"Nn{4}", true, "pos=Nn closure=4", ""},
      {"Nn *", true, "pos=Nn", "*"},
  });
}

// The bare form reads items back to back: the first blank ends the token.
TEST(BareToken, ItemsTouchTheirCommas) {
  // A comma belongs to the token only if an item follows it. In "a",Nnn the tag is not recognised,
  // so the comma is given back and the rest is ",Nnn". Nnn is also not read as Nn with an n left
  // over, whereas Nn\x does stop after Nn. Blanks and comments in front of the whole token are
  // still skipped.
  expect_silent_cases({
      {"\"a\",'b'", true, "literal=a stem=b", ""},
      {"\"a\", 'b'", true, "literal=a", ", 'b'"},
      {"\"a\" ,'b'", true, "literal=a", ",'b'"},
      {" // c\n Nn,\"a\"", true, "literal=a pos=Nn", ""},
      {"\"a\",Nnn", true, "literal=a", ",Nnn"},
      {"\"a\",", true, "literal=a", ","},
      {"Nn\\x", true, "pos=Nn", "\\x"},
      {"h'x',c'y',c'z'", true, "component=y component=z head=x", ""},
      {"+x,Adj", true, "pos=Adj property=x", ""},
      {"Person", false, "", "Person"},  // not a tag: maybe a concept name
      {"Nnn", false, "", "Nnn"},
      {",\"a\"", false, "", ",\"a\""},
  });
}

// What each item does to the token, and what a repeated item does.
TEST(TokenItems, EffectsOnTheToken) {
  // Literal, stem, tag and head keep the last value given; properties and components collect
  // without duplicates. Blanks at the ends of a literal or stem are dropped and inner ones kept,
  // an escaped quote keeps its backslash, and a bracketed literal is stored between [:# and #:].
  // An open length(5,) gets 200 as its upper bound. Both ends of the signed 16-bit range, -32768
  // and 32767, are accepted, and zero or a negative number passes when it stands alone.
  expect_silent_cases({
      {"<\"a\",\"b\">", true, "literal=b", ""},
      {"<'a','b'>", true, "stem=b", ""},
      {"<+x,+y,+x>", true, "property=x property=y", ""},
      {"<+a\\-b_1>", true, "property=a\\-b_1", ""},
      {"<h'a',h'b'>", true, "head=b", ""},
      {"<c'b',c'a',c'b'>", true, "component=a component=b", ""},
      {"<Nn,Adj>", true, "pos=Adj", ""},
      {"<\" a b \",' c '>", true, "literal=a b stem=c", ""},
      {"<\"a\\\"b\">", true, "literal=a\\\"b", ""},
      {"<\"[a-z]\">", true, "literal=[:#a-z#:]", ""},
      {"<length(5,)>", true, "length=5,200", ""},
      {"<length(5)>", true, "length=5,-", ""},
      {"<length(2,8)>", true, "length=2,8", ""},
      {"<length(-2)>", true, "length=-2,-", ""},
      {"<length(0)>", true, "length=0,-", ""},
      {"<length(+32767)>", true, "length=32767,-", ""},
      {"<length(-32768)>", true, "length=-32768,-", ""},
      {"length(3,)", true, "length=3,200", ""},
      {"<\"a\",'b',Nn,+p,length(1,2),h'h',c'c'>{1,2}", true,
       "literal=a stem=b pos=Nn property=p closure=1,2 component=c head=h length=1,2", ""},
  });
}

// Failures an item's own production catches: it reports, counts as absent, and in the bracket
// form its text then stands where ">" is expected.
TEST(TokenItems, FailuresCaughtByTheItem) {
  struct Failure {
    std::string source;
    Lines messages;
  };
  const std::string entry_message = "Could not parse rule entry";
  const std::string literal_message = "Invalid character in token literal";
  const std::string stem_message = "Invalid character in the stem section of the token";
  const std::string property_message = "Properties should be in lowercase in strict mode.";
  // Expected when the first number is missing or does not fit: 32768 is one past the largest
  // accepted value and is refused at column 8, where the number starts. Trouble after a good first
  // number gets format_message instead.
  const std::string value_message =
      "Invalid Token length format, requires a value, ex: length(5) or length(5,10)";
  const std::string format_message = "Invalid Token length format.";
  // Which message appears depends on how far the item got. A literal that is empty or starts badly
  // gives the entry message, while a bad later character or a missing quote gives the literal
  // message at that very place. A stem reports just after its opening quote in each case: 'a$'
  // fails at column 2, not at the "$". No more than nine bytes are shown before the failure, which
  // is why length(5,6 loses its "l".
  const std::vector<Failure> cases{
      {"\"\"", {"1:2: " + entry_message, "-1:2: ... \"\" ...", "-1:2: -----^"}},
      {"\"$\"", {"1:2: " + entry_message, "-1:2: ... \"$\" ...", "-1:2: -----^"}},
      {"\"a$\"", {"1:3: " + literal_message, "-1:3: ... \"a$\" ...", "-1:3: ------^"}},
      {"\"abc", {"1:5: " + literal_message, "-1:5: ... \"abc ...", "-1:5: --------^"}},
      {"''", {"1:2: " + stem_message, "-1:2: ... '' ...", "-1:2: -----^"}},
      {"'a$'", {"1:2: " + stem_message, "-1:2: ... 'a$' ...", "-1:2: -----^"}},
      {"'abc", {"1:2: " + stem_message, "-1:2: ... 'abc ...", "-1:2: -----^"}},
      {"+", {"1:2: " + property_message, "-1:2: ... + ...", "-1:2: -----^"}},
      {"+ x", {"1:2: " + property_message, "-1:2: ... + x ...", "-1:2: -----^"}},
      {"+Foo", {"1:2: " + property_message, "-1:2: ... +Foo ...", "-1:2: -----^"}},
      {"length( 5)", {"1:8: " + value_message, "-1:8: ... length( 5) ...", "-1:8: -----------^"}},
      {"length(40000)",
       {"1:8: " + value_message, "-1:8: ... length(40000) ...", "-1:8: -----------^"}},
      {"length(32768)",
       {"1:8: " + value_message, "-1:8: ... length(32768) ...", "-1:8: -----------^"}},
      {"length()", {"1:8: " + value_message, "-1:8: ... length() ...", "-1:8: -----------^"}},
      {"length(5 ,6)",
       {"1:9: " + format_message, "-1:9: ... length(5 ,6) ...", "-1:9: ------------^"}},
      {"length(5,6",
       {"1:11: " + format_message, "-1:11: ... ength(5,6 ...", "-1:11: -------------^"}},
  };
  for (const auto& c : cases) {
    // Bare, the failing first item makes the token fail softly with the item's report only.
    const Outcome out = parse_token(c.source);
    EXPECT_FALSE(out.matched) << c.source;
    EXPECT_EQ(out.messages, c.messages) << c.source;
  }
  {
    // Bare, after a good item the token ends before the failing one.
    const Outcome out = parse_token("\"a\",''");
    // A match does not imply silence: the stem has already reported when the token gives back the
    // comma and succeeds with what it had.
    EXPECT_TRUE(out.matched);
    EXPECT_EQ(out.token, "literal=a");
    EXPECT_EQ(out.rest, ",''");
    EXPECT_EQ(out.messages, (Lines{"1:6: " + stem_message, "-1:6: ... '' ...", "-1:6: -----^"}));
  }
  {
    // In brackets the token message follows where the item's text stands.
    const Outcome out = parse_token("<\"\">");
    EXPECT_FALSE(out.matched);
    // The item reports first, then the token. Each excerpt starts where the reporting production
    // started, so the first begins at the quotes and the second at "<".
    EXPECT_EQ(out.messages,
              (Lines{"1:3: " + entry_message, "-1:3: ... \"\"> ...", "-1:3: -----^",
                     "1:2: " + token_message, "-1:2: ... <\"\"> ...", "-1:2: -----^"}));
  }
}

// Head and component stems have no handler of their own: the token catches their failures.
TEST(TokenItems, StemFailuresCaughtByTheToken) {
  struct Failure {
    std::string source;
    Lines messages;
  };
  // The token reports once, at the point of failure, and fails as a whole. The last row is refused
  // although "a" was already read, unlike "a",'' above, which still matches as "a".
  const std::vector<Failure> cases{
      {"<h''>", {"1:4: Could not parse rule entry", "-1:4: ... <h''> ...", "-1:4: -------^"}},
      {"<c'a$'>",
       {"1:5: Missing closing stem delimiter '", "-1:5: ... <c'a$'> ...", "-1:5: --------^"}},
      {"c'abc",
       {"1:6: Missing closing stem delimiter '", "-1:6: ... c'abc ...", "-1:6: ---------^"}},
      {"\"a\",h'\"'",
       {"1:7: Could not parse rule entry", "-1:7: ... \"a\",h'\"' ...", "-1:7: ----------^"}},
  };
  for (const auto& c : cases) {
    const Outcome out = parse_token(c.source);
    EXPECT_FALSE(out.matched) << c.source;
    EXPECT_EQ(out.messages, c.messages) << c.source;
  }
}

// A part of speech in brackets is checked with a report; a bare one is silently no token.
TEST(TokenItems, UnknownPartOfSpeechInBrackets) {
  std::vector<std::string> tags;
  for (const auto& entry : tir::language::pos_table::data()) tags.push_back(entry.first);
  // The message lists the tags sorted, whatever order the table yields them in. Building the list
  // from the table keeps this test valid when tags are added.
  std::sort(tags.begin(), tags.end());
  std::string list;
  // The last tag is followed by a comma too, so the expected list ends in ",]".
  for (const auto& tag : tags) list += tag + ",";

  const Outcome out = parse_token("<Nnn>");
  EXPECT_FALSE(out.matched);
  // The tag check writes a single line with column 0 and no excerpt. The usual three lines of the
  // token message follow it.
  EXPECT_EQ(out.messages, (Lines{"1:0: Invalid POS : [Nnn] List of valid POS's:[" + list + "]",
                                 "1:2: " + token_message, "-1:2: ... <Nnn> ...", "-1:2: -----^"}));
}

// The length check sees the whole "length(...)" text and may end the parse.
TEST(TokenItems, LengthBoundsAreChecked) {
  // One row pairs a zero lower bound with an upper bound, the other has its upper bound below the
  // lower one. Both forms of the token are covered, and the exception leaves phrase_parse instead
  // of turning into a failed match.
  for (const std::string source : {"<length(0,3)>", "length(5,2)"}) {
    GrammarHarness harness(source);
    const TokenGrammar<GrammarIterator> grammar;
    RuleToken token;
    EXPECT_THROW(harness.phrase_parse(grammar, token), tir::compiler::ParseException) << source;
    EXPECT_EQ(harness.errors().size(), 1u) << source;
  }
}

// Other grammars see these names as expectation tags and may report the messages, including
// those this grammar never reports itself.
TEST(TokenGrammar, NamesAndRegisteredMessages) {
  GrammarHarness harness;
  const TokenGrammar<GrammarIterator> grammar;
  EXPECT_EQ(grammar.name(), "TokenGrammar");
  EXPECT_EQ(grammar.rule_entry.name(), "RuleEntryGrammar");
  EXPECT_EQ(grammar.closure.name(), "closure_grammar");
  EXPECT_EQ(grammar.close_round_bracket.name(), "close_round_bracket");
  // "unnamed-rule" is the name Spirit gives a rule that was not named, so these three cannot be
  // told apart by their tag.
  EXPECT_EQ(grammar.head_stem.name(), "unnamed-rule");
  EXPECT_EQ(grammar.component_stem.name(), "unnamed-rule");
  EXPECT_EQ(grammar.part_of_speech.name(), "unnamed-rule");
  const std::vector<std::pair<std::string, std::string>> registered{
      {"token", token_message},
      {"qr_token_open", "Missing open token <"},
      {"qr_token_close", "Missing close token >"},
      {"qr_literal", "Invalid character in token literal"},
      {"qr_stem", "Invalid character in the stem section of the token"},
      {"qr_stem_close", "Missing closing stem delimiter '"},
      {"qr_property", "Properties should be in lowercase in strict mode."},
      {"qr_length_closure", "Invalid Token length format."},
      {"qr_short", "Invalid Token length format, requires a value, ex: length(5) or length(5,10)"},
      {"rule_grammar", "Could not parse rule entry"},
      {"r_closure", "Invalid closure."},
  };
  const auto& table = tir::compiler::get_parser_diagnostics();
  for (const auto& [name, message] : registered) {
    // ASSERT stops here on a missing entry, because the comparison below would build a string from
    // a null pointer.
    ASSERT_NE(table[name.c_str()], nullptr) << name;
    EXPECT_EQ(table[name.c_str()], message) << name;
  }
  // A rule can have a name without having a message; looking up such a name yields null.
  EXPECT_EQ(table["close_round_bracket"], nullptr);
}

// The token's location is where it starts after the skipped blanks and comments.
TEST(TokenLocation, StartAfterSkippedText) {
  struct Located {
    std::string source;
    std::ptrdiff_t offset;
    std::size_t line;
  };
  const std::vector<Located> cases{
      {"<\"a\">", 0, 1},
      {"  \n /* c */ <\"a\">", 12, 2},
      {"// c\n\n\"a\",Nn", 6, 3},
  };
  for (const auto& c : cases) {
    GrammarHarness harness(c.source);
    const TokenGrammar<GrammarIterator> grammar;
    RuleToken token;
    ASSERT_TRUE(harness.phrase_parse(grammar, token)) << c.source;
    // Iterators can be subtracted only within one string, so the start comes from
    // harness.source(), the text that was parsed, and not from c.source.
    EXPECT_EQ(token.location.base() - harness.source().cbegin(), c.offset) << c.source;
    EXPECT_EQ(token.location.position(), c.line) << c.source;
  }
}

}  // namespace

/*
 * Runs the grammars for f-strings, attribute lists, group assignments and annotation definition
 * bodies on short source texts, and compares the parsed value, the text left over and the reported
 * messages. The grammar tests make a GrammarHarness first, then the grammar, then parse through
 * the harness and ask it for the outcome. Errors that a grammar lets out as expectation failures
 * are tested through enclosing(), which adds a reporting rule around it. The text helpers flatten
 * parsed values into strings so that the case tables stay readable.
 */
#include "compiler/frontend/attribute_grammars.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/variant/get.hpp>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/parse_context.h"
#include "tests/support/grammar_harness.h"

namespace {

namespace qi = tir::compiler::qi;
namespace node = tir::compiler::ast::node;
namespace grammar = tir::compiler::grammar;
using tir::compiler::AssignmentGrammar;
using tir::compiler::AttributesAnyGrammar;
using tir::compiler::AttributesGrammar;
using tir::compiler::FStringGrammar;
using tir::compiler::GrammarIterator;
using tir::compiler::Skipper;
using tir::testing::GrammarHarness;
using Lines = std::vector<std::string>;

// What the source grammar does around an embedded grammar: a production of its own with a
// failure handler and no message, so that an expectation failure the embedded grammar lets out
// is reported with the failed element's tag ("Invalid syntax: expected <tag> in enclosing"), or
// with the tag's own message when one is registered.
template <typename Attribute, typename Grammar>
qi::rule<GrammarIterator, Attribute(), Skipper<GrammarIterator>> enclosing(
    const Grammar& embedded) {
  qi::rule<GrammarIterator, Attribute(), Skipper<GrammarIterator>> rule;
  // Qi keeps a grammar used in a rule by reference, so the embedded grammar must outlive the
  // returned rule. The callers declare both as locals in the same scope, the grammar first.
  rule = embedded;
  rule.name("enclosing");
  // This comes after the definition because a Qi error handler wraps the definition a rule already
  // has, and assigning a new one would drop the handler.
  grammar::report_failures(rule);
  return rule;
}

// Order and duplicate keys are kept, and values are written with whatever quotes they carry: a="x"
// a="y" stands for two pairs with key a. An empty list gives an empty string.
std::string pairs_text(const node::PairList& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    out += (out.empty() ? "" : " ") + key + "=" + value;
  }
  return out;
}

// The "@()" is written even when there are no attributes, so a bare Person reads "Person@()" in
// the tables.
std::string assignment_text(const node::AssignCaptureGroup& group) {
  return group.uri() + "@(" + pairs_text(group.attributes()) + ")";
}

// One property as "key: kind value" (kinds: text, one, list, attributes).
std::string property_text(const std::pair<std::string, node::PropertyValue>& property) {
  const node::PropertyValue& value = property.second;
  std::string out = property.first + ": ";
  // The numbers are the alternative positions of PropertyValue: 0 text, 1 a single assignment, 2 a
  // list of assignments, 3 attribute pairs. The default branch expects position 3; with another
  // type in the variant, boost::get would throw bad_get there.
  switch (value.which()) {
    case 0:
      return out + "text " + boost::get<std::string>(value);
    case 1:
      return out + "one " + assignment_text(boost::get<node::AssignCaptureGroup>(value));
    case 2: {
      // A blank goes before each group, so two groups read "list Ab@() Bc@(k="v")".
      out += "list";
      for (const auto& group : boost::get<std::vector<node::AssignCaptureGroup>>(value)) {
        out += " " + assignment_text(group);
      }
      return out;
    }
    default:
      return out + "attributes " + pairs_text(boost::get<node::PairList>(value));
  }
}

Lines properties_text(const std::vector<std::pair<std::string, node::PropertyValue>>& properties) {
  Lines out;
  for (const auto& property : properties) out.push_back(property_text(property));
  return out;
}

TEST(MakeAttributeValue, PairsTheTextWithTheJsonKey) {
  EXPECT_EQ(tir::compiler::make_attribute_value("x"),
            (std::pair<std::string, std::string>("__json__", "x")));
}

// The run-time names are what an enclosing handler sees as the expected element's tag; the named
// productions with a message have it in the thread's table.
TEST(AttributeGrammars, ProductionsCarryTheirRunTimeNamesAndMessages) {
  // No source text is needed, since nothing is parsed: the names and messages are already in place
  // once the grammar has been constructed.
  GrammarHarness h;
  const AttributesAnyGrammar<GrammarIterator> any;
  // The outer grammar contains the other two, and the f-string grammar sits inside the attribute
  // list, so a single object gives access to every production checked here.
  const auto& attributes = any.attributes;
  const auto& assignment = any.assignment;
  const auto& fstring = attributes.fstring;
  struct Case {
    std::string name;
    std::string expected;
  };
  // "unnamed-rule" is Qi's default name for a rule that was given none. It shows up in reports as
  // the expected element, so naming such a rule later also changes message texts, such as
  // "expected unnamed-rule in enclosing" for Person@() below.
  const std::vector<Case> names{
      {fstring.name(), "FStringGrammar"},
      {fstring.qr_fstring.name(), "qr_fstring"},
      {fstring.quoted_char.name(), "unnamed-rule"},
      {attributes.name(), "AttributesGrammar"},
      {attributes.attribute_list.name(), "unnamed-rule"},
      {attributes.attribute_pair.name(), "unnamed-rule"},
      {attributes.attribute_key.name(), "unnamed-rule"},
      {attributes.attribute_value.name(), "attribute_value"},
      {attributes.raw_string_value.name(), "unnamed-rule"},
      {assignment.name(), "AssignmentGrammar"},
      {assignment.assignment.name(), "unnamed-rule"},
      {assignment.qr_addsign.name(), "qr_addsign"},
      {any.name(), "AttributesAnyGrammar"},
      {any.qr_on_annotation_attributes.name(), "qr_on_annotation_attributes"},
      {any.qr_pair_scope.name(), "qr_pair_scope"},
      {any.qr_pair_attributes.name(), "qr_pair_attributes"},
      {any.qr_pair_triggers.name(), "qr_pair_triggers"},
      {any.scope_keyword.name(), "unnamed-rule"},
      {any.triggers_keyword.name(), "unnamed-rule"},
      {any.quoted_name.name(), "unnamed-rule"},
  };
  for (const auto& c : names) EXPECT_EQ(c.name, c.expected);

  const auto& table = tir::compiler::get_parser_diagnostics();
  const std::vector<Case> messages{
      {"qr_fstring", "Invalid fstring value check."},
      {"attribute_value", "Invalid attribute value."},
      {"qr_addsign", "Missing @"},
      {"qr_on_annotation_attributes",
       "Invalid attribute key, supported name are [scope, attributes, triggers] "},
      {"qr_pair_scope", "The scope attribute should have a valid string object."},
      {"qr_pair_attributes",
       "The attributes should have the same format as the Annotation attributes: @( "
       "att=\"value\" )"},
      {"qr_pair_triggers",
       "The attributes should have the same format as the Annotation : "
       "::python::module::function@( att=\"value\" ) or a array [ ... ] of annotation functions"},
  };
  for (const auto& c : messages) {
    // A name without a message yields a null pointer. The ASSERT leaves the test before the next
    // line would compare that pointer with a std::string.
    ASSERT_NE(table[c.name.c_str()], nullptr) << c.name;
    EXPECT_EQ(table[c.name.c_str()], c.expected);
  }
}

// --- f-strings -------------------------------------------------------------------------------

TEST(FStringGrammar, YieldsTheWholeTextWhenTheCheckAcceptsIt) {
  struct Case {
    std::string source;
    std::string value;
    std::string rest;
  };
  // The value keeps the leading f, the quotes and the escapes as written. A real line break is
  // accepted between single quotes as well, and the triple-quoted form may contain plain quotes.
  const std::vector<Case> cases{
      {R"(f"{capture.text}.")", R"(f"{capture.text}.")", ""},
      {R"(f"{rule.x} \"q\" \u00e9" tail)", R"(f"{rule.x} \"q\" \u00e9")", " tail"},
      {"f\"{this.name()}\nnext\"", "f\"{this.name()}\nnext\"", ""},
      {R"(f"""{capture.text} "quoted" """, more)", R"(f"""{capture.text} "quoted" """)", ", more"},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const FStringGrammar<GrammarIterator> fstring;
    std::string value;
    EXPECT_TRUE(h.parse(fstring, value)) << c.source;
    EXPECT_EQ(value, c.value);
    // The blank in " tail" is still there, because this parse does not skip after the match. The
    // phrase_parse tests do: there ") rest" leaves "rest".
    EXPECT_EQ(h.rest(), c.rest) << c.source;
    EXPECT_EQ(h.messages(), Lines{}) << c.source;
  }
}

TEST(FStringGrammar, FailsSoftlyOnOtherFormsAndOnARefusedFString) {
  struct Case {
    std::string source;
    Lines messages;  // only the check reports; the grammar itself reports nothing
  };
  // A missing f, a blank after the f, an empty body in either quoting and a missing closing quote
  // fail without a message. The last case is well formed, but the check refuses a bare {capture}
  // and reports it at 1:1.
  const std::vector<Case> cases{
      {R"("{capture.text}")", {}},
      {R"(f "{capture.text}")", {}},
      {R"(f"")", {}},
      {R"(f"{capture.text})", {}},
      {R"(f"""""")", {}},
      {R"(f"{capture}.")",
       {R"(1:1: Valid variables in fstring are (capture, rule, self, this) f"{capture}.")"}},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const FStringGrammar<GrammarIterator> fstring;
    std::string value;
    EXPECT_FALSE(h.parse(fstring, value)) << c.source;
    // A failed parse leaves the input where it was, so an alternative tried next would see the
    // whole text again.
    EXPECT_EQ(h.rest(), c.source);
    EXPECT_EQ(h.messages(), c.messages) << c.source;
  }
}

// --- attribute lists -------------------------------------------------------------------------

TEST(AttributesGrammar, KeepsTheValueTextOfEachKind) {
  struct Case {
    std::string source;
    std::string value;
  };
  // The kinds differ in what is stripped. "x" keeps its quotes, """x""" is reduced to x, /x+/
  // keeps its slashes, and f-strings keep both prefix and quotes. Code reading a PairList
  // therefore has to expect values with and without surrounding quotes.
  const std::vector<Case> cases{
      {R"(a="x")", R"("x")"},
      {R"(a="x\"y")", R"("x\"y")"},
      {R"(a="\u00e9\n")", R"("\u00e9\n")"},  // escapes stay as written
      {"a=\"one\ntwo\"", "\"one\ntwo\""},
      {R"(a="""x""")", "x"},
      {"a=\"\"\"say \"hi\"\nthen\"\"\"", "say \"hi\"\nthen"},
      {"a=/x+/", "/x+/"},
      {R"(a=/"x"\/)", R"(/"x"\/)"},
      {R"(a=f"{capture.text}.")", R"(f"{capture.text}.")"},
      {R"(a=f"""{capture.text}""")", R"(f"""{capture.text}""")"},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const AttributesGrammar<GrammarIterator> attributes;
    node::PairList pairs;
    EXPECT_TRUE(h.phrase_parse(attributes, pairs)) << c.source;
    EXPECT_EQ(pairs, (node::PairList{{"a", c.value}})) << c.source;
    EXPECT_EQ(h.rest(), "") << c.source;
    EXPECT_EQ(h.messages(), Lines{}) << c.source;
  }
}

TEST(AttributesGrammar, ReadsPairsInSourceOrderAcrossBlanksAndComments) {
  GrammarHarness h("b = \"2\" /* one */ ,\n // two\n a=/p/,b=\"\"\"3\"\"\" , 9");
  const AttributesGrammar<GrammarIterator> attributes;
  node::PairList pairs;
  ASSERT_TRUE(h.phrase_parse(attributes, pairs));
  // The key b occurs twice and both pairs stay, so a PairList is a sequence and not a map; looking
  // up a key has to decide which pair wins.
  EXPECT_EQ(pairs, (node::PairList{{"b", "\"2\""}, {"a", "/p/"}, {"b", "3"}}));
  EXPECT_EQ(h.rest(), ", 9");  // a "," not followed by a key is not taken
}

TEST(AttributesGrammar, AcceptsKeysOfLettersDigitsUnderscoresAndColons) {
  struct Case {
    std::string source;
    std::string key;
  };
  const std::vector<Case> cases{{R"(_a="x")", "_a"},
                                {R"(a1="x")", "a1"},
                                {R"(ns:key="x")", "ns:key"},
                                {R"(Kind="x")", "Kind"}};
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    // Strict mode is on in the harness by default, and Kind would then be reported for its capital
    // letter.
    h.board().set_strict(false);
    const AttributesGrammar<GrammarIterator> attributes;
    node::PairList pairs;
    EXPECT_TRUE(h.phrase_parse(attributes, pairs)) << c.source;
    EXPECT_EQ(pairs, (node::PairList{{c.key, "\"x\""}}));
    EXPECT_EQ(h.messages(), Lines{}) << c.source;
  }
}

TEST(AttributesGrammar, StrictModeReportsAKeyNotInLowerCaseButKeepsIt) {
  GrammarHarness h("a=\"x\",\n  ns:Key=\"y\"");
  const AttributesGrammar<GrammarIterator> attributes;
  node::PairList pairs;
  ASSERT_TRUE(h.phrase_parse(attributes, pairs));
  EXPECT_EQ(pairs, (node::PairList{{"a", "\"x\""}, {"ns:Key", "\"y\""}}));
  // The message is a report and not a failure: the parse above succeeded and the key kept its
  // spelling. Only ns:Key is named, as the key a is in lower case.
  EXPECT_EQ(h.messages(), Lines{"2:0: Invalid strict syntax attribute key name: [ns:Key] attribute "
                                "key should be in lowercase."});
}

TEST(AttributesGrammar, AListMustStartWithAKey) {
  // A digit first, a missing key, a quoted key and empty input all fail at the key. Nothing has
  // matched by then, so no expectation is broken and nothing is reported.
  for (const std::string source : {R"(1a="x")", R"(="x")", R"("x")", ""}) {
    GrammarHarness h(source);
    const AttributesGrammar<GrammarIterator> attributes;
    node::PairList pairs;
    EXPECT_FALSE(h.phrase_parse(attributes, pairs)) << source;
    EXPECT_EQ(h.messages(), Lines{}) << source;
  }
}

TEST(AttributesGrammar, AValueOfNoValidFormIsReportedWithTheValueMessage) {
  struct Case {
    std::string source;
    Lines messages;
  };
  // A report is three messages: the text at line:column, an excerpt, and a marker whose caret
  // stands under the failing character. In b="y", a=x the value is at column 10; "... " takes four
  // characters and nine more precede the x, hence 13 dashes. The excerpt holds at most nine
  // characters from either side of that point, the failing one counted on the right.
  const std::vector<Case> cases{
      {"a=5", {"1:3: Invalid attribute value.", "-1:3: ... a=5 ...", "-1:3: ------^"}},
      {"a = x", {"1:5: Invalid attribute value.", "-1:5: ... a = x ...", "-1:5: --------^"}},
      {R"(a="")", {"1:3: Invalid attribute value.", R"(-1:3: ... a="" ...)", "-1:3: ------^"}},
      {"a=//", {"1:3: Invalid attribute value.", "-1:3: ... a=// ...", "-1:3: ------^"}},
      {R"(a="""""")",
       {"1:3: Invalid attribute value.", R"(-1:3: ... a="""""" ...)", "-1:3: ------^"}},
      {R"(a="open)",
       {"1:3: Invalid attribute value.", R"(-1:3: ... a="open ...)", "-1:3: ------^"}},
      {"a=", {"1:3: Invalid attribute value.", "-1:3: ... a= ...", "-1:3: ------^"}},
      {R"(b="y", a=x)",
       {"1:10: Invalid attribute value.", R"(-1:10: ... b="y", a=x ...)", "-1:10: -------------^"}},
      // The f-string check refuses first, with a report of its own.
      {R"(a=f"{capture}.")",
       {R"(1:3: Valid variables in fstring are (capture, rule, self, this) f"{capture}.")",
        "1:3: Invalid attribute value.", R"(-1:3: ... a=f"{captur ...)", "-1:3: ------^"}},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const AttributesGrammar<GrammarIterator> attributes;
    // The attribute list reports nothing itself for a bad value; its expectation failure leaves
    // the grammar, and this rule's handler turns it into the message registered for
    // attribute_value.
    const auto statement = enclosing<node::PairList>(attributes);
    node::PairList pairs;
    EXPECT_FALSE(h.phrase_parse(statement, pairs)) << c.source;
    EXPECT_EQ(h.messages(), c.messages) << c.source;
  }
}

TEST(AttributesGrammar, AKeyWithoutEqualsSignFailsAtALiteralCharacter) {
  GrammarHarness h(R"(a "x")");
  const AttributesGrammar<GrammarIterator> attributes;
  const auto statement = enclosing<node::PairList>(attributes);
  node::PairList pairs;
  EXPECT_FALSE(h.phrase_parse(statement, pairs));
  // No message is registered for "literal-char", so the general wording is used. The column is 3,
  // the quote, because Qi skips the blank before it tries the "=".
  EXPECT_EQ(h.messages(), (Lines{"1:3: Invalid syntax: expected literal-char in enclosing",
                                 R"(-1:3: ... a "x" ...)", "-1:3: ------^"}));
}

// --- assignments -----------------------------------------------------------------------------

TEST(AssignmentGrammar, ReadsAGroupNameWithOptionalAttributes) {
  struct Case {
    std::string source;
    std::string group;  // uri@(key=value ...)
    std::string rest;
  };
  // Blanks and comments may stand between the name, the "@" and the "(". That differs from the
  // attributes property of an annotation body, where "@ (" is refused. A name without "@" is
  // complete, so "Person;" leaves the ";" for the caller.
  const std::vector<Case> cases{
      {"Person", "Person@()", ""},
      {"Person;", "Person@()", ";"},
      {R"(Person@(a="x"))", R"(Person@(a="x"))", ""},
      {R"(Person @ ( a = "x" ))", R"(Person@(a="x"))", ""},
      {"Person /* a */ @ // b\n (a=\"x\")", R"(Person@(a="x"))", ""},
      {R"(Person@(a="x" , b="y"))", R"(Person@(a="x" b="y"))", ""},
      {R"(Person@(a="x", a="y"))", R"(Person@(a="x" a="y"))", ""},
      {R"(ns::Person@(a=/p/) rest)", R"(ns::Person@(a=/p/))", "rest"},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const AssignmentGrammar<GrammarIterator> assignment;
    node::AssignCaptureGroup group;
    EXPECT_TRUE(h.phrase_parse(assignment, group)) << c.source;
    EXPECT_EQ(assignment_text(group), c.group);
    EXPECT_EQ(h.rest(), c.rest) << c.source;
    EXPECT_EQ(h.messages(), Lines{}) << c.source;
  }
}

TEST(AssignmentGrammar, OnceTheAtSignMatchedTheAttributeListMustFollow) {
  struct Case {
    std::string source;
    Lines messages;
  };
  // After "@" the grammar expects "(", then a list, then ")", and the tag shows which one was
  // missing: literal-string for "(", unnamed-rule for the list, literal-char for ")". With a
  // trailing comma the list ends before the ",", so the missing ")" is reported at column 14,
  // where the comma stands.
  const std::vector<Case> cases{
      {"Person@()",
       {"1:9: Invalid syntax: expected unnamed-rule in enclosing", "-1:9: ... Person@() ...",
        "-1:9: ------------^"}},
      {R"(Person@(a="x",))",
       {"1:14: Invalid syntax: expected literal-char in enclosing", R"(-1:14: ... on@(a="x",) ...)",
        "-1:14: -------------^"}},
      {R"(Person@(a="x")",
       {"1:14: Invalid syntax: expected literal-char in enclosing", R"(-1:14: ... on@(a="x" ...)",
        "-1:14: -------------^"}},
      {"Person@ a",
       {"1:9: Invalid syntax: expected literal-string in enclosing", "-1:9: ... Person@ a ...",
        "-1:9: ------------^"}},
      {"Person@(a=1)",
       {"1:11: Invalid attribute value.", "-1:11: ... erson@(a=1) ...", "-1:11: -------------^"}},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const AssignmentGrammar<GrammarIterator> assignment;
    const auto statement = enclosing<node::AssignCaptureGroup>(assignment);
    node::AssignCaptureGroup group;
    EXPECT_FALSE(h.phrase_parse(statement, group)) << c.source;
    EXPECT_EQ(h.messages(), c.messages) << c.source;
  }
}

TEST(AssignmentGrammar, AnInvalidGroupNameIsNoAssignment) {
  // The name comes before any expectation, so an invalid one is a plain mismatch that lets a
  // surrounding grammar try something else.
  for (const std::string source : {R"(@(a="x"))", "[A]", ""}) {
    GrammarHarness h(source);
    const AssignmentGrammar<GrammarIterator> assignment;
    node::AssignCaptureGroup group;
    EXPECT_FALSE(h.phrase_parse(assignment, group)) << source;
    EXPECT_EQ(h.messages(), Lines{}) << source;
  }
}

// --- annotation definition bodies ------------------------------------------------------------

TEST(AttributesAnyGrammar, ReadsTheThreeKindsOfProperty) {
  struct Case {
    std::string source;
    Lines properties;
    std::string rest;
  };
  // Both "triggers" and "map" are stored under the key "trigger". Brackets decide the kind: map =
  // Xy gives a single assignment, while map=[Ab] gives a list even with one element. A scope loses
  // its quotes, unlike the values inside an attribute list. One comma after the last property is
  // accepted.
  const std::vector<Case> cases{
      {R"(scope = "sentence")", {"scope: text sentence"}, ""},
      {R"(scope="a_1")", {"scope: text a_1"}, ""},
      {"map = Xy", {"trigger: one Xy@()"}, ""},
      {R"(triggers = ns::Fn@(k="v"))", {R"(trigger: one ns::Fn@(k="v"))"}, ""},
      {R"(triggers = [Ab, Bc@(k="v")])", {R"(trigger: list Ab@() Bc@(k="v"))"}, ""},
      {"map=[Ab]", {"trigger: list Ab@()"}, ""},
      {R"(attributes = @(k="v", l=/x/))", {R"(attributes: attributes k="v" l=/x/)"}, ""},
      {"scope = \"s\",\n attributes = @(k=\"v\") , // c\n map = Xy,",
       {"scope: text s", R"(attributes: attributes k="v")", "trigger: one Xy@()"},
       ""},
      // A later property that is none of the three ends the list; its "," counts as trailing.
      {R"(scope = "a", colour = "red")", {"scope: text a"}, R"(colour = "red")"},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    const AttributesAnyGrammar<GrammarIterator> any;
    std::vector<std::pair<std::string, node::PropertyValue>> properties;
    EXPECT_TRUE(h.phrase_parse(any, properties)) << c.source;
    EXPECT_EQ(properties_text(properties), c.properties) << c.source;
    EXPECT_EQ(h.rest(), c.rest) << c.source;
    EXPECT_EQ(h.messages(), Lines{}) << c.source;
  }
}

TEST(AttributesAnyGrammar, APropertyReportsItsOwnSyntaxErrorAndFails) {
  struct Case {
    std::string source;
    Lines messages;
  };
  // These three texts repeat the messages registered for qr_pair_scope, qr_pair_attributes and
  // qr_pair_triggers, which are also listed in the names test above; a reworded message has to be
  // changed in both places.
  const std::string scope = "The scope attribute should have a valid string object.";
  const std::string attributes =
      "The attributes should have the same format as the Annotation attributes: @( "
      "att=\"value\" )";
  const std::string triggers =
      "The attributes should have the same format as the Annotation : "
      "::python::module::function@( att=\"value\" ) or a array [ ... ] of annotation functions";
  // Columns depend on the element that failed. A Qi literal skips blanks before it fails, so "map
  // X" is reported at the X, column 5. A sequence or an alternative works on a copy of the
  // iterator, so "map = X" is reported at column 6, the blank right after "=". In attributes =
  // @(k=1) the message of the value is used and not that of the property.
  const std::vector<Case> cases{
      {"scope = sentence",
       {"1:9: " + scope, "-1:9: ... scope = sentence ...", "-1:9: ------------^"}},
      {R"(scope = "a b")",
       {"1:9: " + scope, R"(-1:9: ... scope = "a b" ...)", "-1:9: ------------^"}},
      // No word boundary after a keyword: "scopes" is "scope" and then no "=".
      {R"(scopes = "x")", {"1:6: " + scope, R"(-1:6: ... scopes = "x" ...)", "-1:6: ---------^"}},
      {R"(attributes = @ (k="v"))",
       {"1:13: " + attributes, R"(-1:13: ... ributes = @ (k="v" ...)", "-1:13: -------------^"}},
      {R"(attributes = @(k="v")",
       {"1:13: " + attributes, R"(-1:13: ... ributes = @(k="v" ...)", "-1:13: -------------^"}},
      {"attributes = @(k=1)",
       {"1:18: Invalid attribute value.", "-1:18: ... es = @(k=1) ...", "-1:18: -------------^"}},
      {"triggers = []",
       {"1:13: " + triggers, "-1:13: ... ggers = [] ...", "-1:13: -------------^"}},
      {"triggers = [Ab Bc]",
       {"1:16: " + triggers, "-1:16: ... rs = [Ab Bc] ...", "-1:16: -------------^"}},
      // A one-character group name is reported by the name's own production first.
      {"map = X",
       {"1:8: Invalid group name should be more than one Character and only contain A-Za-z0-9_:",
        "-1:8: ... X ...", "-1:8: -----^", "1:6: " + triggers, "-1:6: ... map = X ...",
        "-1:6: ---------^"}},
      {"map X", {"1:5: " + triggers, "-1:5: ... map X ...", "-1:5: --------^"}},
      {"map = Ab@", {"1:10: " + triggers, "-1:10: ... map = Ab@ ...", "-1:10: -------------^"}},
  };
  for (const auto& c : cases) {
    GrammarHarness h(c.source);
    // No enclosing() is needed here: the property productions have handlers of their own, which
    // report the error and make the parse fail.
    const AttributesAnyGrammar<GrammarIterator> any;
    std::vector<std::pair<std::string, node::PropertyValue>> properties;
    EXPECT_FALSE(h.phrase_parse(any, properties)) << c.source;
    EXPECT_EQ(h.messages(), c.messages) << c.source;
  }
}

// A tag shows in a report only where a message is registered for it. The message table is the
// thread's and keeps what it is given, so the tags get messages on a thread of their own.
TEST(AttributesAnyGrammar, ExpectationFailuresCarryTheTagOfTheExpectedElement) {
  struct Case {
    std::string source;
    std::string tag;
  };
  // The tag names the kind of parser that was expected: a character for "=" or "]", a rule for the
  // quoted name, a sequence for the attribute block, an alternative for single or bracketed
  // triggers, a list inside the brackets, and a string for the "(" after "@".
  const std::vector<Case> cases{
      {"scope \"x\"", "literal-char"},
      {"scope = x", "unnamed-rule"},
      {R"(attributes = @ (k="v"))", "sequence"},
      {"triggers = \"Ab\"", "alternative"},
      {"triggers = []", "list"},
      {"triggers = [Ab Bc]", "literal-char"},
      {"map = Ab@ x", "literal-string"},
  };
  // The lambda holds cases by reference, which is sound because join() below waits for the thread
  // before cases goes out of scope. The harness and the grammar are made inside the thread too, so
  // the parse consults the table that received the tags.
  std::thread([&cases] {
    for (const auto& c : cases) {
      GrammarHarness h(c.source);
      for (const char* tag :
           {"literal-char", "literal-string", "unnamed-rule", "sequence", "alternative", "list"}) {
        tir::compiler::get_parser_diagnostics().add(tag, (std::string("tag ") + tag).c_str());
      }
      const AttributesAnyGrammar<GrammarIterator> any;
      std::vector<std::pair<std::string, node::PropertyValue>> properties;
      EXPECT_FALSE(h.phrase_parse(any, properties)) << c.source;
      // Every tag was registered with its own name as the text, so the error shows which element
      // failed: "scope "x"" gives "tag literal-char".
      EXPECT_EQ(h.errors(), Lines{"tag " + c.tag}) << c.source;
    }
  }).join();
}

TEST(AttributesAnyGrammar, AnUnknownKeyFailsSoftly) {
  // An unknown key in first place fails the whole parse, whereas after a valid property it just
  // ends the list, as with colour in the table further up. A leading comma is not accepted either.
  // No keyword has matched in these cases, so no property handler has anything to report.
  for (const std::string source : {R"(colour = "red")", "", ", scope = \"x\""}) {
    GrammarHarness h(source);
    const AttributesAnyGrammar<GrammarIterator> any;
    std::vector<std::pair<std::string, node::PropertyValue>> properties;
    EXPECT_FALSE(h.phrase_parse(any, properties)) << source;
    EXPECT_EQ(h.messages(), Lines{}) << source;
  }
}

}  // namespace

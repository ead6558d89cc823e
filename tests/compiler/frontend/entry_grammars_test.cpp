#include "compiler/frontend/entry_grammars.h"

#include <gtest/gtest.h>

#include <boost/phoenix/core/reference.hpp>
#include <boost/phoenix/operator.hpp>

#include <string>
#include <vector>

#include "compiler/frontend/ast.h"
#include "tests/support/grammar_harness.h"

namespace {

namespace qi = tir::compiler::qi;
namespace phx = tir::compiler::phx;
using tir::compiler::ClosureGrammar;
using tir::compiler::GrammarIterator;
using tir::compiler::GroupIdentifier;
using tir::compiler::LexiconEntryGrammar;
using tir::compiler::RuleEntryGrammar;
using tir::testing::GrammarHarness;
using Lines = std::vector<std::string>;

struct EntryCase {
  std::string source;
  bool matched;
  std::string value;
  std::string rest;
};

// Runs `production` lexically over every case's source and checks the match, the value, what is
// left, and that nothing was reported.
template <typename Production>
void expect_entry_cases(const Production& production, const std::vector<EntryCase>& cases) {
  for (const auto& c : cases) {
    GrammarHarness harness(c.source);
    std::string value;
    EXPECT_EQ(harness.parse(production, value), c.matched) << c.source;
    if (c.matched) {
      EXPECT_EQ(value, c.value) << c.source;
    }
    EXPECT_EQ(harness.rest(), c.rest) << c.source;
    EXPECT_EQ(harness.messages(), Lines{}) << c.source;
  }
}

// The pieces of an entry before any clean-up: escapes, classes, ranges and groups as the entry
// text rewrites them, and where an entry stops.
TEST(RuleEntryText, RewritesPiecesAndStopsAtARefusedCharacter) {
  GrammarHarness context;
  const RuleEntryGrammar<GrammarIterator> grammar;
  expect_entry_cases(grammar.entry_text,
               {
                   {"a b", true, "a b", ""},
                   {"a\nb\"", true, "a\nb", "\""},  // line breaks are plain characters
                   {"a\\\"b", true, "a\\\"b", ""},
                   {"\\$", true, "\\$", ""},
                   {"a$b", true, "a", "$b"},
                   {"a'b", true, "a", "'b"},
                   {"\\\n", true, "\\\n", ""},
                   {"(ab)+", true, "(ab)+", ""},
                   {"(ab){2,3}", true, "(ab){2,3}", ""},
                   {"(ab){2,}", true, "(ab)", "{2,}"},
                   {"(a(b)*c)?x", true, "(a(b)*c)?x", ""},
                   {"(a|b)", true, "(a|b)", ""},
                   {"a()", true, "a", "()"},
                   {"()", false, "", "()"},
                   {"[abc]", true, "[:#abc#:]", ""},
                   {"[a\\.]", true, "[:#a\\.#:]", ""},
                   {"[:alpha:]x", true, "[:alpha:]x", ""},
                   {"[:abc]", true, "[:#:abc#:]", ""},
                   {"[a", false, "", "[a"},
                   {"\\u00e9t\\u00E9", true, "\xC3\xA9t\xC3\xA9", ""},
                   {"\\u00g1", true, "\\u00g1", ""},
                   {"\\u00e", true, "\\u00e", ""},
                   {"", false, "", ""},
                   {"\"", false, "", "\""},
                   {"\xC3\xA9", true, "\xC3\xA9", ""},
               });
}

// The character-class check reports at line 0 and leaves its rejection mark in the entry.
TEST(RuleEntryText, RejectedClassesLeaveTheNoneMark) {
  struct ClassCase {
    std::string source;
    std::string value;
    std::string error;
  };
  const std::vector<ClassCase> cases{
      {"[:foo:]", "[:none:]",
       "Invalid character property[:foo:]\nalnum,alpha,digit,lower,title,upper,xdigit, or range "
       "ex: 'range(a-zA-Z0123)'"},
      {"[:range(x)]", "[:none:]",
       "Deprecated character class format, use square bracket, ex [A-Za-z#]"},
  };
  for (const auto& c : cases) {
    GrammarHarness harness(c.source);
    const RuleEntryGrammar<GrammarIterator> grammar;
    std::string value;
    EXPECT_TRUE(harness.parse(grammar.entry_text, value)) << c.source;
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(harness.messages(), Lines{"0:0: " + c.error});
  }
}

// A group closure goes to the count check, which ends the parse on bad bounds.
TEST(RuleEntryText, GroupClosureCountIsChecked) {
  GrammarHarness harness("(a){3,2}");
  const RuleEntryGrammar<GrammarIterator> grammar;
  std::string value;
  EXPECT_THROW(harness.parse(grammar.entry_text, value), tir::compiler::ParseException);
  EXPECT_EQ(harness.errors(),
            Lines{"Invalid closure value: left is bigger than the right value. [{3,2}]"});
}

// The start production: the entry cleaned (escapes decoded, ends trimmed), never empty.
TEST(RuleEntryGrammar, CleansTheEntryText) {
  GrammarHarness context;
  const RuleEntryGrammar<GrammarIterator> grammar;
  expect_entry_cases(grammar, {
                            {" a b ", true, "a b", ""},
                            {"a\\\"b\"", true, "a\\\"b", "\""},
                            {"a\\.b", true, "a\\.b", ""},
                            {"a\\qb", true, "aqb", ""},  // id 64 is masked by default
                            {"[a-z]+", true, "[:#a-z#:]", "+"},
                            {"\"\"", false, "", "\"\""},
                            {"", false, "", ""},
                        });
}

// Only the characters a lexicon entry refuses differ from a rule entry's.
TEST(LexiconEntryText, EndsAtSeparatorsButTakesQuotes) {
  GrammarHarness context;
  const LexiconEntryGrammar<GrammarIterator> grammar(false);
  expect_entry_cases(grammar.entry_text, {
                                       {"New York", true, "New York", ""},
                                       {"can't", true, "can't", ""},
                                       {"\"\"\"a b\"\"\"", true, "\"\"\"a b\"\"\"", ""},
                                       {"a,b", true, "a", ",b"},
                                       {"a\\,b", true, "a\\,b", ""},
                                       {"x:y", true, "x", ":y"},
                                       {"a\\:b", true, "a\\:b", ""},
                                       {"(a|b)", true, "(a|b)", ""},
                                       {"(ab)?", true, "(ab)?", ""},
                                       {"a$b", true, "a", "$b"},
                                       {"a\\$b", true, "a\\$b", ""},
                                       {"[a-c]", true, "[:#a-c#:]", ""},
                                       {",", false, "", ","},
                                   });
}

// Between "\Q" and "\E" every character is text: the value escapes the pattern characters, so
// the entry's clean-up and the pattern compilers take them as they are. Both entry grammars.
TEST(EntryText, LiteralTextEscapesItsPatternCharacters) {
  GrammarHarness context;
  const LexiconEntryGrammar<GrammarIterator> lexicon(false);
  expect_entry_cases(lexicon.entry_text, {
                                       {"\\QC++\\E", true, "C\\+\\+", ""},
                                       {"\\Qx.y\\E", true, "x\\.y", ""},
                                       {"\\Qa, b: {c}$\\E,d", true, "a\\, b\\: \\{c\\}\\$", ",d"},
                                       {"St\\Q.\\E (John)?", true, "St\\. (John)?", ""},
                                       {"\\Q(a|b)[c]*?\\E", true, "\\(a\\|b\\)\\[c\\]\\*\\?", ""},
                                       {"\\Q\\u0041\\\\E", true, "\\\\u0041\\\\", ""},
                                       {"\\Q\"'=\\E", true, "\"'=", ""},
                                       {"a\\Q\\Eb", true, "ab", ""},
                                   });
  const RuleEntryGrammar<GrammarIterator> rule;
  expect_entry_cases(rule.entry_text, {
                                    {"\\Qa\"b\\E\"", true, "a\"b", "\""},
                                    {"\\Qe.g.\\E", true, "e\\.g\\.", ""},
                                });
}

// A "\Q" whose "\E" is not on its line is reported where the "\E" was due; the entry then
// reads on as before, so the build fails rather than match a text no one wrote.
TEST(EntryText, LiteralTextWithoutItsEndIsReported) {
  const std::string message = "A literal text \\Q... must end with \\E on the same line";
  for (const std::string source : {"\\Qab", "\\Qa\nb\\E", "x \\Qa\r\nb"}) {
    GrammarHarness harness(source);
    const LexiconEntryGrammar<GrammarIterator> lexicon(false);
    std::string value;
    harness.parse(lexicon.entry_text, value);
    EXPECT_EQ(harness.errors(), Lines{message}) << source;
    EXPECT_EQ(harness.messages().front().substr(0, 2), "1:") << source;
  }
}

// The flag chooses the check of an entry's main text (which looks for line breaks and rewrites
// optional groups) over the plain clean-up of the text after ":".
TEST(LexiconEntryGrammar, FlagSelectsTheFinalCheck) {
  {
    GrammarHarness harness("a\nb,");
    const LexiconEntryGrammar<GrammarIterator> main_text(true);
    std::string value;
    EXPECT_TRUE(harness.parse(main_text, value));
    EXPECT_EQ(value, "a\nb");
    EXPECT_EQ(harness.rest(), ",");
    EXPECT_EQ(harness.messages(),
              Lines{"1:0: Lexicon entry has carriage returns, did you forgot the ','? "});
  }
  {
    GrammarHarness harness("a\nb,");
    const LexiconEntryGrammar<GrammarIterator> second_text(false);
    std::string value;
    EXPECT_TRUE(harness.parse(second_text, value));
    EXPECT_EQ(value, "a\nb");
    EXPECT_EQ(harness.messages(), Lines{});
  }
  {
    GrammarHarness harness(" can\\'t ");
    const LexiconEntryGrammar<GrammarIterator> second_text(false);
    std::string value;
    EXPECT_TRUE(harness.parse(second_text, value));
    EXPECT_EQ(value, "can\\'t");
  }
}

// How an enclosing grammar sees the two entry grammars when it expects one: the tag of the
// failure is the start production's name, which carries the message.
TEST(EntryGrammars, ExpectedEntryReportsItsRegisteredMessage) {
  struct ExpectCase {
    std::string source;
    bool lexicon;
    Lines messages;
  };
  const std::vector<ExpectCase> cases{
      {"x:", true, {"1:3: Could not parse lexicon entry.", "-1:3: ... x: ...", "-1:3: ------^"}},
      {"x:,", true, {"1:3: Could not parse lexicon entry.", "-1:3: ... x:, ...", "-1:3: ------^"}},
      {"x:\"", false, {"1:3: Could not parse rule entry", "-1:3: ... x:\" ...", "-1:3: ------^"}},
  };
  for (const auto& c : cases) {
    GrammarHarness harness(c.source);
    const LexiconEntryGrammar<GrammarIterator> main_text(true);
    const LexiconEntryGrammar<GrammarIterator> second_text(false);
    const RuleEntryGrammar<GrammarIterator> rule_entry;
    qi::rule<GrammarIterator> entry;
    if (c.lexicon) {
      entry = (main_text >> qi::lit(':')) > second_text;
    } else {
      entry = (qi::char_('x') >> qi::lit(':')) > rule_entry;
    }
    entry.name("entry");
    tir::compiler::grammar::report_failures(entry);
    qi::unused_type nothing;
    EXPECT_FALSE(harness.parse(entry, nothing)) << c.source;
    EXPECT_EQ(harness.messages(), c.messages) << c.source;
  }
}

// An entry's two texts as the source grammar reads them: only the main text gets the lexicon
// check, which warns about the tab.
TEST(EntryGrammars, LexiconEntryWithSecondText) {
  GrammarHarness harness("x\ty:y\tz,");
  const LexiconEntryGrammar<GrammarIterator> main_grammar(true);
  const LexiconEntryGrammar<GrammarIterator> second_grammar(false);
  std::string main_text;
  std::string second_text;
  const qi::rule<GrammarIterator> entry =
      main_grammar[phx::ref(main_text) = qi::_1] >>
      -(qi::lit(':') > second_grammar[phx::ref(second_text) = qi::_1]);
  qi::unused_type nothing;
  EXPECT_TRUE(harness.parse(entry, nothing));
  EXPECT_EQ(main_text, "x\ty");
  EXPECT_EQ(second_text, "y\tz");
  EXPECT_EQ(harness.rest(), ",");
  EXPECT_EQ(harness.messages(),
            Lines{"1:0: Lexicon entry has some tabs in the entry, replace them with spaces."});
}

// Enclosing grammars see these names as expectation tags.
TEST(EntryGrammars, RunTimeNames) {
  GrammarHarness context;
  const RuleEntryGrammar<GrammarIterator> rule_entry;
  const LexiconEntryGrammar<GrammarIterator> lexicon_entry(true);
  const ClosureGrammar<GrammarIterator> closure;
  const GroupIdentifier<GrammarIterator> group;
  EXPECT_EQ(rule_entry.name(), "RuleEntryGrammar");
  EXPECT_EQ(rule_entry.rule_grammar.name(), "rule_grammar");
  EXPECT_EQ(rule_entry.entry_text.name(), "unnamed-rule");
  EXPECT_EQ(rule_entry.unicode_escape.name(), "unnamed-rule");
  EXPECT_EQ(lexicon_entry.name(), "LexiconEntryGrammar");
  EXPECT_EQ(lexicon_entry.lexicon_grammar.name(), "lexicon_grammar");
  EXPECT_EQ(lexicon_entry.entry_text.name(), "lexicon_entry");
  EXPECT_EQ(closure.name(), "closure_grammar");
  EXPECT_EQ(closure.r_closure.name(), "r_closure");
  EXPECT_EQ(group.name(), "group_identifier");
  EXPECT_EQ(group.r_group_identifier.name(), "r_group_identifier");
  EXPECT_EQ(group.r_namespace_separator.name(), "r_namespace_separator");
}

TEST(ClosureGrammar, BracesAreDroppedFromCounts) {
  GrammarHarness context;
  const ClosureGrammar<GrammarIterator> grammar;
  expect_entry_cases(grammar, {
                            {"*", true, "*", ""},
                            {"+x", true, "+", "x"},
                            {"?", true, "?", ""},
                            {"{3}", true, "3", ""},
                            {"{2,5}", true, "2,5", ""},
                            {"{12,345}+", true, "12,345", "+"},
                            {"{,5}", false, "", "{,5}"},
                            {"{2,}", false, "", "{2,}"},
                            {"{ 2}", false, "", "{ 2}"},
                            {"{}", false, "", "{}"},
                            {"{2", false, "", "{2"},
                            {"x", false, "", "x"},
                        });
}

TEST(GroupIdentifier, NamesAndTheirReports) {
  const std::string group_message =
      "Invalid group name should be more than one Character and only contain A-Za-z0-9_:";
  const std::string separator_message = "Invalid group name namespace separator be '::' not ':' ";
  struct NameCase {
    std::string source;
    bool matched;
    std::string value;
    std::string rest;
    Lines messages;
  };
  // The handler counts columns from where the failing production started, so a separator
  // failure inside a longer name shows the column within the separator.
  const std::vector<NameCase> cases{
      {"Person", true, "Person", "", {}},
      {"ns::Person x", true, "ns::Person", " x", {}},
      {"a.b", true, "a.b", "", {}},
      {"Pe_r2son2=", true, "Pe_r2son2", "=", {}},
      {"::ns::Person",
       true,
       "::ns::Person",
       "",
       {"1:0: The option disable_plugin_calls is set to False, cannot use this uri "
        "[::ns::Person]"}},
      {"Person:",
       true,
       "Person",
       ":",
       {"1:8: " + separator_message, "-1:8: ... : ...", "-1:8: -----^"}},
      {"ns::a:b",
       true,
       "ns::a",
       ":b",
       {"1:7: " + separator_message, "-1:7: ... :b ...", "-1:7: -----^"}},
      {":a", false, "", ":a", {"1:2: " + separator_message, "-1:2: ... :a ...", "-1:2: -----^"}},
      {"P", false, "", "P", {"1:2: " + group_message, "-1:2: ... P ...", "-1:2: -----^"}},
      {"a", false, "", "a", {"1:2: " + group_message, "-1:2: ... a ...", "-1:2: -----^"}},
      {"::", false, "", "::", {"1:3: " + group_message, "-1:3: ... :: ...", "-1:3: ------^"}},
      {"a::b", false, "", "a::b", {"1:2: " + group_message, "-1:2: ... a::b ...", "-1:2: -----^"}},
      {"-a", false, "", "-a", {}},
      {"rule",
       false,
       "",
       "rule",
       {"1:0: Invalid concept name: [rule] cannot use keywords as concept names."}},
  };
  for (const auto& c : cases) {
    GrammarHarness harness(c.source);
    const GroupIdentifier<GrammarIterator> grammar;
    std::string value;
    EXPECT_EQ(harness.parse(grammar, value), c.matched) << c.source;
    if (c.matched) {
      EXPECT_EQ(value, c.value) << c.source;
    }
    EXPECT_EQ(harness.rest(), c.rest) << c.source;
    EXPECT_EQ(harness.messages(), c.messages) << c.source;
  }
}

}  // namespace

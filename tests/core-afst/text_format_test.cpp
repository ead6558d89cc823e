// Formatted strings and arc lines: the symbol pairs they read and the networks they push.
#include "core-afst/text_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <utf8/checked.h>

#include "foundation/exception.h"
#include "tests/support/bounded_language.h"
#include "tests/support/capture.h"
#include "tests/support/fst_paths.h"

namespace {

using tir::afst::Builder;
using tir::afst::symbol_pairs;
using tir::string::unicode::ErrorCode;
using tir::testing::TextPairs;

// The language of one rule made by `push`, built in full, up to `max_symbols` input symbols.
template <typename Push>
TextPairs rule_language(Push push, std::size_t max_symbols = 6, const std::string& separator = "") {
  // The push has to run between open_rule and close_rule, since it adds to the rule that is open.
  // The language is read out into plain strings in the return statement, while the local builder
  // is still alive, so the result does not depend on the network.
  Builder builder;
  builder.open_rule();
  push(builder);
  builder.close_rule();
  return tir::testing::accepted_texts_up_to(*builder.build(true), max_symbols, separator);
}

// Runs one formatted string as the whole content of a rule. max_symbols is what keeps the result
// finite for texts with a closure: (a)+ accepts words of unbounded length, and only those within
// the bound are returned.
TextPairs formatted(const std::string& text, std::size_t max_symbols = 6) {
  return rule_language([&](Builder& b) { tir::afst::add_formatted_string(&b, text); }, max_symbols);
}

// Inputs alone, for one-sided networks.
std::set<std::string> inputs(const TextPairs& pairs) {
  // The output side is checked here as well as dropped: a formatted string must give an empty
  // output on each path. A mismatch is recorded without stopping, so the comparison in the caller
  // still runs.
  std::set<std::string> result;
  for (const auto& pair : pairs) {
    EXPECT_EQ(pair.second, "");
    result.insert(pair.first);
  }
  return result;
}

TEST(FormattedString, Languages) {
  struct Case {
    std::string text;
    std::set<std::string> accepted;
  };
  // The expected sets depend on the bound below. With four symbols (a)+b yields ab, aab and aaab,
  // and the next word, aaaab, has five and is cut. (a){2,3} is finite by itself and gives aa and
  // aaa.
  const std::vector<Case> cases = {
      {"ab", {"ab"}},
      {"a.c", {"a??c"}},
      {"(a|b)c", {"ac", "bc"}},
      {"(a|b)*", {"", "a", "b", "aa", "ab", "ba", "bb"}},
      {"(a)+b", {"ab", "aab", "aaab"}},
      {"x(a)?", {"x", "xa"}},
      {"(a){2,3}", {"aa", "aaa"}},
      {"(a){2}", {"aa"}},
      {"(a)b", {"ab"}},
      {"(a)", {"a"}},
      {"x\\(", {"x("}},
      {"\\.\\\\", {".\\"}},
      {"ab\\", {"ab"}},
      {"(a|bc)(d|e)", {"ad", "ae", "bcd", "bce"}},
      {"\xC3\xA9.", {"\xC3\xA9??"}},
      {"\\\xC3\xA9", {"\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    // Words are read up to four symbols, two under the two-letter closure.
    const std::size_t max_symbols = c.text == "(a|b)*" ? 2 : 4;
    EXPECT_EQ(inputs(formatted(c.text, max_symbols)), c.accepted) << c.text;
  }
}

// A bracketed run is one symbol whatever its length, and [] is a symbol with an empty name. The
// input table hands out labels in order of first use, from 2 on: abc is 2, x is 3 and the empty
// name 4, so it stays distinct from epsilon. The output table still has its two initial symbols
// after the push, and the one path has no output labels. The network is read straight from the
// current item, without a build.
TEST(FormattedString, BracketsMakeOneLabelAndUpperIsAlwaysEps) {
  Builder builder;
  builder.open_rule();
  tir::afst::add_formatted_string(&builder, "[abc]x[]");
  builder.close_rule();
  EXPECT_EQ(builder.lower->Find("abc"), 2);
  EXPECT_EQ(builder.lower->Find("x"), 3);
  EXPECT_EQ(builder.lower->Find(""), 4);
  EXPECT_EQ(builder.upper->NumSymbols(), 2U);
  EXPECT_EQ(tir::testing::accepted_labels(*builder.current->network),
            (tir::testing::LabelPairs{{{2, 3, 4}, {}}}));
}

TEST(FormattedString, AllFourFormsStopAtNul) {
  // The explicit length of 4 keeps the NUL and the c in the string; built from the literal alone
  // it would already end after ab, and the std::string forms would have nothing to stop at.
  const std::string text("ab\0c", 4);
  auto shared = std::make_shared<Builder>();
  Builder plain;
  // The four overloads: a raw builder pointer or a shared one, each with a std::string or a C
  // string. The last two ignore their argument and push into the captured shared builder.
  const std::vector<std::function<void(Builder&)>> forms = {
      [&](Builder& b) { tir::afst::add_formatted_string(&b, text); },
      [&](Builder& b) { tir::afst::add_formatted_string(&b, text.c_str()); },
      [&](Builder&) { tir::afst::add_formatted_string(shared, text); },
      [&](Builder&) { tir::afst::add_formatted_string(shared, text.c_str()); },
  };
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // Must name the builder that the form really pushes into, plain for 0 and 1 and the shared one
    // for 2 and 3, otherwise the rule would be opened on one builder and filled on the other.
    Builder& builder = i < 2 ? plain : *shared;
    // Each builder serves two forms, so it is emptied first; the second form must not be judged on
    // what the first one pushed.
    builder.clear();
    builder.open_rule();
    forms[i](builder);
    builder.close_rule();
    EXPECT_EQ(inputs(tir::testing::accepted_texts(*builder.build(true))),
              (std::set<std::string>{"ab"}))
        << i;
  }
}

// A bracket or a repeat count left open is an exception here, whereas parseline reports a repeat
// count left open through its ErrorCode. The message is compared byte for byte, so its spelling is
// part of what the test fixes.
TEST(FormattedString, UnclosedBracketsThrow) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"[ab", "missing braket ]"},
      {"x[", "missing braket ]"},
      {"(a){2", "missing } braket]"},
      {"(a){", "missing } braket]"},
  };
  for (const auto& c : cases) {
    Builder builder;
    builder.open_rule();
    try {
      tir::afst::add_formatted_string(&builder, c.text);
      // Reached only when the call returns normally. An exception of a type not derived from
      // std::runtime_error passes the handler and fails the test too.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.text;
    }
  }
}

// The byte FF cannot occur in UTF-8. The text is read as it is pushed, so a and b are already in
// the network when the exception comes and are not taken back. The rule can still be closed and
// built, and then accepts ab; a caller that catches the error has to reckon with this partial
// rule.
TEST(FormattedString, MalformedUtf8KeepsWhatWasPushed) {
  Builder builder;
  builder.open_rule();
  EXPECT_THROW(tir::afst::add_formatted_string(&builder, "ab\xFF"), utf8::invalid_utf8);
  builder.close_rule();
  EXPECT_EQ(inputs(tir::testing::accepted_texts(*builder.build(true))),
            (std::set<std::string>{"ab"}));
}

// formatted_string_labels must agree with the builder for texts without groups, and answer false
// when an unescaped parenthesis or bar appears. An escaped one is an ordinary label, so a text
// with escaped ( and | still counts as group free.
TEST(FormattedString, LabelsOfGroupFreeTextsAreWhatTheBuilderPushes) {
  struct Case {
    std::string text;
    bool group_free;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {"ab", true, {"a", "b"}},
      {"a.c", true, {"a", "??", "c"}},
      {"[abc]x[]", true, {"abc", "x", ""}},
      {"x\\(\\|", true, {"x", "(", "|"}},
      {"ab\\", true, {"a", "b"}},
      {"w[#end1f]", true, {"w", "#end1f"}},
      {"\xC3\xA9\\\xC3\xA9", true, {"\xC3\xA9", "\xC3\xA9"}},
      {std::string("ab\0c", 4), true, {"a", "b"}},
      {"", true, {}},
      {"(a)", false, {}},
      {"a|b", false, {}},
      {"ab)", false, {}},
  };
  for (const auto& c : cases) {
    // The entry put in beforehand shows that the labels are replaced, not appended to: the empty
    // text must leave an empty vector. After a false answer the content is not checked, so callers
    // should not read it.
    std::vector<std::string> labels{"left over"};
    EXPECT_EQ(tir::afst::formatted_string_labels(c.text, labels), c.group_free) << c.text;
    if (!c.group_free) continue;
    EXPECT_EQ(labels, c.labels) << c.text;
    // The Builder reads the same labels, one arc each.
    Builder builder;
    builder.open_rule();
    tir::afst::add_formatted_string(&builder, c.text);
    std::vector<std::string> pushed;
    const auto& network = *builder.current->network;
    // Follows the single path from the start state, turning each input label back into its name,
    // and ends at the state without an arc. For the empty text the start state has none, so the
    // loop body never runs.
    for (int state = network.Start(); network.NumArcs(state) == 1;) {
      fst::ArcIterator<Builder::Network> arc(network, state);
      pushed.push_back(builder.lower->Find(arc.Value().ilabel));
      state = arc.Value().nextstate;
    }
    EXPECT_EQ(pushed, c.labels) << c.text;
  }
  // Errors are thrown just as by add_formatted_string, so a false answer means groups and not a
  // malformed text.
  std::vector<std::string> labels;
  EXPECT_THROW(tir::afst::formatted_string_labels("[ab", labels), std::runtime_error);
  EXPECT_THROW(tir::afst::formatted_string_labels("ab\xFF", labels), utf8::invalid_utf8);
}

// The set is compared whole, so adding or dropping a character fails here. The colon is not in it,
// which is why an escaped colon in a raw line is reported as an invalid escape.
TEST(ArcLineEscapes, TheFourteenCharacters) {
  EXPECT_EQ(tir::afst::fst_line_escapes(), (std::set<char>{'.', '*', '\\', '+', '?', '(', ')', '[',
                                                           ']', '{', '}', ',', '|', '$'}));
}

// One line with the pairs expected from it, input symbol first and output symbol second. Where a
// line has no output side, the output is the word in.
struct PairCase {
  std::string line;
  symbol_pairs pairs;
  std::string report;  // collected problems; empty when none
};

// Symbols of the two sides are paired by position and the shorter side is filled up with eps:
// ab:xyz gives a:x, b:y and eps:z. Names such as [+uri] and [#end] are one symbol, while [ab] is
// read as four. Parentheses and dots have no special meaning to test here; that belongs to the
// pattern reader.
TEST(RawLine, Pairs) {
  const std::vector<PairCase> cases = {
      {"ab:xyz", {{"a", "x"}, {"b", "y"}, {"eps", "z"}}, ""},
      {"abc:x", {{"a", "x"}, {"b", "eps"}, {"c", "eps"}}, ""},
      {"ab", {{"a", "in"}, {"b", "in"}}, ""},
      {":", {}, ""},
      {"", {}, ""},
      {":xy", {{"eps", "x"}, {"eps", "y"}}, ""},
      {"w:[+uri]", {{"w", "+uri"}}, ""},
      {"[#end]:x", {{"#end", "x"}}, ""},
      {"[#end_s]", {{"#end_s", "in"}}, ""},
      {"[ab]", {{"[", "in"}, {"a", "in"}, {"b", "in"}, {"]", "in"}}, ""},
      {"a\\:b", {{"a", "in"}, {":", "in"}, {"b", "in"}}, "Invalid escaped character [0x3a(:)]"},
      {"a\\.b:c\\(", {{"a", "c"}, {".", "("}, {"b", "eps"}}, ""},
      {"\\x5ca", {{"a", "in"}}, ""},
      {"\\u00e9:\\x41", {{"\xC3\xA9", "A"}}, ""},
      {"\xC3\xA9:\xE2\x82\xAC", {{"\xC3\xA9", "\xE2\x82\xAC"}}, ""},
      {"k:k[+uri]", {{"k", "k"}, {"eps", "+uri"}}, ""},
  };
  for (const auto& c : cases) {
    // A new report for each line, so that a problem from one case cannot show up in the next. Code
    // 1 goes with a message, code 0 with an empty one.
    ErrorCode report;
    EXPECT_EQ(tir::afst::parseline_raw(c.line, tir::afst::fst_line_escapes(), report), c.pairs)
        << c.line;
    EXPECT_EQ(report.code, c.report.empty() ? 0 : 1) << c.line;
    EXPECT_EQ(report.message, c.report) << c.line;
  }
}

TEST(PatternLine, Pairs) {
  const std::vector<PairCase> cases = {
      {"(a|b)c",
       {{"(", "format"}, {"a", "in"}, {"|", "format"}, {"b", "in"}, {")", "format"}, {"c", "in"}},
       ""},
      {"a.b", {{"a", "in"}, {"??", "in"}, {"b", "in"}}, ""},
      {"a\\x2eb", {{"a", "in"}, {".", "in"}, {"b", "in"}}, ""},
      {"(a)+", {{"(", "format"}, {"a", "in"}, {")+", "format"}}, ""},
      {"(a){2,3}b", {{"(", "format"}, {"a", "in"}, {"){2,3}", "format"}, {"b", "in"}}, ""},
      {"(a)\\*", {{"(", "format"}, {"a", "in"}, {")", "format"}, {"*", "in"}}, ""},
      {"\\\\n", {{"\\", "in"}, {"n", "in"}}, ""},
      {"[abc]d", {{"abc", "in"}, {"d", "in"}}, ""},
      {"(ab):x", {{"(", "format"}, {"a", "x"}, {"b", "eps"}, {")", "format"}}, ""},
      {"a:[+uri]", {{"a", "+uri"}}, ""},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    ErrorCode report;
    // parseline prints the problems it reports, so the capture must be in place before the call; a
    // valid pattern has to leave stderr empty.
    tir::testing::CaptureStderr capture;
    EXPECT_EQ(tir::afst::parseline(c.line, tir::afst::fst_line_escapes(), report), c.pairs)
        << c.line;
    EXPECT_EQ(capture.finish(), "") << c.line;
    EXPECT_EQ(report.code, 0) << c.line;
  }
}

// An escape outside the given set is reported and printed, yet reading goes on and q is kept as a
// literal symbol. Code 1 therefore does not imply an empty result.
TEST(PatternLine, ReportedEscapesArePrinted) {
  ErrorCode report;
  tir::testing::CaptureStderr capture;
  const auto pairs =
      tir::afst::parseline(std::string_view("a\\qb"), tir::afst::fst_line_escapes(), report);
  EXPECT_EQ(capture.finish(), "Invalid escaped character [0x71(q)]\n");
  EXPECT_EQ(pairs, (symbol_pairs{{"a", "in"}, {"q", "in"}, {"b", "in"}}));
  EXPECT_EQ(report.code, 1);
}

// A pattern whose groups do not balance is refused: nothing to push, and the report tells why.
TEST(PatternLine, UnbalancedGroupsAreReported) {
  struct Case {
    std::string pattern;
    std::string message;
  };
  // Too many closing parentheses, too few, and a repeat count without its brace each have their
  // own message, which quotes the pattern. In ((a)b two groups open and one closes, so a close
  // bracket is missing.
  const std::vector<Case> cases = {
      {"a)", "Error missing open bracket in FST push [a)]"},
      {"(a))", "Error missing open bracket in FST push [(a))]"},
      {"(ab", "Error missing close bracket in FST push [(ab]"},
      {"((a)b", "Error missing close bracket in FST push [((a)b]"},
      {"(a){2", "Error missing } bracket in FST push [(a){2]"},
      {"(a){", "Error missing } bracket in FST push [(a){]"},
  };
  for (const auto& c : cases) {
    ErrorCode report;
    tir::testing::CaptureStderr capture;
    EXPECT_TRUE(tir::afst::parseline(c.pattern, tir::afst::fst_line_escapes(), report).empty())
        << c.pattern;
    // The printed line is the reported message with a newline added; the report itself holds none.
    EXPECT_EQ(capture.finish(), c.message + "\n");
    EXPECT_EQ(report.code, 1) << c.pattern;
    EXPECT_EQ(report.message, c.message);
  }
}

// The u escape takes four hex digits, as in 00e9, and only two are left here. This is thrown, not
// reported, so callers of parseline need to handle both ways of failing.
TEST(PatternLine, CutShortNumericEscapeThrows) {
  ErrorCode report;
  EXPECT_THROW(tir::afst::parseline(std::string("a\\u00"), tir::afst::fst_line_escapes(), report),
               tir::Exception);
}

// The line is cut at one colon only, so a:b:c gives a and b:c. A colon right after a backslash or
// inside brackets does not cut, and with no cut the whole line is the single part. Escapes are
// left in the parts undecoded, for a later reader to resolve.
TEST(SplitUpDown, Sides) {
  struct Case {
    std::string line;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"a:b", {"a", "b"}},
      {"a:b:c", {"a", "b:c"}},
      {":", {"", ""}},
      {"ab", {"ab"}},
      {"a\\:b", {"a\\:b"}},
      {"[a:b]:c", {"[a:b]", "c"}},
      {"\\[a:b]:c", {"\\[a:b]", "c"}},
      {"[a:b", {"[a:b"}},
      {"a\\\\:b", {"a\\\\:b"}},
      {"a\\\\\\:b:c", {"a\\\\\\:b", "c"}},
      {"a\\", {"a\\"}},
      // An escaped character of several bytes is passed over whole.
      {"\\\xC3\xA9:x", {"\\\xC3\xA9", "x"}},
      {"a\\\xE2\x82\xAC", {"a\\\xE2\x82\xAC"}},
  };
  for (const auto& c : cases) {
    // Parts are appended: what the vector already holds must stay in front, so the same entry is
    // put before the expected parts below.
    std::vector<std::string> parts{"kept"};
    tir::testing::CaptureStderr capture;
    tir::afst::split_up_down(parts, c.line, nullptr, tir::afst::fst_line_escapes());
    EXPECT_EQ(capture.finish(), "") << c.line;
    auto expected = c.parts;
    expected.insert(expected.begin(), "kept");
    EXPECT_EQ(parts, expected) << c.line;
  }
}

// The same invalid escape inside brackets is printed when the line has no separator and passed
// over silently when a colon follows the brackets.
TEST(SplitUpDown, ProblemsArePrintedOnlyWithoutSeparator) {
  struct Case {
    std::string line;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"[\\q]", "Invalid escaped character [0x71(q)]\n"},
      {"[\\q]:x", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> parts;
    tir::testing::CaptureStderr capture;
    tir::afst::split_up_down(parts, c.line, nullptr, tir::afst::fst_line_escapes());
    EXPECT_EQ(capture.finish(), c.printed) << c.line;
  }
}

// The reader starts just behind the parenthesis and moves that position past any modifier. For
// ){2,3}x it ends at offset 6, on the x; without a modifier it stays at 1 and the output is the
// bare parenthesis. An open count such as ){2 still answers true and runs to the end of the text,
// so the answer alone does not prove that the brace was closed.
TEST(ClosureReader, Modifiers) {
  struct Case {
    std::string text;  // starts with the ")"
    bool found;
    std::string out;
    std::size_t after;  // offset where reading goes on
  };
  const std::vector<Case> cases = {
      {")*x", true, ")*", 2},         {")+", true, ")+", 2},   {")?", true, ")?", 2},
      {"){2,3}x", true, "){2,3}", 6}, {")x", false, ")", 1},   {")", false, ")", 1},
      {")\\*", false, ")", 1},        {"){2", true, "){2", 3},
  };
  for (const auto& c : cases) {
    // The iterators passed in must all belong to one string, and the offset is measured against it
    // afterwards, hence a local copy that outlives the call.
    std::string text = c.text;
    auto close = text.begin();
    auto after = text.begin() + 1;
    std::string out;
    EXPECT_EQ(tir::afst::get_closure_string(close, after, text.end(), out), c.found) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(after - text.begin()), c.after) << c.text;
  }
}

// The regex: prefix selects the pattern reading; without it the line is read raw. Raw lines can
// still form groups by naming format as the output, as the last case does. In regex:(ab):x the
// pairs are a:x and b:eps, so a b gives x alone.
TEST(ArcLine, PushedLanguages) {
  struct Case {
    std::string line;
    TextPairs language;  // symbols joined with blanks
  };
  const std::vector<Case> cases = {
      {"ab:xy", {{"a b", "x y"}}},
      {"ab", {{"a b", "in in"}}},
      {"k:k[+uri]", {{"k", "k +uri"}}},
      {"regex:(a|b)c", {{"a c", "in in"}, {"b c", "in in"}}},
      {"regex:a.b", {{"a ?? b", "in in in"}}},
      {"regex:(a)+b", {{"a b", "in in"}, {"a a b", "in in in"}}},
      {"regex:(a){2}", {{"a a", "in in"}}},
      {"regex:(ab):x", {{"a b", "x"}}},
      {"(a):[format]a[format]", {{"a", "a"}}},
  };
  for (const auto& c : cases) {
    // rule_language returns only the language, so the status leaves the lambda through this
    // captured variable and is valid once that call is done. The bound of 3 symbols admits a a b
    // and cuts the longer words of (a)+b.
    int result = -1;
    const auto language =
        rule_language([&](Builder& b) { result = tir::afst::push_arcs_line(b, c.line); }, 3, " ");
    EXPECT_EQ(result, tir::afst::kArcLinePushed) << c.line;
    EXPECT_EQ(language, c.language) << c.line;
  }
}

// An empty line has a status of its own and leaves the rule as open_rule made it, with a single
// state.
TEST(ArcLine, EmptyLineDoesNothing) {
  Builder builder;
  builder.open_rule();
  EXPECT_EQ(tir::afst::push_arcs_line(builder, ""), tir::afst::kArcLineEmpty);
  EXPECT_EQ(builder.current->network->NumStates(), 1);
}

// Lines whose groups do not balance push nothing and answer kArcLineUnbalanced.
TEST(ArcLine, UnbalancedLinesPushNothing) {
  struct Case {
    std::string line;
    std::string printed;
  };
  // For a regex: line the message quotes the pattern without its prefix; for a raw line with
  // format outputs it quotes the line as a whole.
  const std::vector<Case> cases = {
      {"regex:a)", "Error missing open bracket in FST push [a)]\n"},
      {"regex:(ab", "Error missing close bracket in FST push [(ab]\n"},
      {"regex:(a){2", "Error missing } bracket in FST push [(a){2]\n"},
      {"(:[format]", "Error missing close bracket in FST push [(:[format]]\n"},
      {"):[format]", "Error missing open bracket in FST push [):[format]]\n"},
  };
  for (const auto& c : cases) {
    Builder builder;
    builder.open_rule();
    // Remembered before the call to show that a refused line leaves no trace: the same item is
    // still current, it has no children, and its network has not grown beyond its first state.
    tir::afst::stack_item* rule = builder.current;
    tir::testing::CaptureStderr capture;
    EXPECT_EQ(tir::afst::push_arcs_line(builder, c.line), tir::afst::kArcLineUnbalanced) << c.line;
    EXPECT_EQ(capture.finish(), c.printed);
    EXPECT_EQ(builder.current, rule) << c.line;
    EXPECT_TRUE(rule->children.empty()) << c.line;
    EXPECT_EQ(rule->network->NumStates(), 1) << c.line;
  }
}

// Here b is paired with format but is no group sign. Unlike unbalanced lines, this is noticed only
// while pushing, so the arc a:x stays in the network and the rule, once closed, accepts a with
// output x.
TEST(ArcLine, UnknownStructureStopsAfterWhatCameBefore) {
  Builder builder;
  builder.open_rule();
  tir::testing::CaptureStderr capture;
  EXPECT_EQ(tir::afst::push_arcs_line(builder, "ab:x[format]"), tir::afst::kArcLineUnknownFormat);
  EXPECT_EQ(capture.finish(), "unknown format string.\n");
  builder.close_rule();
  tir::testing::PathOptions options;
  options.separator = " ";
  EXPECT_EQ(tir::testing::accepted_texts(*builder.build(true), options), (TextPairs{{"a", "x"}}));
}

}  // namespace

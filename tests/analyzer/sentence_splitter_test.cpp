/*
 * Pins down how the rule-based splitter cuts a text into sentences and tokens. Most tests hand a
 * table of texts to a helper that builds a document from the text and a JSON string of analyzer
 * options, runs the splitter and compares the resulting sentences byte for byte. Others compare
 * token literals, offsets and flag bits, or call the splitter's building blocks directly: the
 * setting readers, the character tests, the header search and the sentence builder. Cut positions
 * are exact, so a change to one rule can show up in the tables of others. Several readers keep
 * their last settings per thread, which is why some tests repeat and interleave their calls.
 */
#include "analyzer/sentence_splitter.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <utf8/checked.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/sentence_splitter_chars.h"
#include "foundation/exception.h"
#include "foundation/string_utils.h"
#include "foundation/utf8.h"
#include "tests/support/split_document.h"
#include "tests/support/test_language.h"

namespace tir {
namespace {

using testing::SplitDocument;
using Sentences = std::vector<std::string>;

// The same setting as kLineLayout further down. It stands here because the carriage return table,
// which comes before that constant, needs it.
constexpr char kLineLayoutRule[] = R"({"sentence_ends": "line_layout"})";

// One table row. The options come last with a default, so a row that needs no setting can leave
// them out and run with an empty JSON object. The text is a std::string so that rows can pass
// concatenated or repeated strings.
struct SplitCase {
  const char* name;
  std::string text;
  Sentences expected;
  const char* analyzer_options = "{}";
};

// Builds a fresh document for each row, so that no row sees annotations of the one before. The
// check is an EXPECT, so a failing row does not stop the rest, and the trace names the row in the
// message.
void expect_field_splits(const std::vector<SplitCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SplitDocument document(c.text, c.analyzer_options);
    document.split_rule_based();
    EXPECT_EQ(document.sentences(), c.expected);
  }
}

// A mark ends a sentence when white space and a suitable start follow. A small letter after the
// mark keeps the sentence whole, unless a line break lies between: "It ends here.\nthen more" is
// cut although "then" is small. An opening quote after a full stop does not count as a start here,
// but an inverted question mark after an exclamation mark does.
TEST(RuleBasedSplitter, CutsAtSentenceMarks) {
  expect_field_splits({
      {"full stop and capital", "The cat sat. The dog ran.", {"The cat sat.", "The dog ran."}},
      {"full stop and small letter",
       "It is good. this stays one.",
       {"It is good. this stays one."}},
      {"full stop before a colon", "See item no.: Five more.", {"See item no.: Five more."}},
      {"decimal number", "It costs 3.50 Euro today.", {"It costs 3.50 Euro today."}},
      {"question and exclamation run", "Really?! Yes.", {"Really?!", "Yes."}},
      {"question before small letter", "Is it? no doubt.", {"Is it? no doubt."}},
      {"inverted question mark begins",
       "Hola! \xC2\xBF"
       "Que tal?",
       {"Hola!",
        "\xC2\xBF"
        "Que tal?"}},
      {"ellipsis and capital", "Wait\xE2\x80\xA6 Then go.", {"Wait\xE2\x80\xA6", "Then go."}},
      {"quote after the full stop",
       "He said no. \xE2\x80\x9CYes\xE2\x80\x9D she said.",
       {"He said no. \xE2\x80\x9CYes\xE2\x80\x9D she said."}},
      {"full stop at the very end", "One sentence.", {"One sentence."}},
      {"full stop and line break", "It ends here.\nthen more", {"It ends here.", "then more"}},
  });
}

// A full stop without white space after it cuts before itself, so the mark opens the second piece:
// "A word.Next one here" gives "A word" and ".Next one here". An at sign or a slash in the same
// run marks an address or path and keeps it whole, as the pair "xA-.A-.Bc" (three pieces) and
// "x/A-.A-.Bc" (one piece) shows.
TEST(RuleBasedSplitter, FullStopsInsideWords) {
  expect_field_splits({
      {"glued capital word", "A word.Next one here", {"A word", ".Next one here"}},
      {"address with at sign", "Write to john@example.Com now", {"Write to john@example.Com now"}},
      {"address with slash", "Open site/index.Html now", {"Open site/index.Html now"}},
      {"second full stop in the run", "Version x.Y.zed now", {"Version x.Y.zed now"}},
      {"small letter after the full stop", "Call x.y now", {"Call x.y now"}},
      {"several full stops in one run", "See xA-.A-.Bc now", {"See xA-", ".A-", ".Bc now"}},
      {"several full stops after a slash", "See x/A-.A-.Bc now", {"See x/A-.A-.Bc now"}},
  });
}

// The full stop of "Dr." is followed by a blank and a capital, which would otherwise end the
// sentence, so only its standing as an abbreviation keeps "Dr. Smith" together.
TEST(RuleBasedSplitter, AbbreviationsStayInTheirSentence) {
  SplitDocument document("Dr. Smith arrived. He left.");
  document.split_rule_based();
  EXPECT_EQ(document.sentences(), (Sentences{"Dr. Smith arrived.", "He left."}));
  const Token* title = document.token("Dr.");
  ASSERT_NE(title, nullptr);
  // The mask picks out two bits and ignores the rest of the flags. 0x20 marks an abbreviation and
  // 0x1000 a header prefix, so "Dr." must have the first without the second.
  EXPECT_EQ(title->flags & 0x1020, 0x20u);
}

// With the setting n, the first n line breaks of a sentence are kept and the next one cuts. At the
// default of 3, "a\nb\nc\nd\ne" keeps three breaks and is cut at the fourth. An empty line cuts
// whatever the count, but a line of blanks is an ordinary line. In the last row the leading break
// is left out of the count; were it counted, the break before "e" would be the fourth and would
// cut.
TEST(RuleBasedSplitter, LineBreaks) {
  expect_field_splits({
      {"five lines, n = 3", "a\nb\nc\nd\ne", {"a\nb\nc\nd", "e"}},
      {"n = 0 cuts every line", "a\nb\nc", {"a", "b", "c"}, R"({"sentyziser": "0"})"},
      {"n = 1", "one\ntwo\nthree", {"one\ntwo", "three"}, R"({"sentyziser": "1,more"})"},
      {"empty line", "One\n\nTwo", {"One", "Two"}},
      {"line of blanks is no empty line", "One\n   \nTwo", {"One\n   \nTwo"}},
      {"carriage return and line feed", "One\r\nTwo\r\nThree", {"One\r\nTwo\r\nThree"}},
      {"carriage returns alone", "One\rTwo\r\rThree", {"One\rTwo", "Three"}},
      {"single character before a blank line", "A\n\nNext", {"A", "Next"}},
      {"a one-byte line is not counted", "\nb\nc\nd\ne", {"b\nc\nd\ne"}},
  });
}

// A carriage return and line feed are one line break, wherever the splitter counts breaks.
TEST(RuleBasedSplitter, CarriageReturnsAndLineFeedsSplitAsLineFeeds) {
  // The lines are 60 and 58 code points long, which the line layout rule reads as wrapped prose. A
  // carriage return counted into a line's length would disturb that measure.
  const std::string wrapped =
      "The licenses for most software and other practical works are\n"
      "designed to take away your freedom to share and change the\n"
      "works, and this one is not.";
  // The expected sentences stay empty because this test does not read them: it compares two runs
  // of the splitter with each other. The two long field values, of 78 and 79 letters, lie on
  // either side of the value limit, so a carriage return counted as part of the value would make
  // the two runs differ.
  const std::vector<SplitCase> cases = {
      {"five short lines", "a\nb\nc\nd\ne", {}},
      {"n = 1", "one\ntwo\nthree\nfour", {}, R"({"sentyziser": "1"})"},
      {"empty line", "One\n\nTwo", {}},
      {"line of blanks", "One\n   \nTwo", {}},
      {"first line empty", "\nb\nc\nd\ne", {}},
      {"bullets", "Intro line\n- first\n* second", {}},
      {"field lines", "From: Ann\nTo: Bob\nHello there", {}},
      {"field without a value", "Intro line\nSubject:\nBody of it\nmore", {}},
      {"field value at the limit", "Intro line\nName: " + std::string(78, 'a') + "\nNext: b", {}},
      {"field value over the limit", "Intro line\nName: " + std::string(79, 'a') + "\nNext: b", {}},
      {"closing parenthesis before a capital line", "See (this)\nThe rest\nof it", {}},
      {"code block", "Code\n```\nx = 1\ny = 2\n```\nafter", {}},
      {"hyphen over empty lines", "An exam-\n\n\n\nple of it", {}},
      {"hyphen over too many empty lines", "An exam-\n\n\n\n\nple of it", {}},
      {"wrapped paragraph, line layout", wrapped, {}, kLineLayoutRule},
      {"lines set one by one, line layout", "Hello there\nHow are you\nFine", {}, kLineLayoutRule},
  };
  // Puts a carriage return before each line feed. The texts must hold none of their own, or the
  // result would contain two in a row, which is an empty line to the splitter.
  const auto crlf = [](const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SplitDocument lf(c.text, c.analyzer_options);
    lf.split_rule_based();
    SplitDocument crlf_document(crlf(c.text), c.analyzer_options);
    crlf_document.split_rule_based();
    // The line feed run is the reference. Its sentences go through the same conversion, since
    // breaks kept inside a sentence must come back as pairs. The literals are compared
    // unconverted: tokens carry no line break, and a joined word drops the one it spanned.
    Sentences expected;
    for (const std::string& sentence : lf.sentences()) expected.push_back(crlf(sentence));
    EXPECT_EQ(crlf_document.sentences(), expected);
    EXPECT_EQ(crlf_document.literals(), lf.literals());
  }
}

// A single bullet sign and a blank at a line start cut before the line, even though three line
// breaks would be within the default count. A doubled sign is no bullet, so that line stays with
// the one before.
TEST(RuleBasedSplitter, BulletLinesStartSentences) {
  expect_field_splits({
      {"single bullets",
       "Intro line\n- first\n* second\n+ third",
       {"Intro line", "- first", "* second", "+ third"}},
      {"doubled bullet", "Intro line\n-- not a bullet", {"Intro line\n-- not a bullet"}},
  });
}

// Between the fences each line is a sentence of its own, regardless of the line break count. The
// fences themselves are not set apart: the opening one stays with the line before it, and the
// closing one begins a sentence that runs on into the following text.
TEST(RuleBasedSplitter, CodeBlocksCutEveryLine) {
  expect_field_splits({
      {"fenced",
       "Code\n```\nx = 1\ny = 2\n```\nafter",
       {"Code\n```", "x = 1", "y = 2", "```\nafter"}},
  });
}

// A prefix at a line start begins a sentence. In the rows where the header opens the text, its
// line also ends one: "1) Intro" is cut from "Body text here". One to six hashes count when a
// blank follows; seven hashes, or a hash glued to the word, leave the text whole.
TEST(RuleBasedSplitter, HeaderPrefixes) {
  expect_field_splits({
      {"numbered line",
       "Intro text\n2. Section title\nmore",
       {"Intro text", "2. Section title\nmore"}},
      {"number and parenthesis", "1) Intro\nBody text here", {"1) Intro", "Body text here"}},
      {"hashes", "## Title\nBody", {"## Title", "Body"}},
      {"hash glued to a word", "#Title\nBody", {"#Title\nBody"}},
      {"seven hashes", "####### Title\nBody", {"####### Title\nBody"}},
  });
  SplitDocument document("Start here\nI. Intro");
  document.split_rule_based();
  EXPECT_EQ(document.sentences(), (Sentences{"Start here", "I. Intro"}));
  const Token* prefix = document.token("I.");
  ASSERT_NE(prefix, nullptr);
  EXPECT_EQ(prefix->flags & 0x1020, 0x1020u);  // a header prefix that is also an abbreviation
  // The counterpart to "I." above: "2." fits the header pattern but is no abbreviation, so 0x20
  // must stay clear while 0x1000 is set.
  SplitDocument numbered("Intro text\n2. Section");
  numbered.split_rule_based();
  const Token* number = numbered.token("2.");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->flags & 0x1020, 0x1000u);
}

// One line break is far below the default count of three, so the cut in the first row comes from
// the closing parenthesis together with the capital after the break. The other rows take away one
// of the two and stay whole.
TEST(RuleBasedSplitter, ClosingParenthesisBeforeCapitalLine) {
  expect_field_splits({
      {"capital after the line break", "(see above)\nNext line", {"(see above)", "Next line"}},
      {"small letter after the line break", "(see above)\nnext line", {"(see above)\nnext line"}},
      {"parenthesis at the end", "(see above)", {"(see above)"}},
  });
}

TEST(RuleBasedSplitter, FieldLines) {
  expect_field_splits({
      {"field line after a cut",
       "Hello there. More text\nName: John",
       {"Hello there.", "More text", "Name: John"}},
      {"field followed by a field",
       "Intro line\nName: John\nCity: Paris",
       {"Intro line\nName: John", "City: Paris"}},
      {"value followed by small text",
       "Intro line\nName: John\nparis is nice",
       {"Intro line\nName: John\nparis is nice"}},
      {"colon before a slash",
       "Hello there. More text\nSee http://example.com\nnow",
       {"Hello there.", "More text\nSee http://example.com\nnow"}},
  });
}

// A joined word's literal is the word without the hyphen and line break; its offsets span the
// caller's bytes it was made from, so that every token's offsets cover its own characters.
TEST(RuleBasedSplitter, HyphenatedWordsAreJoined) {
  // The two vectors run in parallel with one entry per token. They differ just where a join was
  // made: the literal has lost the hyphen and the white space, while the covered text still shows
  // them.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> literals;
    std::vector<std::string> covered;  // the text each token's offsets cover
    const char* analyzer_options = "{}";
  };
  // A join needs a letter before the hyphen and a small letter at the start of the continuation.
  // Blanks before the break, indentation after it and up to four line breaks between the halves do
  // not prevent it. A digit, a blank or a second hyphen in front, a capital after, a header line
  // or the end of the text do. A joined word that itself ends in a hyphen can join again, so
  // "co-", "op-" and "erative" become "cooperative".
  const std::vector<Case> cases = {
      {"joined",
       "An exam-\nple of it.",
       {"An", "example", "of", "it", "."},
       {"An", "exam-\nple", "of", "it", "."}},
      {"continuation followed by a comma",
       "The sound is good-\nstereo, too.",
       {"The", "sound", "is", "goodstereo", ",", "too", "."},
       {"The", "sound", "is", "good-\nstereo", ",", "too", "."}},
      {"blanks before the line break",
       "An exam-  \nple of it.",
       {"An", "example", "of", "it", "."},
       {"An", "exam-  \nple", "of", "it", "."}},
      {"carriage return and line feed",
       "An exam-\r\nple of it.",
       {"An", "example", "of", "it", "."},
       {"An", "exam-\r\nple", "of", "it", "."}},
      {"two joins in one sentence",
       "An exam-\nple and a sam-\nple.",
       {"An", "example", "and", "a", "sample", "."},
       {"An", "exam-\nple", "and", "a", "sam-\nple", "."}},
      {"continuation ending in a hyphen joins again",
       "Be co-\nop-\nerative now",
       {"Be", "cooperative", "now"},
       {"Be", "co-\nop-\nerative", "now"}},
      {"multi-byte letter before the hyphen",
       "Ein \xC3\x9C"
       "ber-\nblick hier",
       {"Ein",
        "\xC3\x9C"
        "berblick",
        "hier"},
       {"Ein",
        "\xC3\x9C"
        "ber-\nblick",
        "hier"}},
      {"U+2010 hyphen",
       "Handles redirec\xE2\x80\x90\ntions here.",
       {"Handles", "redirections", "here", "."},
       {"Handles", "redirec\xE2\x80\x90\ntions", "here", "."}},
      {"U+2010 hyphen, indented line after a carriage return",
       "Handles redirec\xE2\x80\x90 \r\n       tions here.",
       {"Handles", "redirections", "here", "."},
       {"Handles", "redirec\xE2\x80\x90 \r\n       tions", "here", "."}},
      {"U+2010 hyphen after a digit",
       "Page 12\xE2\x80\x90\nfive here",
       {"Page", "12", "\xE2\x80\x90", "five", "here"},
       {"Page", "12", "\xE2\x80\x90", "five", "here"}},
      {"U+2010 hyphen at the text start",
       "\xE2\x80\x90\nfive here",
       {"\xE2\x80\x90", "five", "here"},
       {"\xE2\x80\x90", "five", "here"}},
      {"empty lines of carriage returns and line feeds",
       "An exam-\r\n\r\n\r\n\r\nple of it.",
       {"An", "example", "of", "it", "."},
       {"An", "exam-\r\n\r\n\r\n\r\nple", "of", "it", "."}},
      {"indented continuation",
       "An exam-\n       ple of it.",
       {"An", "example", "of", "it", "."},
       {"An", "exam-\n       ple", "of", "it", "."}},
      {"first part in a header line",
       "a) An exam-\ns\xC3\xA9t\xC3\xA9 here",
       {"a)", "An", "exam", "-", "s\xC3\xA9t\xC3\xA9", "here"},
       {"a)", "An", "exam", "-", "s\xC3\xA9t\xC3\xA9", "here"}},
      {"capital continuation",
       "An exam-\nPle of it.",
       {"An", "exam", "-", "Ple", "of", "it", "."},
       {"An", "exam", "-", "Ple", "of", "it", "."}},
      {"double hyphen",
       "An exam--\nple of it.",
       {"An", "exam", "-", "-", "ple", "of", "it", "."},
       {"An", "exam", "-", "-", "ple", "of", "it", "."}},
      {"hyphen after a blank",
       "Go on -\nhttp: more",
       {"Go", "on", "-", "http:", "more"},
       {"Go", "on", "-", "http:", "more"}},
      {"hyphen after a digit",
       "Page 12-\nfive here",
       {"Page", "12", "-", "five", "here"},
       {"Page", "12", "-", "five", "here"}},
      {"hyphen and line break at the end", "An exam-\n", {"An", "exam", "-"}, {"An", "exam", "-"}},
      {"hyphen at the end", "An exam-", {"An", "exam", "-"}, {"An", "exam", "-"}},
      {"switched off",
       "An exam-\nple of it.",
       {"An", "exam", "-", "ple", "of", "it", "."},
       {"An", "exam", "-", "ple", "of", "it", "."},
       R"({"resolve_hyphen": "false"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SplitDocument document(c.text, c.analyzer_options);
    // The copy serves twice: it shows that joining words leaves the caller's text unchanged, and
    // the offsets are resolved against it, as they refer to the text passed in and not to the
    // shortened literals.
    const std::string before = document.text;
    document.split_rule_based();
    EXPECT_EQ(document.text, before);
    std::vector<std::string> literals;
    std::vector<std::string> covered;
    for (const Token* token : document.tokens()) {
      literals.emplace_back(token->text());
      // These two are assertions because substr depends on them. An end before the begin would
      // turn into a huge length in the cast, and a begin past the text would make substr throw. A
      // failure here leaves the whole test, so later rows do not run.
      ASSERT_LE(token->begin, token->end);
      ASSERT_LE(static_cast<std::size_t>(token->end), before.size());
      covered.push_back(before.substr(static_cast<std::size_t>(token->begin),
                                      static_cast<std::size_t>(token->end - token->begin)));
    }
    EXPECT_EQ(literals, c.literals);
    EXPECT_EQ(covered, c.covered);
  }
  // The joined word begins after "The sound is " (13 bytes) and spans "good-", the line feed and
  // "stereo", 5 + 1 + 6 = 12 bytes, so it ends at 25. Its literal has 10 letters; length of
  // literal and length of span must not be mixed up. The sentence text keeps the hyphen and the
  // break.
  SplitDocument document("The sound is good-\nstereo, too.");
  document.split_rule_based();
  const Token* joined = document.token("goodstereo");
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->begin, 13);
  EXPECT_EQ(joined->end, 25);
  EXPECT_EQ(document.sentences(), (Sentences{"The sound is good-\nstereo, too."}));
}

TEST(RuleBasedSplitter, LongRunsAreCut) {
  // 1500 bytes without an end mark or line break, so the length rule alone can cut. The blanks lie
  // at offsets 4, 9, 14 and so on, and 1024 = 5 * 204 + 4 is one of them.
  std::string words;
  for (int i = 0; i < 300; ++i) words += "word ";
  SplitDocument long_line(words);
  long_line.split_rule_based();
  const Sentences sentences = long_line.sentences();
  ASSERT_GE(sentences.size(), 2u);
  // The first white space past 1024 bytes is at 1024; the cut follows the next word.
  EXPECT_EQ(sentences[0].size(), 1029u);

  // The text runs to 1111 bytes, past the 1024 limit, but has a line break early on. The cut then
  // goes to that break instead of the word after the limit.
  std::string lines = "Short line\n";
  for (int i = 0; i < 220; ++i) lines += "word ";
  SplitDocument new_line(lines);
  new_line.split_rule_based();
  ASSERT_GE(new_line.sentences().size(), 2u);
  EXPECT_EQ(new_line.sentences()[0], "Short line");

  // No white space gives the splitter a place to cut, so it takes the code point that passes 2048
  // bytes: 2049 letters, and the remaining 951.
  SplitDocument run_to_end(std::string(3000, 'x'));
  run_to_end.split_rule_based();
  EXPECT_EQ(run_to_end.sentences(), (Sentences{std::string(2049, 'x'), std::string(951, 'x')}));

  // The same run followed by a blank before the text ends. Now the run is kept in one piece of
  // 3000 bytes and the cut falls at its end.
  SplitDocument run_then_word(std::string(3000, 'x') + " end");
  run_then_word.split_rule_based();
  EXPECT_EQ(run_then_word.sentences(), (Sentences{std::string(3000, 'x'), "end"}));
}

// Runs without white space many times the cut length: every cut falls where the run-on rule puts
// it (at the code point that passes 2048 bytes, or at the end of a run that stops before the end
// of the text), and no byte is lost between the sentences.
TEST(RuleBasedSplitter, LongRunsWithoutWhiteSpaceKeepTheirCuts) {
  // Comparing lengths instead of the sentences keeps a failure message readable when the sentences
  // are thousands of bytes long.
  const auto sizes = [](const Sentences& sentences) {
    std::vector<std::size_t> result;
    for (const auto& sentence : sentences) result.push_back(sentence.size());
    return result;
  };
  using Sizes = std::vector<std::size_t>;

  // The limit starts afresh at each cut: four pieces of 2049 bytes make 8196, which leaves 1804 of
  // the 10000.
  SplitDocument letters(std::string(10000, 'x'));
  letters.split_rule_based();
  EXPECT_EQ(sizes(letters.sentences()), (Sizes{2049, 2049, 2049, 2049, 1804}));

  // The same with letters of two bytes. 1024 of them fill exactly 2048 bytes and do not pass it,
  // so each piece takes one more and has 2050. Four such pieces leave 1800 bytes, and no letter is
  // split.
  std::string two_byte;
  for (int i = 0; i < 5000; ++i) two_byte += "\xC3\xA9";
  SplitDocument accented(two_byte);
  accented.split_rule_based();
  EXPECT_EQ(sizes(accented.sentences()), (Sizes{2050, 2050, 2050, 2050, 1800}));

  // Lengths are counted from the start of the sentence, not of the run. The second sentence opens
  // with "tail " (5 bytes) and so takes 2044 of the letters to reach 2049; after another 2049, 907
  // are left.
  SplitDocument runs(std::string(5000, 'x') + " tail " + std::string(5000, 'y'));
  runs.split_rule_based();
  const Sentences sentences = runs.sentences();
  EXPECT_EQ(sizes(sentences), (Sizes{5000, 2049, 2049, 907}));
  ASSERT_EQ(sentences.size(), 4u);
  EXPECT_EQ(sentences[1].substr(0, 6), "tail y");

  // The blank after the first run falls between two sentences and is trimmed away. The one after
  // "tail" lies inside a sentence and must still be there.
  std::string joined;
  for (const auto& sentence : sentences) joined += sentence;
  EXPECT_EQ(joined, std::string(5000, 'x') + "tail " + std::string(5000, 'y'));
}

// What lies where a run without white space reaches the 2048-byte cut, or where white space past
// 1024 bytes cuts after the next word: an end mark, an abbreviation, a glued full stop or a
// multi-byte code point at each byte around the cut. Every byte stays in some sentence, and the
// sentences fall where the rules put them.
TEST(RuleBasedSplitter, CutsWhereRunsReachTheirLimits) {
  // The sizes begin with 11 in each row, for the sentence "Some words." that the loop puts in
  // front. The run length is counted from the start of the second sentence.
  struct Case {
    const char* name;
    std::size_t run;  // bytes of 'x' before the tail
    std::string tail;
    std::vector<std::size_t> sizes;
  };
  const std::string e_acute = "\xC3\xA9";
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string tail(40, 'y');  // no white space to the end: the cut falls inside the run
  // The cut falls after the code point that passes 2048 bytes: 2047 letters and a two-byte letter
  // give 2049 and leave the 40 of the tail. A mark at that place takes one more code point with
  // it: 2048 letters, "?" and one "y" give 2050 and leave 39. In the rows near 1024 bytes the word
  // after the white space is finished first, so 1022 letters and " good-\nstereo" make 1035.
  const std::vector<Case> cases = {
      {"full stop before the cut", 2046, ". Next one.", {11, 2047, 9}},
      {"full stop at the cut", 2047, ". Next one.", {11, 2048, 9}},
      {"full stop after the cut", 2049, ". Next one.", {11, 2050, 9}},
      // The run goes on to the end of the text, so the cut before the full stop is not made.
      {"glued full stop before the cut", 2046, ".Next" + tail, {11, 2091}},
      {"glued full stop at the cut", 2048, ".Next" + tail, {11, 2093}},
      {"glued full stop after the cut", 2049, ".Next" + tail, {11, 2049, 45}},
      {"question mark at the cut", 2048, "?" + tail, {11, 2050, 39}},
      {"question mark and a sentence at the cut", 2048, "? Next one.", {11, 2049, 9}},
      {"two-byte code point before the cut", 2046, e_acute + tail, {11, 2049, 39}},
      {"two-byte code point over the cut", 2047, e_acute + tail, {11, 2049, 40}},
      {"two-byte code point at the cut", 2048, e_acute + tail, {11, 2050, 40}},
      {"three-byte code point over the cut", 2046, ellipsis + tail, {11, 2050, 39}},
      {"three-byte code point over the cut by two", 2047, ellipsis + tail, {11, 2051, 39}},
      {"ellipsis and a sentence at the cut", 2047, ellipsis + " Next one.", {11, 2050, 9}},
      {"four-byte code point over the cut", 2045, emoji + tail, {11, 2049, 40}},
      {"four-byte code point over the cut by three", 2047, emoji + tail, {11, 2051, 40}},
      {"four-byte code point at the cut", 2048, emoji + tail, {11, 2052, 40}},
      {"abbreviation glued at the cut", 2046, "/Dr.Smith" + tail, {11, 2049, 46}},
      {"abbreviation run over the cut", 2044, "A-.A-.Bc" + tail, {11, 2046, 46}},
      {"abbreviation run after the cut", 2049, "A-.A-.Bc now", {11, 2057, 3}},
      {"word with a full stop past 1024 bytes", 1020, " word. Next one.", {11, 1026, 9}},
      {"abbreviation past 1024 bytes", 1021, " Dr. Smith came.", {11, 1031, 5}},
      {"abbreviation at 1024 bytes", 1023, " Dr. Smith came.", {11, 1033, 5}},
      {"multi-byte word past 1024 bytes",
       1022,
       " " + e_acute + e_acute + ". Next one.",
       {11, 1028, 9}},
      {"hyphenated word past 1024 bytes", 1022, " good-\nstereo sound.", {11, 1035, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A sentence before the run, so that the run does not begin the text.
    const std::string text = "Some words.\n\n" + std::string(c.run, 'x') + c.tail;
    SplitDocument document(text);
    document.split_rule_based();
    std::vector<std::size_t> sizes;
    std::string joined;
    for (const auto& sentence : document.sentences()) {
      sizes.push_back(sentence.size());
      joined += sentence;
    }
    EXPECT_EQ(sizes, c.sizes);
    // No byte but white space falls between the sentences.
    const auto without_white = [](std::string bytes) {
      bytes.erase(
          std::remove_if(bytes.begin(), bytes.end(), [](char b) { return b == ' ' || b == '\n'; }),
          bytes.end());
      return bytes;
    };
    // White space between sentences is trimmed, so both sides drop it before they are compared.
    // The comparison sits inside EXPECT_TRUE, which reports a mismatch without printing both
    // texts.
    EXPECT_TRUE(without_white(joined) == without_white(text));
  }
}

// The optional sentence-end rules, each alone and all together; every table also holds texts
// the rule must leave whole.
constexpr char kLowerCase[] = R"({"sentence_ends": "lower_case"})";
// Lets quotes and brackets that follow an end mark belong to the sentence they close, so that the
// cut comes after them.
constexpr char kClosingMarks[] = R"({"sentence_ends": "closing_marks"})";
// Lets an opening bracket after a full stop begin a sentence.
constexpr char kBrackets[] = R"({"sentence_ends": "brackets"})";
// Decides at single line breaks by the width of the paragraph instead of by a count of lines.
constexpr char kLineLayout[] = R"({"sentence_ends": "line_layout"})";
// Turns on three of the rules; line layout, initials and mail headers are not among them. The
// stray blanks and the empty item between the two commas also check that the reader skips both.
constexpr char kAllRules[] = R"({"sentence_ends": " lower_case ,closing_marks,,brackets"})";

// With the rule on, a full stop and white space are enough, whatever the case of the next letter.
// What must hold it back are full stops that may belong to the word: listed abbreviations, single
// letters, "a.m.", an ellipsis and addresses. The address with letters beyond ASCII checks that
// the search for the at sign passes over multi-byte letters. Without white space nothing is cut.
TEST(RuleBasedSplitter, LowerCaseSentenceStarts) {
  expect_field_splits({
      {"full stop, no rule", "It is good. this stays one.", {"It is good. this stays one."}},
      {"full stop after a word",
       "It is good. this is new.",
       {"It is good.", "this is new."},
       kLowerCase},
      {"question mark", "Is it? no doubt.", {"Is it?", "no doubt."}, kLowerCase},
      {"run of marks", "Really?! yes.", {"Really?!", "yes."}, kLowerCase},
      {"word with digits",
       "Call 555-1234. they wait.",
       {"Call 555-1234.", "they wait."},
       kLowerCase},
      {"full stop after a bracket",
       "Call Kathy (3-3264). you know her.",
       {"Call Kathy (3-3264).", "you know her."},
       kLowerCase},
      {"abbreviation", "Ask Dr. smith now.", {"Ask Dr. smith now."}, kLowerCase},
      {"listed abbreviation ending a run",
       "Bring pens etc. and paper.",
       {"Bring pens etc. and paper."},
       kLowerCase},
      {"full stops inside the word",
       "At 10 a.m. today we meet.",
       {"At 10 a.m. today we meet."},
       kLowerCase},
      {"single letter", "See x. below for it.", {"See x. below for it."}, kLowerCase},
      {"ellipsis", "Well... maybe not.", {"Well... maybe not."}, kLowerCase},
      {"address", "Mail bob@site.org. then wait.", {"Mail bob@site.org. then wait."}, kLowerCase},
      {"address with letters beyond ASCII",
       "Mail b\xC3\xB8"
       "b@s\xC3\xAF"
       "te.org. then wait.",
       {"Mail b\xC3\xB8"
        "b@s\xC3\xAF"
        "te.org. then wait."},
       kLowerCase},
      {"no white space", "It is good.this is one.", {"It is good.this is one."}, kLowerCase},
      {"capital still cuts",
       "It is good. This is new.",
       {"It is good.", "This is new."},
       kLowerCase},
  });
}

// The rule looks past the closing marks to what follows, and wants white space and a capital or an
// opening quote there. The bracket also overrides an abbreviation: "Dr.)" ends its sentence,
// although "Dr." alone would not. A small letter after the closing quote keeps the text whole even
// with the lower case rule on, since "Welcome!" is often quoted inside a sentence.
TEST(RuleBasedSplitter, ClosingMarksJoinTheSentenceTheyEnd) {
  expect_field_splits({
      {"quote, no rule", "He said \"no.\" Then he left.", {"He said \"no.\" Then he left."}},
      {"quote",
       "He said \"no.\" Then he left.",
       {"He said \"no.\"", "Then he left."},
       kClosingMarks},
      {"curly quote and question mark",
       "Why \xE2\x80\x9Cnow?\xE2\x80\x9D He left.",
       {"Why \xE2\x80\x9Cnow?\xE2\x80\x9D", "He left."},
       kClosingMarks},
      {"bracket",
       "It was fine (really.) Then it rained.",
       {"It was fine (really.)", "Then it rained."},
       kClosingMarks},
      {"bracket after an abbreviation",
       "Meet at the hall (Main St. and Dr.) Does it suit?",
       {"Meet at the hall (Main St. and Dr.)", "Does it suit?"},
       kClosingMarks},
      {"quote after quote",
       "It was \"over.\" \"Yes,\" he said.",
       {"It was \"over.\"", "\"Yes,\" he said."},
       kClosingMarks},
      {"lower case after a closing quote",
       "A big \"Welcome!\" to Darin.",
       {"A big \"Welcome!\" to Darin."},
       kAllRules},
      {"nothing after the marks", "He said \"no.\"", {"He said \"no.\""}, kClosingMarks},
      {"glued to a word",
       "He said \"no.\"Then left.",
       {"He said \"no.\"Then left."},
       kClosingMarks},
  });
}

// A bracket begins a sentence if a capital follows it, directly or after a quote; a small letter
// or a number inside does not qualify. The full stop before it must be a real end, so "Dr." and
// "a.m." block the cut. The bracket rule alone leaves "(Applause.) Thank you." in one piece; it
// takes the closing marks rule to separate the two.
TEST(RuleBasedSplitter, OpeningBracketsBeginSentences) {
  expect_field_splits({
      {"bracket, no rule", "I can. (Applause.) Thank you.", {"I can. (Applause.) Thank you."}},
      {"bracket", "I can. (Applause.) Thank you.", {"I can.", "(Applause.) Thank you."}, kBrackets},
      {"bracket and closing marks",
       "I can. (Applause.) Thank you.",
       {"I can.", "(Applause.)", "Thank you."},
       kAllRules},
      {"square bracket",
       "It is late. [Am at home now.]",
       {"It is late.", "[Am at home now.]"},
       kBrackets},
      {"bracket and quote",
       "It is. (\"Yes\" he said.)",
       {"It is.", "(\"Yes\" he said.)"},
       kBrackets},
      {"small letter inside", "It is late. (see below)", {"It is late. (see below)"}, kBrackets},
      {"number inside",
       "Call Acme Inc. (713) 235-1972.",
       {"Call Acme Inc. (713) 235-1972."},
       kBrackets},
      {"after an abbreviation", "Ask Dr. (Smith) now.", {"Ask Dr. (Smith) now."}, kAllRules},
      {"after full stops inside a word",
       "At 10 a.m. (CDT) we meet.",
       {"At 10 a.m. (CDT) we meet."},
       kAllRules},
  });
}

// A break was set by the writer if the next line's first word would still have fitted into the
// paragraph's width. In the wrapped text the second line has 58 code points, and 58 + 1 + 6 for
// "works," is 65, over the longest line's 60, so the sentence goes on. "Dear John," has 10, and 10
// + 1 + 3 for "the" fits, so it ends there.
TEST(RuleBasedSplitter, LineLayoutEndsLinesTheWriterEnded) {
  // Wrapped at about 60 code points: the next line's first word would not have fitted.
  const std::string wrapped =
      "The licenses for most software and other practical works are\n"
      "designed to take away your freedom to share and change the\n"
      "works, and this one is not.";
  // 50 code points, then a line of 42 code points in 74 bytes: measured in bytes, the first
  // line would look short.
  const std::string multi_byte =
      "The licenses for most software and other practical\nis \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
      " \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
      " \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
      " \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
      " \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  // The narrow address lines would pass for wrapped if only their own longest line counted (14 + 1
  // + 11 is more than 14), yet each is expected apart. In the multi-byte row the width is 50 code
  // points and 50 + 1 + 2 does not fit; taken as 74 bytes it would fit and cut. A line that ends
  // inside a hyphenated word goes on however short it is, as "de-" shows. Field lines are cut even
  // where the layout would join them.
  expect_field_splits({
      {"one sentence per line",
       "Hello there\nHow are you\nFine thanks",
       {"Hello there", "How are you", "Fine thanks"},
       kLineLayout},
      {"one sentence per line, count rule",
       "one\ntwo\nthree",
       {"one\ntwo", "three"},
       R"({"sentyziser": "1"})"},
      {"count ignored",
       "one\ntwo\nthree",
       {"one", "two", "three"},
       R"({"sentyziser": "1", "sentence_ends": "line_layout"})"},
      {"wrapped paragraph", wrapped, {wrapped}, kLineLayout},
      {"wrapped paragraph, count rule",
       wrapped,
       {"The licenses for most software and other practical works are\n"
        "designed to take away your freedom to share and change the",
        "works, and this one is not."},
       R"({"sentyziser": "1"})"},
      {"short line inside wrapped text",
       "Dear John,\n"
       "the licenses for most software and other practical works are\n"
       "designed to take away your freedom.",
       {"Dear John,",
        "the licenses for most software and other practical works are\n"
        "designed to take away your freedom."},
       kLineLayout},
      {"narrow lines are set one by one",
       "John Smith\n12 Main Street\nSpringfield",
       {"John Smith", "12 Main Street", "Springfield"},
       kLineLayout},
      {"a long next word wraps a shorter line",
       "The licenses for most software and other practical works are\n"
       "designed to take away your freedom to share and change\n"
       "internationalisation works.",
       {"The licenses for most software and other practical works are\n"
        "designed to take away your freedom to share and change\n"
        "internationalisation works."},
       kLineLayout},
      {"paragraphs measured apart",
       "A short title\n\nThe licenses for most software and other practical works are\n"
       "designed to take away your freedom.",
       {"A short title",
        "The licenses for most software and other practical works are\n"
        "designed to take away your freedom."},
       kLineLayout},
      {"widths are counted in code points", multi_byte, {multi_byte}, kLineLayout},
      {"a word broken at the line end",
       "The licenses for most software and other practical works are desig-\n"
       "ned to take away your freedom to share and change the works, and\n"
       "this one is not at all, by any means and in any way that matters\n"
       "to the people who use it.",
       {"The licenses for most software and other practical works are desig-\n"
        "ned to take away your freedom to share and change the works, and\n"
        "this one is not at all, by any means and in any way that matters\n"
        "to the people who use it."},
       kLineLayout},
      {"a short line broken inside a word",
       "The licenses for most software and other practical works are\n"
       "de-\n"
       "signed to take away your freedom to share and change the works.\n"
       "Next",
       {"The licenses for most software and other practical works are\n"
        "de-\n"
        "signed to take away your freedom to share and change the works.",
        "Next"},
       kLineLayout},
      {"field lines still cut",
       "From: Ann\nTo: Bob Smith and all of the people of the team here\nHello",
       {"From: Ann", "To: Bob Smith and all of the people of the team here", "Hello"},
       kLineLayout},
  });
}

// A paragraph's lines are measured once for its width and asked for again at their breaks: a
// paragraph of many lines, lines that a carriage return divides and bytes a hyphen join rewrote
// must give each line its own length still.
TEST(RuleBasedSplitter, LineLayoutMeasuresEveryLineOfTheParagraph) {
  // Lines of one 20-letter word in a paragraph 40 code points wide: the next line's word never
  // fits, and a short line does.
  std::string words;
  // Two such words need 20 + 1 + 20 = 41 code points, one more than the 40 available, so these
  // lines count as wrapped. "Done" needs 20 + 1 + 4 = 25 and fits, so the line before it ends a
  // sentence, and so does "Done" itself, because another 20 letters would have fitted after it.
  for (int i = 0; i < 40; ++i) words += "internationalisation\n";
  // Without the last line feed, because the splitter trims white space off the end of a sentence.
  const std::string word_lines = words.substr(0, words.size() - 1);
  const std::string with_late_short_line = words + "Done\n" + words + "End";
  // Here the short line is the second of the paragraph, where the one above comes after forty
  // lines. Both positions must find the length of their own line.
  const std::string with_early_short_line = "internationalisation\nDone\n" + words + "End";
  // 60 code points; the next line's first word does not fit in what is left.
  const std::string full = "The licenses for most software and other practical works are";
  // At 58 code points this line does not lower or raise the width that the 60 of the full line
  // sets, so the short lines between the two are judged against 60.
  const std::string next = "designed to take away your freedom to share and change the";
  // A lone carriage return ends a line just as a line feed does. "Is short" has 8 code points and
  // leaves room for the next word, so it is cut; the line after it has 39, and 39 + 1 + 6 for
  // "nearly" is 46, which also fits within 60.
  expect_field_splits({
      {"a short line after forty long ones",
       with_late_short_line,
       {word_lines, "Done", word_lines, "End"},
       kLineLayout},
      {"a short line early in a long paragraph",
       with_early_short_line,
       {"internationalisation", "Done", word_lines, "End"},
       kLineLayout},
      // The line feed ends a line of 39 code points, not the 48 from the line's start.
      {"a carriage return inside a wrapped line",
       full + "\n" + "Is short\rHere is the rest of a line that goes on\nnearly as far\n" + next,
       {full + "\nIs short", "Here is the rest of a line that goes on", "nearly as far", next},
       kLineLayout},
      {"a carriage return and line feed after a lone one",
       full + "\r\nIs short\rThen more\r\n" + next,
       {full + "\r\nIs short", "Then more", next},
       kLineLayout},
      // The join takes "ample" off the third line, which then ends short enough for "Then".
      {"a line that a hyphen join shortened",
       full + "\ndesigned to take away your freedom to share and change ex-\n" +
           "ample of the programs and of the works that are here\nThen it goes on.",
       {full + "\ndesigned to take away your freedom to share and change ex-\n" +
            "ample of the programs and of the works that are here",
        "Then it goes on."},
       kLineLayout},
  });
}

TEST(RuleBasedSplitter, LineLayoutTellsWrappedListItemsFromHeadings) {
  // A list whose first item is wrapped onto a second line. Without the layout rule the item's line
  // is taken for a heading and cut at its break, and the two short items stay together. With it,
  // the full first line goes on into "it, and giving" and the short items are cut apart.
  const std::string items =
      "These are the conditions of this license for all who use the work:\n\n"
      "  a) The work must carry prominent notices stating that you modified\n"
      "  it, and giving a relevant date.\n"
      "  b) Short item\n"
      "  c) Another one";
  // The "7." is the end of a reference that happened to wrap to a line start. The line before it
  // has 66 code points, the longest here, so even two more characters would not have fitted. The
  // layout rule therefore gives the number to the sentence before it. After the short line "Read
  // this" the same number does begin a heading.
  const std::string numbered =
      "The work must carry notices and the conditions added under section\n"
      "7. This requirement modifies the requirement in section four.";
  expect_field_splits({
      {"wrapped item, no rule",
       items,
       {"These are the conditions of this license for all who use the work:",
        "a) The work must carry prominent notices stating that you modified",
        "it, and giving a relevant date.", "b) Short item\n  c) Another one"}},
      {"wrapped item",
       items,
       {"These are the conditions of this license for all who use the work:",
        "a) The work must carry prominent notices stating that you modified\n"
        "  it, and giving a relevant date.",
        "b) Short item", "c) Another one"},
       kLineLayout},
      {"number wrapped to a line start, no rule",
       numbered,
       {"The work must carry notices and the conditions added under section",
        "7. This requirement modifies the requirement in section four."}},
      {"number wrapped to a line start",
       numbered,
       {"The work must carry notices and the conditions added under section\n7.",
        "This requirement modifies the requirement in section four."},
       kLineLayout},
      {"numbered heading after a short line",
       "Read this\n7. Terms of use\nThe rest",
       {"Read this", "7. Terms of use", "The rest"},
       kLineLayout},
  });
}

// After single letters with full stops, a capital alone proves nothing, as a name may follow. With
// the rule on, the cut needs a listed starter as a whole word: "The" cuts, "Theresa" does not.
// With an empty list such places are not cut, but an empty line still cuts. "Ab.Cd." has two
// letters to a part, so it is judged as an ordinary word.
TEST(RuleBasedSplitter, InitialsEndSentencesOnlyBeforeSentenceStarters) {
  constexpr char kInitials[] =
      R"({"sentence_ends": "initials", "sentence_starters": "The, I\tWe"})";
  expect_field_splits({
      {"no rule", "Ask J.M. Huber now.", {"Ask J.M.", "Huber now."}},
      {"name after initials", "Ask J.M. Huber now.", {"Ask J.M. Huber now."}, kInitials},
      {"starter after initials",
       "He lives in the U.S. The talks ended.",
       {"He lives in the U.S.", "The talks ended."},
       kInitials},
      {"starter is a whole word",
       "In the U.S. Theresa won.",
       {"In the U.S. Theresa won."},
       kInitials},
      {"three letters", "By W.H.S. Koerner it is.", {"By W.H.S. Koerner it is."}, kInitials},
      {"initials at a line end", "Ask J.M.\nHuber now.", {"Ask J.M.\nHuber now."}, kInitials},
      {"blank line still cuts", "Ask J.M.\n\nHuber now.", {"Ask J.M.", "Huber now."}, kInitials},
      {"no starters given",
       "In the U.S. The end.",
       {"In the U.S. The end."},
       R"({"sentence_ends": "initials"})"},
      {"a word is no initialism",
       "It is late. Huber came.",
       {"It is late.", "Huber came."},
       kInitials},
      {"letters with more than one code point",
       "Go to Ab.Cd. Huber.",
       {"Go to Ab.Cd.", "Huber."},
       kInitials},
  });
}

// Copied mail runs the lines of its headers and signatures together; the stamp of a header, an
// address and a letter's closing formula end what they close.
TEST(RuleBasedSplitter, MailHeaderStampsAddressesAndClosingFormulasEndSentences) {
  // Turns on the mail rule without a list of closing formulas, so stamps and addresses are tested
  // apart from the formulas.
  constexpr char kMail[] = R"({"sentence_ends": "mail_headers"})";
  // The formulas are a setting of their own but take effect just with the mail rule on; the row
  // with the list alone stays whole. The list is in small letters and matches any case, as
  // "REGARDS," shows.
  constexpr char kFormulas[] =
      R"({"sentence_ends": "mail_headers", "closing_formulas": "regards, sincerely"})";
  // A stamp is a date followed by a time; a time alone or a date with a three-digit part is none.
  // It ends a sentence after itself, even before a small letter, unless a mark such as a comma
  // follows. It is cut off from the text in front of it after a name or an address, but not inside
  // "It came on". An address ends a sentence before a capital or another address. A formula may
  // have one word before it, as in "Best regards,", but not a whole clause.
  expect_field_splits({
      {"no rule",
       "Kay Mann 04/26/2001 07:17 AM Will you go?",
       {"Kay Mann 04/26/2001 07:17 AM Will you go?"}},
      {"a stamp after a name and before a question",
       "Kay Mann 04/26/2001 07:17 AM Will you go?",
       {"Kay Mann", "04/26/2001 07:17 AM", "Will you go?"},
       kMail},
      {"... after an address, with seconds and a small pm",
       "Rudwell Johnson/ENRON@enronXgate 03/28/2001 05:09:12 pm Jeff, see it.",
       {"Rudwell Johnson/ENRON@enronXgate", "03/28/2001 05:09:12 pm", "Jeff, see it."},
       kMail},
      {"... without a time of day, a two-digit year, before a small letter",
       "Sean Boyle 8/7/00 11:21 have you heard?",
       {"Sean Boyle", "8/7/00 11:21", "have you heard?"},
       kMail},
      {"a stamp inside a sentence ends it only",
       "It came on 04/25/01 12:42:55 We changed it.",
       {"It came on 04/25/01 12:42:55", "We changed it."},
       kMail},
      {"... and before a mark ends nothing",
       "At 04/25/01 12:42 AM, we met.",
       {"At 04/25/01 12:42 AM, we met."},
       kMail},
      {"a time alone is no stamp",
       "Meet Ann at 10:30 AM Monday.",
       {"Meet Ann at 10:30 AM Monday."},
       kMail},
      {"nor a date with more digits",
       "Ann 104/26/2001 07:17 AM Will",
       {"Ann 104/26/2001 07:17 AM Will"},
       kMail},
      {"a mail address before a capital",
       "Email: ann@example.org Groups: alt.cats",
       {"Email: ann@example.org", "Groups: alt.cats"},
       kMail},
      {"a web address before another",
       "See http://example.org/a.html http://example.org/b.html",
       {"See http://example.org/a.html", "http://example.org/b.html"},
       kMail},
      {"an address with full stops before its at sign",
       "Kevin.A.Boone@example.com Our site",
       {"Kevin.A.Boone@example.com", "Our site"},
       kMail},
      {"an address before a small letter goes on",
       "Write to ann@example.org today.",
       {"Write to ann@example.org today."},
       kMail},
      {"a changelog's trailer goes on to its date",
       " -- Ann Smith <ann@example.org>  Sat, 04 Jun 2022 17:08:29 +0200",
       {"-- Ann Smith <ann@example.org>  Sat, 04 Jun 2022 17:08:29 +0200"},
       kMail},
      {"a letter's closing formula before its signature",
       "See you there. Best regards, Debra Smith",
       {"See you there.", "Best regards,", "Debra Smith"},
       kFormulas},
      {"... one word, in capitals", "REGARDS, Ann", {"REGARDS,", "Ann"}, kFormulas},
      {"... before a small letter it goes on", "Sincerely, ann", {"Sincerely, ann"}, kFormulas},
      {"... and so does a longer clause that ends in the word",
       "We send our kind regards, Ann and I.",
       {"We send our kind regards, Ann and I."},
       kFormulas},
      {"... and one not listed", "Thanks, Ann Smith", {"Thanks, Ann Smith"}, kFormulas},
      {"... and any without the rule",
       "Best regards, Debra Smith",
       {"Best regards, Debra Smith"},
       R"({"closing_formulas": "regards"})"},
      {"an address at a line end, with the layout rule",
       "Email: ann@example.org\nGroups: alt.cats",
       {"Email: ann@example.org", "Groups: alt.cats"},
       R"({"sentence_ends": "mail_headers,line_layout"})"},
  });
}

// The valid name in front must not hide the unknown one behind it. The test catches the exception
// by hand to compare the message, which names just the item that was not recognised.
TEST(RuleBasedSplitter, SentenceEndRuleNamesAreChecked) {
  SplitDocument document("Text. More", R"({"sentence_ends": "lower_case,capitals"})");
  try {
    document.split_rule_based();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown sentence end rule: [capitals]");
  }
}

// A thread keeps the last setting it read: each case is read twice in a row and again after the
// others, and an unknown name fails however often it comes and whatever came before it.
TEST(ReadSentenceEndRules, NamesBlanksAndEmptyItems) {
  // The flags are filled by position, so their order has to match the rows: "brackets" sets the
  // third.
  struct Case {
    const char* setting;
    bool lower_case, closing_marks, brackets, line_layout, initials, mail_headers;
  };
  const std::vector<Case> cases = {
      {"", false, false, false, false, false, false},
      {" , ,", false, false, false, false, false, false},
      {"brackets", false, false, true, false, false, false},
      {"closing_marks ,\tlower_case", true, true, false, false, false, false},
      {"initials,line_layout", false, false, false, true, true, false},
      {"mail_headers", false, false, false, false, false, true},
      {"lower_case,closing_marks,brackets,line_layout,initials,mail_headers", true, true, true,
       true, true, true}};
  // The inner loop reads a setting twice in a row, which may be answered from the kept one. The
  // loop over the cases replaces it in between, and the second round asks again for settings that
  // were replaced, the first of them straight after the failed reads below.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(c.setting);
        const SentenceEndRules rules = read_sentence_end_rules(c.setting);
        EXPECT_EQ(rules.lower_case, c.lower_case);
        EXPECT_EQ(rules.closing_marks, c.closing_marks);
        EXPECT_EQ(rules.brackets, c.brackets);
        EXPECT_EQ(rules.line_layout, c.line_layout);
        EXPECT_EQ(rules.initials, c.initials);
        EXPECT_EQ(rules.mail_headers, c.mail_headers);
      }
    }
    // Names are case-sensitive. The repeated call checks that a failed read is not kept as if it
    // had succeeded, and the last one that a known name before the bad one does not make the
    // setting pass.
    EXPECT_THROW(read_sentence_end_rules("Lower_case"), Exception);
    EXPECT_THROW(read_sentence_end_rules("Lower_case"), Exception);
    EXPECT_THROW(read_sentence_end_rules("brackets,Lower_case"), Exception);
  }
}

// A misspelt rule name in the English package would make every analysis with it fail.
TEST(EnglishPackageSplitterSettings, NameKnownRulesAndStarters) {
  // tests/data/test_language -> the source root
  const auto root = testing::test_language_sources().parent_path().parent_path().parent_path();
  const auto path = root / "languages" / "english" / "english.language";
  std::ifstream in(path);
  // Stops here if the file cannot be opened, with the path in the message; parsing the unopened
  // stream would end in a JSON error that does not say which file was meant.
  ASSERT_TRUE(in) << path;
  const auto config = nlohmann::json::parse(in);
  // This call is itself a check, since it throws on a name it does not know. A missing key fails
  // too, because at() throws for it.
  const SentenceEndRules rules =
      read_sentence_end_rules(config.at("sentence_ends").get<std::string>());
  EXPECT_TRUE(rules.lower_case && rules.closing_marks && rules.brackets && rules.line_layout &&
              rules.initials && rules.mail_headers);
  // Wrapped prose: where a line ends is the layout's to say, not a count of lines.
  EXPECT_EQ(read_line_break_mode(config.at("sentyziser").get<std::string>()).layout,
            LineBreakMode::Layout::on);
  // The binary search relies on the reader returning its words sorted.
  const auto starters = read_sentence_starters(config.at("sentence_starters").get<std::string>());
  EXPECT_TRUE(std::binary_search(starters.begin(), starters.end(), "The"));
}

// Commas, blanks, tabs and line feeds all separate words, and empty items are dropped. The result
// is sorted and free of repeats, which callers need for a binary search: "The" occurs twice in the
// setting and once in the list. An empty setting gives an empty list.
TEST(ReadSentenceStarters, SplitsSortsAndDropsRepeats) {
  EXPECT_EQ(read_sentence_starters(""), std::vector<std::string>{});
  EXPECT_EQ(read_sentence_starters(" The,I\tWe\nThe ,, A"),
            (std::vector<std::string>{"A", "I", "The", "We"}));
}

// Each document reads the package's word lists through the thread's shared copies: they must
// read as the setting does, and a thread that alternates between two settings (the starters and
// the closing formulas of every document) must find both again.
TEST(SharedWordList, ReadsAsTheSettingAndFindsTheLastTwoAgain) {
  // The second and third are the pair that the test alternates between; the last one is used to
  // push into their place.
  const std::vector<std::string> settings = {"", " The,I\tWe\nThe ,, A", "regards, sincerely",
                                             "The"};
  for (const std::string& setting : settings) {
    SCOPED_TRACE(setting);
    const auto list = shared_word_list(setting);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, read_sentence_starters(setting));
  }
  // The comparisons in the loop below are between the handles, not the words behind them, so the
  // same list has to come back and not an equal copy. Alternating shows that reading one setting
  // does not drop the other.
  const auto starters = shared_word_list(settings[1]);
  const auto formulas = shared_word_list(settings[2]);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(shared_word_list(settings[1]), starters);
    EXPECT_EQ(shared_word_list(settings[2]), formulas);
  }
  // A third setting takes a place; the list a run still holds keeps its words.
  const auto other = shared_word_list(settings[3]);
  EXPECT_EQ(*other, std::vector<std::string>{"The"});
  EXPECT_EQ(*starters, (std::vector<std::string>{"A", "I", "The", "We"}));
  // Compares the words and not the handles: after the third setting this list may have been
  // dropped and read anew, which is allowed as long as it says the same.
  EXPECT_EQ(*shared_word_list(settings[1]), *starters);
}

// A text without content gives no sentence at all, rather than one empty sentence. Leading white
// space does not become part of the first sentence.
TEST(RuleBasedSplitter, EmptyAndBlankTexts) {
  expect_field_splits({
      {"empty", "", {}},
      {"blanks", " \n\t \n", {}},
      {"leading blanks", "  \n Hello there.", {"Hello there."}},
  });
}

// A named "sentyziser" mode says what a single line break does, whatever the count or the
// "sentence_ends" rules would; a count leaves the line-layout rule in charge where it is on.
TEST(RuleBasedSplitter, SentyziserModesSetWhatALineBreakDoes) {
  // A wrapped, indented item followed by a short one. The break before the second bullet cuts in
  // every mode tried on this text, so the modes differ in the two breaks inside the first item.
  const std::string item =
      "  * Fix the handling of widgets when the configuration file is\n"
      "    missing, and make the error clearer for all the users who hit\n"
      "    it (Closes: #123456)\n"
      "  * Short one";
  // Indentation is trimmed where a sentence starts but kept where it lies inside one, hence the
  // four blanks before "missing" and "it".
  const Sentences whole_item = {
      "* Fix the handling of widgets when the configuration file is\n"
      "    missing, and make the error clearer for all the users who hit\n"
      "    it (Closes: #123456)",
      "* Short one"};
  // Here each line begins a sentence of its own, so the same indentation is gone.
  const Sentences every_line = {"* Fix the handling of widgets when the configuration file is",
                                "missing, and make the error clearer for all the users who hit",
                                "it (Closes: #123456)", "* Short one"};
  // Three line breaks, which the default count would just keep together. Layout cuts them all
  // because the lines are narrow, and paragraphs keeps them even when the line layout rule is
  // switched on beside it.
  const std::string address = "John Smith\n12 Main Street\nSpringfield\nUSA";
  // In the first row the count of one keeps the break after "is" and cuts at the second, after
  // "hit", in the middle of the item. With the line layout rule on, the same count is ignored and
  // the item stays whole.
  expect_field_splits({
      {"count of one cuts every second line break",
       item,
       {"* Fix the handling of widgets when the configuration file is\n"
        "    missing, and make the error clearer for all the users who hit",
        "it (Closes: #123456)", "* Short one"},
       R"({"sentyziser": "1"})"},
      {"layout", item, whole_item, R"({"sentyziser": "layout"})"},
      {"count under the line-layout rule", item, whole_item,
       R"({"sentyziser": "1", "sentence_ends": "line_layout"})"},
      {"lines", item, every_line, R"({"sentyziser": "lines"})"},
      {"lines over the line-layout rule", item, every_line,
       R"({"sentyziser": "lines", "sentence_ends": "line_layout, brackets"})"},
      {"layout sets narrow lines one by one",
       address,
       {"John Smith", "12 Main Street", "Springfield", "USA"},
       R"({"sentyziser": "layout"})"},
      {"paragraphs", address, {address}, R"({"sentyziser": "paragraphs"})"},
      {"paragraphs over the line-layout rule",
       address + "\n\nNext one",
       {address, "Next one"},
       R"({"sentyziser": "paragraphs", "sentence_ends": "line_layout"})"},
  });
}

// A named mode settles both values. "lines" allows no break and "paragraphs" allows INT_MAX of
// them, so the count is not reached in practice, and both switch the layout off. A plain number or
// an empty setting leaves the layout as configured, so that the sentence end rules decide. Names
// are case-sensitive: "Layout" is neither a name nor a number and throws.
TEST(ReadLineBreakMode, NamesOrACount) {
  using Layout = LineBreakMode::Layout;
  struct Case {
    const char* setting;
    int line_breaks;
    Layout layout;
  };
  for (const Case& c : std::vector<Case>{{"layout", 3, Layout::on},
                                         {"lines", 0, Layout::off},
                                         {"paragraphs", INT_MAX, Layout::off},
                                         {"1", 1, Layout::as_configured},
                                         {"", 3, Layout::as_configured}}) {
    SCOPED_TRACE(c.setting);
    const LineBreakMode mode = read_line_break_mode(c.setting);
    EXPECT_EQ(mode.line_breaks, c.line_breaks);
    EXPECT_EQ(mode.layout, c.layout);
  }
  EXPECT_THROW(read_line_break_mode("Layout"), std::invalid_argument);
}

// A bad setting must fail before anything is written, so the annotations are checked to be empty
// afterwards. A lone comma is an error, because its first item is empty, while a wholly empty
// setting means the default.
TEST(RuleBasedSplitter, SentyziserSettingErrors) {
  struct Case {
    const char* setting;
    const char* error;  // "invalid" or "range"
  };
  for (const Case& c :
       std::vector<Case>{{"ICU", "invalid"}, {",", "invalid"}, {"99999999999", "range"}}) {
    SCOPED_TRACE(c.setting);
    // The setting is pasted into the JSON as it is, so a case must not contain a quote or a
    // backslash.
    SplitDocument document("Text. More", std::string(R"({"sentyziser": ")") + c.setting + "\"}");
    try {
      document.split_rule_based();
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(c.error, "invalid");
      // The text is exactly what libstdc++ puts into the exceptions of std::stoi; libc++ words
      // them differently, so this comparison depends on the standard library in use.
      EXPECT_STREQ(e.what(), "stoi");
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(c.error, "range");
      EXPECT_STREQ(e.what(), "stoi");
    }
    EXPECT_TRUE(document.bb->annotations->empty());
  }
}

// 0xC3 announces a two-byte letter, but 0x28 is no continuation byte. The error must come through
// as the decoder's own exception type, although a complete sentence stands before the bad bytes.
TEST(RuleBasedSplitter, InvalidUtf8RaisesTheDecoderError) {
  SplitDocument document("Fine. Then \xC3\x28 broken.");
  // The test calls the analyzer directly instead of going through the helper's split, so it sets
  // the text and its length itself.
  document.bb->text = document.text.data();
  document.bb->text_length = document.text.size();
  EXPECT_THROW(document.analyzer().text_to_annotations_v2(*document.bb, document.text.data(),
                                                          document.text.size()),
               utf8::exception);
}

// Reads like std::stoi: leading white space and one sign are accepted, and whatever follows the
// digits is ignored, so "12abc" is 12 and "5,foo" is 5. The empty setting is the exception and
// gives 3, where a single blank is an error.
TEST(SentyziserLineBreaks, ReadsTheFirstItemAsStoiDoes) {
  struct Case {
    const char* setting;
    int expected;
  };
  for (const Case& c : std::vector<Case>{
           {"", 3}, {"0", 0}, {"5,foo", 5}, {" 7", 7}, {"+2", 2}, {"-1", -1}, {"12abc", 12}}) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(sentyziser_line_breaks(c.setting), c.expected);
  }
  for (const char* bad : {"icu", "+-1", " ", ",3"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(sentyziser_line_breaks(bad), std::invalid_argument);
  }
  // One past each end of the int range, and a number too long for any integer type.
  for (const char* big : {"2147483648", "-2147483649", "99999999999999999999999"}) {
    SCOPED_TRACE(big);
    EXPECT_THROW(sentyziser_line_breaks(big), std::out_of_range);
  }
  // The smallest int is still accepted. It is written as a subtraction because 2147483648 does not
  // fit an int, so the plain negative literal would have a wider type.
  EXPECT_EQ(sentyziser_line_breaks("-2147483648"), -2147483647 - 1);
}

// Compares the splitter's own character tests with their definitions in terms of ICU: the whole of
// ASCII, and a sample beyond it.
TEST(CharacterTests, AgreeWithIcu) {
  std::vector<UChar32> points;
  for (UChar32 c = 0; c < 128; ++c) points.push_back(c);
  // The sample covers letters of both cases, a no-break space, a digit outside ASCII, a line
  // separator, end marks that are not ASCII and a code point that takes four bytes.
  for (UChar32 c : {0xA0, 0xBF, 0xE9, 0xC9, 0x663, 0x2028, 0x3002, 0x2026, 0x1F600}) {
    points.push_back(c);
  }
  for (const UChar32 c : points) {
    SCOPED_TRACE(c);
    const auto u = static_cast<unsigned>(c);
    const bool space = u_isspace(c);
    const bool punct = u_ispunct(c);
    EXPECT_EQ(abbrev_end(u), c == '.' || c == '@' || c == '/' || u_isalnum(c));
    EXPECT_EQ(abbrev_allowed_abbrev(u), u_islower(c) || u_isupper(c) || u_isdigit(c) || c == '-' ||
                                            c == '.' || c == '/' || c == ':' || c == '@');
    EXPECT_EQ(token_delimiter(u), space || punct || c == '!' || c == 0xA1 || c == 0xBF);
    EXPECT_EQ(header_end(u), c == ')' || (!space && !punct));
    // With a line feed right after the character, the function can answer true just when it is
    // able to look past the character, which makes it a test for white space.
    std::string text = string::from_uint(u) + "\n";
    EXPECT_EQ(has_crlf_until_next_sentence_condition(text.data(), text.data() + text.size()),
              string::is_whitespace(u));
  }
}

// The pattern's text is compared as a whole, so a change to it has to be made here as well. The
// samples then show its ranges: "1.2.3.4." has the most groups allowed and "1.2.3.4.5." one too
// many, "VIVIVI." is a letter too long, and a capital such as "A." counts just as a Roman number.
// The match must cover the whole string, so "1" without its mark fails.
TEST(HeaderPrefixPattern, AcceptsNumbersLettersRomanNumbersAndHashes) {
  EXPECT_EQ(get_header_prefix(),
            "(:?(:?[0-9]{1,2}[a-z]?[.)]){1,4}|(:?[a-z][1-9]?[.)]){1,4}|[XIVxiv]{1,5}[.)]|#{1,6})");
  for (const char* yes :
       {"1.", "12)", "3b.", "1.2.3.4.", "a)", "b2.", "IV.", "xii)", "#", "######", ":1."}) {
    EXPECT_TRUE(header_prefix_pattern().regex_match(std::string(yes))) << yes;
  }
  for (const char* no : {"123.", "1.2.3.4.5.", "A.", "VIVIVI.", "#######", "1", "Dr."}) {
    EXPECT_FALSE(header_prefix_pattern().regex_match(std::string(no))) << no;
  }
}

// The search returns whether a header end was found and where. A full stop counts when white space
// follows and it does not come too early: the one in "Ch. one" is passed over. The end lies after
// a full stop but before a line break, including the carriage return of a pair.
TEST(FindEndOfHeader, EndsAtLineBreaksOrLateFullStops) {
  struct Case {
    const char* text;
    bool found;
    int end;  // -1: the end of the text
  };
  // These strings must outlive the table, which keeps pointers to their characters. They mark the
  // limit: a header of 100 bytes that runs to the end of the text is accepted, one of 101 is not,
  // though both return the end of the text as the position.
  const std::string hundred(100, 'x');
  const std::string hundred_one(101, 'x');
  const std::vector<Case> cases = {
      {"Title\nbody", true, 5},        {"Title\r\nbody", true, 5},
      {"Chapter one. Text", true, 12}, {"Chapter one.\nText", true, 12},
      {"Ch. one two three", true, -1}, {"Chapter one.x", true, -1},
      {hundred.c_str(), true, -1},     {hundred_one.c_str(), false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    const char* end = text.data() + text.size();
    const auto result = find_end_of_header(text.data(), end);
    EXPECT_EQ(result.first, c.found);
    EXPECT_EQ(result.second, c.end < 0 ? end : text.data() + c.end);
  }
}

// The search stops at the first character that is not white space, so in "  x\n" the line feed is
// out of reach. A no-break space is passed over like a blank. Carriage returns are too, but do not
// count as line feeds. The row "  \n" ends its range at 2, just before the line feed, which must
// not be read.
TEST(LineFeedBeforeNextSentence, LooksOnlyThroughWhiteSpace) {
  struct Case {
    std::string text;
    std::size_t to;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"  \n x", 5, true}, {" \xC2\xA0\n", 4, true}, {"  x\n", 4, false},
      {"", 0, false},      {"  \n", 2, false},       {"\r\rx", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_crlf_until_next_sentence_condition(c.text.data(), c.text.data() + c.to),
              c.expected);
  }
}

// Counts the bytes that do not have the continuation form 10xxxxxx, without checking that the text
// is valid. "\xBF\x80\xC0\xBF\x7F\x80\xFF\xBF" therefore counts 3, for 0xC0, 0x7F and 0xFF. The
// lengths of 7, 8 and 9 bytes and the letters that lie across byte 8 guard the borders of
// eight-byte words.
TEST(SplitterCharacters, CodePointsCountEveryByteButContinuationBytes) {
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    const char* name;
    std::string text;
    std::ptrdiff_t expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"one byte", "a", 1},
      {"a whole word of bytes less one", "abcdefg", 7},
      {"a whole word", "abcdefgh", 8},
      {"a word and one byte", "abcdefghi", 9},
      {"two byte letters", "\xC3\xA9t\xC3\xA9", 3},
      {"four byte letters over a word's end", "abcdef\xF0\x9F\x98\x80\xF0\x9F\x98\x80xy", 10},
      {"stray continuation bytes",
       "\x80\x80\x80\x80\x80\x80\x80\x80\x80"
       "a",
       1},
      {"a continuation byte first in a word", std::string("\x80") + "bcdefgh", 7},
      {"a continuation byte last in a word", "abcdefg\x80", 7},
      {"continuation bytes between others", "\xBF\x80\xC0\xBF\x7F\x80\xFF\xBF", 3},
      {"every high byte that is no continuation", "\xC0\xE0\xF0\xF8\xFF\xC1\xD0\xE1\xFE", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitter_detail::code_points(c.text.data(), c.text.data() + c.text.size()),
              c.expected);
  }
  // A three-byte letter at every place across two words' ends.
  for (std::size_t before = 0; before <= 17; ++before) {
    SCOPED_TRACE(before);
    // The letter moves from offset 0 to 17 and so passes the borders at 8 and 16 in all its
    // positions. It counts as one and "yz" as two, which gives the number of letters before it
    // plus 3.
    const std::string text = std::string(before, 'x') + euro + "yz";
    EXPECT_EQ(splitter_detail::code_points(text.data(), text.data() + text.size()),
              static_cast<std::ptrdiff_t>(before + 3));
  }
}

// The function answers with a position: where the next sentence begins, or the end of the text for
// no cut. That is why "Go." at the very end is a row without a cut, since there the two answers
// are the same pointer.
TEST(SentenceBeginConditions, CutOrNot) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t mark;  // the end mark
    bool cut;
  };
  const std::vector<Case> cases = {
      {"exclamation before capital", "Go! Now", 2, true},
      {"exclamation before another mark", "Go!?", 2, true},
      {"exclamation before small letter", "Go! now", 2, false},
      {"full stop and line feed", "Go.\nnow", 2, true},
      {"full stop before quote", "Go. \xE2\x80\x9CNow", 2, false},
      {"full stop glued to capital", "Go.Now", 2, false},
      {"full stop before dash", "Go. - Now", 2, true},
      {"end of text", "Go.", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* t = c.text.data();
    const char* end = t + c.text.size();
    // One past the mark, which works because the marks in this table are single bytes. The loop
    // below then skips the white space and notes whether it held a line feed, as that lets a small
    // letter begin a sentence.
    const char* cursor = t + c.mark + 1;
    const char* next = cursor;
    bool line_feed = false;
    while (next < end && (*next == ' ' || *next == '\n')) line_feed |= *next++ == '\n';
    const char* at = sentence_begin_condition(t + c.mark, cursor, next, end, line_feed);
    EXPECT_EQ(at != end, c.cut);
    if (c.cut) {
      EXPECT_EQ(at, next);
    }
  }
}

// Both positions are passed by reference and moved. The cut at 12 lies within the white space, so
// the sentence is trimmed back to the 11 bytes of "Hello there", and start and cut both go on to
// 16, where "Next" begins.
TEST(CreateSentenceObj, TrimsTheEndAndMovesPastWhiteSpace) {
  SplitDocument document("Hello there  \n  Next");
  // The text has to be attached before the sentence builder is called directly; the other tests
  // leave this to the split.
  document.attach_text();
  const char* t = document.text.data();
  const char* end = t + document.text.size();
  const char* start = t;
  const char* cut = t + 12;
  create_sentence_obj(*document.bb, start, cut, t, end);
  EXPECT_EQ(start, t + 16);
  EXPECT_EQ(cut, t + 16);
  // An assertion, since the next line reads the first element.
  ASSERT_EQ(document.bb->sentences.size(), 1u);
  EXPECT_EQ(document.bb->sentences[0].first, 0u);
  EXPECT_EQ(document.sentences(), (Sentences{"Hello there"}));

  // Only white space: no sentence, but the positions still move on.
  SplitDocument blank("   x");
  // The range from 1 to 2 holds a single blank, so nothing may be stored. The start must still
  // move to 3, where "x" is, or a caller that loops until the text is used up would not get any
  // further.
  blank.attach_text();
  const char* b = blank.text.data();
  const char* blank_start = b + 1;
  const char* blank_cut = b + 2;
  create_sentence_obj(*blank.bb, blank_start, blank_cut, b, b + blank.text.size());
  EXPECT_TRUE(blank.bb->annotations->empty());
  EXPECT_TRUE(blank.bb->sentences.empty());
  EXPECT_EQ(blank_start, b + 3);
}

}  // namespace
}  // namespace tir

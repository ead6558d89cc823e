/*
 * Runs the stem checks against a small fixed word table in place of a real analyzer, so the
 * expected messages and the texts sent for analysis are known exactly. Plain tests call the stem
 * comparison, the capitalising and the character printing directly. Fixture tests take the whole
 * path: a source is parsed, a board is set up with its warning mask and strict flag, visit walks
 * the tree with the scripted analyzer, and the diagnostics filed on the board are compared. The
 * board has to be configured before visit, as the mask and strict flag decide what gets filed.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/checks/silent_rules.h"
#include "compiler/checks/stem_analytics.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/string_utils.h"

namespace {

namespace compiler = tir::compiler;
namespace analytics = tir::compiler::analytics;
using analytics::AnalysedToken;
using compiler::DiagnosticsInfo;

const char* const file_name = "rules/stems.vex";

// A language of a few words, analysed word by word at blanks. A word it does not list has no
// reading; "nf" words have their own text as stem, as a guesser would give it.
class ScriptedLanguage {
 public:
  std::vector<AnalysedToken> operator()(const std::string& text) {
    analysed.push_back(text);
    std::vector<AnalysedToken> tokens;
    for (const auto& word : tir::string::split_vector(text, ' ', true)) {
      const auto found = words_.find(word);
      // An unlisted word has no stems but is not flagged as not found, so the comparison gives it
      // status 1 and a lone comma, not status 2.
      tokens.push_back(found != words_.end() ? found->second : AnalysedToken{word, {}, false});
    }
    return tokens;
  }

  analytics::StemAnalysis analysis() {
    // The function holds a pointer to this object, so the language must outlive every analysis
    // taken from it; all of them append to the same list of analysed texts.
    return [this](const std::string& text) { return (*this)(text); };
  }

  // Texts in the order they were analysed, repeats included; it grows until a caller clears it.
  std::vector<std::string> analysed;

 private:
  // The flag at the end marks an "nf" word. Pairs differing only in case drive the capitalised
  // retry: Zorp is a known word, Glorp is flagged again, and Blick is not listed at all.
  const std::map<std::string, AnalysedToken> words_ = {
      {"go", {"go", {"go", "go"}, false}},   {"goes", {"goes", {"go", "go", "went", "go"}, false}},
      {"went", {"went", {"go"}, false}},     {"dogs", {"dogs", {"dog"}, false}},
      {"New", {"New", {"new"}, false}},      {"York", {"York", {"York"}, false}},
      {"zorp", {"zorp", {"zorp"}, true}},    {"Zorp", {"Zorp", {"Zorp"}, false}},
      {"glorp", {"glorp", {"glorp"}, true}}, {"Glorp", {"Glorp", {"Glorp"}, true}},
      {"blick", {"blick", {"blick"}, true}},
  };
};

TEST(StemCheck, ComparesEachWordWithTheStemsOfItsToken) {
  struct Case {
    std::string text;
    // 0 when a word equals one of its token's stems, 1 when none does, 2 when a word is flagged as
    // not found.
    int status;
    // The stems of the tokens that did not match, each stem followed by a blank and each token
    // closed by a comma: "went unknown" gives "go ," and then "," for the word without stems.
    std::string stems;
  };
  const std::vector<Case> cases = {
      {"go", 0, ""},
      {"went", 1, "go ,"},
      // A stem repeated by the next reading is listed once; a later repeat is listed again.
      {"goes", 1, "go went go ,"},
      {"unknown", 1, ","},
      {"zorp", 2, ""},
      {"  go  ", 0, ""},
      // Word by word: a match leaves the status of its token, whatever the other one gave.
      {"went go", 0, "go ,"},
      {"go went", 0, "go ,"},
      {"went unknown", 1, "go ,,"},
      {"go zorp", 2, ""},
      {"New York", 0, "new ,"},
      {"", 1, ""},
  };
  ScriptedLanguage language;
  for (const auto& c : cases) {
    const auto result = analytics::is_valid_stem(language.analysis(), c.text);
    EXPECT_EQ(result.status, c.status) << c.text;
    EXPECT_EQ(result.stems, c.stems) << c.text;
  }
}

TEST(StemCheck, CapitalisesOnlyTheWordsNotFound) {
  ScriptedLanguage language;
  // Each word comes back followed by a blank, the last one too. 9x keeps its spelling because it
  // is merely unlisted, not flagged.
  EXPECT_EQ(analytics::capitalize_not_founds(language("zorp went glorp 9x")),
            "Zorp went Glorp 9x ");
  EXPECT_EQ(analytics::capitalize_not_founds({}), "");
}

TEST(StemMessages, ShowEveryCharacterThatIsNoLetterOrDigitByItsValue) {
  struct Case {
    std::string text;
    std::string printed;
  };
  // The test's name is broader than the rule: blank, exclamation mark, double quote, hash and
  // slash print unchanged, while colon, tab and underscore are shown by value. The value is that
  // of the whole character, so three bytes give one 2014. The literal with the ff byte is split
  // because the b after it is a hex digit and would be read as part of the escape.
  const std::vector<Case> cases = {
      {"a:b", "a<\\u3a>b"},
      {"a\tb", "a<\\u9>b"},
      {"caf\xc3\xa9 9", "caf\xc3\xa9 9"},
      {" !\"#/", " !\"#/"},
      {"@~_", "<\\u40><\\u7e><\\u5f>"},
      {"\xe2\x80\x94", "<\\u2014>"},
      {"x\\u00e9", "x\xc3\xa9"},
      // An escape of a character without a meaning stands for the character (noted on standard
      // error).
      {"\\:", "<\\u3a>"},
      // Bytes that start no character are shown one by one, and printing goes on.
      {"a\xff"
       "b",
       "a<\\uff>b"},
      {"\\u12", "<\\u5c>u12"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(analytics::unicode_print(c.text), c.printed) << c.text;
  }
}

class StemChecks : public ::testing::Test {
 protected:
  // "<type> <line>[:<column>] 0x<id>: <message>" for every report of the source; reports
  // without a column (0) show none.
  std::vector<std::string> reports(const std::string& source, bool strict = false) {
    auto parsed = compiler::unit_test::parse_data(source, file_name);
    // ASSERT_TRUE needs a function returning void, so a failed parse is only recorded here and the
    // walk still goes on.
    EXPECT_TRUE(parsed.ok) << source << (parsed.errors.empty() ? "" : "\n" + parsed.errors[0]);
    board_ = compiler::unit_test::set_context(text_, file_name);
    board_->set_warning_mask(-1);
    board_->set_strict(strict);
    // Leaves only this source's texts in the list, which tests compare after the call.
    language.analysed.clear();
    const compiler::checks::SourceText text(&source);
    analytics::visit(*board_, parsed.root, language.analysis());
    std::vector<std::string> out;
    // Indexing creates an empty list if nothing was filed under this name, so a source without
    // diagnostics yields an empty vector.
    for (const DiagnosticsInfo& info : board_->sinks().sinks[file_name]) {
      std::ostringstream line;
      line << compiler::diagnostic_type_to_string(info) << ' ' << info.line;
      if (info.column != 0) line << ':' << info.column;
      // std::hex stays in force on the stream, so it comes after the line and column, which must
      // print in decimal.
      line << " 0x" << std::hex << info.id << ": " << info.message;
      out.push_back(line.str());
    }
    return out;
  }

  ScriptedLanguage language;
  // Declared before board_ and so destroyed after the fixture's hold on the board that was set up
  // with it.
  const std::string text_;
  std::shared_ptr<compiler::Blackboard> board_;
};

std::string stems_to(const std::string& stem, const std::string& stems) {
  return "The stem of the lexicon entry '" + stem + "' stems to -> " + stems;
}
std::string word_form(const std::string& stem, const std::string& stems) {
  return "The token stem '" + stem + "' is no stem, the analyzer stems it to -> " + stems +
         " so the token never matches; write \"" + stem + "\" to match the word as written.";
}
std::string not_found(const std::string& text) {
  return "The stem has not been found '" + text + "'";
}

TEST_F(StemChecks, StemLexiconsAndRuleTokens) {
  struct Case {
    std::string source;
    std::vector<std::string> expected;
  };
  // Columns count from 1 and point at the token's opening bracket, not at the stem inside: 'zorp'
  // is reported at 27, where its token starts. After the tab the token is the eighth character yet
  // is expected at column 9, so a tab counts for more than one column.
  const std::vector<Case> cases = {
      {"lexicon:( input=\"stem\" ){ go, went,\n zorp }=Motion;",
       {"warning 1 0x1: " + stems_to("went", "go ,"), "warning 2 0x1: " + not_found("zorp")}},
      {"lexicon:( input=\"lemma\" ){ walked : went }=Motion;",
       {"warning 1 0x1: " + stems_to("went", "go ,")}},
      {"lexicon:{ went }=Motion;", {}},
      {"lexicon:( input=\"literal\" ){ went }=Motion;", {}},
      {"lexicon:( input=\"head\" ){ went }=Motion;", {}},
      // A rule token's stem is reported at the token, a word form with a code of its own.
      {"rule:{ <'went'> ( <\"a\"> | <\"b\",'zorp'> ) { <'go'> }=Inner }=Motion;",
       {"warning 1:8 0x4000: " + word_form("went", "go ,"),
        "warning 1:27 0x1: " + not_found("zorp")}},
      {"namespace n {\n chain [\n  rule:{ <'went'> }=Motion;\n ]\n}",
       {"warning 3:10 0x4000: " + word_form("went", "go ,")}},
      {"rule:{\t<'went'> }=Motion;", {"warning 1:9 0x4000: " + word_form("went", "go ,")}},
      // A lexicon after a rule has its own checker; each is used as its kind says.
      {"lexicon:( input=\"normalized_stem\" ){ walked : went }=Aa;\nrule:{ <'went'> }=Bb;",
       {"warning 1 0x20: Lexicon entry has a wrong normalized stem: walked:went -> go ,",
        "warning 2:8 0x4000: " + word_form("went", "go ,")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reports(c.source), c.expected) << c.source;
  }
}

TEST_F(StemChecks, PatternsAndOneByteStemsAreNeverAnalysed) {
  EXPECT_TRUE(reports("lexicon:( input=\"stem\" ){ a, (go|went), (x)+y, go }=Motion;").empty());
  // The last entry was analysed, so the silence about the others does not come from the whole
  // lexicon being passed over.
  EXPECT_EQ(language.analysed, std::vector<std::string>{"go"});
}

TEST_F(StemChecks, StrictModeMakesAnUnmatchedLexiconStemAnError) {
  // Strict mode turns the mismatch from warning 0x1 into error 0x0, while a word not found stays a
  // warning.
  EXPECT_EQ(reports("lexicon:( input=\"stem\" ){ went, zorp }=Motion;", true),
            (std::vector<std::string>{"error 1 0x0: " + stems_to("went", "go ,"),
                                      "warning 1 0x1: " + not_found("zorp")}));
  // The normalized-stem check has no strict form.
  EXPECT_EQ(reports("lexicon:( input=\"normalized_stem\" ){ walked : went }=Motion;", true),
            std::vector<std::string>{
                "warning 1 0x20: Lexicon entry has a wrong normalized stem: walked:went -> go ,"});
}

TEST_F(StemChecks, NormalizedStemsAreRetriedCapitalised) {
  struct Case {
    std::string entries;
    std::vector<std::string> expected;
    std::vector<std::string> analysed;
  };
  // The retry needs both a written pair and a flagged stem: zorp alone is reported at once, and
  // "walked : went" fails without a second look. The word on the left is analysed first, but its
  // own missing stems bring no report. After a failed retry the message still names the stem as
  // written, glorp and not Glorp.
  const std::vector<Case> cases = {
      {"go", {}, {"go"}},
      {"zorp", {"warning 1 0x1: " + not_found("zorp")}, {"zorp"}},
      {"walked : go", {}, {"walked", "go"}},
      // A stem the language does not know is found capitalised.
      {"walked : zorp", {}, {"walked", "zorp", "Zorp"}},
      {"walked : glorp", {"warning 1 0x1: " + not_found("glorp")}, {"walked", "glorp", "Glorp"}},
      {"walked : blick",
       {"warning 1 0x20: Lexicon entry has a wrong normalized stem: walked:blick -> ,"},
       {"walked", "blick", "Blick"}},
      // Nothing to capitalise: the stem is not checked twice.
      {"walked : went",
       {"warning 1 0x20: Lexicon entry has a wrong normalized stem: walked:went -> go ,"},
       {"walked", "went"}},
  };
  for (const auto& c : cases) {
    const std::string source = "lexicon:( input=\"normalized_stem\" ){ " + c.entries + " }=Motion;";
    EXPECT_EQ(reports(source), c.expected) << c.entries;
    EXPECT_EQ(language.analysed, c.analysed) << c.entries;
  }
}

TEST_F(StemChecks, TheStemDecoratorSwitchesTheChecksForTheRestOfTheSource) {
  const std::string source =
      "@stem:off\n"
      "lexicon:( input=\"stem\" ){ went }=Aa;\n"
      "namespace n { rule:{ <'went'> }=Bb; }\n"
      "@stem:on\n"
      "lexicon:( input=\"stem\" ){ went }=Cc;\n"
      "rule:{ <'went'> }=Dd;\n"
      "@stem:On\n"
      "rule:{ <'went'> }=Ee;\n";
  EXPECT_EQ(reports(source),
            (std::vector<std::string>{"warning 5 0x1: " + stems_to("went", "go ,"),
                                      "warning 6:8 0x4000: " + word_form("went", "go ,")}));
  // The next source starts switched on.
  EXPECT_EQ(reports("lexicon:( input=\"stem\" ){ went }=Aa;").size(), 1u);
}

TEST_F(StemChecks, IgnoredIdsAreNotReported) {
  const std::string source =
      "lexicon:( input=\"stem\" ){ went }=Aa;\n"
      "lexicon:( input=\"normalized_stem\" ){ walked : went }=Bb;";
  // Shows that both warnings are filed under a full mask, so the empty result below is due to the
  // mask.
  EXPECT_EQ(reports(source).size(), 2u);
  auto parsed = compiler::unit_test::parse_data(source, file_name);
  board_ = compiler::unit_test::set_context(text_, file_name);
  // In strict mode the first lexicon would give an error with id 0x0, which has no bit in the mask
  // to clear.
  board_->set_strict(false);
  // Ids are single bits: 0x21 joins 0x1, the unmatched stem, and 0x20, the wrong normalized stem,
  // and the complement leaves the other bits set.
  board_->set_warning_mask(~0x21L);
  analytics::visit(*board_, parsed.root, language.analysis());
  EXPECT_TRUE(board_->sinks().sinks[file_name].empty());
}

TEST_F(StemChecks, NothingIsCheckedWithoutAnAnalyzer) {
  auto parsed =
      compiler::unit_test::parse_data("lexicon:( input=\"stem\" ){ went }=Aa;", file_name);
  board_ = compiler::unit_test::set_context(text_, file_name);
  board_->set_warning_mask(-1);
  // The analysis argument is left at its default; with the scripted language this same entry is
  // reported.
  analytics::visit(*board_, parsed.root);
  EXPECT_TRUE(board_->sinks().sinks[file_name].empty());
}

}  // namespace

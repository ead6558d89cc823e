// A language's table of forms written as one token for several words ("dont", "gonna"): how it
// is read and checked, and how reading attachment splits such tokens into words with readings.
#include "language/token_splits.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/blackboard.h"
#include "foundation/exception.h"
#include "language/language_module.h"
#include "language/reading_attachment.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/table_lookups.h"
#include "tokens/tokenizer.h"

namespace {

using tir::Sentence;
using tir::Token;
using tir::TokenSplits;
using tir::testing::Texts;

// Each of these bits is given alone as a token's flags in TokensThatEarlierStepsSettledStayWhole,
// so each has to keep "dont" whole without help from the others.
constexpr std::uint64_t abbreviation_span = 0x20;
constexpr std::uint64_t markup = 0x100;
constexpr std::uint64_t final_readings = 0x800;

// Gives the message of the tir::Exception that parsing throws, or "" when the text is accepted, so
// an entry that slips through fails its comparison. An exception of another type is not caught
// here and fails the test itself.
std::string parse_error(const std::string& text) {
  try {
    TokenSplits::parse(text, "t.splits");
  } catch (const tir::Exception& error) {
    return error.what();
  }
  return "";
}

TEST(TokenSplitsTable, BadEntriesAreRefusedWithTheirLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no tab", "dont do nt\n", "t.splits:1: expected the form, a tab and its parts"},
      {"a form in capitals", "Dont\tDo nt\n",
       "t.splits:1: the form \"Dont\" is not lower-case ASCII letters"},
      {"an empty form", "\tdo nt\n", "t.splits:1: the form \"\" is not lower-case ASCII letters"},
      {"a form with an apostrophe", "don't\tdo n't\n",
       "t.splits:1: the form \"don't\" is not lower-case ASCII letters"},
      {"a form beyond the short-string length", "abcdefghijklmnop\tabcdefgh ijklmnop\n",
       "t.splits:1: the form \"abcdefghijklmnop\" is longer than 15 bytes"},
      {"one part only", "dont\tdont\n", "t.splits:1: a form needs at least two parts"},
      {"no parts", "dont\t \n", "t.splits:1: a form needs at least two parts"},
      {"five parts", "abcde\ta b c d e\n", "t.splits:1: more than 4 parts"},
      {"parts that spell another word", "dont\tdo not\n",
       "t.splits:1: the parts give \"donot\", not \"dont\""},
      {"a part of other characters", "dont\tdo n-t\n",
       "t.splits:1: the part \"n-t\" is not lower-case ASCII letters"},
      {"an empty part text", "dont\tdont =n't\n",
       "t.splits:1: the part \"=n't\" is not lower-case ASCII letters"},
      {"an empty lookup form", "dont\tdo nt=\n", "t.splits:1: the part \"nt=\" has no form"},
      {"a form listed twice, on its line", "# negations\ndont\tdo nt\n\ndont\tdo nt=n't\n",
       "t.splits:4: the form \"dont\" is listed twice"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.expected) << c.name;
}

TEST(TokenSplitsTable, TooManyFormsAreRefused) {
  std::string text;
  // The bound is inclusive: the text gets kMostEntries + 1 forms, one a line, and the refusal
  // falls on the last line, 10001.
  for (std::size_t i = 0; i <= TokenSplits::kMostEntries; ++i) {
    std::string form;
    // Writes i in base 26, lowest digit first, filled up to four letters: 0 gives "aaaa", 27 gives
    // "bbaa". The forms stay distinct below 26^4 = 456976, so a duplicate cannot be what stops the
    // parser.
    for (std::size_t n = i; form.size() < 4; n /= 26) form += static_cast<char>('a' + n % 26);
    text += form + "\t" + form.substr(0, 2) + " " + form.substr(2) + "\n";
  }
  EXPECT_EQ(parse_error(text), "t.splits:10001: more than 10000 forms");
}

TEST(TokenSplitsTable, FormsAreFoundInAnyAsciiCase) {
  // Both line endings are mixed here, and the second line holds nothing but its carriage return;
  // the size of 2 shows that neither it nor the comment counts as a form.
  const TokenSplits table =
      TokenSplits::parse("# c\r\n\r\ndont\tdo nt=n't\r\ngonna\tgon=going na=to\n", "t.splits");
  EXPECT_EQ(table.size(), 2u);
  struct Case {
    std::string word;
    bool found;
  };
  // "gonnagonnagonna" has 15 letters, the longest a form may be, so the limit alone does not turn
  // it away, and the empty word must be looked up without a match.
  const Case cases[] = {
      {"dont", true},
      {"Dont", true},
      {"DONT", true},
      {"GoNNa", true},
      {"don", false},
      {"donts", false},
      {"do", false},
      {"", false},
      {"dönt", false},
      {"don't", false},
      {"gonnagonnagonna", false},
  };
  for (const Case& c : cases) EXPECT_EQ(table.find(c.word) != nullptr, c.found) << c.word;
  const auto* parts = table.find("Gonna");
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(parts->size(), 2u);
  // The length is that of the part inside the token, not of its lookup form: 3 + 2 covers "gonna",
  // though "going" has five letters.
  EXPECT_EQ((*parts)[0].length, 3u);
  EXPECT_EQ((*parts)[0].lookup, "going");
  EXPECT_EQ((*parts)[1].length, 2u);
  EXPECT_EQ((*parts)[1].lookup, "to");
  EXPECT_TRUE(TokenSplits::parse("# only a comment\n", "t.splits").empty());
}

// The table turns most words away on their length and a few of their letters before it builds a
// key: every form must still be found in any case, and words that share those letters with forms
// must not be taken for them.
TEST(TokenSplitsTable, WordsLikeFormsAreToldApart) {
  const char* const forms[] = {"im",     "ive",   "dont",    "wont",    "whos",   "alot",
                               "thats",  "whats", "theyd",   "gonna",   "cannot", "theyre",
                               "theyve", "youre", "couldnt", "shouldnt"};
  std::string text;
  for (const std::string form : forms) {
    text += form + "\t" + form.substr(0, 1) + " " + form.substr(1) + "\n";
  }
  const TokenSplits table = TokenSplits::parse(text, "t.splits");
  // Right for 'a' to 'z' alone, which is all that the forms contain.
  const auto upper = [](std::string word) {
    for (char& c : word) c = static_cast<char>(c - 'a' + 'A');
    return word;
  };
  for (const std::string form : forms) {
    EXPECT_NE(table.find(form), nullptr) << form;
    EXPECT_NE(table.find(upper(form)), nullptr) << form;
    std::string capital = form;
    capital[0] = upper(form.substr(0, 1))[0];
    EXPECT_NE(table.find(capital), nullptr) << capital;
  }
  // "thaws" has the length of "thats" and differs in its fourth letter alone, while "thatss" and
  // "what" are one letter too long or too short for it.
  const char* const others[] = {
      "in",     "ice",     "dot",   "what",         "want",     "went",      "whys",
      "abut",   "terms",   "thaws", "works",        "third",    "gamma",     "carpet",
      "theirs", "theatre", "youse", "couldst",      "shouldst", "shouldnt2", "do",
      "i",      "thatss",  "Whatz", "wh\xC3\xA0ts", "th@ts",    "donT!"};
  for (const std::string word : others) EXPECT_EQ(table.find(word), nullptr) << word;
}

// "text[begin,end)=reading|reading" per token of the sentence.
Texts described(const Sentence* sentence) {
  Texts out;
  for (const Token* token : tir::testing::tokens_of(sentence)) {
    std::string text = std::string(token->text()) + "[" + std::to_string(token->begin) + "," +
                       std::to_string(token->end) + ")=";
    for (std::size_t i = 0; i < token->readings.size(); ++i) {
      text += (i ? "|" : "") + token->readings[i].stem + "+" + token->readings[i].pos;
    }
    out.push_back(text);
  }
  return out;
}

// Members are built in the order of their declaration: the factory makes the document, and the
// chains refer to that document. The constructor's body then gives the document its module and the
// chains their lookups.
class SplitTokens : public ::testing::Test {
 protected:
  SplitTokens() {
    auto data = std::make_shared<tir::LanguageModuleData>();
    data->splits = std::make_shared<const TokenSplits>(TokenSplits::parse(
        "dont\tdo nt=n't\ngonna\tgon=going na=to\ncannot\tcan not\nim\ti m=am\n", "t.splits"));
    module->data = data;
    document->blackboard_options.detect_headers = false;
    document->language_module = module;
    // "nt" is listed as a noun so that a split "dont" shows whether the part took the reading of
    // "n't" instead of its own. "am" is left out, so that the lookup form of "m" finds nothing.
    chains.lookups({{{"do", {"do+Aux"}},
                     {"Do", {"do+Aux"}},
                     {"n't", {"not+Part-Neg"}},
                     {"going", {"go+V-PrPart"}},
                     {"to", {"to+Part-Inf"}},
                     {"can", {"can+Aux"}},
                     {"not", {"not+Part-Neg"}},
                     {"i", {"i+Pron"}},
                     {"nt", {"nt+Nn"}}}});
  }

  // A sentence of the words separated by single spaces, the tokens as the tokenizer makes them.
  Sentence* sentence(const std::vector<std::string>& words, std::uint64_t flags = 0) {
    text_.clear();
    auto* result = new Sentence(0, 0);
    for (const std::string& word : words) {
      if (!text_.empty()) text_ += ' ';
      const int begin = static_cast<int>(text_.size());
      text_ += word;
      auto* token = new Token(begin, static_cast<int>(text_.size()), word);
      token->flags = flags;
      tir::add_properties(token);
      result->annotations.push_back(token);
    }
    result->end = static_cast<int>(text_.size());
    // Set after the loop because text_ may move its buffer while it grows. The next call rewrites
    // text_, so the sentence of an earlier call no longer matches the document's text.
    document->text = text_.c_str();
    document->text_length = text_.size();
    document->annotations->push_back(result);
    return result;
  }

  std::shared_ptr<tir::LanguageModule> module = std::make_shared<tir::LanguageModule>();
  tir::testing::BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> document = factory.make();
  tir::testing::TableChains chains{*document};

 private:
  std::string text_;
};

TEST_F(SplitTokens, FormsBecomeTheirWordsWithReadings) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"a part takes its lookup form's readings, the other its own",
       {"I", "dont", "know"},
       {"I[0,1)=i+Pron", "do[2,4)=do+Aux", "nt[4,6)=not+Part-Neg", "know[7,11)="}},
      {"the parts keep the token's case", {"Dont"}, {"Do[0,2)=do+Aux", "nt[2,4)=not+Part-Neg"}},
      {"every part from its lookup form",
       {"gonna"},
       {"gon[0,3)=go+V-PrPart", "na[3,5)=to+Part-Inf"}},
      {"parts without lookup forms",
       {"cannot", "go"},
       {"can[0,3)=can+Aux", "not[3,6)=not+Part-Neg", "go[7,9)="}},
      {"a lookup form the lexicon lacks leaves the part to the usual lookup",
       {"im"},
       {"i[0,1)=i+Pron", "m[1,2)="}},
      {"other words stay whole", {"donut", "nt"}, {"donut[0,5)=", "nt[6,8)=nt+Nn"}},
  };
  for (const Case& c : cases) {
    document->annotations->clear();
    Sentence* s = sentence(c.words);
    tir::add_dictionary_lookup_information(*document);
    Texts got = described(s);
    // Unknown words get the guesser's default; only the readings the lookups gave matter here.
    for (std::string& text : got) {
      // Cuts the text behind its '=': a guess such as "know[7,11)=know+Nn-Std" becomes
      // "know[7,11)=". The fixture's own "nt+Nn" lacks the "-Std" and is kept.
      if (text.find("+Nn-Std") != std::string::npos ||
          text.find("+Prop-Std") != std::string::npos) {
        text.erase(text.find('=') + 1);
      }
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(SplitTokens, TokensThatEarlierStepsSettledStayWhole) {
  for (const std::uint64_t flags : {abbreviation_span, markup, final_readings}) {
    document->annotations->clear();
    Sentence* s = sentence({"dont"}, flags);
    tir::split_tokens(*document, s->annotations);
    EXPECT_EQ(tir::testing::tokens_of(s).size(), 1u) << flags;
  }
  // A token whose text is not its bytes one for one (a normalised literal) keeps its span.
  document->annotations->clear();
  Sentence* s = sentence({"dont"});
  // The span now covers 6 bytes while the text has 4, so offsets counted in the text would no
  // longer fit the document.
  tir::testing::tokens_of(s)[0]->end += 2;
  tir::split_tokens(*document, s->annotations);
  EXPECT_EQ(tir::testing::tokens_of(s).size(), 1u);
}

TEST_F(SplitTokens, NothingIsSplitWithoutATable) {
  // The round with data must come first: it writes through module->data, which the second round
  // sets to null.
  for (const bool has_data : {true, false}) {
    if (has_data) {
      module->data->splits = nullptr;
    } else {
      module->data = nullptr;
    }
    document->annotations->clear();
    Sentence* s = sentence({"dont", "gonna"});
    tir::split_tokens(*document, s->annotations);
    EXPECT_EQ(tir::testing::tokens_of(s).size(), 2u) << has_data;
  }
  document->language_module = nullptr;
  document->annotations->clear();
  Sentence* s = sentence({"dont"});
  tir::split_tokens(*document, s->annotations);
  EXPECT_EQ(tir::testing::tokens_of(s).size(), 1u);
}

}  // namespace

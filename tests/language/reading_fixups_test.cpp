// The repairs around reading attachment: abbreviation readings, words whose final period ends
// the sentence (kept whole or cut off), apostrophe tokens joined or re-split by the language's
// expression, and the value or unit readings of measurement tokens.
#include "language/reading_fixups.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/blackboard.h"
#include "foundation/regex.h"
#include "language/language_state.h"
#include "language/lookup_chain.h"
#include "language/reading_attachment.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/table_lookups.h"
#include "tokens/tokenizer.h"

namespace {

using tir::Sentence;
using tir::Token;
using tir::testing::LookupTable;
using tir::testing::Texts;
using Properties = std::set<std::string>;

// Single bits of Token::flags, written here as numbers so they can be joined with | and, in some
// tests, compared as one whole word: abbreviation_span | token_map_reading is 0x24, final_readings
// | ends_sentence is 0x2800.
constexpr std::uint64_t token_map_reading = 0x4;
constexpr std::uint64_t abbreviation_span = 0x20;
constexpr std::uint64_t apostrophe_token = 0x40;
constexpr std::uint64_t measurement_part = 0x200;
constexpr std::uint64_t holds_unit = 0x400;
constexpr std::uint64_t final_readings = 0x800;
constexpr std::uint64_t ends_sentence = 0x2000;

// "stem+pos+extra...@weight" per reading, in order.
Texts readings(const Token* token) {
  Texts out;
  for (const auto& reading : token->readings) {
    std::string text = reading.stem + "+" + reading.pos;
    for (const auto& extra : reading.extras()) text += "+" + extra;
    // std::to_string prints six decimals and the cut keeps three characters, so 0.1 gives "0.1"
    // and 1.0 gives "1.0". Digits are dropped, not rounded: 0.55 would show as "0.5", and a weight
    // of 10 or more would lose its fraction.
    out.push_back(text + "@" + std::to_string(reading.weight).substr(0, 3));
  }
  return out;
}

// "literal[begin,end)" per token of the sentence.
Texts spans(const Sentence* sentence) {
  Texts out;
  for (const Token* token : tir::testing::tokens_of(sentence)) {
    // The literal and the offsets are shown side by side because they may disagree: after a wide
    // apostrophe is joined, "it'" has three characters but covers the five bytes [0,5).
    out.push_back(std::string(token->text()) + "[" + std::to_string(token->begin) + "," +
                  std::to_string(token->end) + ")");
  }
  return out;
}

class Fixups : public ::testing::Test {
 protected:
  // This reaches only the fixture's own document. Tests that call factory.make() for each case get
  // a blackboard with the factory's options instead.
  Fixups() { document->blackboard_options.detect_headers = false; }

  // The words as tokens with the case properties the tokenizer gives them.
  Sentence* sentence(const std::string& words) {
    Sentence* result = builder.add_sentence(words);
    for (Token* token : tir::testing::tokens_of(result)) tir::add_properties(token);
    return result;
  }

  // A sentence over `text` whose tokens are the given pieces (literal, begin, end); the text
  // becomes the document's.
  struct Piece {
    // The literal need not equal the bytes it covers: a plain "'" may stand over the three bytes
    // of a typographic apostrophe, as in {"'", 2, 5}.
    std::string literal;
    int begin;
    int end;
  };
  // Builds the sentence by hand instead of from words, since pieces must be able to touch: "don",
  // "'" and "t" at [0,3), [3,4) and [4,5) have no space between them. The offsets are bytes into
  // `text`.
  Sentence* touching(const std::string& text, const std::vector<Piece>& pieces) {
    // The document keeps a bare pointer to the text, so the string is first copied into a member
    // that lives as long as the fixture. Pointing at the parameter would leave document->text
    // dangling once the caller's temporary is gone. A second call replaces the text of the first.
    text_ = text;
    document->text = text_.c_str();
    document->text_length = text_.size();
    auto* result = new Sentence(0, static_cast<int>(text_.size()));
    for (const auto& piece : pieces) {
      auto* token = new Token(piece.begin, piece.end, piece.literal);
      tir::add_properties(token);
      result->annotations.push_back(token);
    }
    // A zero-width marker at the end of the text, [5,5) for "don't". tokens_of leaves it out, so
    // expected token lists have no entry for it.
    result->annotations.push_back(
        new tir::EndOfStream(static_cast<int>(text_.size()), static_cast<int>(text_.size())));
    document->annotations->push_back(result);
    return result;
  }

  // Members are initialised in the order they are declared: the factory makes the document, and
  // the chains and the builder are then built from *document. Moving either above `document` would
  // dereference a null or unconstructed pointer.
  tir::testing::BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> document = factory.make();
  tir::testing::TableChains chains{*document};
  tir::testing::DocumentBuilder builder{*document->annotations};

 private:
  std::string text_;
};

// Calls set_abbrev_properties on a token that already holds the reading "x+Sym". On success that
// reading is replaced: by the entries of the abbreviation chain, else those of the lexicon, else
// one default of weight 0.1 chosen by the first character. A capital gives Prop-Std, a lower-case
// letter Nn-Std, a digit Num-Std. On failure "x+Sym" stays. Found entries share the weight, so two
// get 0.5 each.
TEST_F(Fixups, AbbreviationReadings) {
  struct Case {
    std::string literal;
    LookupTable abbreviations;  // the "abbrev" chain; none when empty
    LookupTable lexicon;        // the document's first lookup; none when empty
    bool result;
    Texts expected;
    // Whether "nf" is expected afterwards, which marks a default reading. For a false result it is
    // not checked.
    bool nf;
  };
  const Case cases[] = {
      {"Inc.",
       {{"Inc.", {"Inc.+Prop-Abbr", "inc.+Nn-Std"}}},
       {},
       true,
       {"Inc.+Prop-Abbr@0.5", "inc.+Nn-Std@0.5"},
       false},
      {"Dr.", {}, {}, true, {"Dr.+Prop-Std@0.1"}, true},
      {"end.", {}, {}, true, {"end.+Nn-Std@0.1"}, true},
      {"end.", {{"etc.", {"etc.+Adv"}}}, {}, true, {"end.+Nn-Std@0.1"}, true},
      {"3.", {}, {}, true, {"3.+Num-Std@0.1"}, true},
      {"(a.", {}, {}, false, {"x+Sym@1.0"}, false},
      {"\xC3\x89t.", {}, {}, false, {"x+Sym@1.0"}, false},  // a non-ASCII capital is not tested
      {"etc", {}, {}, false, {"x+Sym@1.0"}, false},
      // An abbreviation that the lexicon knows takes its readings there, not the default.
      {"Jan.",
       {},
       {{"Jan.", {"Jan.+Prop-Sg", "jan.+Nn-Sg"}}},
       true,
       {"Jan.+Prop-Sg@0.5", "jan.+Nn-Sg@0.5"},
       false},
      {"Jan.",
       {{"etc.", {"etc.+Adv"}}},
       {{"Jan.", {"Jan.+Prop-Sg"}}},
       true,
       {"Jan.+Prop-Sg@1.0"},
       false},
      // The abbreviation chain comes first.
      {"Inc.",
       {{"Inc.", {"Inc.+Prop-Abbr"}}},
       {{"Inc.", {"Inc.+Prop-Sg"}}},
       true,
       {"Inc.+Prop-Abbr@1.0"},
       false},
      {"Foo.", {}, {{"Jan.", {"Jan.+Prop-Sg"}}}, true, {"Foo.+Prop-Std@0.1"}, true},
      // Without a final period the word is left to the ordinary lookups.
      {"Jan", {}, {{"Jan", {"Jan+Prop-Sg"}}}, false, {"x+Sym@1.0"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    // A new document for each case, so that a chain registered for one word cannot answer for the
    // next.
    auto doc = factory.make();
    tir::testing::TableChains table(*doc);
    if (!c.abbreviations.empty()) table.named("abbrev", c.abbreviations);
    if (!c.lexicon.empty()) table.lookups({c.lexicon});
    Token token(0, static_cast<int>(c.literal.size()), c.literal);
    token.readings.emplace_back("Sym", "x", 1.0);
    // The start is the opposite of the expected end: "nf" is put in where it must vanish and left
    // out where it must appear. A function that never touched the property would therefore fail
    // both kinds of successful case.
    if (!c.nf) token.properties.insert("nf");  // removed when a chain knows the word

    // Without a lexicon the morph data argument is null, and the call must still reach the
    // defaults, as "Dr." shows with neither table set.
    EXPECT_EQ(tir::set_abbrev_properties(
                  &token, language_state(*doc).named_lookups,
                  c.lexicon.empty() ? nullptr : language_state(*doc).morph_data.get()),
              c.result);
    EXPECT_EQ(readings(&token), c.expected);
    // The property is set even when the result is false, as for "etc" or "(a.", so its presence
    // does not tell that readings were attached.
    EXPECT_EQ(token.properties.count("abbrev"), 1u);
    if (c.result) {
      EXPECT_EQ(token.properties.count("nf"), c.nf ? 1u : 0u);
    }
  }
}

// Checks what becomes of a word with a final period, judged by the word after it. There are four
// outcomes: left untouched, given abbreviation readings only, kept whole as the end of the
// sentence, or split from its period.
TEST_F(Fixups, APeriodBeforeACapitalisedWord) {
  struct Case {
    std::string name;
    std::string words;  // the candidate is the first token
    LookupTable lexicon;
    LookupTable abbreviations;
    // True only where the candidate stays whole and ends the sentence. A cut also returns false,
    // so the token list is what tells it from a case where nothing ended.
    bool result;
    Texts tokens;    // the sentence's tokens afterwards
    Texts expected;  // the candidate's readings
    std::uint64_t flags;
    Properties properties;
  };
  // Next words are found here in lower case as well: "The" matches "the", whose determiner reading
  // lets a sentence start. "Walks" matches "walks", but its noun reading prevents that although a
  // verb reading is there too. "Paris" has no entry as "paris".
  const LookupTable lexicon = {{"Smith", {"Smith+Prop-Std+fam"}},
                               {"Anna", {"#+giv#Anna+Prop-Std"}},
                               {"the", {"the+Det"}},
                               {"walks", {"walk+Nn-Pl", "walk+V"}},
                               {"runs", {"run+V"}}};
  const std::vector<Case> cases = {
      {"a family name follows a title",
       "Dr. Smith",
       lexicon,
       {},
       false,
       {"Dr.[0,3)", "Smith[4,9)"},
       {"Dr.+Prop-Std@0.1"},
       abbreviation_span | token_map_reading,
       {"abbrev", "nf", "seen"}},
      {"a given name (a compound's token property) follows",
       "Dr. Anna",
       lexicon,
       {},
       false,
       {"Dr.[0,3)", "Anna[4,8)"},
       {"Dr.+Prop-Std@0.1"},
       abbreviation_span | token_map_reading,
       {"abbrev", "nf", "seen"}},
      {"the period is cut off before a sentence-initial determiner",
       "end. The",
       lexicon,
       {},
       false,
       {"end[0,3)", ".[3,4)", "The[5,8)"},
       {},
       0,
       {}},
      {"a known abbreviation ends the sentence",
       "Inc. The",
       lexicon,
       {{"Inc.", {"Inc.+Prop-Abbr"}}},
       true,
       {"Inc.[0,4)", "The[5,8)"},
       {"Inc.+Prop-Abbr@1.0"},
       abbreviation_span | token_map_reading | final_readings | ends_sentence,
       {"abbrev", "init-cap"}},
      {"an abbreviation that only the lexicon knows ends the sentence",
       "Jan. The",
       {{"Jan.", {"Jan.+Prop-Sg"}}, {"the", {"the+Det"}}},
       {{"etc.", {"etc.+Adv"}}},
       true,
       {"Jan.[0,4)", "The[5,8)"},
       {"Jan.+Prop-Sg@1.0"},
       abbreviation_span | token_map_reading | final_readings | ends_sentence,
       {"abbrev", "init-cap"}},
      {"a title that only the lexicon knows before a family name",
       "Gen. Smith",
       {{"Gen.", {"Gen.+Prop-Sg"}}, {"Smith", {"Smith+Prop-Std+fam"}}},
       {},
       false,
       {"Gen.[0,4)", "Smith[5,10)"},
       {"Gen.+Prop-Sg@1.0"},
       abbreviation_span | token_map_reading,
       {"abbrev", "seen"}},
      {"a word that the first lookup does not know lower-cased",
       "end. Paris",
       lexicon,
       {},
       false,
       {"end.[0,4)", "Paris[5,10)"},
       {"x+Sym@1.0"},
       abbreviation_span | token_map_reading,
       {"seen"}},
      {"a noun reading makes no sentence start",
       "end. Walks",
       lexicon,
       {},
       false,
       {"end.[0,4)", "Walks[5,10)"},
       {"end.+Nn-Std@0.1"},
       abbreviation_span | token_map_reading,
       {"abbrev", "nf", "seen"}},
      {"a lower-case next word",
       "x. the",
       lexicon,
       {},
       false,
       {"x.[0,2)", "the[3,6)"},
       {"x+Sym@1.0"},
       abbreviation_span | token_map_reading,
       {"seen"}},
      {"no final period",
       "etc The",
       lexicon,
       {},
       false,
       {"etc[0,3)", "The[4,7)"},
       {"x+Sym@1.0"},
       abbreviation_span | token_map_reading,
       {"seen"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = factory.make();
    tir::testing::TableChains table(*doc);
    table.lookups({c.lexicon, {{"runs", {"run+V"}}}});
    if (!c.abbreviations.empty()) table.named("abbrev", c.abbreviations);
    tir::testing::DocumentBuilder words(*doc->annotations);
    Sentence* sentence = words.add_sentence(c.words);
    Token* token = words.token(0, 0);
    // Flags, a placeholder reading and the property "seen" are planted to show how far the call
    // went. An untouched token keeps all three, an abbreviation inside the sentence loses the
    // placeholder but keeps "seen", one that ends the sentence has its properties rebuilt without
    // "seen", and a cut token is left with no flags, readings or properties.
    token->flags |= abbreviation_span | token_map_reading;
    token->readings.emplace_back("Sym", "x", 1.0);
    token->properties.insert("seen");

    // The annotation list is passed along because a cut adds to it: "end. The" goes in with two
    // tokens and comes out with three, the period at [3,4) between the words.
    EXPECT_EQ(
        tir::check_sentence_begin_candidate(*doc, sentence->annotations, token, words.token(0, 1)),
        c.result);
    EXPECT_EQ(spans(sentence), c.tokens);
    EXPECT_EQ(readings(token), c.expected);
    EXPECT_EQ(token->flags, c.flags);
    EXPECT_EQ(token->properties, c.properties);
  }
}

// Runs the cut through the whole of reading attachment. The shortened "end" must then get its
// lexicon reading of weight 1.0, not the 0.1 default that "end." would have.
TEST_F(Fixups, ACutOffPeriodIsAFinalTokenThatEndsTheSentence) {
  chains.lookups({{{"the", {"the+Det"}}, {"end", {"end+Nn-Std"}}}});
  Sentence* words = sentence("the end. The");
  Token* end = builder.token(0, 1);
  end->flags |= abbreviation_span;
  tir::add_dictionary_lookup_information(*document);

  const auto tokens = tir::testing::tokens_of(words);
  // Must stop the test on failure, since tokens[2] is read below.
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(spans(words), (Texts{"the[0,3)", "end[4,7)", ".[7,8)", "The[9,12)"}));
  EXPECT_EQ(readings(end), Texts{"end+Nn-Std@1.0"});
  const Token* period = tokens[2];
  EXPECT_EQ(readings(period), Texts{".+Punct-Std@1.0"});
  EXPECT_EQ(period->readings.front().pos_id(), 0u);
  // The whole flag word is compared, so the new period must not inherit abbreviation_span from the
  // token it was cut from.
  EXPECT_EQ(period->flags, final_readings | ends_sentence);
  EXPECT_TRUE(period->properties.empty());
}

TEST_F(Fixups, AnAbbreviationCandidateThatDoesNotEndTheSentence) {
  // No cut: reading attachment gives the candidate its abbreviation reading.
  chains.lookups({{}});
  Sentence* words = sentence("end. Paris");
  builder.token(0, 0)->flags |= abbreviation_span;
  tir::add_dictionary_lookup_information(*document);

  EXPECT_EQ(spans(words), (Texts{"end.[0,4)", "Paris[5,10)"}));
  const Token* end = builder.token(0, 0);
  // The lookup table is empty, so "paris" is unknown and the sentence-start check decides nothing.
  // The default for a lower-case first letter is attached afterwards.
  EXPECT_EQ(readings(end), Texts{"end.+Nn-Std@0.1"});
  EXPECT_EQ(end->properties, (Properties{"abbrev", "init-token", "nf"}));
}

class Apostrophes : public Fixups {
 protected:
  Apostrophes() {
    chains.lookups({{}});
    // The first group that matched marks the split, so each alternative places its group where the
    // word should part: (it')s keeps the apostrophe on the left, (do|does|is)n't cuts before the
    // "n". An alternative without a group, such as o'clock, asks for one token.
    document->apostrophes =
        tir::Regex("(it')s|(do|does|is)n't|(\\w+)'(s|ll|re)|o'clock|x'(y)", false);
  }
};

// Each case joins the apostrophe with the neighbours that touch it, matches the joined form and
// splits it where the first matched group ends. For "we'll" groups 1 and 2 are empty and group 3
// is "we", ending at 2, so the tokens are [0,2) and [2,5). With the wide apostrophe the match ends
// at 3 in "it's", which is byte 5 of the document.
TEST_F(Apostrophes, JoinedFormsStayWholeOrAreSplitAtTheirFirstGroup) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Piece> pieces;  // the middle one (or the only one) is the apostrophe token
    std::size_t apostrophe;
    Texts expected;
    Texts log;
  };
  const std::vector<Case> cases = {
      {"split after the first group",
       "don't",
       {{"don", 0, 3}, {"'", 3, 4}, {"t", 4, 5}},
       1,
       {"do[0,2)", "n't[2,5)"},
       {"[APOSTROPH][IN]:don't", "[APOSTROPH][GROUP]:[do:2]"}},
      {"unmatched groups are passed",
       "we'll",
       {{"we", 0, 2}, {"'", 2, 3}, {"ll", 3, 5}},
       1,
       {"we[0,2)", "'ll[2,5)"},
       {"[APOSTROPH][IN]:we'll", "[APOSTROPH][GROUP]:[we:2]"}},
      {"no group: one token",
       "o'clock",
       {{"o", 0, 1}, {"'", 1, 2}, {"clock", 2, 7}},
       1,
       {"o'clock[0,7)"},
       {"[APOSTROPH][IN]:o'clock"}},
      {"a group ending at the end: one token",
       "x'y",
       {{"x", 0, 1}, {"'", 1, 2}, {"y", 2, 3}},
       1,
       {"x'y[0,3)"},
       {"[APOSTROPH][IN]:x'y", "[APOSTROPH][GROUP]:[y:3]"}},
      {"a wide apostrophe maps the split back to the document",
       "it\xE2\x80\x99s",
       {{"it", 0, 2}, {"'", 2, 5}, {"s", 5, 6}},
       1,
       {"it'[0,5)", "s[5,6)"},
       {"[APOSTROPH][IN]:it's", "[APOSTROPH][GROUP]:[it':3]"}},
      {"neighbours that do not touch are left out",
       "do ' s",
       {{"do", 0, 2}, {"'", 3, 4}, {"s", 5, 6}},
       1,
       {"do[0,2)", "'[3,4)", "s[5,6)"},
       {"[APOSTROPH][IN]:'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture's document and touching() appends, so the sentence of the case
    // before has to go first.
    document->annotations->clear();
    Sentence* sentence = touching(c.text, c.pieces);
    sentence->flags |= Sentence::apostrophe_fixup;
    auto tokens = tir::testing::tokens_of(sentence);
    tokens[c.apostrophe]->flags |= apostrophe_token;
    tokens[c.apostrophe]->properties.insert("apostrophe");

    tir::testing::CapturedLog log;
    tir::fix_apostrophes(*document, *sentence);
    EXPECT_EQ(spans(sentence), c.expected);
    EXPECT_EQ(log.texts(), c.log);
    for (const Token* token : tir::testing::tokens_of(sentence)) {
      // The rewritten cases turn three pieces into one or two tokens, so a changed count stands
      // for a rewrite. All resulting tokens must then carry the flag, the split-off remainder
      // included.
      if (c.expected.size() != c.pieces.size()) {
        EXPECT_NE(token->flags & apostrophe_token, 0u);
      }
    }
  }
}

// No alternative matches "rock'", as (\w+)' needs "s", "ll" or "re" after it. The second property
// and the reading are there to show that nothing but "apostrophe" is removed.
TEST_F(Apostrophes, AnUnmatchedTokenOnlyLosesItsProperty) {
  Sentence* sentence = touching("rock'", {{"rock", 0, 4}, {"'", 4, 5}});
  sentence->flags |= Sentence::apostrophe_fixup;
  Token* apostrophe = tir::testing::tokens_of(sentence)[1];
  apostrophe->flags |= apostrophe_token;
  apostrophe->properties = {"apostrophe", "other"};
  apostrophe->readings.emplace_back("Punct", "'", 1.0);

  tir::fix_apostrophes(*document, *sentence);
  EXPECT_EQ(spans(sentence), (Texts{"rock[0,4)", "'[4,5)"}));
  EXPECT_EQ(apostrophe->properties, Properties{"other"});
  EXPECT_EQ(readings(apostrophe), Texts{"'+Punct@1.0"});
}

TEST_F(Apostrophes, NothingHappensWithoutSentenceFlagOrExpression) {
  // One condition is missing in each round: first the sentence flag, with the expression set, then
  // the expression, with the flag set. The order matters, because the second round overwrites
  // document->apostrophes and does not restore it.
  for (const bool expression : {true, false}) {
    document->annotations->clear();
    if (!expression) document->apostrophes = tir::Regex();
    Sentence* sentence = touching("don't", {{"don", 0, 3}, {"'", 3, 4}, {"t", 4, 5}});
    if (!expression) sentence->flags |= Sentence::apostrophe_fixup;
    tir::testing::tokens_of(sentence)[1]->flags |= apostrophe_token;

    tir::fix_apostrophes(*document, *sentence);
    EXPECT_EQ(spans(sentence), (Texts{"don[0,3)", "'[3,4)", "t[4,5)"}));
  }
}

TEST_F(Apostrophes, ReadingAttachmentLooksUpTheRewrittenTokens) {
  // Only the rewritten forms have entries, so readings can appear only if the apostrophe repair
  // runs before the lookups.
  chains.lookups({{{"do", {"do+Aux"}}, {"n't", {"not+Adv"}}}});
  Sentence* sentence = touching("don't", {{"don", 0, 3}, {"'", 3, 4}, {"t", 4, 5}});
  sentence->flags |= Sentence::apostrophe_fixup;
  tir::testing::tokens_of(sentence)[1]->flags |= apostrophe_token;

  tir::add_dictionary_lookup_information(*document);
  const auto tokens = tir::testing::tokens_of(sentence);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(readings(tokens[0]), Texts{"do+Aux@1.0"});
  EXPECT_EQ(readings(tokens[1]), Texts{"not+Adv@1.0"});
}

// A number starts with a value and a unit reading, and fix_measurement_token keeps the one that
// fits. The value stays if the token holds its own unit or if a unit, a currency or a plural noun
// follows, with adjectives skipped. Otherwise the unit reading stays, and a singular noun also
// adds "measure". Without the measurement_part flag both readings remain.
TEST_F(Fixups, MeasurementReadingsFitTheNextToken) {
  struct Case {
    std::string name;
    std::string words;  // the measurement token is the first
    std::uint64_t flags;
    Texts expected;
    bool measure;
  };
  const std::vector<Case> cases = {
      {"a unit of its own", "5kg", measurement_part | holds_unit, {"5+Num+value@1.0"}, false},
      {"nothing follows", "5", measurement_part, {"5+Nn-Std+unit@1.0"}, false},
      {"adjectives are skipped before a plural noun",
       "5 big boxes",
       measurement_part,
       {"5+Num+value@1.0"},
       false},
      {"adjectives only", "5 big", measurement_part, {"5+Nn-Std+unit@1.0"}, false},
      {"a unit follows", "5 kg", measurement_part, {"5+Num+value@1.0"}, false},
      {"a currency follows", "5 euro", measurement_part, {"5+Num+value@1.0"}, false},
      {"a singular noun follows", "1 box", measurement_part, {"5+Nn-Std+unit@1.0"}, true},
      {"a verb follows", "5 run", measurement_part, {"5+Nn-Std+unit@1.0"}, false},
      {"not a measurement token", "5 boxes", 0, {"5+Num+value@1.0", "5+Nn-Std+unit@1.0"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tir::testing::DocumentBuilder words;
    Sentence* sentence = words.add_sentence(c.words);
    const auto tokens = tir::testing::tokens_of(sentence);
    Token* number = tokens.front();
    number->flags |= c.flags;
    // Both readings have the stem "5" whatever the token's text is, which is why "5kg" and "1 box"
    // expect "5+..." too.
    words.add_reading(number, "Num", "5", {"value"});
    words.add_reading(number, "Nn-Std", "5", {"unit"});
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      const std::string literal(tokens[i]->text());
      if (literal == "big") words.add_reading(tokens[i], "Adj-Std", literal);
      if (literal == "boxes") words.add_reading(tokens[i], "Nn-Pl", "box");
      if (literal == "box") words.add_reading(tokens[i], "Nn-Sg", "box");
      // "kg" is known as a unit by a token property alone and has no reading, while "euro" is
      // known by the "currency" extra of its reading. Both ways must lead to the value.
      if (literal == "kg") tokens[i]->properties.insert("unit");
      if (literal == "euro") words.add_reading(tokens[i], "Nn-Std", "euro", {"currency"});
      if (literal == "run") words.add_reading(tokens[i], "V", "run");
    }

    tir::fix_measurement_token(number);
    EXPECT_EQ(readings(number), c.expected);
    EXPECT_EQ(number->properties.count("measure"), c.measure ? 1u : 0u);
  }
}

TEST_F(Fixups, MeasurementsNeedTheSentenceFlagAndALookupChain) {
  struct Case {
    bool sentence_flag;
    bool chain;
    bool fixed;
  };
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    auto doc = factory.make();
    tir::testing::TableChains table(*doc);
    // One table without entries still makes a chain, whereas an empty list makes none. The
    // difference is whether a chain exists, not whether it knows a word.
    table.lookups(c.chain ? std::vector<LookupTable>{{}} : std::vector<LookupTable>{});
    tir::testing::DocumentBuilder words(*doc->annotations);
    Sentence* sentence = words.add_sentence("5");
    if (c.sentence_flag) sentence->flags |= Sentence::measurement_fixup;
    Token* number = words.token(0, 0);
    number->flags |= measurement_part;
    words.add_reading(number, "Num", "5", {"value"});
    words.add_reading(number, "Nn-Std", "5", {"unit"});

    tir::fix_measurements(*doc, *sentence);
    // Nothing follows "5", so a repair drops the value reading and leaves one. Two readings mean
    // the sentence was passed over.
    EXPECT_EQ(number->readings.size(), c.fixed ? 1u : 2u);
  }
}

}  // namespace

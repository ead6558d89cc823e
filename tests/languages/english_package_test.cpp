// The full English package that the build generates from Debian's data: words of web and news
// text whose readings come from the tokenizer rules, the abbreviation chain and the lexicon
// together.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "tests/support/capture.h"

namespace {

// Calls `visit` with every token of the text's sentences, in text order.
template <typename Visit>
void for_each_token(tir::api::Analyzer& analyzer, const std::string& text, Visit visit) {
  // A fresh document for each call keeps one text's tokens out of the next, though the tests share
  // one analyzer. The document goes away when this function returns, so a visitor has to copy what
  // it wants to keep; the ones below copy literals, tags or stems into strings of their own.
  auto document = tir::sample::make_document(analyzer);
  // The loops below start when this has finished, so a visitor sees the end result: tokens already
  // split or joined, and the readings that tagging left, not the candidates that a single step had
  // to choose from.
  tir::sample::analyse(*document, text.data(), text.size());
  for (const tir::Annotation& annotation : *document->annotations) {
    // The static_cast below checks nothing at run time, so the type has to be compared first. An
    // annotation of another type is passed over together with whatever it holds.
    if (annotation.type != tir::Sentence::type_id) continue;
    for (const tir::Annotation& member :
         static_cast<const tir::Sentence&>(annotation).annotations) {
      // The same check one level down, needed before the cast to Token. Members of a sentence that
      // are no tokens are never visited, so they cannot appear in the expected lists of the tests.
      if (member.type != tir::Token::type_id) continue;
      const auto& token = static_cast<const tir::Token&>(member);
      visit(token);
    }
  }
}

// "tag|tag[/nf]" of every token of the text whose literal is `literal`, in text order.
std::vector<std::string> readings_of(tir::api::Analyzer& analyzer, const std::string& text,
                                     const std::string& literal) {
  // One entry is added for each matching token, so a case also fixes how often its literal occurs:
  // "R&D & more" has to give two entries for "&". A literal that the tokenizer never makes leaves
  // the list empty, which matches no expected value here.
  std::vector<std::string> found;
  for_each_token(analyzer, text, [&](const tir::Token& token) {
    // The whole token is compared, case included: "August" does not find "august". A piece of a
    // longer word is found just when the analysis made it a token, as "wan" in "They wanna go."
    if (token.text() != literal) return;
    std::string tags;
    // Every reading adds its tag, repeated ones too. An expected value with one tag therefore asks
    // for exactly one reading: two readings of the same tag would give "Nn-Sg|Nn-Sg" and fail.
    for (const auto& reading : token.readings) tags += (tags.empty() ? "" : "|") + reading.pos;
    // The mark comes from a property of the token, not of a reading, so it stands once behind the
    // last tag. It tells a guessed word from a known one: "flurbington" gives "Nn-Sg/nf", while
    // "fundraiser", which the spelling dictionary knows, gives "Nn-Sg".
    if (token.properties.count("nf") != 0) tags += "/nf";
    found.push_back(tags);
  });
  return found;
}

// GoogleTest makes a new fixture object for every test, so the engine and the analyzer are static:
// the package is loaded once for the suite instead of once a test. The tests make their own
// documents from the shared analyzer and keep nothing in the fixture, so none of them relies on
// another having run before it.
class FullEnglishPackage : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite. The tests dereference analyzer_
  // without a null check, so it has to be set by the end of this function.
  static void SetUpTestSuite() {
    // The macro has to be defined when this is compiled; it tells make_engine which package to
    // load.
    engine_ = tir::sample::make_engine(VEXLAN_ENGLISH_TRIMEL);
    // Needs the engine from the line above. The name "english" picks the analyzer out of it.
    analyzer_ = tir::sample::make_analyzer(engine_, "english");
  }
  static void TearDownTestSuite() {
    // The reverse of the order of construction: the analyzer was made from the engine, so it goes
    // first. Letting both go here also ends them before the program's static objects are
    // destroyed, an order that is hard to control across source files.
    analyzer_.reset();
    engine_.reset();
  }

  static std::shared_ptr<tir::Engine> engine_;
  static std::unique_ptr<tir::api::Analyzer> analyzer_;
};

// Static members declared in the class need a definition outside it. Both pointers start out null
// and hold their objects only between SetUpTestSuite and TearDownTestSuite.
std::shared_ptr<tir::Engine> FullEnglishPackage::engine_;
std::unique_ptr<tir::api::Analyzer> FullEnglishPackage::analyzer_;

// Asks for one literal at a time, so a row fixes that token and leaves the rest of its sentence
// open. A name that begins with "..." continues the row above, often as its counterpart: the
// hyphen of "5-10" is a symbol, Nn-Sym, while the one in "well-known" is Punct-Line. A changed
// rule has to keep both sides of such a pair.
TEST_F(FullEnglishPackage, AbbreviationsAndSymbolsTakeTheirLexiconReadings) {
  struct Case {
    // Printed when the row fails and used for nothing else, so names need not be unique.
    const char* name;
    std::string text;
    // The token as the analysis cuts it, not the word as it is written: the rows on "They wanna
    // go." ask for "wan", "na" and "go". Asking for "wanna" would find no token at all.
    std::string literal;
    std::vector<std::string> expected;  // the literal's tags, each time it occurs
  };
  // Signs built from the same characters part ways here: "->", "==>" and ">=" are symbols, Nn-Sym,
  // while the runs "--" and "==" stay punctuation. "St." stands twice in its text and so expects
  // two entries. "Yummy" has to carry "/nf" and "Grand" has to lack it, although both are Adj-Std,
  // so a row also tells whether the word was known or guessed.
  const std::vector<Case> cases = {
      {"a noun that only WordNet knows", "The enhancer works.", "enhancer", {"Nn-Sg"}},
      {"... and its plural", "Two enhancers work.", "enhancers", {"Nn-Pl"}},
      {"a participle that WordNet lists as an adjective", "The amused crowd left.", "amused",
       {"Adj-Std"}},
      {"a dotted name that the lexicon knows",
       "He moved to the U.S. last year.",
       "U.S.",
       {"Prop-Sg"}},
      {"a dotted name before a capitalised word", "The U.S. Army left.", "U.S.", {"Prop-Sg"}},
      {"a dotted name after a comma",
       "The U.N. office in Washington, D.C. opened.",
       "D.C.",
       {"Prop-Sg"}},
      {"a dotted abbreviation of the abbreviation chain", "P.S. call me.", "P.S.", {"Nn-Sg"}},
      {"St. of a saint's or a street's name is part of the name, as Dr. and Mr. are",
       "He lived at St. Thomas, then on Main St. for years.",
       "St.",
       {"Prop-Abbr", "Prop-Abbr"}},
      {"an abbreviation that only the lexicon knows", "Acme Inc. hired him.", "Inc.", {"Prop-Sg"}},
      {"a month that only the lexicon knows", "He came in Jan. and left.", "Jan.", {"Prop-Sg"}},
      {"August is the month before its day", "It is dated August 1, 2000.", "August", {"Prop-Sg"}},
      {"... and alone", "I won a raffle in August and left.", "August", {"Prop-Sg"}},
      {"... but the adjective in lower case", "They met an august body.", "august", {"Adj-Std"}},
      {"a hyphen between numbers reads \"to\": a symbol", "See pages 5-10 first.", "-", {"Nn-Sym"}},
      {"... and so a dash between quotation marks, the sign named",
       "It begins with a dash ‘-’, the shell.",
       "-",
       {"Nn-Sym"}},
      {"... but one inside a word joins it", "A well-known fix.", "-", {"Punct-Line"}},
      {"... and one between words sets them off", "We left - it was late.", "-", {"Punct-Line"}},
      {"an ampersand between names", "Smith & Wesson make guns.", "&", {"Conj-Coord"}},
      {"ampersands inside words and alone", "R&D & more", "&", {"Conj-Coord", "Conj-Coord"}},
      {"an exclamation of chat", "lol that was funny.", "lol", {"Interj"}},
      {"an answer of chat", "yeah, I know.", "yeah", {"Interj"}},
      {"an exclamation in capitals", "LOL that was funny.", "LOL", {"Interj"}},
      {"an exclamation that neither source knows", "nah I am fine.", "nah", {"Interj"}},
      {"chat's shortened please, capitalised", "Plz contact Shirley.", "Plz", {"Interj"}},
      {"... and closing a request", "Privacy in kerala, help pls.", "pls", {"Interj"}},
      {"an exclamation of taste that a source knows as a noun", "Yum.", "Yum", {"Interj"}},
      {"... and one of disgust", "yuck, blood.", "yuck", {"Interj"}},
      {"sorry is an adjective alone", "Sorry, I can not come.", "Sorry", {"Adj-Std"}},
      {"... and after a verb", "I am so sorry.", "sorry", {"Adj-Std"}},
      {"ago is an adverb also before a clause",
       "Two weeks ago the store closed.",
       "ago",
       {"Adv-Std"}},
      {"yes opening a sentence is an interjection, not a name",
       "Yes the store is open.",
       "Yes",
       {"Interj"}},
      {"a tag seen once in a thousand uses is no reading",
       "Yes the store is open.",
       "the",
       {"Det-Std"}},
      {"a capitalised pronoun is no more a noun than its lower-case form",
       "Nothing works.",
       "Nothing",
       {"Pron-Pers"}},
      {"there before a perfect auxiliary is the existential pronoun",
       "There've been problems.",
       "There",
       {"Pron-Std"}},
      {"a clitic auxiliary is known by its full form's stem",
       "There've been problems.",
       "'ve",
       {"Aux-Fin-have"}},
      {"'d is an auxiliary, would or had", "She'd already left.", "'d", {"Aux-Fin"}},
      {"chat's want to is the verb want ...", "They wanna go.", "wan", {"V-Pres"}},
      {"... and the infinitive marker", "They wanna go.", "na", {"Part-Inf"}},
      {"... so the word after it is read as its verb", "They wanna go.", "go", {"V-Inf"}},
      {"'s after let is us", "Let's go.", "'s", {"Pron-Pers"}},
      {"... and a possessive elsewhere", "John's car is red.", "'s", {"Part-Poss"}},
      {"a noun that only the spelling dictionary knows",
       "We held a fundraiser.",
       "fundraiser",
       {"Nn-Sg"}},
      {"a verb form made by its affix flags", "She lacerated her hand.", "lacerated", {"V-Past"}},
      {"a word no source knows is still guessed",
       "We held a flurbington.",
       "flurbington",
       {"Nn-Sg/nf"}},
      {"a slash stands for a word: a symbol",
       "Tea and/or coffee at $5 / cup.",
       "/",
       {"Nn-Sym", "Nn-Sym"}},
      {"an arrow is a symbol", "Click File -> Save.", "->", {"Nn-Sym"}},
      {"... and so is a long one", "Click File ==> Save.", "==>", {"Nn-Sym"}},
      {"... and one pointing back", "Go back <-- here.", "<--", {"Nn-Sym"}},
      {"a sign that compares is a symbol", "Use x >= 5 here.", ">=", {"Nn-Sym"}},
      {"a face drawn with carets is a symbol", "Thanks ^_^ bye.", "^_^", {"Nn-Sym"}},
      {"a run of dashes stays a mark", "Hello -- bye.", "--", {"Punct-Line"}},
      {"... and so does a run of equal signs", "Hello == bye.", "==", {"Punct"}},
      {"a capitalised word known in lower case only as an adjective is no name",
       "The food was Yummy.",
       "Yummy",
       {"Adj-Std/nf"}},
      {"... nor one the tagger's counts know as a name", "I stayed at the Grand Hotel.", "Grand",
       {"Adj-Std"}},
      {"a drawn-out capitalised word is the lower-case word", "Naaah, not today.", "Naaah",
       {"Interj/nf"}},
      {"a host name alone is an address", "I bought it on amazon.com last week.", "amazon.com",
       {"Url/nf"}},
      {"... and so is a mail address", "Mail john.doe@example.com today.", "john.doe@example.com",
       {"Url/nf"}},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ does not stop the test, so one run reports all the rows that a change has broken.
    // The vectors are compared in length and order as well as in content.
    EXPECT_EQ(readings_of(*analyzer_, c.text, c.literal), c.expected) << c.name;
  }
}

// A number written with letters: ordinals are adjectives, or nouns where they name a date's day,
// and decades plural nouns, as the UD guidelines read them; other units keep the number's
// reading.
TEST_F(FullEnglishPackage, NumbersWithLettersAreOrdinalsDecadesOrMeasures) {
  struct Case {
    const char* name;
    std::string text;
    // Just this token is compared: of "2nd, 3rd and 21st" the row looks at "3rd" and says nothing
    // about its neighbours.
    std::string literal;
    std::vector<std::string> expected;
  };
  // The neighbours decide between the two readings of an ordinal: "3rd" in a list of ordinals is
  // Adj-Std, but before "Dec" it names the day and is Nn-Sg. For "4th of July" the month is two
  // words away, so looking at the next word alone would not be enough. "80s" counts as a decade
  // and "4s" does not, which leaves "4s" with the plain Num.
  const std::vector<Case> cases = {
      {"ordinals", "He came 2nd, 3rd and 21st.", "3rd", {"Adj-Std/nf"}},
      {"an ordinal in capitals", "It was the 4TH time.", "4TH", {"Adj-Std/nf"}},
      {"an ordinal after a month names the day", "We met on Aug 29th.", "29th", {"Nn-Sg/nf"}},
      {"... and so before one", "Book it for 3rd Dec please.", "3rd", {"Nn-Sg/nf"}},
      {"... and before of and a month", "It opens on the 4th of July.", "4th", {"Nn-Sg/nf"}},
      {"a decade", "In the 1990s it grew.", "1990s", {"Nn-Pl/nf"}},
      {"a decade of two digits", "Music of the 80s.", "80s", {"Nn-Pl/nf"}},
      {"a plural of a number that is no decade", "Two 4s and a 5.", "4s", {"Num/nf"}},
      {"a clock time", "Call at 5pm today.", "5pm", {"Num/nf"}},
  };
  for (const Case& c : cases) {
    // The "/nf" is part of what is compared, and each row of this table expects it. A form with
    // the right tag but without the property would still fail its row.
    EXPECT_EQ(readings_of(*analyzer_, c.text, c.literal), c.expected) << c.name;
  }
}

// The readings that tagging leaves, for the tokens of the text, "literal/tag|tag" in text order.
std::string tagged(tir::api::Analyzer& analyzer, const std::string& text) {
  // Unlike readings_of, this shows every token of the text, drops "/nf" and lists a repeated tag
  // once. Sentence borders leave no trace in the string: the tokens of "Book the room. Water the
  // plants." follow one another with a single blank between them.
  std::string found;
  for_each_token(analyzer, text, [&](const tir::Token& token) {
    // Started anew for each token; the string outside the visitor grows over the whole text.
    std::string tags;
    for (const auto& reading : token.readings) {
      const std::string pos = reading.pos;
      // Two readings that differ in their stem but share a tag print that tag once. The search
      // runs over the text gathered so far, so a tag contained in an earlier one adds nothing
      // either: after "Aux-Fin-be" a reading "Aux-Fin" is not shown, while in the other order both
      // are.
      if (tags.find(pos) == std::string::npos) tags += (tags.empty() ? "" : "|") + pos;
    }
    // The literal is printed even when a token has no readings, which then ends in a bare "/". So
    // the string also fixes how the text was cut into tokens, not just how they were tagged.
    found += (found.empty() ? "" : " ") + std::string(token.text()) + "/" + tags;
  });
  return found;
}

// Readings that depend on more than the word before: the package's context rules settle them
// before the tagger runs, as the UD guidelines read them; the same words elsewhere keep the
// tagger's choice.
TEST_F(FullEnglishPackage, ContextRulesSettleWhatTheWordBeforeCannot) {
  // Many rows come in pairs, one where a rule applies and one where it must not: "for" is Conj-Sub
  // in "Thanks for coming." and Prep-Std in "The gift is for the party." Whoever adds a rule
  // should add both kinds of row, since the first alone would not notice a rule that applies too
  // widely.
  struct Case {
    const char* name;
    std::string text;
    // One string for all tokens, so a row fails when any word of the text changes its tag, not
    // just the one its name speaks of. The compiler joins the adjacent literals, so the blank at
    // the end of a piece is the one between two tokens; without it they would run together and the
    // row would fail.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a name after an opening auxiliary is its inverted subject", "Would Bill like it?",
       "Would/Aux-Fin Bill/Prop-Sg like/V-Inf it/Pron-Pers ?/Punct-Sent"},
      {"the base form after an auxiliary and a name is the verb", "Did John call?",
       "Did/Aux-Fin John/Prop-Sg call/V-Inf ?/Punct-Sent"},
      {"the base form after an auxiliary and a determined noun is the verb",
       "Does the hotel offer parking?",
       "Does/Aux-Fin the/Det-Std hotel/Nn-Sg offer/V-Inf parking/Nn-Sg ?/Punct-Sent"},
      {"that after a verb opens a clause, no relative one", "I said that it works.",
       "I/Pron-Pers said/V-Past that/Conj-Sub it/Pron-Pers works/V-Pres-Sg ./Punct-Sent"},
      {"a preposition before a gerund marks its clause", "Thanks for coming.",
       "Thanks/Nn-Pl for/Conj-Sub coming/V-PrPart ./Punct-Sent"},
      {"the same preposition before a noun phrase", "The gift is for the party.",
       "The/Det-Std gift/Nn-Sg is/Aux-Fin-be for/Prep-Std the/Det-Std party/Nn-Sg ./Punct-Sent"},
      {"a preposition before a subject and its verb", "I left after he arrived.",
       "I/Pron-Pers left/V-Past after/Conj-Sub he/Pron-Pers arrived/V-Past ./Punct-Sent"},
      {"than before a subject and its verb opens a clause", "It took longer than we expected.",
       "It/Pron-Pers took/V-Past longer/Adv-Comp than/Conj-Sub we/Pron-Pers expected/V-Past "
       "./Punct-Sent"},
      {"than before a noun phrase stays a preposition", "It is bigger than a house.",
       "It/Pron-Pers is/Aux-Fin-be bigger/Adj-Comp than/Prep-Std a/Det-Std house/Nn-Sg "
       "./Punct-Sent"},
      {"the same preposition before a noun", "I left after the meeting.",
       "I/Pron-Pers left/V-Past after/Prep-Std the/Det-Std meeting/Nn-Sg ./Punct-Sent"},
      {"that after a plural noun is a relative pronoun", "He wrote the things that matter.",
       "He/Pron-Pers wrote/V-Past the/Det-Std things/Nn-Pl that/Pron-Rel matter/V-Pres "
       "./Punct-Sent"},
      {"that after a verb opens its object clause", "He said that it works.",
       "He/Pron-Pers said/V-Past that/Conj-Sub it/Pron-Pers works/V-Pres-Sg ./Punct-Sent"},
      {"be after the existential there is the main verb", "There are two cats.",
       "There/Pron-Std are/V-Pres two/Num-Std cats/Nn-Pl ./Punct-Sent"},
      {"be after the existential there and a modal is the main verb",
       "Then there will not be peace.",
       "Then/Adv-Std there/Pron-Std will/Aux-Fin not/Part-Neg be/V-Inf peace/Nn-Sg ./Punct-Sent"},
      {"... and so is been after there and have", "There has been random speculation.",
       "There/Pron-Std has/Aux-Fin-have been/V-PaPart random/Adj-Std speculation/Nn-Sg "
       "./Punct-Sent"},
      {"... but be after a modal stays the auxiliary elsewhere", "It will be fine.",
       "It/Pron-Pers will/Aux-Fin be/Aux-Inf-be fine/Adj-Std ./Punct-Sent"},
      {"... also in a question that inverts its subject", "What will the title be?",
       "What/Pron-Int will/Aux-Fin the/Det-Std title/Nn-Sg be/Aux-Inf-be ?/Punct-Sent"},
      {"a finite do after a question word is the auxiliary, however long its subject",
       "What did you guys vote for?",
       "What/Pron-Int did/Aux-Fin you/Pron-Pers guys/Nn-Pl vote/Nn-Sg for/Prep-Std ?/Punct-Sent"},
      {"... and so is does opening a question", "Does the old bakery sell bread?",
       "Does/Aux-Fin the/Det-Std old/Adj-Std bakery/Nn-Sg sell/Nn-Sg bread/Nn-Sg ?/Punct-Sent"},
      {"... but does after who relates a clause as the main verb",
       "Mary is a host who does breakfasts.",
       "Mary/Prop-Sg is/Aux-Fin-be a/Det-Std host/Nn-Sg who/Pron-Int does/V-Pres-Sg "
       "breakfasts/Nn-Pl ./Punct-Sent"},
      {"be and there inverted in a question", "Is there a way?",
       "Is/V-Pres-Sg there/Pron-Std a/Det-Std way/Nn-Sg ?/Punct-Sent"},
      {"there as a place after be, which stays an auxiliary", "I was there yesterday.",
       "I/Pron-Pers was/Aux-Fin-be there/Adv-Std yesterday/Nn-Sg ./Punct-Sent"},
      {"a copula stays an auxiliary", "He is tall.",
       "He/Pron-Pers is/Aux-Fin-be tall/Adj-Std ./Punct-Sent"},
      {"have with an object is the main verb", "I have a question.",
       "I/Pron-Pers have/V-Pres a/Det-Std question/Nn-Sg ./Punct-Sent"},
      {"have before a participle is an auxiliary", "I have seen it.",
       "I/Pron-Pers have/Aux-Fin-have seen/V-PaPart it/Pron-Pers ./Punct-Sent"},
      {"a possessive stays one where has could be read", "John's car is red.",
       "John/Prop-Sg 's/Part-Poss car/Nn-Sg is/Aux-Fin-be red/Adj-Std ./Punct-Sent"},
      {"do before not is an auxiliary", "I do not know.",
       "I/Pron-Pers do/Aux-Fin not/Part-Neg know/V-Inf ./Punct-Sent"},
      {"do with an object is the main verb", "I do it every day.",
       "I/Pron-Pers do/V-Pres it/Pron-Pers every/Det-Std day/Nn-Sg ./Punct-Sent"},
      {"the second as of a comparison before a clause", "He ran as fast as he could.",
       "He/Pron-Pers ran/V-Past as/Adv-Std fast/Adv-Std as/Conj-Sub he/Pron-Pers could/Aux-Fin "
       "./Punct-Sent"},
      {"like after a subject is the verb", "You like pizza.",
       "You/Pron-Pers like/V-Pres pizza/Nn-Sg ./Punct-Sent"},
      {"like after not is the verb", "I don't like it.",
       "I/Pron-Pers do/Aux-Fin n't/Part-Neg like/V-Inf it/Pron-Pers ./Punct-Sent"},
      {"like after a noun stays a preposition", "People like me.",
       "People/Nn-Pl like/Prep-Std me/Pron-Pers ./Punct-Sent"},
      {"both before a pair joined by and", "Both John and Mary came.",
       "Both/Conj-Coord John/Prop-Sg and/Conj-Coord Mary/Prop-Sg came/V-Past ./Punct-Sent"},
      {"both without and stays a determiner", "Both of them left.",
       "Both/Det-Std of/Prep-Std them/Pron-Pers left/V-Past ./Punct-Sent"},
      {"AM after a number is a time of day", "Call me at 10 AM.",
       "Call/V-Inf me/Pron-Pers at/Prep-Std 10/Num AM/Nn-Sg ./Punct-Sent"},
      {"a title's capitals mark its style", "Great Service At The New Restaurant",
       "Great/Adj-Std Service/Nn-Sg At/Prep-Std The/Det-Std New/Adj-Std Restaurant/Nn-Sg"},
      {"another title", "Best Pizza Place In Town",
       "Best/Adj-Sup Pizza/Nn-Sg Place/Nn-Sg In/Prep-Std Town/Nn-Sg"},
      {"capitals inside a sentence mark names", "We met John Walker in Paris.",
       "We/Pron-Pers met/V-Past John/Prop-Sg Walker/Prop-Sg in/Prep-Std Paris/Prop-Sg "
       "./Punct-Sent"},
      {"a particle that is never a preposition is an adverb", "He gave it back.",
       "He/Pron-Pers gave/V-Past it/Pron-Pers back/Adv-Std ./Punct-Sent"},
      {"a particle that may be a preposition stays one", "Give up now.",
       "Give/V-Inf up/Part-Verb now/Adv-Std ./Punct-Sent"},
      {"angle brackets around an address", "Write to <john@example.com> now.",
       "Write/V-Inf to/Prep-to </Punct-Open john@example.com/Url >/Punct-Close now/Adv-Std "
       "./Punct-Sent"},
      {"an angle bracket before a number compares", "If x < 5 then stop.",
       "If/Conj-Sub x/Nn-Std </Nn-Sym 5/Num then/Adv-Std stop/V-Inf ./Punct-Sent"},
      {"AM after a subject stays be", "I AM fine.",
       "I/Pron-Pers AM/Aux-Fin-be fine/Adj-Std ./Punct-Sent"},
      {"a participle after a degree adverb is an adjective", "I was very interested in it.",
       "I/Pron-Pers was/Aux-Fin-be very/Adv-Std interested/Adj-Std in/Prep-Std it/Pron-Pers "
       "./Punct-Sent"},
      {"another degree adverb", "We were so excited.",
       "We/Pron-Pers were/Aux-Fin-be so/Adv-Std excited/Adj-Std ./Punct-Sent"},
      {"the same participle without one is still an adjective, as one of feeling",
       "I was interested in it.",
       "I/Pron-Pers was/Aux-Fin-be interested/Adj-Std in/Prep-Std it/Pron-Pers ./Punct-Sent"},
      {"the second as of a comparison before no clause is no degree adverb", "As soon as possible.",
       "As/Adv-Std soon/Adv-Std as/Prep-Std possible/Adj-Std ./Punct-Sent"},
      {"about before a number means roughly", "About 20 people came.",
       "About/Adv-Std 20/Num people/Nn-Pl came/V-Past ./Punct-Sent"},
      {"about before a noun phrase stays a preposition", "It is about the money.",
       "It/Pron-Pers is/Aux-Fin-be about/Prep-Std the/Det-Std money/Nn-Sg ./Punct-Sent"},
      {"which before a noun determines it", "Which hotel did you choose?",
       "Which/Det-Std hotel/Nn-Sg did/Aux-Fin you/Pron-Pers choose/V-Inf ?/Punct-Sent"},
      {"what before a noun determines it", "What time is it?",
       "What/Det-Std time/Nn-Sg is/Aux-Fin-be it/Pron-Pers ?/Punct-Sent"},
      {"which before a verb stands for a noun phrase", "Which is better?",
       "Which/Pron-Rel is/Aux-Fin-be better/Adj-Comp ?/Punct-Sent"},
      {"what before a pronoun stands for a noun phrase", "What I want is food.",
       "What/Pron-Int I/Pron-Pers want/V-Pres is/Aux-Fin-be food/Nn-Sg ./Punct-Sent"},
      {"as before a noun phrase is a preposition", "As a result, we left.",
       "As/Prep-Std a/Det-Std result/Nn-Sg ,/Punct-Comma we/Pron-Pers left/V-Past ./Punct-Sent"},
      {"since before a noun phrase is a preposition", "He has been here since the start.",
       "He/Pron-Pers has/Aux-Fin-have been/Aux-PaPart here/Adv-Std since/Prep-Std the/Det-Std "
       "start/Nn-Sg ./Punct-Sent"},
      {"the second as of a comparison before a noun phrase", "It is as big as a house.",
       "It/Pron-Pers is/Aux-Fin-be as/Adv-Std big/Adj-Std as/Prep-Std a/Det-Std house/Nn-Sg "
       "./Punct-Sent"},
      {"as before a clause with a subject stays a conjunction", "As the store opens, we wait.",
       "As/Conj-Sub the/Det-Std store/Nn-Sg opens/V-Pres-Sg ,/Punct-Comma we/Pron-Pers "
       "wait/V-Pres ./Punct-Sent"},
      {"to before a gerund marks its clause", "I look forward to seeing you.",
       "I/Pron-Pers look/V-Pres forward/Adv-Std to/Conj-Sub seeing/V-PrPart you/Pron-Pers "
       "./Punct-Sent"},
      {"to before a number is the preposition", "It rose from 5 to 10 percent.",
       "It/Pron-Pers rose/V-Past from/Prep-Std 5/Num to/Prep-to 10/Num percent/Nn-Sg "
       "./Punct-Sent"},
      {"to before a base form stays the infinitive marker", "I want to go.",
       "I/Pron-Pers want/V-Pres to/Part-Inf go/V-Inf ./Punct-Sent"},
      {"a modal after a pronoun is its auxiliary", "I will.",
       "I/Pron-Pers will/Aux-Fin ./Punct-Sent"},
      {"a modal's noun after a determiner stays a noun", "The will was read.",
       "The/Det-Std will/Nn-Sg was/Aux-Fin-be read/V-PaPart ./Punct-Sent"},
      {"all after a subject quantifies it", "We all know it.",
       "We/Pron-Pers all/Det-Std know/V-Pres it/Pron-Pers ./Punct-Sent"},
      {"all before a pronoun determines it", "All I want is food.",
       "All/Det-Std I/Pron-Pers want/V-Pres is/Aux-Fin-be food/Nn-Sg ./Punct-Sent"},
      {"percent, number and at signs are symbols", "It rose 50 % on # 5 @ noon.",
       "It/Pron-Pers rose/V-Past 50/Num %/Nn-Sym on/Prep-Std #/Nn-Sym 5/Num @/Nn-Sym "
       "noon/Nn-Sg ./Punct-Sent"},
      {"like after a subject is the verb, before a gerund too", "I like swimming.",
       "I/Pron-Pers like/V-Pres swimming/V-PrPart ./Punct-Sent"},
      {"as before a past participle opens a clause", "As expected, it failed.",
       "As/Conj-Sub expected/V-PaPart ,/Punct-Comma it/Pron-Pers failed/V-Past ./Punct-Sent"},
      {"a flat adverb after be is the subject's adjective", "He is fast, and she is slow.",
       "He/Pron-Pers is/Aux-Fin-be fast/Adj-Std ,/Punct-Comma and/Conj-Coord she/Pron-Pers "
       "is/Aux-Fin-be slow/Adj-Std ./Punct-Sent"},
      {"a flat adverb after another verb tells how it went", "They arrived late.",
       "They/Pron-Pers arrived/V-Past late/Adv-Std ./Punct-Sent"},
      {"a flat adverb after a linking verb stays an adjective", "It seems hard.",
       "It/Pron-Pers seems/V-Pres-Sg hard/Adj-Std ./Punct-Sent"},
      {"to before an adverb and a base form is the infinitive marker", "Try to not worry.",
       "Try/V-Inf to/Part-Inf not/Part-Neg worry/V-Inf ./Punct-Sent"},
      {"to closing a clause after a verb of wanting is the infinitive marker",
       "I would love to.", "I/Pron-Pers would/Aux-Fin love/V-Inf to/Part-Inf ./Punct-Sent"},
      {"to closing a clause after another verb stays the preposition", "I talked to.",
       "I/Pron-Pers talked/V-Past to/Prep-to ./Punct-Sent"},
      {"as before if opens the clause with it", "As if it matters.",
       "As/Conj-Sub if/Conj-Sub it/Pron-Pers matters/V-Pres-Sg ./Punct-Sent"},
      {"a flat adverb after a verb that begins like be tells how it went", "He behaved well.",
       "He/Pron-Pers behaved/V-Past well/Adv-Std ./Punct-Sent"},
      {"ok is an adjective as okay and OK are", "It is ok.",
       "It/Pron-Pers is/Aux-Fin-be ok/Adj-Std ./Punct-Sent"},
      {"about closing a clause is a preposition left behind", "What is it about?",
       "What/Pron-Int is/Aux-Fin-be it/Pron-Pers about/Part-Verb ?/Punct-Sent"},
      {"over before a number grades it", "It costs over 100 dollars.",
       "It/Pron-Pers costs/V-Pres-Sg over/Adv-Std 100/Num dollars/Nn-Pl ./Punct-Sent"},
      {"so alone links a clause as an adverb", "I was late so I took a taxi.",
       "I/Pron-Pers was/Aux-Fin-be late/Adj-Std so/Adv-Std I/Pron-Pers took/V-Past a/Det-Std "
       "taxi/Nn-Sg ./Punct-Sent"},
      {"so before that opens a clause of purpose", "I did it so that you can go.",
       "I/Pron-Pers did/V-Past it/Pron-Pers so/Conj-Sub that/Conj-Sub you/Pron-Pers "
       "can/Aux-Fin go/V-Inf ./Punct-Sent"},
      {"an apostrophe behind a plural noun marks its possessive", "The kids' toys are here.",
       "The/Det-Std kids/Nn-Pl '/Part-Poss toys/Nn-Pl are/Aux-Fin-be here/Adv-Std ./Punct-Sent"},
      {"an apostrophe behind a pronoun opens a quote, before a mark it closes one",
       "He called it 'great things', and left.",
       "He/Pron-Pers called/V-Past it/Pron-Pers '/Punct great/Adj-Std things/Nn-Pl '/Punct "
       ",/Punct-Comma and/Conj-Coord left/V-Past ./Punct-Sent"},
      {"an apostrophe before an auxiliary closes a quote", "The 'experts' were wrong.",
       "The/Det-Std '/Punct experts/Nn-Pl '/Punct were/Aux-Fin-be wrong/Adj-Std ./Punct-Sent"},
      {"as before a number word heads a noun phrase", "There were as many as ten people.",
       "There/Pron-Std were/V-Past as/Adv-Std many/Adj-Std as/Prep-Std ten/Num-Std "
       "people/Nn-Pl ./Punct-Sent"},
      {"do with its object and no verb after is the main verb", "Do it now.",
       "Do/V-Inf it/Pron-Pers now/Adv-Std ./Punct-Sent"},
      {"the base form of do elsewhere is the main verb", "We have a lot to do.",
       "We/Pron-Pers have/V-Pres a/Det-Std lot/Nn-Sg to/Part-Inf do/V-Inf ./Punct-Sent"},
      {"that between a pronoun and an auxiliary is a relative pronoun",
       "I need something that will help.",
       "I/Pron-Pers need/V-Pres something/Pron-Pers that/Pron-Rel will/Aux-Fin help/V-Inf "
       "./Punct-Sent"},
      {"that right before an auxiliary is no conjunction", "I think that is right.",
       "I/Pron-Pers think/V-Pres that/Pron-Rel is/Aux-Fin-be right/Adj-Std ./Punct-Sent"},
      {"any before a comparative and no noun grades it", "I can't wait any longer.",
       "I/Pron-Pers ca/Aux-Fin n't/Part-Neg wait/V-Inf any/Adv-Std longer/Adv-Comp "
       "./Punct-Sent"},
      {"no before a comparative and its noun stays a determiner", "There is no more money.",
       "There/Pron-Std is/V-Pres-Sg no/Det-Std more/Adj-Comp money/Nn-Sg ./Punct-Sent"},
      {"'s closing a clause is a possessive", "He is at his mom's.",
       "He/Pron-Pers is/Aux-Fin-be at/Prep-Std his/Det-Poss mom/Nn-Sg 's/Part-Poss "
       "./Punct-Sent"},
      {"until before a name and no verb heads a noun phrase", "I will stay until Monday.",
       "I/Pron-Pers will/Aux-Fin stay/V-Inf until/Prep-Std Monday/Prop-Sg ./Punct-Sent"},
      {"as before a bare noun heads a noun phrase", "He worked as president for years.",
       "He/Pron-Pers worked/V-Past as/Prep-Std president/Nn-Sg for/Prep-Std years/Nn-Pl "
       "./Punct-Sent"},
      {"as before a bare noun and its verb opens a clause", "As people say, time flies.",
       "As/Conj-Sub people/Nn-Pl say/V-Pres ,/Punct-Comma time/Nn-Sg flies/V-Pres-Sg "
       "./Punct-Sent"},
      {"a demonstrative between be and a clause-closing adjective is the subject",
       "Is that ok with you?",
       "Is/Aux-Fin-be that/Pron-Dem ok/Adj-Std with/Prep-Std you/Pron-Pers ?/Punct-Sent"},
      {"a demonstrative between a modal and be is the subject", "Would that be ok?",
       "Would/Aux-Fin that/Pron-Dem be/Aux-Inf-be ok/Adj-Std ?/Punct-Sent"},
      {"either before X or pairs them", "You can either stay or go.",
       "You/Pron-Pers can/Aux-Fin either/Conj-Coord stay/V-Inf or/Conj-Coord go/V-Inf "
       "./Punct-Sent"},
      {"neither before X nor pairs them", "Neither John nor Mary came.",
       "Neither/Conj-Coord John/Prop-Sg nor/Conj-Coord Mary/Prop-Sg came/V-Past ./Punct-Sent"},
      {"yet between adjectives joins them", "It is simple, yet effective.",
       "It/Pron-Pers is/Aux-Fin-be simple/Adj-Std ,/Punct-Comma yet/Conj-Coord "
       "effective/Adj-Std ./Punct-Sent"},
      {"yet closing a clause is the adverb", "I have not seen it yet.",
       "I/Pron-Pers have/Aux-Fin-have not/Part-Neg seen/V-PaPart it/Pron-Pers yet/Adv-Std "
       "./Punct-Sent"},
      {"a direction word before here or there is an adverb", "Come over here.",
       "Come/V-Inf over/Adv-Std here/Adv-Std ./Punct-Sent"},
      {"the same word before a noun phrase stays a preposition", "We walked over the hill.",
       "We/Pron-Pers walked/V-Past over/Prep-Std the/Det-Std hill/Nn-Sg ./Punct-Sent"},
      {"as of is one preposition", "As of today, it is closed.",
       "As/Prep-Std of/Prep-Std today/Nn-Sg ,/Punct-Comma it/Pron-Pers is/Aux-Fin-be "
       "closed/Adj-Std ./Punct-Sent"},
      {"as before a past participle that begins like of still opens a clause",
       "As offered, we paid.",
       "As/Conj-Sub offered/V-PaPart ,/Punct-Comma we/Pron-Pers paid/V-Past ./Punct-Sent"},
      {"that between not and an adjective grades it", "It was not that bad.",
       "It/Pron-Pers was/Aux-Fin-be not/Part-Neg that/Adv-Std bad/Adj-Std ./Punct-Sent"},
      {"own after a possessive is no past participle", "It is the government's own fault.",
       "It/Pron-Pers is/Aux-Fin-be the/Det-Std government/Nn-Sg 's/Part-Poss own/Adj-Std "
       "fault/Nn-Sg ./Punct-Sent"},
      {"since closing a clause is an adverb of time", "I have not eaten since.",
       "I/Pron-Pers have/Aux-Fin-have not/Part-Neg eaten/V-PaPart since/Adv-Std ./Punct-Sent"},
      {"because of is one preposition", "We stayed home because of you.",
       "We/Pron-Pers stayed/V-Past home/Nn-Sg because/Prep-Std of/Prep-Std you/Pron-Pers "
       "./Punct-Sent"},
      {"because alone opens a clause", "We stayed because it rained.",
       "We/Pron-Pers stayed/V-Past because/Conj-Sub it/Pron-Pers rained/V-Past ./Punct-Sent"},
      {"more counts a plural noun and grades an adjective",
       "We need more people and more expensive cars.",
       "We/Pron-Pers need/V-Pres more/Adj-Comp people/Nn-Pl and/Conj-Coord more/Adv-Comp "
       "expensive/Adj-Std cars/Nn-Pl ./Punct-Sent"},
      {"only before a determiner focuses it and pretty grades an adjective",
       "Only the pretty girl was pretty happy, and I still do not know.",
       "Only/Adv-Std the/Det-Std pretty/Adj-Std girl/Nn-Sg was/Aux-Fin-be pretty/Adv-Std "
       "happy/Adj-Std ,/Punct-Comma and/Conj-Coord I/Pron-Pers still/Adv-Std do/Aux-Fin "
       "not/Part-Neg know/V-Inf ./Punct-Sent"},
      {"right before an adverb makes it exact", "Do it right now.",
       "Do/V-Inf it/Pron-Pers right/Adv-Std now/Adv-Std ./Punct-Sent"},
      {"a base form that opens a sentence before a determiner is an imperative",
       "Book the room. Water the plants.",
       "Book/V-Inf the/Det-Std room/Nn-Sg ./Punct-Sent Water/V-Inf the/Det-Std plants/Nn-Pl "
       "./Punct-Sent"},
      {"the same word inside a sentence before a determiner stays a noun",
       "I like the book the teacher chose.",
       "I/Pron-Pers like/V-Pres the/Det-Std book/Nn-Sg the/Det-Std teacher/Nn-Sg "
       "chose/V-Past ./Punct-Sent"},
      {"a participle between a determiner and its noun is the verb's",
       "The required fields are empty.",
       "The/Det-Std required/V-PaPart fields/Nn-Pl are/Aux-Fin-be empty/Adj-Std ./Punct-Sent"},
      {"a participle after a verb that links to a state describes it",
       "She seemed interested and they became involved.",
       "She/Pron-Pers seemed/V-Past interested/Adj-Std and/Conj-Coord they/Pron-Pers "
       "became/V-Past involved/Adj-Std ./Punct-Sent"},
      {"a participle of feeling names a state, but not with its agent or in a perfect",
       "I am interested in it. He was surprised by the news. The news has surprised us.",
       "I/Pron-Pers am/Aux-Fin-be interested/Adj-Std in/Prep-Std it/Pron-Pers ./Punct-Sent "
       "He/Pron-Pers was/Aux-Fin-be surprised/V-PaPart by/Prep-Std the/Det-Std news/Nn-Sg "
       "./Punct-Sent The/Det-Std news/Nn-Sg has/Aux-Fin-have surprised/V-PaPart us/Pron-Pers "
       "./Punct-Sent"},
      {"a participle of no feeling without a degree adverb stays the tagger's",
       "I was married in May.",
       "I/Pron-Pers was/Aux-Fin-be married/V-PaPart in/Prep-Std May/Prop-Sg ./Punct-Sent"},
      {"the word after please is the verb of the request", "Please review and sign.",
       "Please/Interj review/V-Inf and/Conj-Coord sign/V-Inf ./Punct-Sent"},
      {"an imperative that opens a sentence with its particle", "Back up your files.",
       "Back/V-Inf up/Part-Verb your/Det-Poss files/Nn-Pl ./Punct-Sent"},
      {"the word after an article is no base form", "It has a handle.",
       "It/Pron-Pers has/V-Pres-Sg a/Det-Std handle/Nn-Sg ./Punct-Sent"},
      {"'s after an indefinite pronoun and before a noun is its possessive",
       "It is nobody's fault.",
       "It/Pron-Pers is/Aux-Fin-be nobody/Pron-Pers 's/Part-Poss fault/Nn-Sg ./Punct-Sent"},
      {"... also after else", "Someone else's car.",
       "Someone/Pron-Pers else/Adv-Std 's/Part-Poss car/Nn-Sg ./Punct-Sent"},
      {"... but before a participle it is is", "Someone's coming.",
       "Someone/Pron-Pers 's/Aux-Fin-be coming/V-PrPart ./Punct-Sent"},
      {"... and before an adjective that closes the clause", "Everyone's happy.",
       "Everyone/Pron-Pers 's/Aux-Fin-be happy/Adj-Std ./Punct-Sent"},
      {"a preposition before being marks its clause", "It is in being kind.",
       "It/Pron-Pers is/Aux-Fin-be in/Conj-Sub being/Aux-PrPart kind/Nn-Sg ./Punct-Sent"},
      {"... and so with not before the gerund", "Thanks for not smoking.",
       "Thanks/Nn-Pl for/Conj-Sub not/Part-Neg smoking/Nn-Sg ./Punct-Sent"},
      {"... and with an adverb of the clause before it", "By just asking, you win.",
       "By/Conj-Sub just/Adv-Std asking/V-PrPart ,/Punct-Comma you/Pron-Pers win/V-Pres "
       "./Punct-Sent"},
      {"... but not with an adverb that grades a noun", "It is for only a day.",
       "It/Pron-Pers is/Aux-Fin-be for/Prep-Std only/Adv-Std a/Det-Std day/Nn-Sg ./Punct-Sent"},
      {"that after a noun of a proposition opens its content clause",
       "The fact that they lied is bad.",
       "The/Det-Std fact/Nn-Sg that/Conj-Sub they/Pron-Pers lied/V-Past is/Aux-Fin-be "
       "bad/Adj-Std ./Punct-Sent"},
      {"... but right before a verb it is the relative subject", "Facts that matter.",
       "Facts/Nn-Pl that/Pron-Rel matter/V-Pres ./Punct-Sent"},
      {"that before a quantity word grades it", "I never had that many friends.",
       "I/Pron-Pers never/Adv-Std had/V-Past that/Adv-Std many/Adj-Std friends/Nn-Pl "
       "./Punct-Sent"},
      {"that after a subject and be grades a clause-closing adjective", "It is that big.",
       "It/Pron-Pers is/Aux-Fin-be that/Adv-Std big/Adj-Std ./Punct-Sent"},
      {"... but with no subject before be it is the question's subject", "Is that big?",
       "Is/Aux-Fin-be that/Pron-Dem big/Adj-Std ?/Punct-Sent"},
      {"on after an adverb of time is an adverb", "From now on, call me.",
       "From/Prep-Std now/Adv-Std on/Adv-Std ,/Punct-Comma call/V-Inf me/Pron-Pers "
       "./Punct-Sent"},
      {"... and so before a clause", "Later on we left.",
       "Later/Adv-Std on/Adv-Std we/Pron-Pers left/V-Past ./Punct-Sent"},
      {"... but before a day it is the preposition", "He came early on Monday.",
       "He/Pron-Pers came/V-Past early/Adv-Std on/Prep-Std Monday/Prop-Sg ./Punct-Sent"},
      {"which and that before one determine it", "Which one is better? That one is mine.",
       "Which/Det-Std one/Nn-Sg is/Aux-Fin-be better/Adj-Comp ?/Punct-Sent That/Det-Std "
       "one/Nn-Sg is/Aux-Fin-be mine/Pron-Poss ./Punct-Sent"},
      {"a wh-word before a verb in -s and no noun's phrase is its subject",
       "They have what looks like a bug.",
       "They/Pron-Pers have/V-Pres what/Pron-Int looks/V-Pres-Sg like/Prep-Std a/Det-Std "
       "bug/Nn-Sg ./Punct-Sent"},
      {"... but before a plural noun it determines it", "Which hotels are good?",
       "Which/Det-Std hotels/Nn-Pl are/Aux-Fin-be good/Adj-Std ?/Punct-Sent"},
      {"What opening a sentence before a exclaims over the noun it determines",
       "What a joy it is!",
       "What/Det-Std a/Det-Std joy/Nn-Sg it/Pron-Pers is/Aux-Fin-be !/Punct-Sent"},
      {"... but What about asks", "What about downtown?",
       "What/Pron-Int about/Prep-Std downtown/Nn-Sg ?/Punct-Sent"},
      {"which after a comma relates a clause as its pronoun",
       "It ends in 2010, which only leaves it.",
       "It/Pron-Pers ends/V-Pres-Sg in/Prep-Std 2010/Num ,/Punct-Comma which/Pron-Rel only/Adv-Std "
       "leaves/V-Pres-Sg it/Pron-Pers ./Punct-Sent"},
      {"about before a wh-word or whether marks the clause, as before a gerund, no adverb",
       "Think about whether it works and about how it looks.",
       "Think/V-Inf about/Conj-Sub whether/Conj-Sub it/Pron-Pers works/V-Pres-Sg "
       "and/Conj-Coord about/Conj-Sub how/Adv-Int it/Pron-Pers looks/V-Pres-Sg ./Punct-Sent"},
      {"... and so does another preposition", "I asked them about how to go.",
       "I/Pron-Pers asked/V-Past them/Pron-Pers about/Conj-Sub how/Adv-Int to/Part-Inf "
       "go/V-Inf ./Punct-Sent"},
      {"but what heads a noun phrase: a preposition before it is one",
       "I was unsure of what to wear.",
       "I/Pron-Pers was/Aux-Fin-be unsure/Adj-Std of/Prep-Std what/Pron-Int to/Part-Inf "
       "wear/V-Inf ./Punct-Sent"},
      {"so before that and a finite verb links the clause: that is the subject",
       "So that is why.", "So/Adv-Std that/Pron-Dem is/Aux-Fin-be why/Adv-Int ./Punct-Sent"},
      {"a degree adverb grades an adjective that closes the phrase, not a noun",
       "They were very kind and nice.",
       "They/Pron-Pers were/Aux-Fin-be very/Adv-Std kind/Adj-Std and/Conj-Coord nice/Adj-Std "
       "./Punct-Sent"},
      {"a word after very that may be an adjective or a verb's base is the adjective",
       "They were very prompt in their response.",
       "They/Pron-Pers were/Aux-Fin-be very/Adv-Std prompt/Adj-Std in/Prep-Std their/Det-Poss "
       "response/Nn-Sg ./Punct-Sent"},
      {"... also where no be comes before it", "Rooms very clean and smelled nice.",
       "Rooms/Nn-Pl very/Adv-Std clean/Adj-Std and/Conj-Coord smelled/V-Past nice/Adj-Std "
       "./Punct-Sent"},
      {"... but very as an adjective before a noun leaves the noun",
       "That is the very kind of help we need.",
       "That/Pron-Dem is/Aux-Fin-be the/Det-Std very/Adj-Std kind/Nn-Sg of/Prep-Std "
       "help/Nn-Sg we/Pron-Pers need/V-Pres ./Punct-Sent"},
      {"real and super grade an adjective as adverbs of degree",
       "The staff is super friendly.",
       "The/Det-Std staff/Nn-Sg is/Aux-Fin-be super/Adv-Std friendly/Adj-Std ./Punct-Sent"},
      {"... but real before a noun describes it", "It was real estate.",
       "It/Pron-Pers was/Aux-Fin-be real/Adj-Std estate/Nn-Sg ./Punct-Sent"},
      {"that after a verb and before a quotation opens the reported clause",
       "Xinhua alleged that \"many were hurt\".",
       "Xinhua/Prop-Sg alleged/V-Past that/Conj-Sub \"/Punct-Quote many/Adj-Std were/Aux-Fin-be "
       "hurt/V-PaPart \"/Punct-Quote ./Punct-Sent"},
      {"so that after a comma opens a clause of purpose, no relative one",
       "Send it to me, so that we can post it.",
       "Send/V-Inf it/Pron-Pers to/Prep-to me/Pron-Pers ,/Punct-Comma so/Conj-Sub that/Conj-Sub "
       "we/Pron-Pers can/Aux-Fin post/V-Inf it/Pron-Pers ./Punct-Sent"},
      {"so that before a subject that may be read as a verb opens the purpose clause",
       "Call me so that we can talk.",
       "Call/V-Inf me/Pron-Pers so/Conj-Sub that/Conj-Sub we/Pron-Pers can/Aux-Fin talk/V-Inf "
       "./Punct-Sent"},
      {"'s between a name and a noun is the possessive", "Bush's speech was long.",
       "Bush/Prop-Sg 's/Part-Poss speech/Nn-Sg was/Aux-Fin-be long/Adj-Std ./Punct-Sent"},
      {"... and so between a noun and an adjective and its noun", "The company's new plan failed.",
       "The/Det-Std company/Nn-Sg 's/Part-Poss new/Adj-Std plan/Nn-Sg failed/V-Past ./Punct-Sent"},
      {"... but before a participle that is no noun it is has", "John's been here.",
       "John/Prop-Sg 's/Aux-Fin-have been/Aux-PaPart here/Adv-Std ./Punct-Sent"},
      {"the base form after an auxiliary and a determined name is the verb",
       "Why should the Palestinians pay for it?",
       "Why/Adv-Int should/Aux-Fin the/Det-Std Palestinians/Prop-Std pay/V-Inf for/Prep-Std "
       "it/Pron-Pers ?/Punct-Sent"},
      {"a part of a document before its number is a common noun", "Read Section 7 of it.",
       "Read/V-Inf Section/Nn-Sg 7/Num of/Prep-Std it/Pron-Pers ./Punct-Sent"},
      {"a capitalised word in -ing after a preposition is a name, no gerund",
       "They work for the Department of Housing.",
       "They/Pron-Pers work/V-Pres for/Prep-Std the/Det-Std Department/Prop-Sg of/Prep-Std "
       "Housing/Prop-Sg ./Punct-Sent"},
      {"both before X & Y pairs them", "Use a sign for both slope & intercept.",
       "Use/V-Inf a/Det-Std sign/Nn-Sg for/Prep-Std both/Conj-Coord slope/Nn-Sg &/Conj-Coord "
       "intercept/Nn-Sg ./Punct-Sent"},
      {"a modal after an adverb stands for its verb left out", "I will help as I possibly can.",
       "I/Pron-Pers will/Aux-Fin help/V-Inf as/Prep-Std I/Pron-Pers possibly/Adv-Std "
       "can/Aux-Fin ./Punct-Sent"},
      {"a modal opening a question is the auxiliary", "Can children go?",
       "Can/Aux-Fin children/Nn-Pl go/V-Inf ?/Punct-Sent"},
      {"have is the auxiliary with not and an adverb before its participle",
       "If you have not already seen it, look.",
       "If/Conj-Sub you/Pron-Pers have/Aux-Fin-have not/Part-Neg already/Adv-Std seen/V-PaPart "
       "it/Pron-Pers ,/Punct-Comma look/V-Inf ./Punct-Sent"},
      {"there with an adverb before be is existential, and be the main verb",
       "Maybe there still are tickets.",
       "Maybe/Adv-Std there/Pron-Std still/Adv-Std are/V-Pres tickets/Nn-Pl ./Punct-Sent"},
      {"a lone apostrophe after an adjective opens a quotation",
       "He created a mathematical 'proof' of it.",
       "He/Pron-Pers created/V-Past a/Det-Std mathematical/Adj-Std '/Punct proof/Nn-Sg '/Punct "
       "of/Prep-Std it/Pron-Pers ./Punct-Sent"},
      {"no before a pronoun answers as an interjection", "I am not kidding and no I do not.",
       "I/Pron-Pers am/Aux-Fin-be not/Part-Neg kidding/V-PrPart and/Conj-Coord no/Interj "
       "I/Pron-Pers do/Aux-Fin not/Part-Neg ./Punct-Sent"},
      {"Well opening a sentence before its subject is the interjection", "Well you say so.",
       "Well/Interj you/Pron-Pers say/V-Pres so/Adv-Std ./Punct-Sent"},
  };
  // The difference may lie in what follows: in "The kids' toys are here." the apostrophe comes
  // before a noun and is Part-Poss, in "The 'experts' were wrong." the second one comes before an
  // auxiliary and is Punct. Likewise "AM" is Nn-Sg after the number 10 and Aux-Fin-be after "I".
  // All rows run even after a failure, so the list of failed names shows how far a changed rule
  // reaches.
  for (const Case& c : cases) EXPECT_EQ(tagged(*analyzer_, c.text), c.expected) << c.name;
}

// "to" after a word that takes nothing but an infinitive marks one, also before a word that the
// lexicon knows only as a noun or a name; after other words, or before a pronoun, it stays the
// preposition.
TEST_F(FullEnglishPackage, ToAfterAWordThatTakesOnlyAnInfinitiveMarksIt) {
  // No field names a literal here, as in the tables above, because every row asks about "to". The
  // rest of the sentence, such as the word behind "to", is not compared.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;  // the tags of "to", each time it occurs
  };
  // The rows hold the following word fixed and change the one before: "to party" is Part-Inf after
  // "want" and Prep-to after "went". With "used" the word behind decides: "used to tan" has the
  // infinitive marker, "used to it" the preposition. So neither neighbour alone is enough for the
  // rule.
  const std::vector<Case> cases = {
      {"after want, before a word known only as a noun", "I want to party tonight.", {"Part-Inf"}},
      {"after in order", "In order to norm it, we test.", {"Part-Inf"}},
      {"after how, before a capitalised word", "How to Pledge: read this.", {"Part-Inf"}},
      {"after used", "I used to tan in the sun.", {"Part-Inf"}},
      {"after a verb of motion it is the preposition", "We went to party headquarters.",
       {"Prep-to"}},
      {"... and so before a pronoun", "They got used to it.", {"Prep-to"}},
  };
  for (const Case& c : cases) {
    // The comparison with "to" is case-sensitive, so a "To" that opens a sentence would not be
    // found. None of the expected tags has "/nf", so "to" must also come as a known word and not
    // as a guessed one.
    EXPECT_EQ(readings_of(*analyzer_, c.text, "to"), c.expected) << c.name;
  }
}

// Words whose class depends on their use, as the UD guidelines read them: an adjective of a
// people or a faith describes what follows it and names the people alone; a quantity word stands
// for a noun phrase after a verb or before "than"; a particle with no object after a verb of
// motion is an adverb; a word of letters and digits is no gerund.
TEST_F(FullEnglishPackage, WordsOfSeveralClassesAreReadByTheirUse) {
  // The same layout as the table of context rules: whole texts, with all their tokens compared.
  // What differs is the matter, word by word instead of rule by rule.
  struct Case {
    const char* name;
    std::string text;
    // Holds the tokens as they come out, so a sum of money takes two of them: "$20,000" is written
    // "$/Nn-Sym 20,000/Num". A row on a word before such a sum therefore has the sign, not the
    // number, as the next token.
    std::string expected;
  };
  // Rows on one word belong together. "more" is Adj-Comp where it stands for or counts something,
  // as in "more than 300", and Adv-Comp where it grades, as in "more careful". "about" is Adv-Std
  // before "a month", a span, and Prep-Std before "a cat", though an article follows in both. "no"
  // determines "male" as Det-Std and grades "longer" as Adv-Std. Dropping one row of such a group
  // leaves its counterpart without a check.
  const std::vector<Case> cases = {
      {"the adjective of a faith's branch before its noun", "Guards fired on the Sunni crowd.",
       "Guards/Nn-Pl fired/V-PaPart on/Prep-Std the/Det-Std Sunni/Adj-Std crowd/Nn-Sg "
       "./Punct-Sent"},
      {"... of a faith before a name", "The Iraqi Islamic Party met.",
       "The/Det-Std Iraqi/Adj-Std Islamic/Adj-Std Party/Nn-Sg met/V-Past ./Punct-Sent"},
      {"... of a people after be", "He is American.",
       "He/Pron-Pers is/Aux-Fin-be American/Adj-Std ./Punct-Sent"},
      {"... joined to another before their noun", "Sunni and Shiite clerics met.",
       "Sunni/Adj-Std and/Conj-Coord Shiite/Adj-Std clerics/Nn-Pl met/V-Past ./Punct-Sent"},
      {"the people named in the plural", "The Americans left.",
       "The/Det-Std Americans/Prop-Std left/V-Past ./Punct-Sent"},
      {"a preposition before a word of letters and digits heads it",
       "Run the output of command1 now.",
       "Run/V-Inf the/Det-Std output/Nn-Sg of/Prep-Std command1/Prop-Sg now/Adv-Std "
       "./Punct-Sent"},
      {"addresses stand where names do", "Write to john@example.com or see amazon.com today.",
       "Write/V-Inf to/Prep-to john@example.com/Url or/Conj-Coord see/V-Inf amazon.com/Url "
       "today/Nn-Sg ./Punct-Sent"},
      {"a particle after a verb of motion, before a preposition", "They came out against it.",
       "They/Pron-Pers came/V-Past out/Adv-Std against/Prep-Std it/Pron-Pers ./Punct-Sent"},
      {"... closing the clause", "We have moved on.",
       "We/Pron-Pers have/Aux-Fin-have moved/V-PaPart on/Adv-Std ./Punct-Sent"},
      {"out of is a preposition after a verb of motion too", "They went out of business.",
       "They/Pron-Pers went/V-Past out/Part-Verb of/Prep-Std business/Nn-Sg ./Punct-Sent"},
      {"a particle after be that closes the clause", "You're in, right?",
       "You/Pron-Pers 're/Aux-Fin-be in/Adv-Std ,/Punct-Comma right/Adv-Std ?/Punct-Sent"},
      {"the particle of another verb stays one", "He grew up in Ohio.",
       "He/Pron-Pers grew/V-Past up/Part-Verb in/Prep-Std Ohio/Prop-Sg ./Punct-Sent"},
      {"more after a verb and before a preposition is its object", "It has more on the plans.",
       "It/Pron-Pers has/V-Pres-Sg more/Adj-Comp on/Prep-Std the/Det-Std plans/Nn-Pl "
       "./Punct-Sent"},
      {"more before than counts", "It killed more than 300 people.",
       "It/Pron-Pers killed/V-Past more/Adj-Comp than/Prep-Std 300/Num people/Nn-Pl ./Punct-Sent"},
      {"more before an adjective grades it", "I am more careful.",
       "I/Pron-Pers am/Aux-Fin-be more/Adv-Comp careful/Adj-Std ./Punct-Sent"},
      {"no before a word that may be a noun determines it",
       "She has no male to fertilize the eggs.",
       "She/Pron-Pers has/V-Pres-Sg no/Det-Std male/Nn-Sg to/Part-Inf fertilize/V-Inf "
       "the/Det-Std eggs/Nn-Pl ./Punct-Sent"},
      {"... but before a comparative it grades it", "It is no longer required.",
       "It/Pron-Pers is/Aux-Fin-be no/Adv-Std longer/Adv-Std required/V-PaPart ./Punct-Sent"},
      {"none stands for a noun phrase", "Now, none of this has been confirmed.",
       "Now/Adv-Std ,/Punct-Comma none/Pron-Pers of/Prep-Std this/Pron-Dem has/Aux-Fin-have "
       "been/Aux-PaPart confirmed/V-PaPart ./Punct-Sent"},
      {"how much asks for a quantity", "How much is it?",
       "How/Adv-Int much/Adj-Std is/Aux-Fin-be it/Pron-Pers ?/Punct-Sent"},
      {"a little is a quantity", "It was a little sooner.",
       "It/Pron-Pers was/Aux-Fin-be a/Det-Std little/Adj-Std sooner/Adv-Comp ./Punct-Sent"},
      {"about before an amount of money makes it rough", "They spent about $20,000.",
       "They/Pron-Pers spent/V-Past about/Adv-Std $/Nn-Sym 20,000/Num ./Punct-Sent"},
      {"... and so before a span with its article", "It took about a month.",
       "It/Pron-Pers took/V-Past about/Adv-Std a/Det-Std month/Nn-Sg ./Punct-Sent"},
      {"... but before another noun phrase it is the preposition", "It is about a cat.",
       "It/Pron-Pers is/Aux-Fin-be about/Prep-Std a/Det-Std cat/Nn-Sg ./Punct-Sent"},
      {"as well closing a clause", "I have joined Google as well.",
       "I/Pron-Pers have/Aux-Fin-have joined/V-PaPart Google/Prop-Sg as/Adv-Std well/Adv-Std "
       "./Punct-Sent"},
      {"along with is one preposition", "The test, along with a form, is here.",
       "The/Det-Std test/Nn-Sg ,/Punct-Comma along/Prep-Std with/Prep-Std a/Det-Std form/Nn-Sg "
       ",/Punct-Comma is/Aux-Fin-be here/Adv-Std ./Punct-Sent"},
      {"... and so is as such before a mark", "As such, we will pay.",
       "As/Prep-Std such/Adj-Std ,/Punct-Comma we/Pron-Pers will/Aux-Fin pay/V-Inf ./Punct-Sent"},
      {"... but as before such and its noun opens a clause", "As such things go, it works.",
       "As/Conj-Sub such/Adj-Std things/Nn-Pl go/V-Pres ,/Punct-Comma it/Pron-Pers "
       "works/V-Pres-Sg ./Punct-Sent"},
      {"how about asks about its object", "How about skis?",
       "How/Adv-Int about/Prep-Std skis/Nn-Pl ?/Punct-Sent"},
      {"up to before a number", "Up to 40 rockets were fired.",
       "Up/Prep-Std to/Prep-to 40/Num rockets/Nn-Pl were/Aux-Fin-be fired/V-PaPart ./Punct-Sent"},
      {"next to puts one thing beside another", "We are staying next to the airport.",
       "We/Pron-Pers are/Aux-Fin-be staying/V-PrPart next/Adv-Std to/Prep-to the/Det-Std "
       "airport/Nn-Sg ./Punct-Sent"},
      {"first of all orders what follows", "First of all, I agree.",
       "First/Adv-Std of/Prep-Std all/Det-Std ,/Punct-Comma I/Pron-Pers agree/V-Pres ./Punct-Sent"},
      {"... and so does most of all", "Most of all, she loves it.",
       "Most/Adv-Sup of/Prep-Std all/Det-Std ,/Punct-Comma she/Pron-Pers loves/V-Pres-Sg "
       "it/Pron-Pers ./Punct-Sent"},
      {"dear opening a letter addresses its reader", "Dear Nina, thanks.",
       "Dear/Adj-Std Nina/Prop-Sg ,/Punct-Comma thanks/Nn-Pl ./Punct-Sent"},
      {"close to tells where something is", "Cheap places close to the hall.",
       "Cheap/Adj-Std places/Nn-Pl close/Adj-Std to/Prep-to the/Det-Std hall/Nn-Sg ./Punct-Sent"},
      {"... and the verb stays one elsewhere", "Please close the door.",
       "Please/Interj close/V-Inf the/Det-Std door/Nn-Sg ./Punct-Sent"},
      {"prior to tells when", "We left prior to the storm.",
       "We/Pron-Pers left/V-Past prior/Adj-Std to/Prep-to the/Det-Std storm/Nn-Sg ./Punct-Sent"},
      {"fun before a noun describes it", "Now comes the fun part.",
       "Now/Adv-Std comes/V-Pres-Sg the/Det-Std fun/Adj-Std part/Nn-Sg ./Punct-Sent"},
      {"... and after be and an adverb", "The atmosphere is always fun.",
       "The/Det-Std atmosphere/Nn-Sg is/Aux-Fin-be always/Adv-Std fun/Adj-Std ./Punct-Sent"},
      {"... but it is the noun after a determiner before a preposition", "He had some fun with it.",
       "He/Pron-Pers had/V-Past some/Det-Std fun/Nn-Sg with/Prep-Std it/Pron-Pers ./Punct-Sent"},
      {"alike closing a clause says how things are", "They are different and alike.",
       "They/Pron-Pers are/Aux-Fin-be different/Adj-Std and/Conj-Coord alike/Adj-Std "
       "./Punct-Sent"},
      {"a participle that names a state after get", "We will get involved.",
       "We/Pron-Pers will/Aux-Fin get/V-Inf involved/Adj-Std ./Punct-Sent"},
      {"... and after be and an adverb", "He was really involved.",
       "He/Pron-Pers was/Aux-Fin-be really/Adv-Std involved/Adj-Std ./Punct-Sent"},
      {"united inside a capitalised name is its adjective, States after it part of the name",
       "The United States left.",
       "The/Det-Std United/Adj-Std States/Prop-Std left/V-Past ./Punct-Sent"},
      {"... and the verb elsewhere", "They united quickly.",
       "They/Pron-Pers united/V-Past quickly/Adv-Std ./Punct-Sent"},
      {"an adjective of a people in the plural, capitalised, names the people",
       "Those Americans were there.",
       "Those/Det-Std Americans/Prop-Std were/Aux-Fin-be there/Adv-Std ./Punct-Sent"},
      {"mail's shortened adverbial phrases are adverbs", "FYI, the meeting moved. Send it ASAP.",
       "FYI/Adv-Std ,/Punct-Comma the/Det-Std meeting/Nn-Sg moved/V-Past ./Punct-Sent "
       "Send/V-Inf it/Pron-Pers ASAP/Adv-Std ./Punct-Sent"},
      {"the closing formulas of mail are the nouns they spell, also on a line of their own",
       "Thx for the file.\nCheers\nDebra",
       "Thx/Nn-Pl for/Prep-Std the/Det-Std file/Nn-Sg ./Punct-Sent Cheers/Nn-Pl Debra/Prop-Sg"},
      {"coming and leading before a noun keep the verb's sense",
       "We will talk in the coming months about the leading edge.",
       "We/Pron-Pers will/Aux-Fin talk/V-Inf in/Prep-Std the/Det-Std coming/V-PrPart "
       "months/Nn-Pl about/Prep-Std the/Det-Std leading/V-PrPart edge/Nn-Sg ./Punct-Sent"},
      {"home after a verb of motion is where one goes", "We drove home and slept.",
       "We/Pron-Pers drove/V-Past home/Adv-Std and/Conj-Coord slept/V-Past ./Punct-Sent"},
      {"... but after an adjective it is the noun", "They found a good home for it.",
       "They/Pron-Pers found/V-Past a/Det-Std good/Adj-Std home/Nn-Sg for/Prep-Std it/Pron-Pers "
       "./Punct-Sent"},
      {"... but the label of a telephone number names the place",
       "Home: 404-449-1026 Office: Coming Soon!",
       "Home/Nn-Sg :/Punct 404-449-1026/Num Office/Nn-Sg :/Punct Coming/V-PrPart Soon/Adv-Std "
       "!/Punct-Sent"},
  };
  // A particle shows how closely the cases lie: "out" is Adv-Std in "They came out against it."
  // but Part-Verb in "They went out of business.", both after a verb of motion, so the word "of"
  // makes the difference. The text with line breaks prints no sign of them; the string just goes
  // on with the next line's first token.
  for (const Case& c : cases) EXPECT_EQ(tagged(*analyzer_, c.text), c.expected) << c.name;
}

// The headings and trailers of changelogs and mail, list labels and the names of programs: words
// whose class their layout tells, read as the UD guidelines read them; the same words elsewhere
// keep their usual readings.
TEST_F(FullEnglishPackage, LayoutWordsOfChangelogsMailAndListsTakeTheirClass) {
  // Looks at one literal in each row, because the texts are headings, trailers and command lines
  // whose other tokens, such as versions and brackets, are beside the point of the row.
  struct Case {
    const char* name;
    // Blanks are part of the case and must survive editing: the bullets have two in front, the
    // trailer has one in front and two before its weekday. "  + Bump the version." makes its "+" a
    // bullet, Punct, while "Add 2 + 3 now." keeps the sign as Nn-Sym.
    std::string text;
    // How a hyphen is treated decides what can be asked for. "Standards-Version" is cut at it, so
    // its rows ask for "Standards" and "Version"; an option such as "--as-needed" or "-aCefnu"
    // stays one token, and its row names it whole.
    std::string literal;
    std::vector<std::string> expected;  // the literal's tags after tagging, each time it occurs
  };
  // A text may return with another literal: the heading that opens with "tmux" serves three rows,
  // for the package, the suite and the urgency. The word "upstream" has three answers: Nn-Sg in
  // "from upstream to fix it", Adj-Std before "Git" and Adv-Std in "The fish swam upstream." Names
  // joined by underscores differ too: "option_name" is Markup, "Lisa_resume.doc" Nn-Sg and
  // "BZ_UNIX" Prop-Sg.
  const std::vector<Case> cases = {
      {"the suite of a changelog's heading is a name",
       "tmux (3.3a-3) unstable; urgency=medium",
       "unstable",
       {"Prop-Sg"}},
      {"a changelog's heading opens with the package's name",
       "tmux (3.3a-3) unstable; urgency=medium",
       "tmux",
       {"Prop-Sg"}},
      {"... another, its version with an epoch",
       "frobnicatord (1:2.0-1) unstable; urgency=low",
       "frobnicatord",
       {"Prop-Sg"}},
      {"a word with a file's extension names a file, a common noun",
       "See attached file: UnleadedStocks.pdf",
       "UnleadedStocks.pdf",
       {"Nn-Sg"}},
      {"... also where letters and digits or capitals come before the stop",
       "I sent Sam3102.doc and TEXT.htm to him, and Sam3102.doc again.",
       "Sam3102.doc",
       {"Nn-Sg", "Nn-Sg"}},
      {"... and the file's label before its colon is the noun",
       "File: report.pdf",
       "File",
       {"Nn-Sg"}},
      {"a commit before its identifier is a recorded change",
       "Cherry-pick upstream commit 32f2d9d089ce (closes: #990215).",
       "commit",
       {"Nn-Sg"}},
      {"... and the verb elsewhere", "They commit it today.", "commit", {"V-Pres"}},
      {"upstream as a preposition's object names the project",
       "Cherry-pick commit 19344efa78 from upstream to fix it.",
       "upstream",
       {"Nn-Sg"}},
      {"... and before a noun describes it",
       "Cherry-pick fixes from upstream Git.",
       "upstream",
       {"Adj-Std"}},
      {"... and after a verb of motion stays the adverb",
       "The fish swam upstream.",
       "upstream",
       {"Adv-Std"}},
      {"a grave accent opens a quotation",
       "Set branch to `experimental' in Vcs-Git.",
       "`",
       {"Punct-Quote"}},
      {"a commit's identifier is code",
       "Cherry-pick upstream commit 32f2d9d089ce (closes: #990215).",
       "32f2d9d089ce",
       {"Markup"}},
      {"... one that opens with digits",
       "Revert 19344efa78 from upstream.",
       "19344efa78",
       {"Markup"}},
      {"... and a short one", "Cherry-pick a868bac from upstream.", "a868bac", {"Markup"}},
      {"a word before a manual section names a program",
       "It is not a Korn shell clone (see ksh(1)).",
       "ksh",
       {"Prop-Sg"}},
      {"... also before the noun it names",
       "Select it with the chsh(1) command.",
       "chsh",
       {"Prop-Sg"}},
      {"... but a plural before a number in brackets counts",
       "It costs 2 Euros (1 each).",
       "Euros",
       {"Nn-Pl"}},
      {"a capital that only opens the sentence makes no name of a compound's first part",
       "Cherry-pick upstream commit 32f2d9d089ce (closes: #990215).",
       "Cherry",
       {"Nn-Sg"}},
      {"a field of the control data is a name",
       "Bump Standards-Version to 4.6.1.",
       "Standards",
       {"Prop-Sg"}},
      {"... each of its parts", "Bump Standards-Version to 4.6.1.", "Version", {"Prop-Sg"}},
      {"... a field of three parts", "Set `Rules-Requires-Root' to \"no\".", "Rules", {"Prop-Sg"}},
      {"... and the parts alone stay common nouns",
       "Bump the version to 4.6.1.",
       "version",
       {"Nn-Sg"}},
      {"a bug's number of seven digits stays a number",
       "Fix it (Closes: #1012345).",
       "1012345",
       {"Num"}},
      {"a word of hexadecimal letters stays a word",
       "The wall was defaced.",
       "defaced",
       {"V-PaPart"}},
      {"an identifier joined by underscores is code",
       "Replace option_name by the name.",
       "option_name",
       {"Markup"}},
      {"... and a file's name so joined is not: it is the noun a file's name is",
       "Read Lisa_resume.doc today.",
       "Lisa_resume.doc",
       {"Nn-Sg"}},
      {"... nor a macro's name in capitals", "Define BZ_UNIX first.", "BZ_UNIX", {"Prop-Sg"}},
      {"a plus sign opening a line is its item's bullet", "  + Bump the version.", "+", {"Punct"}},
      {"... and the sign elsewhere", "Add 2 + 3 now.", "+", {"Nn-Sym"}},
      {"an unknown word in lower case elsewhere stays common",
       "The frobnicatord broke.",
       "frobnicatord",
       {"Nn-Sg"}},
      {"... and its urgency an adjective",
       "tmux (3.3a-3) unstable; urgency=medium",
       "medium",
       {"Adj-Std"}},
      {"... and the suite an upload goes to", "  * Upload to unstable.", "unstable", {"Prop-Sg"}},
      {"the suite's word elsewhere is the adjective",
       "The build is unstable.",
       "unstable",
       {"Adj-Std"}},
      {"a weekday shortened before a date",
       " -- Ann Smith <ann@example.org>  Sat, 04 Jun 2022 17:08:29 +0200",
       "Sat",
       {"Prop-Sg"}},
      {"... and another", "Wed, 01 Jun 2022 22:40:47 +0200", "Wed", {"Prop-Sg"}},
      {"the address of a changelog's trailer is machine text",
       " -- Ann Smith <ann@example.org>  Sat, 04 Jun 2022 17:08:29 +0200",
       "ann@example.org",
       {"Markup"}},
      {"... and an address elsewhere stands where a name does",
       "Write to ann@example.org today.",
       "ann@example.org",
       {"Url"}},

      {"the same word before no date is the verb", "Sat down and wrote it.", "Sat", {"V-PaPart"}},
      {"Roman numerals between brackets label a list",
       "You may (i) copy it or (ii) keep it.",
       "ii",
       {"Num-Std"}},
      {"... the first of them too", "You may (i) copy it or (ii) keep it.", "i", {"Num-Std"}},
      {"i elsewhere is the pronoun", "i think so.", "i", {"Pron-Pers"}},
      {"a prefix written apart is an adjective",
       "It is a non-exclusive licence.",
       "non",
       {"Adj-Std"}},
      {"a word of letters ending in a digit names a program",
       "Build it with bzip2 and gcc.",
       "bzip2",
       {"Prop-Sg"}},
      {"... capitalised too", "It needs Win32 to run.", "Win32", {"Prop-Sg"}},
      {"a command line's option is code",
       "-a allexport Export all variables assigned to.",
       "-a",
       {"Markup"}},
      {"... with two dashes and inner hyphens",
       "Link it with --as-needed now.",
       "--as-needed",
       {"Markup"}},
      {"... and in brackets, letters of both cases",
       "dash [-aCefnu] [+o option_name]",
       "-aCefnu",
       {"Markup"}},
      {"the name after an option, before its description, is code",
       "-a allexport Export all variables assigned to.",
       "allexport",
       {"Markup"}},
      {"the capitalised verb right after an option opens its description",
       "-c Read commands from the string.",
       "Read",
       {"V-Inf"}},
      {"a hyphen inside a word stays a token of its own",
       "It is a non-exclusive licence.",
       "-",
       {"Punct-Line"}},
      {"... and so does a dash opening a list's item",
       "-Free parking and a pool.",
       "-",
       {"Punct-Line"}},
      {"an option's description opens with its verb, capitalised",
       "-i interactive Force the shell to behave interactively.",
       "Force",
       {"V-Inf"}},
      {"... after the option's name guessed",
       "-a allexport Export all variables assigned to.",
       "Export",
       {"V-Inf"}},
      {"the same word after a determiner is the noun",
       "They saw the Force in it.",
       "Force",
       {"Nn-Sg"}},
  };
  for (const Case& c : cases) {
    // Built anew for each row from the result of readings_of, with as many entries as that gave.
    // Just the entries are shortened, so a literal that occurs twice, as "Sam3102.doc" does, still
    // needs two tags.
    std::vector<std::string> tags;
    for (const std::string& found : readings_of(*analyzer_, c.text, c.literal)) {
      // "Nn-Sg/nf" becomes "Nn-Sg". Where there is no slash, find gives npos and substr keeps the
      // whole string, so known words pass through unchanged.
      tags.push_back(found.substr(0, found.find('/')));  // (without "/nf": guessed or not)
    }
    // Since the mark is gone, a word of this table may move between the lexicon and the guesser
    // without failing its row, as long as its tag stays the same. The first two tables, which
    // compare readings_of directly, do not allow that.
    EXPECT_EQ(tags, c.expected) << c.name;
  }
}

// A word in capitals weighs as its capitalised form: shouted words and headings are common
// words, not names; names and abbreviations the tables know in capitals keep their readings.
TEST_F(FullEnglishPackage, WordsInCapitalsWeighAsTheirCapitalisedForms) {
  struct Case {
    const char* name;
    std::string text;
    // The literals keep the capitals of the text; it is the tags that have to be those of ordinary
    // words. "PLACE" is expected as "PLACE/Nn-Sg", not as a name.
    std::string expected;
  };
  // The rows pull against each other. "FOOD" and "PLACE" must not become names because of their
  // capitals, whether the whole sentence is shouted or just its end, yet "FBI" and "USA" must stay
  // Prop-Sg in a sentence of normal case. Reading every word in capitals as a common word would
  // pass the first two rows and break the third.
  const std::vector<Case> cases = {
      {"a sentence in capitals", "I LOVE THIS PLACE AND THE FOOD IS GREAT.",
       "I/Pron-Pers LOVE/V-Pres THIS/Det-Std PLACE/Nn-Sg AND/Conj-Coord THE/Det-Std FOOD/Nn-Sg "
       "IS/Aux-Fin-be GREAT/Adj-Std ./Punct-Sent"},
      {"words in capitals inside a sentence", "We went there and THE FOOD WAS AWFUL.",
       "We/Pron-Pers went/V-Past there/Adv-Std and/Conj-Coord THE/Det-Std FOOD/Nn-Sg "
       "WAS/Aux-Fin-be AWFUL/Adj-Std ./Punct-Sent"},
      {"abbreviations the tables know stay names", "The FBI and the USA said NO to the deal.",
       "The/Det-Std FBI/Prop-Sg and/Conj-Coord the/Det-Std USA/Prop-Sg said/V-Past NO/Interj "
       "to/Prep-to the/Det-Std deal/Nn-Sg ./Punct-Sent"},
  };
  // Function words are compared as well, so "IS" has to come out as Aux-Fin-be and "THE" as
  // Det-Std just as their lower-case forms do.
  for (const Case& c : cases) EXPECT_EQ(tagged(*analyzer_, c.text), c.expected) << c.name;
}

// Forms written without their apostrophe, or fused in speech, are their words, each with its
// own reading, as "don't" is "do" and "n't"; a word that merely looks like one stays whole.
TEST_F(FullEnglishPackage, FusedFormsAreSplitIntoTheirWords) {
  // Tests the full package's own splits together with the tagging after them. Each piece has to be
  // a token with a tag of its own, since the words around it are read by that tag.
  struct Case {
    const char* name;
    std::string text;
    // The pieces keep the letters of the text and are not respelled: "dont" gives "do" and "nt",
    // not "n't", and "DONT" gives "DO" and "NT". The tag alone shows which word a piece stands
    // for.
    std::string expected;
  };
  // "gonna", "wanna" and "gotta" end in a piece tagged Part-Inf, and the verb behind it is then
  // V-Inf: "gon/V-PrPart na/Part-Inf win/V-Inf". The last row holds both sides in one sentence:
  // "cant" is cut into "ca" and "nt", as "can't" is into "ca" and "n't", while "Its" and "donuts"
  // stay whole although they begin or look like fused forms.
  const std::vector<Case> cases = {
      {"a negation without its apostrophe", "I dont know.",
       "I/Pron-Pers do/Aux-Fin nt/Part-Neg know/V-Inf ./Punct-Sent"},
      {"in capitals", "DONT GO.", "DO/Aux-Fin NT/Part-Neg GO/V-Inf ./Punct-Sent"},
      {"a pronoun and its auxiliary", "Im sure youre tired.",
       "I/Pron-Pers m/Aux-Fin-be sure/Adj-Std you/Pron-Pers re/Aux-Fin-be tired/Adj-Std "
       "./Punct-Sent"},
      {"going to, want to and got to", "We gonna win, you wanna go, I gotta run.",
       "We/Pron-Pers gon/V-PrPart na/Part-Inf win/V-Inf ,/Punct-Comma you/Pron-Pers wan/V-Pres "
       "na/Part-Inf go/V-Inf ,/Punct-Comma I/Pron-Pers got/V-Past ta/Part-Inf run/V-Inf "
       "./Punct-Sent"},
      {"cannot is two words", "I cannot go.",
       "I/Pron-Pers can/Aux-Fin not/Part-Neg go/V-Inf ./Punct-Sent"},
      {"a lot", "Thanks alot.", "Thanks/Nn-Pl a/Det-Std lot/Nn-Sg ./Punct-Sent"},
      {"words of their own stay whole", "Its well known that donuts cant fly.",
       "Its/Det-Poss well/Adv-Std known/V-PaPart that/Conj-Sub donuts/Nn-Pl ca/Aux-Fin "
       "nt/Part-Neg fly/V-Inf ./Punct-Sent"},
  };
  // The string shows literals beside tags, so a form that was left whole fails here even if its
  // tag would do: "Im" must print as "I/Pron-Pers m/Aux-Fin-be".
  for (const Case& c : cases) EXPECT_EQ(tagged(*analyzer_, c.text), c.expected) << c.name;
}

// A slash between words stands between two words ("and/or", "his/her"); between lone letters
// it is part of the abbreviation ("b/c", "w/o"), and between numbers of the date or fraction.
TEST_F(FullEnglishPackage, ASlashBetweenWordsIsATokenOfItsOwn) {
  // Tests the cutting alone. No tag is compared, so a row stays valid when the reading of one of
  // its words changes.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;  // the tokens
  };
  // What stands on the two sides decides: "and/or" gives three tokens, "b/c" one, and the date
  // stays one with both its slashes. The full stop behind the date must still come off as a token
  // of its own, so the date may not take in every mark that follows it.
  const std::vector<Case> cases = {
      {"two conjunctions", "Tea and/or coffee.", {"Tea", "and", "/", "or", "coffee", "."}},
      {"two pronouns", "Ask his/her boss.", {"Ask", "his", "/", "her", "boss", "."}},
      {"lone letters", "Late b/c of rain.", {"Late", "b/c", "of", "rain", "."}},
      {"a date", "Born 9/11/2001.", {"Born", "9/11/2001", "."}},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so that the tokens of one row do not run on into the next.
    std::vector<std::string> tokens;
    // The visitor makes a string of each literal at once, because the token it is handed belongs
    // to a document that is gone when for_each_token returns.
    for_each_token(*analyzer_, c.text,
                   [&](const tir::Token& token) { tokens.emplace_back(token.text()); });
    // All tokens of the text are compared in order, so a slash cut off in the wrong place shows up
    // as a token too many or too few.
    EXPECT_EQ(tokens, c.expected) << c.name;
  }
}

// A word is read as the word it is, whatever its first character: a '#' at its head opens no
// compound, and nothing reaches standard error. A personal pronoun's stem is its subject form,
// so that a rule on "he" finds "him" too.
TEST_F(FullEnglishPackage, EveryWordHasItsOwnStem) {
  // Looks at stems, which no other test in this group does. A row checks three things at once: the
  // stems themselves, that the word was not taken for a compound, and that the analysis wrote
  // nothing to standard error.
  struct Case {
    const char* name;
    std::string text;
    std::string literal;
    // An entry holds the stems of all readings of one token with "|" between them. The values
    // below have no "|", so each literal must keep a single reading.
    std::vector<std::string> expected;  // the stems of the literal's readings, each time it occurs
  };
  // The hashes stay in both the token and its stem: "#foo" has the stem "#foo", and in
  // "${foo##bar}" the token asked for is "##bar". For the pronouns the stem is a different word:
  // "him" gives "he", "them" gives "they", "us" gives "we". The first person keeps its capital, so
  // "me" gives "I" and not "i", and the "'s" of "Let's" gives "we", the stem that "us" has.
  const std::vector<Case> cases = {
      {"a word after a hash", "See #foo now.", "#foo", {"#foo"}},
      {"a word after two", "See ##x now.", "##x", {"##x"}},
      {"a shell expansion", "Use ${foo##bar} here.", "##bar", {"##bar"}},
      {"a subject pronoun", "He saw him.", "He", {"he"}},
      {"an object pronoun", "He saw him.", "him", {"he"}},
      {"her as a pronoun", "We saw her.", "her", {"she"}},
      {"us", "They met us.", "us", {"we"}},
      {"the first person", "I know.", "I", {"I"}},
      {"... and its object", "Tell me.", "me", {"I"}},
      {"them", "We saw them.", "them", {"they"}},
      {"'s after let", "Let's go.", "'s", {"we"}},
  };
  for (const Case& c : cases) {
    // Has to stand before the analysis starts, or messages written during it would be lost to the
    // check. A new one is made for every row, so a message is blamed on the row that caused it.
    tir::testing::CaptureStderr err;
    std::vector<std::string> stems;
    // Set by any sign of a compound on any token that matches, and never set back within a row.
    bool compound = false;
    for_each_token(*analyzer_, c.text, [&](const tir::Token& token) {
      // Leaves out the other tokens, so the stems and the compound flag speak of the literal
      // alone. The capture of standard error still covers the analysis of the whole text.
      if (token.text() != c.literal) return;
      std::string each;
      for (const auto& reading : token.readings) {
        // Stems are not made unique: two readings with the stem "he" would give "he|he" and fail
        // the row.
        each += (each.empty() ? "" : "|") + reading.stem;
        // A reading with components was put together from parts. Keeping the old value on the left
        // means that a later reading without components cannot clear the flag.
        compound = compound || !reading.components().empty();
      }
      // The second place where a compound can show: properties of the token itself. They are
      // looked at once a token, after its readings, so a word that has no readings is checked too.
      compound = compound || token.properties.count("missing_pos") != 0 ||
                 token.properties.count("compound") != 0;
      // Added even when the token has no readings, as an empty string, so that the number of
      // entries equals the number of matching tokens.
      stems.push_back(each);
    });
    // The analysis of this row is over here, so the captured text is complete. The row's name is
    // added because the message alone would not say which word caused it.
    EXPECT_EQ(err.finish(), "") << c.name;
    EXPECT_EQ(stems, c.expected) << c.name;
    // Kept apart from the comparison of the stems: a word may have the right stem and still have
    // been analysed as a compound.
    EXPECT_FALSE(compound) << c.name;
  }
}

// The words of each sentence of the text, joined by blanks.
std::vector<std::string> sentences_of(tir::api::Analyzer& analyzer, const std::string& text) {
  // Walks the document itself instead of calling for_each_token, because that helper hands over
  // the tokens of all sentences in one row and the borders between them are what is wanted here.
  auto document = tir::sample::make_document(analyzer);
  tir::sample::analyse(*document, text.data(), text.size());
  std::vector<std::string> sentences;
  for (const tir::Annotation& annotation : *document->annotations) {
    // Steps over anything that is not a sentence, so that it adds no entry; the cast below relies
    // on this check.
    if (annotation.type != tir::Sentence::type_id) continue;
    // Collects one sentence. It is declared inside the loop and so starts empty for each.
    std::string words;
    for (const tir::Annotation& member :
         static_cast<const tir::Sentence&>(annotation).annotations) {
      if (member.type != tir::Token::type_id) continue;
      // Tokens are joined by one blank whatever stood between them in the text, so a mark that
      // touches its word is set apart: "go?" is expected as "go ?" and "Email:" as "Email :". Line
      // breaks and runs of blanks vanish in the same way.
      words +=
          (words.empty() ? "" : " ") + std::string(static_cast<const tir::Token&>(member).text());
    }
    // One entry for each sentence, even one without tokens, which gives an empty string. A
    // sentence that the analysis makes by mistake therefore shows up in the comparison.
    sentences.push_back(words);
  }
  return sentences;
}

// Mail copied into a text runs the lines of its headers and signatures together: the header's
// stamp, an address and the letter's closing formula end the sentence they close.
TEST_F(FullEnglishPackage, CopiedMailHeadersAndSignaturesEndTheirSentences) {
  struct Case {
    const char* name;
    std::string text;
    // Sentences as sentences_of prints them, with blanks before marks, so these strings are not
    // plain cuts from the text above them.
    std::vector<std::string> expected;
  };
  // The borders fall where the text has no full stop. In the first row they stand before and after
  // the stamp, whose "AM" must stay with the time and not open the message. In the third the comma
  // belongs to the formula it closes. The second and last rows form a pair: an address ends its
  // sentence before the label of the next field, but not before the word "today".
  const std::vector<Case> cases = {
      {"a sender's name, the stamp and the message",
       "Kay Mann 04/26/2001 07:17 AM Will you go?",
       {"Kay Mann", "04/26/2001 07:17 AM", "Will you go ?"}},
      {"an address line before the next field",
       "Email: ann@example.org Groups: alt.animals.cat",
       {"Email : ann@example.org", "Groups : alt.animals.cat"}},
      {"the closing formula before the signature",
       "Call me. Best regards, Debra Smith",
       {"Call me .", "Best regards ,", "Debra Smith"}},
      {"an address in prose goes on",
       "Write to ann@example.org today.",
       {"Write to ann@example.org today ."}},
  };
  // Compares the number of sentences as well as their words, so both a border too many and a
  // missing one fail the row.
  for (const Case& c : cases) EXPECT_EQ(sentences_of(*analyzer_, c.text), c.expected) << c.name;
}

// Hard-wrapped prose in either line ending, with words broken at the line end as typeset text
// (manual pages) breaks them: one sentence per paragraph, whole words spanning their breaks.
TEST_F(FullEnglishPackage, WrappedProseStaysOneSentenceInEitherLineEnding) {
  // The two broken words end their lines with different characters: the first with the three bytes
  // of the Unicode hyphen U+2010, the second with a plain "-". Behind both breaks come four blanks
  // of indentation, which must not end up in the word. The breaks after "the" and after the comma
  // are ordinary wrapping and must not end the sentence, while the second "*" has to open a new
  // one.
  const std::string lf =
      "  * Fix the handling of shell redirec\xE2\x80\x90\n"
      "    tions when the configuration file is missing, and make the\n"
      "    error clearer for the users who hit it (Closes: #123456,\n"
      "    #234567)\n"
      "  * New upstream release, with a man-\n"
      "    ual page.\n";
  std::string crlf;
  // Puts a carriage return before each line feed and copies every other byte as it is, so the
  // three-byte hyphen comes through whole. The CR LF text differs from the first one in its line
  // ends alone.
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The braces make copies of both strings, which live until the loop is over. So `text` never is
  // the object lf itself, and the comparisons below have to go by value.
  for (const std::string& text : {lf, crlf}) {
    // A new document for each line ending, so that the second round cannot find anything left by
    // the first. The loops are written out here because this test needs sentence borders and token
    // spans together, which the helpers do not give.
    auto document = tir::sample::make_document(*analyzer_);
    tir::sample::analyse(*document, text.data(), text.size());
    std::vector<std::string> sentences;
    std::vector<std::string> joined;  // the words made across a line break, with what they cover
    for (const tir::Annotation& annotation : *document->annotations) {
      if (annotation.type != tir::Sentence::type_id) continue;
      const auto& sentence = static_cast<const tir::Sentence&>(annotation);
      std::string words;
      for (const tir::Annotation& member : sentence.annotations) {
        if (member.type != tir::Token::type_id) continue;
        const auto& token = static_cast<const tir::Token&>(member);
        // The word as the analysis made it, after joining. Where a word was broken it differs from
        // the bytes it covers, and the two are compared below.
        const std::string literal(token.text());
        // Takes the literal, not the covered bytes, so the joined sentence has neither the hyphen
        // nor the break in it and can be the same for both line endings.
        words += (words.empty() ? "" : " ") + literal;
        // Begin and end are used as byte offsets into the text that was analysed, with the end
        // left out of the span. If joining a word shifted the offsets, the cut would start or stop
        // in the wrong place and the comparison of `joined` would show it.
        const std::string covered = text.substr(static_cast<std::size_t>(token.begin),
                                                static_cast<std::size_t>(token.end - token.begin));
        // A line feed stands in both kinds of break, so the same test serves both rounds. A word
        // that lies within one line never gets into the list, so a token that wrongly reaches over
        // a line end is reported as well.
        if (covered.find('\n') != std::string::npos) joined.push_back(literal + "=" + covered);
      }
      sentences.push_back(words);
    }
    // The break as this round's text has it, needed for the bytes that a joined word is expected
    // to cover. `text` is compared by content, since it is a copy.
    const std::string break_ = text == lf ? "\n" : "\r\n";
    // The expected sentences are the same in both rounds: neither the line ending nor the wrapping
    // may be seen in them. The item's closing bracket ends the first sentence without a full stop,
    // and each bullet stays as the first token of its own sentence.
    EXPECT_EQ(sentences, (std::vector<std::string>{
                             "* Fix the handling of shell redirections when the configuration file "
                             "is missing , and make the error clearer for the users who hit it ( "
                             "Closes : # 123456 , # 234567 )",
                             "* New upstream release , with a manual page ."}))
        << (text == lf ? "LF" : "CR LF");
    // Exactly two words may span a line end. With LF, "redirections" has 12 letters but covers 20
    // bytes: 7 for "redirec", 3 for the hyphen, 1 for the break, 4 blanks and 5 for "tions".
    // "manual" has 6 letters and covers 12. With CR LF each covers one byte more. A span that left
    // out the hyphen or the blanks would fail here although the sentence reads well.
    EXPECT_EQ(joined,
              (std::vector<std::string>{"redirections=redirec\xE2\x80\x90" + break_ + "    tions",
                                        "manual=man-" + break_ + "    ual"}))
        << (text == lf ? "LF" : "CR LF");
  }
}

}  // namespace

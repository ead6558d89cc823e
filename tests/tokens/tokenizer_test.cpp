/*
 * Runs texts through the tokenizer and compares the resulting tokens with written-out literals,
 * byte offsets, readings, properties and flags. make_module builds a language module from rules or
 * a locale, a token map and a measurement expression; Document binds it to a blackboard, holds the
 * text, appends a sentence and tokenizes it. The status number of the rule that matched a segment
 * links the stages: the token map turns it into readings and properties, and a range check turns
 * it into flag bits. The helpers print tokens as short strings, so a whole result can be compared
 * at once. Other groups call the map, literal, rewrite and predicate functions directly, without a
 * tokenizer run.
 */
#include "tokens/tokenizer.h"

#include <gtest/gtest.h>
#include <unicode/rbbi.h>

#include <utf8/checked.h>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "document/blackboard.h"
#include "document/pos_table.h"
#include "document/token_predicates.h"
#include "foundation/exception.h"
#include "language/language_module.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/test_language.h"
#include "tokens/header_detection.h"
#include "tokens/token_map.h"

namespace {

using tir::Token;

// Word break rules with one status per kind of segment the tokenizer treats apart.
const char* const kRules = R"(!!chain;
!!quoted_literals_only;
$Space  = [\p{White_Space}];
$Letter = [\p{Alphabetic}\p{M}];
$Digit  = [\p{Nd}];
$Punct  = [[\p{P}] - [.!?,\u2019\u0027\u0040\u0023]];
$Space+;
$Letter+ ([\u2019] $Letter+)* {200};
$Digit+ ([\u202F] $Digit+)* {100};
$Digit+ ([\u202F] $Digit+)* $Letter+ {511};
$Letter '-' $Digit+ {511};
'$' $Digit+ $Letter* {514};
'#' $Letter+ {2000};
'@' $Letter+ {2500};
'~' {999};
'<' $Letter+ '>' {512};
[.!?] {501};
',' {502};
[\u2019 \u0027] {513};
$Punct {500};
)";

// The test language's measurement expression: sign, value, unit or multiplier.
const char* const kMeasures = R"((\$|€|£)?(\d+(?:[.,]\d+)?)(km|kg|cm|mm|m|bn|tn|k)?)";

// A module tokenizing with kRules (or, with "tokenizer_locale" in the configuration, with the
// locale's word iterator), the built-in token map extended by the configuration, and the given
// measurement expression.
std::shared_ptr<tir::LanguageModule> make_module(
    const nlohmann::json& config = nlohmann::json::object(), const std::string& measures = "") {
  auto data = std::make_shared<tir::LanguageModuleData>();
  data->config = std::make_shared<nlohmann::json>(config);
  // With a locale named, no rules are compiled and the three tokenizer fields of the data stay as
  // they were constructed. The web address tests rely on this, because the locale's word iterator
  // gives none of the statuses that kRules assigns.
  if (!config.contains("tokenizer_locale")) {
    UParseError parse_error;
    UErrorCode status = U_ZERO_ERROR;
    auto rules = std::make_shared<icu::RuleBasedBreakIterator>(icu::UnicodeString::fromUTF8(kRules),
                                                               parse_error, status);
    // The ICU constructor does not throw; it reports a syntax error through status, and the
    // iterator must not be used after a failure. Throwing here stops a test at the broken rules
    // instead of letting it fail later on odd tokens.
    if (U_FAILURE(status)) throw std::runtime_error("test rules do not compile");
    uint32_t length = 0;
    // getBinaryRules returns a pointer to storage that belongs to the iterator and writes its size
    // to length. The iterator is therefore kept in compiled_tokenizer too: if it were destroyed
    // when this block ends, the binary rules would go with it.
    data->tokenizer_rules = rules->getBinaryRules(length);
    data->tokenizer_rules_size = length;
    data->compiled_tokenizer = rules;
  }
  // init_token_map hands out a reference to one shared map, so this assignment has to copy it. The
  // configuration's entries then go into this module's copy, and modules with different mappers
  // can exist side by side in one test.
  data->token_map = tir::icu_detail::init_token_map();
  tir::extend_token_map(data->token_map, config, "inline.language");
  data->measures = measures;
  auto module = std::make_shared<tir::LanguageModule>();
  module->name = module->key = "xx";
  module->data = data;
  return module;
}

// A document bound to a module, whose sentences are tokenized one byte range at a time.
class Document {
 public:
  explicit Document(std::shared_ptr<tir::LanguageModule> module, const std::string& options = "{}")
      : factory_("{}", std::move(module)), blackboard_(factory_.make_bound(options)) {}

  // c_str() points into text_, so replacing text_ makes the pointer handed over earlier invalid.
  // Pointer and length are set together for that reason, and the text has to be in place before a
  // byte range of it is tokenized.
  void set_text(std::string text) {
    text_ = std::move(text);
    blackboard_->text = text_.c_str();
    blackboard_->text_length = text_.size();
  }
  // Appends a sentence over bytes [from, to) of the text and tokenizes it.
  bool tokenize(std::size_t from, std::size_t to) {
    // tir::tokenize is not handed the sentence, so the sentence must already be in the
    // blackboard's annotation list when the call is made. sentence_ remembers the newest one:
    // after a second call, tokens(), spans() and token() look at the second sentence and no longer
    // at the first.
    sentence_ = new tir::Sentence(static_cast<int>(from), static_cast<int>(to));
    blackboard_->annotations->push_back(sentence_);
    return tir::tokenize(*blackboard_, text_.data() + from, text_.data() + to);
  }
  bool tokenize(std::string text) {
    set_text(std::move(text));
    return tokenize(0, text_.size());
  }

  tir::Sentence* sentence() const { return sentence_; }
  std::vector<Token*> tokens() const {
    std::vector<Token*> out;
    // The sentence's list is linked through next and holds more than tokens: a concept comes
    // first, an end annotation and an end of stream come last. The type check must precede the
    // cast, which does no checking itself.
    for (auto* a = sentence_->annotations.front(); a != nullptr; a = a->next) {
      if (a->type == Token::type_id) out.push_back(static_cast<Token*>(a));
    }
    return out;
  }
  // "literal@begin-end" per token.
  std::vector<std::string> spans() const {
    std::vector<std::string> out;
    // The literal is the normalised one while begin and end count bytes of the document, so their
    // lengths may differ. A number written with a narrow no-break space gives "1000@10-17": four
    // bytes of literal from seven bytes of text.
    for (const Token* t : tokens()) {
      out.push_back(std::string(t->text()) + "@" + std::to_string(t->begin) + "-" +
                    std::to_string(t->end));
    }
    return out;
  }
  // Returns the first token with this literal, so tests that need a later duplicate go through
  // tokens() and an index. Throwing on no match ends the test with the missing literal in the
  // message, where a null result would be dereferenced by the caller.
  Token* token(const std::string& literal) const {
    for (Token* t : tokens()) {
      if (t->text() == literal) return t;
    }
    throw std::runtime_error("no token " + literal);
  }
  // Lets a test queue entries in sections. That has to happen before tokenize(), which consumes
  // the queue.
  tir::Blackboard& blackboard() { return *blackboard_; }

 private:
  // Must stay declared before blackboard_. Members are initialised in the order of declaration,
  // and the constructor makes the blackboard by calling this factory.
  tir::testing::BlackboardFactory factory_;
  std::shared_ptr<tir::Blackboard> blackboard_;
  std::string text_;
  // Null until the first tokenize(); tokens(), and with it spans() and token(), dereference it and
  // so need that call before them.
  tir::Sentence* sentence_ = nullptr;
};

std::string readings(const Token* token) {
  std::string out;
  for (const auto& r : token->readings) {
    std::ostringstream weight;
    weight << r.weight;
    out += (out.empty() ? "" : " ") + r.pos + ":" + r.stem + ":" + weight.str();
  }
  return out;
}

// Joins the properties in the order in which the container gives them. The expected strings in the
// tests are in byte order, which puts "_not_a_noun_" before "alphanum" because the underscore
// sorts before lower-case letters.
std::string properties(const Token* token) {
  std::string out;
  for (const auto& p : token->properties) out += (out.empty() ? "" : ",") + p;
  return out;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// --- The token map -------------------------------------------------------------------------

TEST(TokenMap, BuiltInMapHoldsTheThirtySevenEntriesInOrder) {
  // A status may occur several times, as 511 does with "+Num" and "_not_a_noun_", and entries of
  // one status keep their order, which is the order in which they are applied. Status 526 has no
  // entry here; the command option tests depend on that to show the behaviour with and without a
  // mapping.
  const std::vector<std::pair<int, std::string>> expected = {
      {100, "+Num"},        {101, "breakline"},    {400, "+Punct-Header"}, {400, "hdr-prefix"},
      {500, "+Punct"},      {501, "+Punct-Sent"},  {502, "+Punct-Comma"},  {503, "+Punct-Quote"},
      {504, "+Punct-Open"}, {505, "+Punct-Close"}, {506, "+Punct-Line"},   {510, "abbrev"},
      {511, "+Num"},        {511, "_not_a_noun_"}, {512, "markup"},        {513, "+Punct-Quote"},
      {514, "+Nn-Sym"},     {514, "currency"},     {515, "+Num"},          {515, "_not_a_noun_"},
      {516, "+Nn-Sym"},     {520, "e-mail"},       {521, "separator"},     {522, "emoticon"},
      {523, "alphanum"},    {524, "ipaddress"},    {525, "code-block"},    {527, "sequence"},
      {600, "+Prop-Std"},   {600, "nf"},           {621, "internet"},      {630, "e-mail"},
      {700, "+Num"},        {700, "measure"},      {700, "_not_a_noun_"},  {1900, "uuid"},
      {2000, "tag"}};
  const auto& map = tir::icu_detail::init_token_map();
  const std::vector<std::pair<int, std::string>> entries(map.begin(), map.end());
  EXPECT_EQ(entries, expected);
  // Two calls give the same object. Code that wants to extend the map must therefore copy it
  // first, as the next test does, or its entries would show up for everyone else.
  EXPECT_EQ(&map, &tir::icu_detail::init_token_map());
}

TEST(TokenMap, ConfigurationEntriesFollowTheBuiltInOnes) {
  tir::TokenMap map = tir::icu_detail::init_token_map();
  // Each inner list is a status followed by one or more strings, and each string becomes a map
  // entry of its own. The three lists here hold 2 + 1 + 1 strings, hence the four entries expected
  // on top of the 37. Zero is accepted as a status.
  const auto config = nlohmann::json::parse(
      R"({"tokenizer_mapper": [[511, "extra", "+Nn-Sym"], [800, "symbol"], [0, "zero"]]})");
  tir::extend_token_map(map, config, "/data/xx.language");
  // In a multimap, elements with equal keys stay in the order of insertion, so this range shows
  // that the configured strings come after the built-in ones for the same status.
  const auto range = map.equal_range(511);
  std::vector<std::string> texts;
  for (auto it = range.first; it != range.second; ++it) texts.push_back(it->second);
  EXPECT_EQ(texts, (std::vector<std::string>{"+Num", "_not_a_noun_", "extra", "+Nn-Sym"}));
  EXPECT_EQ(map.count(800), 1u);
  EXPECT_EQ(map.count(0), 1u);
  EXPECT_EQ(map.size(), 37u + 4u);
}

TEST(TokenMap, AbsentMapperChangesNothing) {
  tir::TokenMap map = tir::icu_detail::init_token_map();
  tir::extend_token_map(map, nlohmann::json::parse(R"({"tokenizer": "x.rules"})"), "x.language");
  // A configuration that is an array has no keys to look up. It counts as having no mapper and
  // raises no error.
  tir::extend_token_map(map, nlohmann::json::array(), "x.language");
  EXPECT_EQ(map.size(), 37u);
}

TEST(TokenMap, MalformedMapperIsRejectedWithTheFormatMessage) {
  // Two messages are possible. first_format answers a wrong outer shape, a bad status or a bad
  // first string; later_format answers a bad value after an entry's first string. The texts differ
  // in one comma before the second group of dots, so comparing whole strings tells the two checks
  // apart.
  const std::string head =
      "Invalid config file format in the tokenizer_mapper :\n - file:\"/data/xx.language\"";
  const std::string first_format =
      head +
      "\n - Format : \"tokenizer_mapper\" : [ [int,string,...,string],[int,string,...,string] ]";
  const std::string later_format =
      head +
      "\n - Format : \"tokenizer_mapper\" : [ [int,string,...,string],[int,string...,string] ]";
  struct Case {
    const char* mapper;
    // A reference to one of the two strings above, which live as long as the table does.
    const std::string& message;
  };
  const Case cases[] = {
      {R"([[511]])", first_format},
      {R"([[-1, "x"]])", first_format},
      {R"([["511", "x"]])", first_format},
      {R"([[5.5, "x"]])", first_format},
      {R"([[4294967296, "x"]])", first_format},
      {R"([[511, 7]])", first_format},
      {R"([511, "x"])", first_format},
      {R"({"511": "x"})", first_format},
      {R"([[511, "x"], [512, "y", 3]])", later_format},
      {R"([[511, "x", null]])", later_format},
  };
  for (const auto& c : cases) {
    tir::TokenMap map = tir::icu_detail::init_token_map();
    // Splices the row's mapper into an object, so that [[511]] is parsed as {"tokenizer_mapper":
    // [[511]]}. The rows are valid JSON and fail on their shape alone, not in the parser.
    const auto config =
        nlohmann::json::parse(std::string(R"({"tokenizer_mapper": )") + c.mapper + "}");
    try {
      tir::extend_token_map(map, config, "/data/xx.language");
      // Reached when no exception was thrown. ADD_FAILURE does not leave the loop, so the
      // remaining rows still run.
      ADD_FAILURE() << c.mapper << " accepted";
    } catch (const tir::Exception& error) {
      EXPECT_EQ(error.what(), c.message) << c.mapper;
    }
    // The row with 511 and 512 is the telling one: its first entry is well formed, yet the map
    // still has 37 entries after the second one is refused. A rejected mapper must not leave half
    // of itself behind.
    EXPECT_EQ(map.size(), 37u) << c.mapper << ": nothing is kept from a rejected mapper";
  }
}

TEST(TokenMap, StatusSetsItsFlagBits) {
  struct Case {
    unsigned long status;
    std::uint64_t token_flags;
    std::uint64_t sentence_flags;
  };
  // The rows sit on the edges of the ranges. 2999 still gives 0x2 and 3000 gives 0x4; 4000 keeps
  // 0x4 and 4001 has nothing; 509 has 0x4 and 510 nothing. Inside the 500s, 500 and 503 add 0x8,
  // while 513 is the row that marks the sentence as well as the token.
  const Case cases[] = {
      {2000, 0x2, 0},      {2999, 0x2, 0},   {3000, 0x4, 0},      {4000, 0x4, 0}, {4001, 0, 0},
      {500, 0x4 | 0x8, 0}, {501, 0x4, 0},    {503, 0x4 | 0x8, 0}, {509, 0x4, 0},  {510, 0, 0},
      {512, 0x100, 0},     {513, 0x40, 0x1}, {100, 0, 0},         {1999, 0, 0},
  };
  for (const auto& c : cases) {
    // Sentence and token are new for each row, so bits set by one status cannot be mistaken for
    // those of the next.
    tir::Sentence sentence(0, 1);
    Token token(0, 1, "x");
    tir::set_property_lookup_flag(&sentence, &token, c.status);
    EXPECT_EQ(token.flags, c.token_flags) << c.status;
    EXPECT_EQ(sentence.flags, c.sentence_flags) << c.status;
  }
}

TEST(TokenMap, EntriesAddReadingsRemoveReadingsOrAddProperties) {
  Token token(0, 3, "Abc");
  token.readings.emplace_back("V", "abc", 0.5);
  token.readings.emplace_back("Num", "abc", 0.5);
  token.readings.emplace_back("V", "abc", 0.5);
  // A plus entry appends a reading at the end, with the token's literal as its stem, case kept,
  // and a weight of 1: "Nn-Std:Abc:1".
  tir::apply_token_map_entry(&token, "+Nn-Std");
  // A minus entry takes out one matching reading, the first. Of V, Num, V the leading V goes and
  // the trailing one stays, which is why a V is still expected below.
  tir::apply_token_map_entry(&token, "-V");
  // There is no Adj reading, so nothing is removed and no error is raised. A minus entry leaves
  // the property "nf" even when it finds nothing, as the mapper that removes "Nn-Tag" shows
  // further down.
  tir::apply_token_map_entry(&token, "-Adj");
  tir::apply_token_map_entry(&token, "markup");
  EXPECT_EQ(readings(&token), "Num:abc:0.5 V:abc:0.5 Nn-Std:Abc:1");
  EXPECT_EQ(properties(&token), "markup,nf");
}

// --- Literals and token properties ---------------------------------------------------------

TEST(Literal, NormalisesQuotesDashesNarrowSpacesAndDecomposedLetters) {
  struct Case {
    const char* name;
    std::string source;
    std::string literal;
  };
  // Some strings are written in pieces because a hex escape takes in all the hex digits that
  // follow it. Without the break, the zeros after \xAF or the "e" after \x81 would become part of
  // the escape; a "t" after \x99 needs no break.
  const Case cases[] = {
      {"right single quotation mark", "don\xE2\x80\x99t", "don't"},
      {"left single quotation mark", "\xE2\x80\x98quoted", "'quoted"},
      {"en dash",
       "1\xE2\x80\x93"
       "2",
       "1-2"},
      {"narrow no-break space",
       "1\xE2\x80\xAF"
       "000",
       "1000"},
      {"decomposed e with acute",
       "caf"
       "e\xCC\x81",
       "caf\xC3\xA9"},
      {"ligature without marks stays",
       "\xEF\xAC\x81"
       "x",
       "\xEF\xAC\x81"
       "x"},
      {"ligature with a mark is folded",
       "\xEF\xAC\x81"
       "e\xCC\x81",
       "fi\xC3\xA9"},
      {"plain", "word", "word"},
  };
  for (const auto& c : cases) {
    const auto text = icu::UnicodeString::fromUTF8(c.source);
    // The same text goes through both functions and must give the same literal. They take their
    // range differently: get_substring_data wants a start and a length, append_literal a start and
    // an end.
    EXPECT_EQ(utf8(tir::get_substring_data(text, 0, static_cast<unsigned>(text.length()))),
              c.literal)
        << c.name;
    // The leading "<" shows that append_literal adds to the string it is given and does not
    // replace it.
    std::string appended = "<";
    tir::append_literal(text, 0, text.length(), appended);
    EXPECT_EQ(appended, "<" + c.literal) << c.name;
  }
}

TEST(Literal, TakesOnlyTheGivenUnits) {
  const auto text = icu::UnicodeString::fromUTF8(
      "abc\xE2\x80\x99"
      "def");
  // The second number is a length: from unit 2, three units are "c", the quotation mark and "d". A
  // length reaching past the end is cut off, and a start past the end gives an empty literal.
  EXPECT_EQ(utf8(tir::get_substring_data(text, 2, 3)), "c'd");
  EXPECT_EQ(utf8(tir::get_substring_data(text, 5, 100)), "ef");
  EXPECT_EQ(utf8(tir::get_substring_data(text, 100, 3)), "");
}

TEST(Literal, AppendsOnlyTheUnitsInsideTheText) {
  struct Case {
    int32_t start;
    int32_t end;
    std::string literal;
  };
  // "ab’cd": the plain part before the quote, across it, and ranges reaching out of the text.
  const auto text = icu::UnicodeString::fromUTF8(
      "ab\xE2\x80\x99"
      "cd");
  // Ranges are half open and counted in UTF-16 units, in which the quotation mark is one unit: 1
  // to 4 is "b'c". They are clamped to the text, so -3 to 1 gives "a" and 4 to 99 gives "d". A
  // reversed range such as 4 to 1 appends nothing.
  const Case cases[] = {
      {0, 2, "ab"}, {3, 5, "cd"}, {1, 4, "b'c"}, {0, 5, "ab'cd"}, {-3, 1, "a"},
      {4, 99, "d"}, {2, 2, ""},   {4, 1, ""},    {7, 9, ""},
  };
  for (const Case& c : cases) {
    std::string appended = "<";
    tir::append_literal(text, c.start, c.end, appended);
    EXPECT_EQ(appended, "<" + c.literal) << c.start << ".." << c.end;
  }
}

TEST(Literal, SourcesTellWhichCharacterEachByteCameFrom) {
  struct Case {
    const char* name;
    std::string source;
    std::string literal;
    // One entry for each byte of the literal, holding a UTF-16 index into the text and not a byte
    // offset. In the first row "x" comes from unit 4, although it is byte 8 of the UTF-8 source
    // and byte 3 of the literal.
    std::vector<int32_t> sources;
  };
  const Case cases[] = {
      // The dropped space gives no byte; the quotation mark gives one.
      {"character map",
       "1\xE2\x80\xAF"
       "2\xE2\x80\x99"
       "x",
       "12'x",
       {0, 2, 3, 4}},
      // With a mark the piece is NFKC first, which turns U+202F into a plain space; the composed
      // letter's two bytes come from the chunk that begins at the "e".
      {"normalised",
       "1\xE2\x80\xAF"
       "2e\xCC\x81",
       "1 2\xC3\xA9",
       {0, 1, 2, 3, 3}},
  };
  for (const auto& c : cases) {
    const auto text = icu::UnicodeString::fromUTF8(c.source);
    std::string literal;
    std::vector<int32_t> sources;
    tir::append_literal(text, 0, text.length(), literal, &sources);
    EXPECT_EQ(literal, c.literal) << c.name;
    EXPECT_EQ(sources, c.sources) << c.name;
  }
}

TEST(SpaceSection, AllUnitsMustBeWhiteSpace) {
  const auto text = icu::UnicodeString::fromUTF8("a \t\n b");
  struct Case {
    int begin;
    int end;
    bool expected;
  };
  // The text has six units, a letter at each end and white space in units 1 to 4. An empty range
  // and a reversed one hold no unit that could fail and count as white space, while 6 to 8, which
  // starts past the end, does not.
  for (const Case c : {Case{1, 5, true}, Case{0, 2, false}, Case{3, 3, true}, Case{5, 9, false},
                       Case{6, 8, false}, Case{4, 2, true}}) {
    EXPECT_EQ(tir::is_space_section(c.begin, c.end, text), c.expected) << c.begin << "-" << c.end;
  }
}

TEST(TokenProperties, CaseAndLetterDigitMixtures) {
  struct Case {
    std::string literal;
    std::string properties;
  };
  // The split between "all-cap" and "init-cap" for a single capital goes by bytes: "A" is one byte
  // and gets "init-cap", a two-byte capital gets "all-cap". "alphanum" needs an ASCII letter and a
  // digit, so "1-a" has it and a digit beside a non-ASCII letter has not. "nf" comes with each of
  // the three.
  const Case cases[] = {
      {"\xC3\x84", "all-cap,nf"},  // one two-byte capital
      {"A", "init-cap,nf"},
      {"ABC", "all-cap,nf"},
      {"AbC", "init-cap,nf"},
      {"abc1", "alphanum,nf"},
      {"1-a", "alphanum,nf"},
      {"A1", "alphanum,init-cap,nf"},
      {"abc", ""},
      {"123", ""},
      {"\xC3\xA4"
       "1",
       ""},  // a non-ASCII letter is no ASCII letter
      {"", ""},
      // ASCII and other characters mixed, either first.
      {"A\xC3\x84", "all-cap,nf"},
      {"\xC3\x84"
       "B",
       "all-cap,nf"},
      {"\xC3\x84"
       "b",
       "init-cap,nf"},
      {"a\xC3\x84", ""},
      {"\xC3\xA4"
       "B1",
       "alphanum,nf"},
  };
  for (const auto& c : cases) {
    Token token(0, static_cast<int>(c.literal.size()), c.literal);
    tir::add_properties(&token);
    EXPECT_EQ(properties(&token), c.properties) << c.literal;
  }
}

// A token that has properties already keeps them and gains the case ones beside them.
TEST(TokenProperties, AreAddedToThePropertiesATokenHas) {
  struct Case {
    std::string literal;
    std::string properties;
  };
  const Case cases[] = {
      {"A1", "alphanum,init-cap,nf,zz"},
      {"AB", "all-cap,nf,zz"},
      {"ab", "zz"},
  };
  for (const auto& c : cases) {
    Token token(0, static_cast<int>(c.literal.size()), c.literal);
    token.properties.insert("zz");
    tir::add_properties(&token);
    EXPECT_EQ(properties(&token), c.properties) << c.literal;
  }
}

// The second byte opens a two-byte sequence that the literal ends inside. The checked functions of
// the utf8 library throw types derived from utf8::exception, and EXPECT_THROW accepts a derived
// type, so the test does not fix which of them it is.
TEST(TokenProperties, MalformedLiteralThrowsTheDecoderError) {
  Token token(0, 2, "A\xC3");
  EXPECT_THROW(tir::add_properties(&token), utf8::exception);
}

// --- Tokenizing with status rules ----------------------------------------------------------

TEST(Tokenize, CutsWordsAndPunctuationWithByteOffsetsAndClosesTheSentence) {
  Document doc(make_module());
  doc.set_text("Say: \xC3\xA9t\xC3\xA9 is it.  Next");
  ASSERT_TRUE(doc.tokenize(5, 17));  // "été is it.  "
  // Offsets count bytes from the start of the whole text, not of the sentence. The first word has
  // three letters, two of them two bytes long, and so covers 5 to 10.
  const std::vector<std::string> expected{"\xC3\xA9t\xC3\xA9@5-10", "is@11-13", "it@14-16",
                                          ".@16-17"};
  EXPECT_EQ(doc.spans(), expected);
  auto* sentence = doc.sentence();
  EXPECT_EQ(sentence->begin, 5);
  EXPECT_EQ(sentence->end, 17);
  // Sentence concept, tokens, its end annotation, end of stream.
  auto& list = sentence->annotations;
  // ASSERT is used before each cast because the static_cast that follows is valid for this type
  // alone; going on after a mismatch would read the wrong object.
  ASSERT_EQ(list.front()->type, tir::Concept::type_id);
  auto* concept = static_cast<tir::Concept*>(list.front());
  EXPECT_EQ(concept->uri, "Sentence");
  EXPECT_EQ(concept->begin, 5);
  EXPECT_EQ(concept->end, 17);
  ASSERT_EQ(list.back()->type, tir::EndOfStream::type_id);
  EXPECT_EQ(list.back()->begin, 17);
  ASSERT_EQ(list.back()->prev->type, tir::EndAnnotation::type_id);
  auto* end = static_cast<tir::EndAnnotation*>(list.back()->prev);
  // The end annotation has no width: it begins and ends where the sentence ends. It lists the
  // concept it closes and the concept points back to it, so both directions of the link are
  // checked.
  EXPECT_EQ(end->begin, 17);
  EXPECT_EQ(end->end, 17);
  EXPECT_EQ(end->concepts, tir::EndConcepts{concept});
  EXPECT_EQ(concept->end_annotation, end);
  EXPECT_EQ(readings(doc.token(".")), "Punct-Sent:.:1");
  EXPECT_EQ(doc.token(".")->flags, 0x4u);
}

TEST(Tokenize, WhiteSpaceOnlySentenceGivesNothing) {
  Document doc(make_module());
  EXPECT_FALSE(doc.tokenize(" \t\n  "));
  // Not even the sentence concept is left behind, so a caller that gets false finds an empty list
  // and not an opened sentence without an end.
  EXPECT_TRUE(doc.sentence()->annotations.empty());
  EXPECT_FALSE(doc.tokenize(""));
}

TEST(Tokenize, StatusesBecomeReadingsPropertiesAndFlags) {
  struct Case {
    std::string literal;
    std::string readings;
    std::string properties;
    std::uint64_t flags;
  };
  // The literals run through kRules: "x-12" matches the rule with status 511 and gets that
  // status's reading and property, while "alphanum" comes from its letters and digits. 2500 and
  // 999 have no entries in the map: the first leaves "prop_2500", the second nothing, and neither
  // sets a flag.
  const Case cases[] = {
      {"Word", "", "init-cap,nf", 0},
      {"42", "Num:42:1", "", 0},
      {"x-12", "Num:x-12:1", "_not_a_noun_,alphanum,nf", 0},
      {"#tag", "", "tag", 0x2},
      {"@at", "", "prop_2500", 0},
      {"~", "", "", 0},
      {"<b>", "", "markup", 0x100},
      {",", "Punct-Comma:,:1", "", 0x4},
      {"(", "Punct:(:1", "", 0x4 | 0x8},
      {"'", "Punct-Quote:':1", "", 0x40},
  };
  for (const auto& c : cases) {
    Document doc(make_module());
    ASSERT_TRUE(doc.tokenize(c.literal)) << c.literal;
    ASSERT_EQ(doc.tokens().size(), 1u) << c.literal;
    const Token* token = doc.tokens().front();
    EXPECT_EQ(token->text(), c.literal);
    EXPECT_EQ(readings(token), c.readings) << c.literal;
    EXPECT_EQ(properties(token), c.properties) << c.literal;
    EXPECT_EQ(token->flags, c.flags) << c.literal;
    // Of these literals the apostrophe, status 513, is the one that marks the sentence too.
    EXPECT_EQ(doc.sentence()->flags, c.literal == "'" ? 0x1u : 0u) << c.literal;
  }
}

// The readings a status gives are made once per thread for a text and then shared: tokens met
// later, in the same sentence or another document, must read exactly as the first, and a module
// whose map gives the status other entries must get its own readings for the same text.
TEST(Tokenize, RepeatedStatusesReadAsTheFirstUnderEachModulesMap) {
  const auto plain = make_module();
  const auto tagging = make_module(nlohmann::json::parse(
      R"({"tokenizer_mapper": [[2000, "+Nn-Tag", "+Vb"], [100, "-Num", "+Adj"]]})"));
  const auto removing = make_module(
      nlohmann::json::parse(R"({"tokenizer_mapper": [[2000, "-Nn-Tag"], [100, "+Vb"]]})"));
  // As many entries per status as `removing`, other ones.
  const auto verbing =
      make_module(nlohmann::json::parse(R"({"tokenizer_mapper": [[2000, "+Vb"], [100, "+Adj"]]})"));
  struct Case {
    const std::shared_ptr<tir::LanguageModule>* module;
    std::string tag_readings;
    std::string tag_properties;
    std::string number_readings;
    std::string number_properties;
  };
  // The modules take turns on one thread, and three of them come back after others have run.
  // Anything remembered by text and status alone would give "42" the readings of the previous
  // module. Under the tagging map, 100 first adds Num, then removes it and adds Adj, which leaves
  // Adj alone together with "nf".
  const Case cases[] = {
      {&plain, "", "tag", "Num:42:1", ""},
      {&tagging, "Nn-Tag:#tag:1 Vb:#tag:1", "tag", "Adj:42:1", "nf"},
      {&removing, "", "nf,tag", "Num:42:1 Vb:42:1", ""},
      {&verbing, "Vb:#tag:1", "tag", "Num:42:1 Adj:42:1", ""},
      {&removing, "", "nf,tag", "Num:42:1 Vb:42:1", ""},
      {&plain, "", "tag", "Num:42:1", ""},
      {&tagging, "Nn-Tag:#tag:1 Vb:#tag:1", "tag", "Adj:42:1", "nf"},
  };
  for (const Case& c : cases) {
    Document doc(*c.module);
    ASSERT_TRUE(doc.tokenize("#tag 42 #tag, 42 #tag"));
    int tags = 0;
    int numbers = 0;
    for (const Token* token : doc.tokens()) {
      if (token->text() == "#tag") {
        ++tags;
        EXPECT_EQ(readings(token), c.tag_readings);
        EXPECT_EQ(properties(token), c.tag_properties);
        EXPECT_EQ(token->flags, 0x2u);
      } else if (token->text() == "42") {
        ++numbers;
        EXPECT_EQ(readings(token), c.number_readings);
        EXPECT_EQ(properties(token), c.number_properties);
      }
    }
    // The counts make sure that the checks inside the loop ran for each repetition; had the text
    // been cut differently, the loop could pass without comparing anything.
    EXPECT_EQ(tags, 3);
    EXPECT_EQ(numbers, 2);
  }
}

TEST(Tokenize, ConfiguredEntriesApplyAfterTheBuiltInOnes) {
  Document doc(make_module(nlohmann::json::parse(
      R"({"tokenizer_mapper": [[2000, "hashtag", "+Nn-Tag"], [2500, "at-name"]]})")));
  ASSERT_TRUE(doc.tokenize("#tag @at"));
  EXPECT_EQ(properties(doc.token("#tag")), "hashtag,tag");
  EXPECT_EQ(readings(doc.token("#tag")), "Nn-Tag:#tag:1");
  EXPECT_EQ(doc.token("#tag")->flags, 0x2u);
  // A status with entries no longer gets the "prop_" property; 2500 is a tag status.
  EXPECT_EQ(properties(doc.token("@at")), "at-name");
  EXPECT_EQ(doc.token("@at")->flags, 0x2u);
}

TEST(Tokenize, LiteralsAreNormalisedWhileOffsetsCoverTheSourceBytes) {
  Document doc(make_module());
  ASSERT_TRUE(
      doc.tokenize("l\xE2\x80\x99\xC3\xA9t\xC3\xA9 1\xE2\x80\xAF"
                   "000 cafe\xCC\x81"));
  // The first word covers nine bytes, because its quotation mark takes three and each accented
  // letter two, while its literal has seven. In the last word "e" and the combining accent are
  // three bytes in the text and two in the literal, yet the token still ends at 24.
  EXPECT_EQ(doc.spans(), (std::vector<std::string>{"l'\xC3\xA9t\xC3\xA9@0-9", "1000@10-17",
                                                   "caf\xC3\xA9@18-24"}));
}

TEST(Tokenize, LongAndMixedWordsKeepTheirWholeLiteral) {
  // Words around the length up to which an ASCII piece is copied directly, and non-ASCII
  // characters at either end of a long word.
  const std::string w64(64, 'a');
  const std::string w65(65, 'b');
  const std::string w200(200, 'c');
  const std::string e = "\xC3\xA9";
  struct Case {
    std::string text;
    std::vector<std::string> spans;
  };
  // In the last row the segment has 68 bytes and the literal 66, since the three-byte quotation
  // mark becomes one byte. The two rows before it have an accented letter first and last, so the
  // word cannot be taken for ASCII from one end alone.
  const std::vector<Case> cases = {
      {w64 + " x", {w64 + "@0-64", "x@65-66"}},
      {w65 + " x", {w65 + "@0-65", "x@66-67"}},
      {w200, {w200 + "@0-200"}},
      {e + w64, {e + w64 + "@0-66"}},
      {w64 + e, {w64 + e + "@0-66"}},
      {w64 + "\xE2\x80\x99s", {w64 + "'s@0-68"}},
  };
  for (const Case& c : cases) {
    Document doc(make_module());
    ASSERT_TRUE(doc.tokenize(c.text)) << c.text;
    EXPECT_EQ(doc.spans(), c.spans) << c.text;
  }
}

// An ASCII range is read unit for byte, anything else is decoded: a sentence of words with one
// two-byte letter at each place, across the eight-byte steps in which ranges are tested, gives
// its words with their byte offsets either way; and a sentence read after a longer one reads
// none of the longer one's text.
TEST(Tokenize, AsciiAndOtherRangesGiveTheWordsAtTheirByteOffsets) {
  const std::string e = "\xC3\xA9";
  const std::string base = "ab cd efgh ij klmnop qr st uv";
  std::vector<std::string> texts;
  // The bound is inclusive so that the letter is also placed after the last character. The base
  // has 29 bytes, which gives 30 texts.
  for (std::size_t at = 0; at <= base.size(); ++at) {
    texts.push_back(base.substr(0, at) + e + base.substr(at));
  }
  // The unchanged base and two ever shorter texts come last on purpose: characters left over from
  // a longer sentence would show up as extra or longer words.
  texts.push_back(base);
  texts.push_back(base.substr(0, 7));
  texts.push_back("x");
  for (const std::string& text : texts) {
    std::vector<std::string> expected;
    std::size_t start = 0;
    while (start < text.size()) {
      // find returns npos for the last word, and min turns that into the end of the text. The
      // expected words are cut here at plain spaces, independently of the tokenizer.
      const std::size_t space = std::min(text.find(' ', start), text.size());
      if (space > start) {
        expected.push_back(text.substr(start, space - start) + "@" + std::to_string(start) + "-" +
                           std::to_string(space));
      }
      start = space + 1;
    }
    Document doc(make_module());
    ASSERT_TRUE(doc.tokenize(text)) << text;
    EXPECT_EQ(doc.spans(), expected) << text;
  }
  // A sentence inside a document, after text that is not ASCII: offsets count from the document.
  Document doc(make_module());
  doc.set_text(e + "t" + e + ". Two words");
  ASSERT_TRUE(doc.tokenize(7, 16));
  EXPECT_EQ(doc.spans(), (std::vector<std::string>{"Two@7-10", "words@11-16"}));
}

// Tokenizing reads a short ASCII piece's case while it copies the piece: every token of a
// generated text, in words short and long, ASCII or not, normalised or not, has the case
// properties that add_properties gives a new token of its literal.
TEST(Tokenize, TokensTakeTheCasePropertiesOfTheirLiteral) {
  // One piece of each kind: ASCII capital, small letter, digit, non-ASCII capital, non-ASCII small
  // letter and a letter with a combining accent. Single pieces and all triples give 6 * (1 + 36) =
  // 222 words, to which the long words below add 32.
  const std::vector<std::string> pieces = {"A", "b", "7", "\xC3\x89", "\xC3\xA9", "e\xCC\x81"};
  std::vector<std::string> words;
  for (const std::string& a : pieces) {
    words.push_back(a);
    for (const std::string& b : pieces) {
      for (const std::string& c : pieces) words.push_back(a + b + c);
    }
  }
  // Around the length up to which an ASCII piece is copied directly.
  for (const std::size_t length : {63, 64, 65, 90}) {
    for (const char* tail : {"", "b", "7", "\xC3\x89"}) {
      words.push_back(std::string(length, 'Q') + tail);
      words.push_back("q" + std::string(length, 'Q') + tail);
    }
  }
  std::string text;
  for (const std::string& word : words) text += word + " ";
  Document doc(make_module());
  ASSERT_TRUE(doc.tokenize(text));
  // Compares just the three case properties. The tokenizer also adds properties of the rule
  // status, such as "_not_a_noun_" on digits followed by letters, and a token made from the
  // literal alone cannot have those.
  const auto case_properties = [](const Token& token) {
    std::string out;
    for (const char* name : {"all-cap", "alphanum", "init-cap"}) {
      if (token.properties.count(name) != 0) out += std::string(out.empty() ? "" : ",") + name;
    }
    return out;
  };
  const std::vector<Token*> tokens = doc.tokens();
  // At least as many tokens as words, because some words are cut: "A7b" is a letter segment
  // followed by a segment of a digit and a letter.
  EXPECT_GE(tokens.size(), words.size());
  for (const Token* token : tokens) {
    Token fresh(token->begin, token->end, token->text());
    tir::add_properties(&fresh);
    EXPECT_EQ(case_properties(*token), case_properties(fresh)) << token->text();
  }
}

// A token whose literal is its bytes in the document refers to them rather than keeping a copy;
// one that normalising changed keeps its own. Either way the literal reads the same.
TEST(Tokenize, UnchangedLiteralsReferToTheDocumentText) {
  Document doc(make_module());
  ASSERT_TRUE(doc.tokenize("Say \xC3\xA9t\xC3\xA9 l\xE2\x80\x99\xC3\xA9t\xC3\xA9 cafe\xCC\x81 " +
                           std::string(70, 'w') + "."));
  struct Case {
    std::string literal;
    bool refers;
  };
  // What decides is whether normalising changed the bytes, not whether they are ASCII: the
  // accented word written with composed letters refers to the document, the one with a combining
  // accent does not.
  const Case cases[] = {
      {"Say", true},          {"\xC3\xA9t\xC3\xA9", true},  {"l'\xC3\xA9t\xC3\xA9", false},
      {"caf\xC3\xA9", false}, {std::string(70, 'w'), true}, {".", true},
  };
  for (const Case& c : cases) {
    const Token* token = doc.token(c.literal);
    EXPECT_EQ(token->text_refers_to_document(), c.refers) << c.literal;
    // STREQ reads up to a terminating zero, so c_text() must end with the literal even where the
    // document's text goes on right behind the token.
    EXPECT_STREQ(token->c_text(), c.literal.c_str());
  }
}

TEST(Tokenize, MalformedUtf8InTheRangeThrows) {
  Document doc(make_module());
  // The byte 0xFF does not occur in UTF-8 at all. The error reaches the caller even though the
  // word before it is well formed.
  EXPECT_THROW(doc.tokenize("ab \xFF"), utf8::exception);
}

TEST(Tokenize, WithoutATokenizerNothingIsCut) {
  tir::testing::BlackboardFactory factory;
  // The blackboard is made without a language module, and so without rules or a locale to cut by.
  // tokenize reports false, the same answer as for white space.
  auto blackboard = factory.make();
  const std::string text = "words here";
  blackboard->annotations->push_back(new tir::Sentence(0, 10));
  EXPECT_FALSE(tir::tokenize(*blackboard, text.data(), text.data() + text.size()));
}

// --- Measurement tokens through the tokenizer ------------------------------------------------

TEST(TokenizeMeasurements, SplitsMatchingNumericSegmentsAndAppliesTheStatusToTheFirstPart) {
  Document doc(make_module(nlohmann::json::object(), kMeasures));
  ASSERT_TRUE(doc.tokenize("12km $12bn"));
  EXPECT_EQ(doc.spans(),
            (std::vector<std::string>{"12@0-2", "km@2-4", "$@5-6", "12@6-8", "bn@8-10"}));
  // Value and unit, then the 511 entries on the value.
  EXPECT_EQ(readings(doc.tokens()[0]), "Num:12:1 Num:12:1");
  EXPECT_EQ(properties(doc.tokens()[0]), "_not_a_noun_");
  EXPECT_EQ(readings(doc.token("km")), "Nn-Sym:km:1");
  EXPECT_EQ(properties(doc.token("km")), "unit");
  // Sign, value, multiplier, then the 514 entries on the sign.
  EXPECT_EQ(readings(doc.token("$")), "Nn-Sym:$:1 Nn-Sym:$:1");
  EXPECT_EQ(properties(doc.token("$")), "currency");
  EXPECT_EQ(doc.token("bn")->flags, 0x200u | 0x400u);
  EXPECT_EQ(doc.sentence()->flags, 0x2u);
}

// What the expression made of a literal is kept per thread: a literal met again, in the same
// sentence or under another expression, must be cut and marked as the expression says.
TEST(TokenizeMeasurements, LiteralsMetAgainAreCutAsTheirExpressionSays) {
  // The optional "#" does not occur in the text below. It keeps the value in the second group and
  // the unit in the third, where kMeasures has them.
  const std::string value_unit = R"((#)?(\d+)(zz))";
  struct Case {
    std::string measures;
    std::vector<std::string> spans;
  };
  const std::vector<std::string> by_kmeasures = {"12zz@0-4", "12@5-7",   "km@7-9",  "12zz@10-14",
                                                 "12@15-17", "km@17-19", "7@20-21", "7@22-23"};
  const std::vector<std::string> by_value_unit = {"12@0-2",   "zz@2-4",     "12km@5-9", "12@10-12",
                                                  "zz@12-14", "12km@15-19", "7@20-21",  "7@22-23"};
  // The first expression comes back after the second. "12zz" stays whole under kMeasures and is
  // split under the other, "12km" the other way round, so a cut remembered by literal alone would
  // give wrong spans in the second or third row.
  const Case cases[] = {
      {kMeasures, by_kmeasures},
      {value_unit, by_value_unit},
      {kMeasures, by_kmeasures},
  };
  for (const Case& c : cases) {
    Document doc(make_module(nlohmann::json::object(), c.measures));
    ASSERT_TRUE(doc.tokenize("12zz 12km 12zz 12km 7 7"));
    EXPECT_EQ(doc.spans(), c.spans) << c.measures;
    for (const Token* token : doc.tokens()) {
      // 511 without a measurement: final readings; a unit cut off: its own reading.
      if (token->text() == "12zz" || token->text() == "12km") {
        EXPECT_EQ(token->flags, 0x800u) << token->text();
      }
      if (token->text() == "km" || token->text() == "zz") {
        EXPECT_EQ(readings(token), "Nn-Sym:" + std::string(token->text()) + ":1");
      }
    }
  }
}

TEST(TokenizeMeasurements, Status511WithoutAMeasurementGetsFinalReadingsOnlyWithAnExpression) {
  struct Case {
    std::string measures;
    std::string literal;
    std::uint64_t flags;
  };
  // The reading is the same in all four rows. The expression decides only about the flag: when a
  // 511 segment yields no measurement, 0x800 is set if the module has an expression at all, and
  // left out if it has none.
  const Case cases[] = {
      {kMeasures, "x-12", 0x800},  // begins with a letter: not tried
      {kMeasures, "12zz", 0x800},  // no match
      {"", "x-12", 0},
      {"", "12zz", 0},
  };
  for (const auto& c : cases) {
    Document doc(make_module(nlohmann::json::object(), c.measures));
    ASSERT_TRUE(doc.tokenize(c.literal));
    ASSERT_EQ(doc.tokens().size(), 1u) << c.literal;
    EXPECT_EQ(doc.tokens().front()->flags, c.flags) << c.literal << " with " << c.measures;
    EXPECT_EQ(readings(doc.tokens().front()), "Num:" + c.literal + ":1");
  }
}

TEST(TokenizeMeasurements, SplitPointsOfNormalisedLiteralsLieOnTheDocumentCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string measures;
    std::vector<std::string> spans;
  };
  // In the first row the literal is "1000km", and the expression puts the unit at its byte 4. The
  // document has three more bytes for the dropped space, so the split must be moved to byte 7;
  // using 4 would cut through the digits. In the second, the unit has three bytes in the literal
  // and four in the text.
  const Case cases[] = {
      // A value written with a narrow no-break space: the literal is two bytes shorter than the
      // segment, yet the unit begins right after the last digit.
      {"narrow no-break space",
       "1\xE2\x80\xAF"
       "000km",
       R"((\$)?(\d+)(km|m)?)",
       {"1000@0-7", "km@7-9"}},
      // A decomposed accent in the unit: the composed literal is one byte shorter.
      {"decomposed unit",
       "12me\xCC\x81",
       "(\\$)?(\\d+)(m\xC3\xA9|m)?",
       {"12@0-2", "m\xC3\xA9@2-6"}},
      {"plain text keeps plain offsets", "7kg", kMeasures, {"7@0-1", "kg@1-3"}},
  };
  for (const auto& c : cases) {
    Document doc(make_module(nlohmann::json::object(), c.measures));
    ASSERT_TRUE(doc.tokenize(c.text)) << c.name;
    EXPECT_EQ(doc.spans(), c.spans) << c.name;
  }
}

// --- Web addresses (no rule statuses: the locale's word iterator) ----------------------------

TEST(TokenizeWebAddresses, SchemeStartsAMergedTokenUpToTheNextWhiteSpace) {
  struct Case {
    std::string text;
    std::vector<std::string> spans;
    std::string address;
    std::string stem;
  };
  // The token runs on to the next white space, taking in the slashes and the path, whereas the
  // stem of its reading stops after the host. With nothing behind the address, it ends with the
  // text.
  const Case cases[] = {
      {"see https://example.com/a/b now",
       {"see@0-3", "https://example.com/a/b@4-27", "now@28-31"},
       "https://example.com/a/b",
       "https://example.com"},
      {"see http://x.org", {"see@0-3", "http://x.org@4-16"}, "http://x.org", "http://x.org"},
  };
  for (const auto& c : cases) {
    Document doc(make_module(nlohmann::json::parse(R"({"tokenizer_locale": "en"})")));
    ASSERT_TRUE(doc.tokenize(c.text));
    EXPECT_EQ(doc.spans(), c.spans) << c.text;
    const Token* address = doc.token(c.address);
    EXPECT_EQ(readings(address), "Url:" + c.stem + ":100") << c.text;
    EXPECT_EQ(properties(address), "internet");
    EXPECT_EQ(address->flags, 0x800u);
    // Words around it have no status again.
    EXPECT_EQ(readings(doc.token("see")), "");
  }
}

TEST(TokenizeWebAddresses, OnlyTheLowerCaseSchemeAloneStartsAnAddress) {
  Document doc(make_module(nlohmann::json::parse(R"({"tokenizer_locale": "en"})")));
  ASSERT_TRUE(doc.tokenize("HTTP://x.org httpd://y"));
  // "httpd" begins with the scheme's letters but is a longer word, so it starts nothing. "x.org"
  // is one token here since the locale's word rules do not break at a full stop between letters;
  // kRules would give three.
  EXPECT_EQ(doc.spans(),
            (std::vector<std::string>{"HTTP@0-4", ":@4-5", "/@5-6", "/@6-7", "x.org@7-12",
                                      "httpd@13-18", ":@18-19", "/@19-20", "/@20-21", "y@21-22"}));
  for (const Token* token : doc.tokens()) EXPECT_TRUE(token->readings.empty()) << token->text();
}

TEST(TokenizeWebAddresses, SchemeIsReadFromTheDocumentText) {
  // The splitter's copy may differ from the document where it joined hyphenated words; the
  // document decides.
  Document doc(make_module(nlohmann::json::parse(R"({"tokenizer_locale": "en"})")));
  doc.set_text("xxxx://a.b");
  // Copy and document have the same length, so the offsets fit both, and they differ in the scheme
  // alone. The sentence is appended by hand because Document::tokenize would pass the document's
  // own bytes.
  const std::string copy = "http://a.b";
  doc.blackboard().annotations->push_back(new tir::Sentence(0, 10));
  ASSERT_TRUE(tir::tokenize(doc.blackboard(), copy.data(), copy.data() + copy.size()));
  auto* sentence = static_cast<tir::Sentence*>(doc.blackboard().annotations->back());
  int tokens = 0;
  for (auto* a = sentence->annotations.front(); a != nullptr; a = a->next) {
    if (a->type == Token::type_id) ++tokens;
  }
  // The five are "xxxx", ":", "/", "/" and "a.b". Had the copy been consulted, the address would
  // have become a single token.
  EXPECT_EQ(tokens, 5);
}

// --- Options of a command line -------------------------------------------------------------

TEST(TokenizeCommandOptions, ASignAfterWhiteSpaceGluedToItsWordIsOneTokenWhereTheMapReadsIt) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> spans;
  };
  // Two pairs mark the limits. "-O2" is joined and "-Free" is not, so a capital after the dash
  // does not rule an option out by itself; and "[-aCefnu]" shows that a sign directly after an
  // opening bracket is accepted, where the dash inside "non-exclusive" is not.
  const Case cases[] = {
      {"a dash and a letter after a space", "set -a now", {"set@0-3", "-a@4-6", "now@7-10"}},
      {"... at the text's start, and two dashes with inner hyphens",
       "--as-needed -O2",
       {"--as-needed@0-11", "-O2@12-15"}},
      {"a plus sign, and a closing mark after the option",
       "set +o, then",
       {"set@0-3", "+o@4-6", ",@6-7", "then@8-12"}},
      {"a dash inside a word follows no space",
       "non-exclusive",
       {"non@0-3", "-@3-4", "exclusive@4-13"}},
      {"letters of both cases, the first in lower case",
       "[-aCefnu]",
       {"[@0-1", "-aCefnu@1-8", "]@8-9"}},
      {"a capitalised word after a dash opens a list's item",
       "-Free parking",
       {"-@0-1", "Free@1-5", "parking@6-13"}},
      {"a dash before digits is a number's sign", "x -5", {"x@0-1", "-@2-3", "5@3-4"}},
      {"a word glued on after a mark is no option", "-a.b", {"-@0-1", "a@1-2", ".@2-3", "b@3-4"}},
      {"a word ending in a hyphen is no option", "-a- b", {"-@0-1", "a@1-2", "-@2-3", "b@4-5"}},
  };
  // Having an entry for 526 is what switches the joining on, since the built-in map has none. The
  // reading in that entry is the one the joined token gets.
  const auto mapped = nlohmann::json::parse(R"({"tokenizer_mapper": [[526, "+Markup"]]})");
  for (const Case& c : cases) {
    Document doc(make_module(mapped));
    ASSERT_TRUE(doc.tokenize(c.text)) << c.name;
    EXPECT_EQ(doc.spans(), c.spans) << c.name;
  }
  Document doc(make_module(mapped));
  ASSERT_TRUE(doc.tokenize("set -a now"));
  EXPECT_EQ(readings(doc.token("-a")), "Markup:-a:1");
  // A language whose map has no readings for options keeps the sign apart.
  Document plain(make_module());
  ASSERT_TRUE(plain.tokenize("set -a now"));
  EXPECT_EQ(plain.spans(), (std::vector<std::string>{"set@0-3", "-@4-5", "a@5-6", "now@7-10"}));
}

// --- Spans queued by the sentence splitter ---------------------------------------------------

TEST(TokenizeSpans, SegmentsOfASpanFormOneTokenWithTheSpanFlags) {
  struct Case {
    tir::TokenSpan span;
    std::vector<std::string> spans;
    std::uint64_t flags;
  };
  // The third number of a span works as a set of bits: 1 shows up as 0x20, 2 as 0x1000 and 3 as
  // both. 0x4 and 0x8 come from the segments taken into the token: the full stop brings 0x4, the
  // closing bracket 0x4 and 0x8. The last span starts at 11, inside the segment 10 to 12.
  const Case cases[] = {
      {{10, 14, 2}, {"aaaaaaaaa@0-9", "12.)@10-14", "Hello@15-20"}, 0x1000 | 0x4 | 0x8},
      {{10, 13, 1}, {"aaaaaaaaa@0-9", "12.@10-13", ")@13-14", "Hello@15-20"}, 0x20 | 0x4},
      {{10, 13, 3}, {"aaaaaaaaa@0-9", "12.@10-13", ")@13-14", "Hello@15-20"}, 0x1020 | 0x4},
      // Not at a segment start: dropped without effect.
      {{11, 13, 2}, {"aaaaaaaaa@0-9", "12@10-12", ".@12-13", ")@13-14", "Hello@15-20"}, 0},
  };
  for (const auto& c : cases) {
    Document doc(make_module());
    doc.blackboard().sections.push_back(c.span);
    ASSERT_TRUE(doc.tokenize("aaaaaaaaa 12.) Hello"));
    EXPECT_EQ(doc.spans(), c.spans) << c.span.begin << "-" << c.span.end;
    if (c.flags != 0) {
      EXPECT_EQ(doc.tokens()[1]->flags, c.flags) << c.span.begin;
    }
    // The queue is empty in the last row too: a span that fits no segment start is discarded and
    // does not wait for the next sentence.
    EXPECT_TRUE(doc.blackboard().sections.empty());
  }
}

TEST(TokenizeSpans, QueueIsConsumedAcrossSentencesInDocumentOrder) {
  Document doc(make_module());
  doc.set_text("Dr. X. Mr. Y.");
  auto& spans = doc.blackboard().sections;
  spans.push_back({0, 3, 1});
  spans.push_back({7, 10, 1});
  ASSERT_TRUE(doc.tokenize(0, 6));
  EXPECT_EQ(doc.spans(), (std::vector<std::string>{"Dr.@0-3", "X@4-5", ".@5-6"}));
  // The first sentence ends at 6 and the second span begins at 7, so one span is used up and the
  // other stays queued. Both carry offsets into the document, which is why the second still fits
  // when its own sentence is read.
  ASSERT_EQ(spans.size(), 1u);
  ASSERT_TRUE(doc.tokenize(7, 13));
  EXPECT_EQ(doc.spans(), (std::vector<std::string>{"Mr.@7-10", "Y@11-12", ".@12-13"}));
  EXPECT_EQ(doc.token("Mr.")->flags, 0x20u | 0x4u);
  EXPECT_TRUE(spans.empty());
}

TEST(TokenizeSpans, WhiteSpaceInsideASpanRestartsTheToken) {
  Document doc(make_module());
  doc.blackboard().sections.push_back({0, 6, 1});
  ASSERT_TRUE(doc.tokenize("ab cd. ef"));
  // The span covers 0 to 6. At the space the token begun at 0 is given up and a new one starts at
  // 3, so "ab" gets no token at all, and the span's flag goes to "cd.".
  EXPECT_EQ(doc.spans(), (std::vector<std::string>{"cd.@3-6", "ef@7-9"}));
  EXPECT_EQ(doc.token("cd.")->flags & 0x20, 0x20u);
}

// --- Token rewrites of the apostrophe fix ----------------------------------------------------

struct RewriteList {
  // Builds the three neighbouring tokens that "don’t" gives when it is cut at the quotation mark:
  // three bytes, three bytes and one, without gaps, seven bytes in all.
  RewriteList() {
    for (auto [b, e, l] : {std::tuple{0, 3, "don"}, {3, 6, "\xE2\x80\x99"}, {6, 7, "t"}}) {
      auto* token = new Token(b, e, l);
      list.push_back(token);
      tokens.push_back(token);
    }
  }
  std::vector<std::string> spans() const {
    std::vector<std::string> out;
    for (auto* a = list.front(); a != nullptr; a = a->next) {
      // No type check is needed before this cast, because the constructor puts nothing but tokens
      // into the list.
      const auto* t = static_cast<const Token*>(a);
      out.push_back(std::string(t->text()) + "@" + std::to_string(t->begin) + "-" +
                    std::to_string(t->end));
    }
    return out;
  }
  tir::AnnotationCollection list;
  // The same tokens in their original order. A rewrite takes tokens out of the list, so the tests
  // afterwards read through this vector just those that are still in it.
  std::vector<Token*> tokens;
};

TEST(TokenRewrites, SingleTokenTakesTheNeighboursSpanAndTheFirstOnesProperties) {
  RewriteList r;
  r.tokens[0]->properties = {"init-token", "nf"};
  r.tokens[1]->readings.emplace_back("Punct-Quote", "'", 1.0);
  r.tokens[2]->properties = {"dropped"};
  // The middle token is the one that survives. It takes the begin of the first and the end of the
  // third, 0 to 7, and the first one's properties; its own reading is cleared, and the third
  // token's property goes with that token.
  tir::make_single_token(r.list, "don't", r.tokens[0], r.tokens[1], r.tokens[2]);
  EXPECT_EQ(r.spans(), std::vector<std::string>{"don't@0-7"});
  EXPECT_EQ(properties(r.tokens[1]), "init-token,nf");
  EXPECT_TRUE(r.tokens[1]->readings.empty());
  EXPECT_EQ(r.tokens[1]->flags, 0x40u);
}

TEST(TokenRewrites, SingleTokenWithoutNeighbours) {
  RewriteList r;
  tir::make_single_token(r.list, "x", nullptr, r.tokens[1], nullptr);
  // With no neighbours given, the middle token changes its literal and keeps its span, and the
  // tokens beside it stay although they touch it.
  EXPECT_EQ(r.spans(), (std::vector<std::string>{"don@0-3", "x@3-6", "t@6-7"}));
}

TEST(TokenRewrites, SplitSpreadsTheLiteralOverTwoTokens) {
  struct Case {
    const char* name;
    bool first;
    bool third;
    std::vector<std::string> spans;
  };
  // "Don't" is cut into "Do" and "n't", and the first part ends two bytes after the token that
  // holds it begins. With the third token only, that token is the quotation mark at 3, so the
  // parts lie at 3 to 5 and 5 to 7. With both neighbours the third is absorbed; with neither,
  // nothing changes.
  const Case cases[] = {
      {"first and third", true, true, {"Do@0-2", "n't@2-7"}},
      {"first only", true, false, {"Do@0-2", "n't@2-6", "t@6-7"}},
      {"third only: the given tokens take the two roles",
       false,
       true,
       {"don@0-3", "Do@3-5", "n't@5-7"}},
      {"neither", false, false, {"don@0-3", "\xE2\x80\x99@3-6", "t@6-7"}},
  };
  for (const auto& c : cases) {
    RewriteList r;
    for (Token* t : r.tokens) t->readings.emplace_back("X", t->text(), 1.0);
    tir::make_split_token(r.list, "Don't", 2, 2, c.first ? r.tokens[0] : nullptr, r.tokens[1],
                          c.third ? r.tokens[2] : nullptr);
    EXPECT_EQ(r.spans(), c.spans) << c.name;
  }
  RewriteList r;
  tir::make_split_token(r.list, "Don't", 2, 2, r.tokens[0], r.tokens[1], r.tokens[2]);
  // Case properties follow the new literals: "Do" begins with a capital, "n't" has none.
  EXPECT_EQ(properties(r.tokens[0]), "init-cap,nf");
  EXPECT_EQ(properties(r.tokens[1]), "");
  EXPECT_EQ(r.tokens[0]->flags, 0x40u);
  EXPECT_EQ(r.tokens[1]->flags, 0x40u);
  EXPECT_TRUE(r.tokens[0]->readings.empty());
}

TEST(TokenRewrites, SplitBeyondTheLiteralThrowsBeforeChangingAnything) {
  RewriteList r;
  EXPECT_THROW(tir::make_split_token(r.list, "ab", 3, 1, r.tokens[0], r.tokens[1], nullptr),
               std::out_of_range);
  // The cut at 3 lies outside "ab". All three tokens still have their literals and offsets, so the
  // check is made before the first token is touched.
  EXPECT_EQ(r.spans(), (std::vector<std::string>{"don@0-3", "\xE2\x80\x99@3-6", "t@6-7"}));
}

// --- Token predicates -------------------------------------------------------------------------

TEST(TokenPredicates, ReadingClassesAndPrefixes) {
  Token token(0, 1, "x");
  token.readings.emplace_back("V", "x", 1.0);
  tir::MorphData compound("Nn-Std", "x", 1.0);
  // Two levels are built: the compound reading has an Adj component, and that component has a Prep
  // component of its own. Adj is thus no reading of the token itself, and Prep lies one level too
  // deep for has_pos_components.
  compound.mutable_components().emplace_back("Adj", "y", 1.0);
  compound.mutable_components().back().mutable_components().emplace_back("Prep", "z", 1.0);
  token.readings.emplace_back(std::move(compound));
  const unsigned adj = tir::language::pos_table::get_root_pos_id("Adj");
  const unsigned prep = tir::language::pos_table::get_root_pos_id("Prep");
  // A string matches as a prefix, so "Nn" finds "Nn-Std" and "Ad" finds the Adj component below. A
  // number from get_root_pos_id names one root class.
  EXPECT_TRUE(tir::has_pos(&token, std::string("Nn")));
  EXPECT_FALSE(tir::has_pos(&token, adj));
  EXPECT_TRUE(tir::has_pos_components(&token, adj));
  EXPECT_TRUE(tir::has_pos_components(&token, std::string("Ad")));
  EXPECT_FALSE(tir::has_pos_components(&token, prep));  // one level only
  EXPECT_FALSE(tir::is_punctuation(&token));
  token.readings.emplace_back("Punct-Sent", ".", 1.0);
  EXPECT_TRUE(tir::is_punctuation(&token));
}

TEST(TokenPredicates, SentenceBeginCandidates) {
  struct Case {
    std::vector<const char*> pos;
    bool expected;
  };
  // A noun reading rules the token out whether it comes before or after the verb. An adjective is
  // not enough by itself but does no harm beside a preposition, and a token without readings is no
  // candidate.
  const Case cases[] = {
      {{"V", "Nn-Std"}, false}, {{"Nn-Std", "V"}, false}, {{"V"}, true},
      {{"Adj"}, false},         {{"Prep", "Adj"}, true},  {{}, false},
      {{"Pron"}, true},
  };
  for (const auto& c : cases) {
    Token token(0, 1, "x");
    for (const char* pos : c.pos) token.readings.emplace_back(pos, "x", 1.0);
    EXPECT_EQ(tir::is_sentence_begin_candidate(&token), c.expected) << c.pos.size();
  }
}

TEST(TokenPredicates, OpenQuotesAndProperties) {
  Token quote(0, 1, "\"");
  quote.readings.emplace_back("Punct-Quote", "\"", 1.0);
  Token open(0, 1, "(");
  open.readings.emplace_back("Punct-Open", "(", 1.0);
  Token close(0, 1, ")");
  close.readings.emplace_back("Punct-Close", ")", 1.0);
  tir::Sentence sentence(0, 1);
  EXPECT_TRUE(tir::is_open_quote(&quote));
  EXPECT_TRUE(tir::is_open_quote(&open));
  EXPECT_FALSE(tir::is_open_quote(&close));
  // The function takes annotations that are no tokens, and null, and answers false, so a caller
  // may pass on a neighbour without testing it.
  EXPECT_FALSE(tir::is_open_quote(&sentence));
  EXPECT_FALSE(tir::is_open_quote(nullptr));

  Token word(0, 1, "W");
  // The case predicates go by the stored properties, not by the letters: the literal "W" is a
  // capital throughout, but without "all-cap" among the properties all_caps is false.
  word.properties = {"init-cap", "x"};
  tir::MorphData guessed("Nn", "w", 1.0);
  guessed.mutable_extras().push_back("guess");
  word.readings.emplace_back(std::move(guessed));
  EXPECT_TRUE(tir::init_cap(&word));
  EXPECT_FALSE(tir::all_caps(&word));
  // "guess" is not among the token's properties but in the extras of its reading, and the lookup
  // finds it there as well.
  EXPECT_TRUE(tir::has_token_property(&word, "guess"));
  EXPECT_TRUE(tir::remove_token_property(&word, "x"));
  // Removing tells whether the property was there, hence false the second time.
  EXPECT_FALSE(tir::remove_token_property(&word, "x"));
}

TEST(TokenPredicates, RuleStatusPunctuationFollowsTheDocumentsTokenMap) {
  Document doc(make_module(nlohmann::json::parse(R"({"tokenizer_mapper": [[2500, "+Punct-X"]]})")));
  auto* rules = doc.blackboard().tokenizer->rule_iterator;
  ASSERT_NE(rules, nullptr);
  struct Case {
    std::string text;
    bool expected;
  };
  for (const Case& c :
       {Case{",", true}, Case{"word", false}, Case{"@at", true}, Case{"~", false}}) {
    const auto text = icu::UnicodeString::fromUTF8(c.text);
    // The iterator goes on referring to this string, so it must live until the row is done.
    // first() and next() are needed because a rule status belongs to the boundary last reached;
    // after next() that is the end of the first segment.
    rules->setText(text);
    rules->first();
    rules->next();
    // "@at" counts as punctuation only because the configuration maps 2500 to a Punct reading. "~"
    // has a status as well, 999, but no entry in the map.
    EXPECT_EQ(tir::is_punctuation(doc.blackboard(), rules), c.expected) << c.text;
  }
  EXPECT_FALSE(tir::is_punctuation(doc.blackboard(), nullptr));
}

// --- The test language ---------------------------------------------------------------------

TEST(TestLanguageTokenizing, SentencesOfMixedTextGetTheirFirstReadings) {
  Document doc(tir::testing::test_language_module());
  // The section sign takes two bytes, 22 to 24, so the "5" begins at 24. The string is broken
  // before it because the digit would otherwise be read as part of the hex escape.
  doc.set_text(
      "He said \"no\" to 12km. \xC2\xA7"
      "5 costs $12bn, #tag <b>!");
  ASSERT_TRUE(doc.tokenize(0, 21));
  EXPECT_EQ(doc.spans(),
            (std::vector<std::string>{"He@0-2", "said@3-7", "\"@8-9", "no@9-11", "\"@11-12",
                                      "to@13-15", "12@16-18", "km@18-20", ".@20-21"}));
  EXPECT_EQ(properties(doc.token("He")), "init-cap,nf");
  // Indexed because the quotation mark occurs twice. The flags are those of status 503 and not of
  // 513, which gives the same kind of reading but sets 0x40.
  EXPECT_EQ(doc.tokens()[2]->flags, 0x4u | 0x8u);
  EXPECT_EQ(readings(doc.tokens()[2]), "Punct-Quote:\":1");
  EXPECT_EQ(readings(doc.token("km")), "Nn-Sym:km:1");
  EXPECT_EQ(doc.token("km")->flags, 0x800u);
  EXPECT_EQ(readings(doc.token(".")), "Punct-Sent:.:1");

  ASSERT_TRUE(doc.tokenize(22, 48));
  EXPECT_EQ(doc.spans(), (std::vector<std::string>{"\xC2\xA7@22-24", "5@24-25", "costs@26-31",
                                                   "$@32-33", "12@33-35", "bn@35-37", ",@37-38",
                                                   "#tag@39-43", "<b>@44-47", "!@47-48"}));
  EXPECT_EQ(readings(doc.token("\xC2\xA7")), "Nn-Sym:\xC2\xA7:1");
  EXPECT_EQ(properties(doc.token("\xC2\xA7")), "symbol");
  EXPECT_EQ(properties(doc.token("#tag")), "hashtag,tag");
  EXPECT_EQ(doc.token("<b>")->flags, 0x100u);
  // 0x600 is 0x200 | 0x400, the two bits the multiplier also had with kMeasures.
  EXPECT_EQ(doc.token("bn")->flags, 0x600u);
  EXPECT_EQ(doc.sentence()->flags, 0x2u);
}

TEST(TestLanguageTokenizing, ApostropheSegmentsMarkTheSentence) {
  Document doc(tir::testing::test_language_module());
  ASSERT_TRUE(doc.tokenize("I don\xE2\x80\x99t know"));
  EXPECT_EQ(doc.spans(),
            (std::vector<std::string>{"I@0-1", "don@2-5", "'@5-8", "t@8-9", "know@10-14"}));
  EXPECT_EQ(doc.token("'")->flags, 0x40u);
  EXPECT_EQ(doc.sentence()->flags, 0x1u);
}

TEST(TestLanguageTokenizing, EMailAddressesAreOneToken) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> spans;
    std::size_t address;  // the index of the e-mail token, or npos
  };
  constexpr std::size_t none = std::string::npos;
  // In the third row nine words stand before the at sign. The address goes back over eight of them
  // to "b" at byte 2, which leaves "a" and its full stop as tokens and puts the address at index
  // 2.
  const std::vector<Case> cases = {
      {"dotted local part",
       "Mail john.doe@example.com now",
       {"Mail@0-4", "john.doe@example.com@5-25", "now@26-29"},
       1},
      {"eight words before the at sign",
       "a.b.c.d.e.f.g.h@mail.example.org",
       {"a.b.c.d.e.f.g.h@mail.example.org@0-32"},
       0},
      {"a longer local part keeps its last eight words",
       "a.b.c.d.e.f.g.h.i@x.org",
       {"a@0-1", ".@1-2", "b.c.d.e.f.g.h.i@x.org@2-23"},
       2},
      {"address before a comma",
       "to a@b.cd, then",
       {"to@0-2", "a@b.cd@3-9", ",@9-10", "then@11-15"},
       1},
      {"domain without a full stop", "x@y", {"x@0-1", "@@1-2", "y@2-3"}, none},
      {"at sign first", "@a.b", {"@@0-1", "a@1-2", ".@2-3", "b@3-4"}, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc(tir::testing::test_language_module());
    ASSERT_TRUE(doc.tokenize(c.text));
    EXPECT_EQ(doc.spans(), c.spans);
    for (std::size_t i = 0; i < doc.tokens().size(); ++i) {
      // Compares two truth values, so each row also checks that no other token is marked. With
      // npos no index matches, and any "e-mail" property fails the row.
      EXPECT_EQ(properties(doc.tokens()[i]) == "e-mail", i == c.address) << i;
    }
  }
}

// A dotted run is read word by word: every word and every full stop is a token of its own, and
// none of them is taken for an e-mail address.
TEST(TestLanguageTokenizing, LongDottedRunGivesWordsAndFullStops) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += i % 2 == 0 ? "a." : "bc.";
  text += "z";
  Document doc(tir::testing::test_language_module());
  ASSERT_TRUE(doc.tokenize(text));
  const auto tokens = doc.tokens();
  // 3000 words with a full stop each, and the final "z", make 6001 tokens.
  ASSERT_EQ(tokens.size(), 6001u);
  std::size_t at = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    SCOPED_TRACE(i);
    // Odd indexes are full stops. Words have even indexes and alternate, so those divisible by
    // four are "a" and the others "bc". 6000 is divisible by four as well, which is why "z" has to
    // be tested first.
    const std::string expected = i % 2 == 1 ? "." : i == 6000 ? "z" : i % 4 == 0 ? "a" : "bc";
    ASSERT_EQ(tokens[i]->text(), expected);
    // The text has no white space, so each token must begin where the one before it ended; the
    // running offset catches a lost or doubled byte. ASSERT stops at the first mismatch, since all
    // later offsets would be wrong too.
    ASSERT_EQ(tokens[i]->begin, static_cast<std::int32_t>(at));
    at += expected.size();
    ASSERT_EQ(tokens[i]->end, static_cast<std::int32_t>(at));
    ASSERT_EQ(readings(tokens[i]), i % 2 == 1 ? "Punct-Sent:.:1" : "");
  }
}

TEST(TestLanguageTokenizing, WebAddressWithTheLocaleIterator) {
  tir::testing::TestLanguageSetup setup;
  setup.tokenizer_locale = "en";
  tir::testing::TestLanguage language(setup);
  Document doc(language.load());
  ASSERT_TRUE(doc.tokenize("Read https://example.com/docs/a today"));
  EXPECT_EQ(doc.spans(), (std::vector<std::string>{"Read@0-4", "https://example.com/docs/a@5-31",
                                                   "today@32-37"}));
  // The path is missing from the stem here too, although the token's literal and span include it.
  EXPECT_EQ(readings(doc.tokens()[1]), "Url:https://example.com:100");
}

TEST(TestLanguageTokenizing, HeadersAreDetectedFromTheTokens) {
  struct Case {
    std::string text;
    bool header;
  };
  // Capitals weigh more than the closing mark: the second row is a header in spite of its full
  // stop, the third has the same shape in small letters and is none. A number at the end does no
  // harm, while one in front of capitalised words prevents a header, and a leading dash does not.
  const Case cases[] = {
      {"Annual Report 2024", true},
      {"The Cat And The Hat.", true},
      {"The cat sat on the mat.", false},
      {"- Item one", true},
      {"12 Big Words", false},
  };
  for (const auto& c : cases) {
    Document doc(tir::testing::test_language_module());
    ASSERT_TRUE(doc.tokenize(c.text));
    EXPECT_EQ(tir::is_header(doc.blackboard(), doc.sentence()->annotations), c.header) << c.text;
  }
}

}  // namespace

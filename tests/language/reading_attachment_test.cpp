// Reading attachment: the order of lookups and case retries per token, the first-word memento,
// markup, property chains chosen by tokenizer flags, default readings and the guesser, new first
// words after sentence fix-up, and the completion of documents read back from JSON.
#include "language/reading_attachment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/blackboard.h"
#include "document/pos_table.h"
#include "language/language_module.h"
#include "language/language_state.h"
#include "language/lookup_chain.h"
#include "language/lookup_conditions.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/table_lookups.h"
#include "tokens/tokenizer.h"

namespace {

using tir::Sentence;
using tir::Token;
using tir::testing::LookupTable;
using tir::testing::Texts;
using Properties = std::set<std::string>;

// Each constant is a single bit, so a test can OR it into token->flags without disturbing bits
// that are already set.
constexpr std::uint64_t property_lookup = 0x2;
constexpr std::uint64_t token_map_reading = 0x4;
constexpr std::uint64_t apostrophe_token = 0x40;
constexpr std::uint64_t markup = 0x100;
constexpr std::uint64_t final_readings = 0x800;
constexpr std::uint64_t header_span = 0x1000;

// "stem+pos+extra..." per reading, in order.
Texts readings(const Token* token) {
  // Order and repeats are kept, so comparing two lists also checks the order of the readings and
  // whether a duplicate was merged. A reading with stem "Ann", part of speech "Prop-Std" and the
  // extra "compound" becomes "Ann+Prop-Std+compound".
  Texts out;
  for (const auto& reading : token->readings) {
    std::string text = reading.stem + "+" + reading.pos;
    for (const auto& extra : reading.extras()) text += "+" + extra;
    out.push_back(text);
  }
  return out;
}

// One document with table lookups; header detection is off unless a test turns it on.
struct Doc {
  // "cached" goes straight to the table chains. It is off by default, so a test that wants to work
  // with the lookup cache has to ask for it.
  explicit Doc(const tir::testing::BlackboardFactory& factory, const std::string& options = "{}",
               bool cached = false)
      : blackboard(factory.make(options)),
        chains(*blackboard, cached),
        builder(*blackboard->annotations) {
    // This runs after the options were applied, so it overrides them. A test that needs header
    // detection must set the field on the finished Doc.
    blackboard->blackboard_options.detect_headers = false;
  }

  // The words as tokens with the case properties the tokenizer gives them.
  Sentence* sentence(const std::string& words, bool sentence_concept = false) {
    Sentence* result = builder.add_sentence(words, sentence_concept);
    // The properties come from the text as it is now. A test that changes the text later keeps the
    // properties of the original word, and one that adds its own properties must do so after this
    // call.
    for (Token* token : tir::testing::tokens_of(result)) tir::add_properties(token);
    return result;
  }
  Token* token(std::size_t sentence_index, std::size_t index) const {
    return builder.token(sentence_index, index);
  }
  // Chains, flags, preset readings and extra properties must be in place before this call, because
  // the attachment reads them while it walks the tokens.
  void attach() { tir::add_dictionary_lookup_information(*blackboard); }

  // Members are initialised in declaration order, and both chains and builder are built from
  // *blackboard, so the blackboard has to stay first.
  std::shared_ptr<tir::Blackboard> blackboard;
  tir::testing::TableChains chains;
  tir::testing::DocumentBuilder builder;
};

class Attachment : public ::testing::Test {
 protected:
  // The factory is shared by the documents of a test, but the table-driven tests build a fresh Doc
  // per case, so log entries and readings do not carry over from one case to the next.
  tir::testing::BlackboardFactory factory;
};

TEST_F(Attachment, AnEmptyLookupChainChangesNothing) {
  // There are two ways to have no lookups: the language has no chain object, or it has one with
  // zero tables. Both must leave the document alone.
  for (const bool without_chain_object : {false, true}) {
    SCOPED_TRACE(without_chain_object ? "no chain object" : "chain without lookups");
    Doc doc(factory);
    // Detection is on here so that a missing "header" attribute further down comes from the empty
    // chain and not from the option.
    doc.blackboard->blackboard_options.detect_headers = true;
    // The guesser knows "Big", so an empty log at the end also proves that it is not asked when
    // there are no lookups.
    doc.chains.lookups({}).guessers({{{"Big", {"big+Adj"}}}});
    if (without_chain_object) language_state(*doc.blackboard).morph_data.reset();
    Sentence* sentence = doc.sentence("Big News ?", true);
    Token* tag = doc.token(0, 2);
    // Markup otherwise gets a reading without any lookup; with an empty chain even that step must
    // not run.
    tag->flags |= markup;

    doc.attach();
    // The other two entry points run on the same document, since they too must do nothing without
    // lookups.
    tir::add_lowercase_morphdata(*doc.blackboard, doc.token(0, 0));
    tir::additional_dictionary_lookup_information(*doc.blackboard);

    for (const Token* token : tir::testing::tokens_of(sentence)) {
      EXPECT_TRUE(token->readings.empty()) << token->text();
    }
    // The whole set is compared, so an added "init-token" would fail: without lookups the first
    // word is not even marked as such.
    EXPECT_EQ(doc.token(0, 0)->properties, (Properties{"init-cap", "nf"}));
    EXPECT_TRUE(tag->properties.empty());
    // The cast relies on the "true" passed to sentence(), which asks for a sentence concept; it is
    // expected at the front, before the tokens.
    const auto* concept = static_cast<tir::Concept*>(sentence->annotations.front());
    EXPECT_FALSE(concept->has_attribute("header"));
    EXPECT_TRUE(doc.chains.log().empty());
  }
}

TEST_F(Attachment, ARepeatedWordGetsTheSameReadingsAndItsOwnTokenEffects) {
  // Later occurrences may take the readings parsed for the first one; what a result does to its
  // token (a compound's properties, the "tag" flag) must still happen to each token.
  Doc doc(factory);
  // The entry for "ann" shows both effects of a compound: "giv" between the hash signs becomes a
  // property of the token, and the reading that is left gets the extra "compound".
  doc.chains.lookups({{{"walks", {"walk+Nn-Pl", "walk+V+pres"}},
                       {"ann", {"#+giv#Ann+Prop-Std"}},
                       {"so", {"so+Adv"}}}});
  doc.sentence("so walks ann");
  doc.sentence("so walks ann walks");
  // Of the three "walks", just this one has the property before attachment. If the flag were
  // stored with shared readings instead of being worked out per token, the other two would get it
  // or this one would miss it.
  doc.token(1, 3)->properties.insert("tag");
  doc.attach();

  struct Case {
    std::size_t sentence;
    std::size_t index;
    Texts expected;
    bool giv;     // the compound's token property
    bool tagged;  // the "tag" flag
  };
  const Case cases[] = {
      {0, 1, {"walk+Nn-Pl", "walk+V+pres"}, false, false},
      {0, 2, {"Ann+Prop-Std+compound"}, true, false},
      {1, 1, {"walk+Nn-Pl", "walk+V+pres"}, false, false},
      {1, 2, {"Ann+Prop-Std+compound"}, true, false},
      {1, 3, {"walk+Nn-Pl", "walk+V+pres"}, false, true},
  };
  for (const Case& c : cases) {
    const Token* token = doc.token(c.sentence, c.index);
    SCOPED_TRACE(std::string(token->text()) + " in sentence " + std::to_string(c.sentence));
    EXPECT_EQ(readings(token), c.expected);
    EXPECT_EQ(token->properties.count("giv"), c.giv ? 1u : 0u);
    EXPECT_EQ((token->flags & Token::tag_flag) != 0, c.tagged);
    EXPECT_EQ(token->properties.count("nf"), 0u);
  }
}

TEST_F(Attachment, MarkupGetsOneReadingAndLeavesTheFirstWordExpected) {
  struct Case {
    std::string literal;
    std::string stem;
  };
  // The stem drops attributes but keeps the kind of tag: the first literal shrinks to "<a>", while
  // the self-closing and the closing tag stay as they are.
  const Case cases[] = {{"<a href=\"x\" id=2>", "<a>"}, {"<br/>", "<br/>"}, {"</p>", "</p>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    Doc doc(factory);
    doc.chains.lookups({{{"The", {"The+Det"}}}});
    doc.sentence("tag The");
    Token* tag = doc.token(0, 0);
    // The text is set afterwards because the first literal contains blanks, and sentence() would
    // make several tokens of it.
    tag->set_text(c.literal);
    tag->flags |= markup;

    doc.attach();

    ASSERT_EQ(tag->readings.size(), 1u);
    EXPECT_EQ(tag->readings.front().pos, "Markup");
    EXPECT_EQ(tag->readings.front().stem, c.stem);
    EXPECT_EQ(tag->readings.front().weight, 1.0);
    EXPECT_TRUE(tag->properties.empty());
    // The markup stands first but does not use up the sentence start: "The" is still marked and,
    // as the log shows, retried as "the". The tag itself leaves no log entry.
    EXPECT_EQ(doc.token(0, 1)->properties.count("init-token"), 1u);
    EXPECT_EQ(doc.chains.log(), (Texts{"L1:The", "L1:the"}));
  }
}

TEST_F(Attachment, TokensThatNoLookupKnowsGetDefaultReadings) {
  struct Case {
    std::string literal;
    std::string options;
    LookupTable guesses;
    std::string expected;  // stem+pos of the only reading
    // A default reading leaves "nf" on the token, and so does a plain guess. A guess with the
    // extra "cleanup" takes it off, as for "qwwwzt", which is read as "qwwzt".
    bool nf;
    Texts guesser_log;
  };
  // The one-character cases never reach the guesser: a sign becomes Punct, a capital Prop-Std, a
  // small letter Nn-Std. Longer words are offered to it in their own spelling unless the option
  // turns it off, and if it has no answer the case of the first letter decides between Prop-Std
  // and Nn-Std.
  const Case cases[] = {
      {"?", "{}", {}, "?+Punct", true, {}},
      {"A", "{}", {}, "A+Prop-Std", true, {}},
      {"\xC3\x89", "{}", {}, "\xC3\x89+Prop-Std", true, {}},  // É: one code point, all capitals
      {"x", "{}", {}, "x+Nn-Std", true, {}},
      {"qwzt", R"({"guesser":"false"})", {{"qwzt", {"qwzt+V"}}}, "qwzt+Nn-Std", true, {}},
      {"Qwzt", "{}", {}, "Qwzt+Prop-Std", true, {"G1:Qwzt"}},
      {"QWZT", "{}", {}, "QWZT+Prop-Std", true, {"G1:QWZT"}},
      {"qwzt", "{}", {}, "qwzt+Nn-Std", true, {"G1:qwzt"}},
      {"qwzt", "{}", {{"qwzt", {"qwzt+Nn-Pl+guess"}}}, "qwzt+Nn-Pl+guess", true, {"G1:qwzt"}},
      {"qwwwzt",
       "{}",
       {{"qwwwzt", {"qwwzt+Nn-Std+cleanup"}}},
       "qwwzt+Nn-Std+cleanup",
       false,
       {"G1:qwwwzt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal + " " + c.options);
    Doc doc(factory, c.options);
    // This is one table without entries, which is not the same as no tables: lookups run and fail,
    // so the default readings are reached.
    doc.chains.lookups({{}}).guessers({c.guesses});
    // The period in front keeps the word from being the first token of the sentence.
    doc.sentence(". " + c.literal);
    doc.attach();

    const Token* token = doc.token(0, 1);
    EXPECT_EQ(readings(token), Texts{c.expected});
    EXPECT_EQ(token->readings.front().weight, 1.0);
    EXPECT_EQ(token->properties.count("nf"), c.nf ? 1u : 0u);
    Texts guesser_log;
    for (const auto& entry : doc.chains.log()) {
      // The log mixes table and guesser entries. Those that start with "G" are kept, without one
      // for the leading period.
      if (entry.rfind("G", 0) == 0 && entry != "G1:.") guesser_log.push_back(entry);
    }
    EXPECT_EQ(guesser_log, c.guesser_log);
  }
}

TEST_F(Attachment, TheFirstWordIsAlsoLookedUpLowerCased) {
  struct Case {
    std::string name;
    std::string words;
    std::function<void(Doc&)> prepare;
    std::size_t index;  // the token to check
    Texts expected;     // its readings
    bool init_token;    // it gets "init-token"
    bool initial_lower_casing;
  };
  // The marked token gets a ready reading and the flag that spares it a lookup, so its part of
  // speech is known when the next word is reached. The index and the pointer are captured by
  // value, and the pointer refers to a string literal, so the returned function can outlive this
  // call.
  const auto mark = [](std::size_t index, const char* pos) {
    return [index, pos](Doc& doc) {
      Token* token = doc.token(0, index);
      token->flags |= token_map_reading;
      doc.builder.add_reading(token, pos, std::string(token->text()));
    };
  };
  // At the sentence start "The" gives The+Prop-Std, then "the" offers the+Det and The+Prop-Std
  // again; the repeated one is dropped and two readings remain. After an opening quote in
  // mid-sentence the same retry runs, but the word does not get "init-token".
  const std::vector<Case> cases = {
      {"sentence start", "The cat", nullptr, 0, {"The+Prop-Std", "the+Det"}, true, true},
      {"after a colon", "Note : The cat", nullptr, 2, {"The+Prop-Std", "the+Det"}, true, true},
      {"after an opening quote",
       "He said \" The",
       mark(2, "Punct-Quote"),
       3,
       {"The+Prop-Std", "the+Det"},
       false,
       true},
      {"after a leading parenthesis",
       "( The cat",
       mark(0, "Punct-Open"),
       1,
       {"The+Prop-Std", "the+Det"},
       true,
       true},
      {"a capital beyond ASCII after an opening quote",
       "He said \" \xC3\x89lan",
       mark(2, "Punct-Quote"),
       3,
       {"\xC3\x89lan+Prop-Std", "\xC3\xA9lan+Nn-Std"},
       false,
       true},
      // A word without a capital has no lowered form to look up after the quote.
      {"a lower-case word after an opening quote",
       "He said \" the",
       mark(2, "Punct-Quote"),
       3,
       {"the+Det", "The+Prop-Std"},
       false,
       true},
      {"not at the start", "So The cat", nullptr, 1, {"The+Prop-Std"}, false, true},
      {"switched off", "The cat", nullptr, 0, {"The+Prop-Std"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(factory);
    // The option governs the extra lookup and not the marking: in the last case "init-token" is
    // still expected although "the" is not looked up.
    doc.blackboard->blackboard_options.initial_lower_casing = c.initial_lower_casing;
    doc.chains.lookups({{{"The", {"The+Prop-Std"}},
                         {"the", {"the+Det", "The+Prop-Std"}},
                         {"\xC3\x89lan", {"\xC3\x89lan+Prop-Std"}},
                         {"\xC3\xA9lan", {"\xC3\xA9lan+Nn-Std"}}}});
    doc.sentence(c.words);
    // Cases with nullptr hold an empty std::function, and calling that would throw.
    if (c.prepare) c.prepare(doc);
    doc.attach();

    const Token* token = doc.token(0, c.index);
    EXPECT_EQ(readings(token), c.expected);
    EXPECT_EQ(token->properties.count("init-token"), c.init_token ? 1u : 0u);
    EXPECT_EQ(token->properties.count("nf"), 0u);
  }
}

TEST_F(Attachment, LowerCaseRetriesRunInOrderAndOnlyWhenNeeded) {
  struct Case {
    std::string name;
    std::string words;
    // Table n logs as "Ln:word", so the first table writes L1 entries and the second L2 entries.
    std::vector<LookupTable> tables;
    bool initial_lower_casing;
    Texts log;
    Texts expected;  // readings of the checked (last) token
  };
  // The first table is asked for the word and its lowered forms before any other table, and a hit
  // there ends the search. "NASA" is tried as "NASA", "Nasa" and "nasa" even when "Nasa" is found;
  // if all fail, the second table gets "nasa" and then "NASA". Repeats inside one result survive
  // if nothing was found before it, which is why "nasa+Nn-Std" can appear twice.
  const std::vector<Case> cases = {
      {"sentence start, nothing known",
       "The",
       {{}, {}},
       true,
       {"L1:The", "L1:the", "L2:The", "L2:the", "L2:The"},
       {"The+Prop-Std"}},
      {"sentence start, the others know the word",
       "The",
       {{}, {{"The", {"the+Det"}}}},
       true,
       {"L1:The", "L1:the", "L2:The"},
       {"the+Det"}},
      {"sentence start, only the lower-case form known",
       "The",
       {{{"the", {"the+Det"}}}, {}},
       true,
       {"L1:The", "L1:the"},
       {"the+Det"}},
      {"sentence start, the lower-case form adds nothing",
       "The",
       {{{"The", {"The+Prop-Std", "the+Det"}}, {"the", {"the+Det"}}}, {}},
       true,
       {"L1:The", "L1:the"},
       {"The+Prop-Std", "the+Det"}},
      {"sentence start, the lower-case form adds a reading and repeats one",
       "The",
       {{{"The", {"The+Prop-Std"}}, {"the", {"the+Det", "the+Det", "The+Prop-Std"}}}, {}},
       true,
       {"L1:The", "L1:the"},
       {"The+Prop-Std", "the+Det"}},
      {"sentence start switched off: the later retries still run",
       "The",
       {{{"the", {"the+Det"}}}, {}},
       false,
       {"L1:The", "L2:The"},
       {"The+Prop-Std"}},
      {"capitals: first with the capitalised then the lower-case form",
       "so NASA",
       {{{"Nasa", {"Nasa+Prop-Std"}}, {"nasa", {"nasa+Nn-Std", "Nasa+Prop-Std"}}}, {}},
       true,
       {"L1:so", "L2:so", "L1:NASA", "L1:Nasa", "L1:nasa"},
       {"Nasa+Prop-Std", "nasa+Nn-Std"}},
      {"capitals: only the lower-case form known",
       "so NASA",
       {{{"nasa", {"nasa+Nn-Std", "nasa+Nn-Std"}}}, {}},
       true,
       {"L1:so", "L2:so", "L1:NASA", "L1:Nasa", "L1:nasa"},
       {"nasa+Nn-Std", "nasa+Nn-Std"}},
      {"capitals: the lower-case form adds nothing",
       "so NASA",
       {{{"Nasa", {"Nasa+Prop-Std"}}, {"nasa", {"Nasa+Prop-Std"}}}, {}},
       true,
       {"L1:so", "L2:so", "L1:NASA", "L1:Nasa", "L1:nasa"},
       {"Nasa+Prop-Std"}},
      {"capitals: the others with the lower-case form, then the word itself",
       "so NASA",
       {{}, {}},
       true,
       {"L1:so", "L2:so", "L1:NASA", "L1:Nasa", "L1:nasa", "L2:nasa", "L2:NASA"},
       {"NASA+Prop-Std"}},
      {"capitals with a non-ASCII first letter are lowered entirely",
       "so \xC3\x89T\xC3\x89",
       {{{"\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9+Nn-Std"}}}, {}},
       true,
       {"L1:so", "L2:so", "L1:\xC3\x89T\xC3\x89", "L1:\xC3\xA9t\xC3\xA9"},
       {"\xC3\xA9t\xC3\xA9+Nn-Std"}},
      {"a one-letter capital is not retried",
       "so I",
       {{}, {}},
       true,
       {"L1:so", "L2:so", "L1:I", "L2:I"},
       {"I+Prop-Std"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(factory);
    doc.blackboard->blackboard_options.initial_lower_casing = c.initial_lower_casing;
    doc.chains.lookups(c.tables);
    Sentence* sentence = doc.sentence(c.words);
    doc.attach();

    // The log is compared as a whole, so an extra lookup, a missing one or a changed order fails
    // even if the readings come out right.
    EXPECT_EQ(doc.chains.log(), c.log);
    const Token* last = tir::testing::tokens_of(sentence).back();
    EXPECT_EQ(readings(last), c.expected);
  }
}

TEST_F(Attachment, HeaderWordsAreRetriedLowerCased) {
  for (const bool detect : {true, false}) {
    SCOPED_TRACE(detect ? "header" : "running text");
    Doc doc(factory);
    doc.blackboard->blackboard_options.detect_headers = detect;
    // The table knows just the lower-case form, and "News" is not the first word, so it can be
    // found only through the retry for headers.
    doc.chains.lookups({{{"news", {"news+Nn-Std"}}}});
    Sentence* sentence = doc.sentence("Big News Today", true);
    doc.attach();

    const Token* news = doc.token(0, 1);
    // Without the header retry "News" stays unknown: it falls back to the default Prop-Std and
    // keeps "nf".
    EXPECT_EQ(readings(news), detect ? Texts{"news+Nn-Std"} : Texts{"News+Prop-Std"});
    EXPECT_EQ(news->properties.count("nf"), detect ? 0u : 1u);
    const auto* concept = static_cast<tir::Concept*>(sentence->annotations.front());
    ASSERT_EQ(concept->uri, "Sentence");
    EXPECT_EQ(concept->has_attribute("header"), detect);
    if (detect) {
      EXPECT_EQ(concept->get_attribute("header"), "true");
    }
  }
}

TEST_F(Attachment, NumbersThatMixLettersBecomeNouns) {
  struct Case {
    std::string literal;
    Properties extra;
    std::string pos;  // of the first reading
    bool init_cap;
  };
  // The first reading changes from Num-Std when the literal contains letters: to Prop-Std if the
  // token has "init-cap", as "Ab12" does, and otherwise to Nn-Std, as for "A1" and "AB12". A
  // literal of digits alone or the property "_not_a_noun_" keeps Num-Std.
  const Case cases[] = {
      {"Ab12", {}, "Prop-Std", true},
      {"ab12", {}, "Nn-Std", false},
      {"A1", {}, "Nn-Std", false},
      {"AB12", {}, "Nn-Std", false},
      {"Ab12", {"_not_a_noun_"}, "Num-Std", true},
      {"12", {}, "Num-Std", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    Doc doc(factory);
    doc.chains.lookups({{{c.literal, {c.literal + "+Num-Std", c.literal + "+Nn-Std"}}}});
    doc.sentence("so " + c.literal);
    Token* token = doc.token(0, 1);
    token->properties.insert(c.extra.begin(), c.extra.end());
    doc.attach();

    // For "ab12" both readings end up as Nn-Std, yet there must still be two: the change happens
    // in place and does not merge equal readings.
    ASSERT_EQ(token->readings.size(), 2u);
    EXPECT_EQ(token->readings.front().pos, c.pos);
    // The id is held beside the name, so a change of the part of speech has to update both.
    EXPECT_EQ(token->readings.front().pos_id(), tir::language::pos_table::id(c.pos));
    EXPECT_EQ(token->readings.back().pos, "Nn-Std");
    EXPECT_EQ(token->properties.count("init-cap"), c.init_cap ? 1u : 0u);
    EXPECT_EQ(token->properties.count("nf"), 0u);
  }
}

TEST_F(Attachment, TokenizerFlagsSettleTokensWithoutLexiconLookup) {
  struct Case {
    std::string name;
    std::uint64_t flags;
    Properties properties;
    Texts expected;
    Texts log;
    bool found;  // the token loses its "nf"
  };
  // Each source answers with a different part of speech: Sym is preset, Prop-Std comes from
  // "alpha", Nn-Std from "beta" and V from the lexicon. The expected reading therefore tells which
  // source won.
  const LookupTable lexicon = {{"w", {"w+V"}}};
  // The properties sit in a std::set, so "alpha" is tried before "beta" whatever order they are
  // written in. "again" has a chain without entries and is passed; "other" has no chain and leaves
  // no trace in the log. Once the property chains have failed, the lexicon is asked even though
  // token_map_reading is set too.
  const std::vector<Case> cases = {
      {"token-map reading", token_map_reading, {}, {"w+Sym"}, {}, false},
      {"final reading", final_readings, {}, {"w+Sym"}, {}, false},
      {"first property chain in byte order",
       property_lookup,
       {"beta", "alpha"},
       {"w+Prop-Std"},
       {"alpha:w"},
       true},
      {"a chain that does not know the word is passed",
       property_lookup,
       {"beta", "again"},
       {"w+Nn-Std"},
       {"again:w", "beta:w"},
       true},
      {"no chain knows the word: lexicon lookup",
       property_lookup | token_map_reading,
       {"again", "other"},
       {"w+V"},
       {"again:w", "L1:w"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(factory);
    doc.chains.lookups({lexicon})
        .named("alpha", {{"w", {"w+Prop-Std"}}})
        .named("beta", {{"w", {"w+Nn-Std"}}})
        .named("again", {});
    doc.sentence("w");
    Token* token = doc.token(0, 0);
    token->flags |= c.flags;
    token->properties.insert(c.properties.begin(), c.properties.end());
    // "nf" is preset so that its removal can be seen. A source that finds the word removes it and
    // replaces the preset reading, while tokens that skip lookup keep both.
    token->properties.insert("nf");
    doc.builder.add_reading(token, "Sym", "w");
    doc.attach();

    EXPECT_EQ(readings(token), c.expected);
    EXPECT_EQ(doc.chains.log(), c.log);
    // A token that is settled without a lookup still counts as the first word.
    EXPECT_EQ(token->properties.count("init-token"), 1u);
    EXPECT_EQ(token->properties.count("nf"), c.found ? 0u : 1u);
  }
}

TEST_F(Attachment, ApostropheTokensTryTheApostropheChainFirst) {
  for (const bool with_chain : {true, false}) {
    SCOPED_TRACE(with_chain ? "chain" : "no chain");
    Doc doc(factory);
    // The ordinary table knows "'s" as well, with another reading, so the result shows that the
    // apostrophe chain comes first and that lookup falls back to the table when there is no such
    // chain.
    doc.chains.lookups({{{"'s", {"'s+Clit"}}}});
    if (with_chain) doc.chains.named("apostrophe", {{"'s", {"be+V+clitic"}}});
    doc.sentence("it 's");
    Token* token = doc.token(0, 1);
    token->flags |= apostrophe_token;
    token->properties.insert("nf");
    doc.builder.add_reading(token, "Punct", "'s");
    doc.attach();

    EXPECT_EQ(readings(token), with_chain ? Texts{"be+V+clitic"} : Texts{"'s+Clit"});
    EXPECT_EQ(token->properties.count("nf"), 0u);
  }
}

TEST_F(Attachment, HeaderPrefixIsMarkedOnlyBeforeTheFirstWord) {
  Doc doc(factory);
  doc.chains.lookups({{}});
  doc.sentence("1. Intro 2.");
  Token* prefix = doc.token(0, 0);
  Token* later = doc.token(0, 2);
  for (Token* token : {prefix, later}) {
    // Both tokens get the same flags and the same kind of reading, so position alone can explain a
    // different outcome: "Intro" between them is the first word.
    token->flags |= header_span | final_readings;
    doc.builder.add_reading(token, "Num", std::string(token->text()));
  }
  doc.attach();

  EXPECT_EQ(prefix->properties.count("hdr-prefix"), 1u);
  EXPECT_EQ(later->properties.count("hdr-prefix"), 0u);
}

TEST_F(Attachment, TokensInsertedByAStepAreProcessedInTurn) {
  // "end." before a sentence-initial determiner loses its period to a new final "." token;
  // the shortened word is then looked up as a word of its own.
  Doc doc(factory);
  doc.chains.lookups({{{"end", {"end+Nn-Std"}}, {"the", {"the+Det"}}}});
  Sentence* sentence = doc.sentence("the end. The cat");
  doc.token(0, 1)->flags |= 0x20;
  doc.attach();

  // The tokens are collected again after attachment because the sentence has grown from four to
  // five: "the", "end", ".", "The", "cat".
  const auto tokens = tir::testing::tokens_of(sentence);
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(readings(tokens[1]), Texts{"end+Nn-Std"});
  EXPECT_EQ(readings(tokens[2]), Texts{".+Punct-Std"});
  // The new period carries the final_readings bit, so it is not looked up when the walk reaches
  // it.
  EXPECT_EQ(tokens[2]->flags, 0x800u | 0x2000u);
  // The table knows "the", but "The" gets the default reading: splitting off the period does not
  // make the next word a first word with a lower-case retry.
  EXPECT_EQ(readings(tokens[3]), (Texts{"The+Prop-Std"}));
}

TEST_F(Attachment, NestedSentencesAreWalkedInPlace) {
  Doc doc(factory);
  doc.chains.lookups({{{"a", {"a+Det"}}, {"b", {"b+Nn-Std"}}, {"c", {"c+V"}}}});
  Sentence* outer = doc.sentence("a c");
  auto* inner = new Sentence(2, 3);
  inner->annotations.push_back(new Token(2, 3, "b"));
  // The inner sentence goes between "a" and "c", so the log order a, b, c shows that the walk
  // enters it at its place instead of leaving it until after the outer tokens.
  outer->annotations.insert_before(doc.token(0, 1), inner);
  doc.attach();

  EXPECT_EQ(doc.chains.log(), (Texts{"L1:a", "L1:b", "L1:c"}));
  EXPECT_EQ(readings(static_cast<Token*>(inner->annotations.front())), Texts{"b+Nn-Std"});
}

TEST(MergeLookupResults, AppendsWhatIsMissing) {
  struct Case {
    Texts into;
    Texts from;
    Texts expected;
  };
  // A non-empty target gains each missing entry once: "x" merged with "y", "x", "y" gives "x",
  // "y". An empty target takes the source as it is, so its duplicates stay.
  const Case cases[] = {
      {{"x"}, {"y", "x", "y"}, {"x", "y"}},
      {{}, {"y", "y"}, {"y", "y"}},
      {{"a", "b"}, {}, {"a", "b"}},
      {{"a"}, {"b", "c", "a"}, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    // The cases are const and the target is changed in place, so the merge works on copies.
    Texts into = c.into;
    Texts from = c.from;
    tir::merge_lookup_results(into, from);
    EXPECT_EQ(into, c.expected);
  }
}

TEST_F(Attachment, NewFirstWordsAfterSentenceFixUp) {
  struct Case {
    std::string name;
    std::string words;
    std::function<void(Doc&)> prepare;
    std::size_t index;  // the token to check
    Texts expected;
    bool nf;
  };
  // The reading is what makes the token count as punctuation here; it has to be added by hand
  // because attach() does not run in this test.
  const auto punct = [](std::size_t index) {
    return [index](Doc& doc) {
      doc.builder.add_reading(doc.token(0, index), "Punct-Sent",
                              std::string(doc.token(0, index)->text()));
    };
  };
  // One punctuation token may be skipped to reach the word behind it; a second one ends the
  // search, so "The" in "- - The" gets no readings. Readings that are final or numeric are left
  // alone. For "Zork" the lookups fail, so the old reading stays and the word is marked "nf".
  const std::vector<Case> cases = {
      {"known lower-cased", "The", nullptr, 0, {"The+Prop-Std", "the+Det"}, false},
      {"unknown keeps its readings",
       "Zork",
       [](Doc& doc) { doc.builder.add_reading(doc.token(0, 0), "V", "zork"); },
       0,
       {"zork+V"},
       true},
      {"after punctuation the next word", "- The", punct(0), 1, {"The+Prop-Std", "the+Det"}, false},
      {"punctuation before punctuation",
       "- - The",
       [&punct](Doc& doc) {
         // punct is captured by reference, which holds because it lives in the test body for as
         // long as the cases do.
         punct(0)(doc);
         punct(1)(doc);
       },
       2,
       {},
       false},
      {"final readings",
       "The",
       [](Doc& doc) {
         doc.token(0, 0)->flags |= final_readings;
         doc.builder.add_reading(doc.token(0, 0), "Prop-Std", "X");
       },
       0,
       {"X+Prop-Std"},
       false},
      {"numbers",
       "The",
       [](Doc& doc) { doc.builder.add_reading(doc.token(0, 0), "Num", "The"); },
       0,
       {"The+Num"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(factory);
    doc.chains.lookups({{{"The", {"The+Prop-Std"}}, {"the", {"the+Det"}}}});
    // This goes past Doc::sentence(), so add_properties() does not run and the "nf" checked below
    // is the work of the call under test.
    doc.builder.add_sentence(c.words);
    if (c.prepare) c.prepare(doc);
    // The call is given the first token in each case, even where a later one is checked: moving on
    // past punctuation is up to the function.
    tir::add_lowercase_morphdata(*doc.blackboard, doc.token(0, 0));

    const Token* token = doc.token(0, c.index);
    EXPECT_EQ(readings(token), c.expected);
    EXPECT_EQ(token->properties.count("nf"), c.nf ? 1u : 0u);
  }
}

// Documents read back from JSON: the language's conditions choose the tokens to complete.
class JsonInput : public Attachment {
 protected:
  // The module and the document are built by their member initialisers before this body runs, so
  // both can be filled in and connected here.
  JsonInput() {
    module->name = "test";
    // The key doubles as a token property: a token completed by this module's lookup is expected
    // to carry "xx/test".
    module->key = "xx/test";
    module->data = std::make_shared<tir::LanguageModuleData>();
    module->data->conditions = tir::make_conditions(nlohmann::json::object());
    doc.blackboard->language_module = module;
  }

  std::shared_ptr<tir::LanguageModule> module = std::make_shared<tir::LanguageModule>();
  // The cache is switched on because the first test plants an entry in it. Member initialisers run
  // in declaration order after the base class, so the factory already exists.
  Doc doc{factory, "{}", true};
};

TEST_F(JsonInput, TokensChosenByTheConditionsAreLookedUpAgain) {
  // "rien" is in the second table only, which shows that completion goes through the whole chain.
  // The guesser knows "zork", so a guess would show up as V.
  doc.chains.lookups({{{"Paris", {"Paris+Prop-Std"}}, {"is", {"be+V"}}}, {{"rien", {"rien+Pron"}}}})
      .guessers({{{"zork", {"zork+V"}}}});
  doc.sentence("Paris is zork rien ?");
  Token* paris = doc.token(0, 0);
  doc.builder.add_reading(paris, "Nn-Std", "paris");
  doc.builder.add_reading(doc.token(0, 1), "Aux", "is");
  for (std::size_t i : {2, 3, 4}) doc.token(0, i)->properties.insert("nf");
  // A stale cache entry from before the document was written out.
  language_state(*doc.blackboard).lookup_cache->add("Paris", {"paris+Nn-Std"});

  tir::additional_dictionary_lookup_information(*doc.blackboard);

  // Neither the reading the document came with nor the planted cache entry "paris+Nn-Std" may
  // survive; the answer has to come from the table.
  EXPECT_EQ(readings(paris), Texts{"Paris+Prop-Std"});
  EXPECT_EQ(paris->properties, (Properties{"init-cap", "xx/test"}));
  // Without "nf" the condition does not apply.
  EXPECT_EQ(readings(doc.token(0, 1)), Texts{"is+Aux"});
  EXPECT_TRUE(doc.token(0, 1)->properties.empty());
  // No guesser on this road.
  EXPECT_EQ(readings(doc.token(0, 2)), Texts{"zork+Nn-Std"});
  // A default reading does not count as found, so "nf" stays and the module key is not added.
  EXPECT_EQ(doc.token(0, 2)->properties, Properties{"nf"});
  EXPECT_EQ(readings(doc.token(0, 3)), Texts{"rien+Pron"});
  EXPECT_EQ(doc.token(0, 3)->properties, Properties{"xx/test"});
  EXPECT_EQ(readings(doc.token(0, 4)), Texts{"?+Punct"});
  EXPECT_EQ(doc.token(0, 4)->properties, Properties{"nf"});
}

TEST_F(JsonInput, CapitalsAreRetriedLowerCased) {
  // The guesser would read "NASA" as a verb, so the noun reading shows that the lower-case retries
  // supply the answer.
  doc.chains.lookups({{{"nasa", {"nasa+Nn-Std"}}}}).guessers({{{"NASA", {"NASA+V"}}}});
  doc.sentence("see NASA");
  Token* nasa = doc.token(0, 1);
  nasa->properties.insert("nf");
  tir::additional_dictionary_lookup_information(*doc.blackboard);

  EXPECT_EQ(readings(nasa), Texts{"nasa+Nn-Std"});
  EXPECT_EQ(nasa->properties, (Properties{"all-cap", "xx/test"}));
  // "see" has no "nf" and is missing from the log: tokens that the conditions do not choose are
  // not looked up.
  EXPECT_EQ(doc.chains.log(), (Texts{"L1:NASA", "L1:Nasa", "L1:nasa"}));
}

TEST_F(JsonInput, SentencesWithNewAmbiguityAreTaggedAgain) {
  struct Case {
    Texts results;
    std::size_t readings_left;
  };
  // Tagging keeps the readings of one part of speech; a single new reading needs no tagging.
  const Case cases[] = {{{"fly+V", "fly+Nn-Std"}, 1}, {{"fly+V"}, 1}, {{"fly+V", "flies+V"}, 2}};
  for (const auto& c : cases) {
    // A Doc of its own per case replaces the fixture's, so earlier readings and tables cannot
    // interfere; the module is shared because it just supplies the conditions and the key.
    Doc fresh(factory);
    fresh.blackboard->language_module = module;
    fresh.chains.lookups({{{"flies", c.results}}});
    fresh.sentence("flies");
    fresh.token(0, 0)->properties.insert("nf");
    tir::additional_dictionary_lookup_information(*fresh.blackboard);
    // The count is checked and not which part of speech wins, so the test does not depend on the
    // tagger's preference.
    EXPECT_EQ(fresh.token(0, 0)->readings.size(), c.readings_left);
  }
}

}  // namespace

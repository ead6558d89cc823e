/*
 * Runs small word lists over small documents and checks the concepts they insert, the "nf-lex"
 * marks they leave on tokens and the trace they log. A typical test writes lexicon rows to a
 * domain file, loads it into a facade and gives that to a document whose sentences, readings and
 * properties are already in place, because the lookup builds its streams from the document as it
 * stands. concepts_of renders the result as text such as City[6,14], with character positions over
 * the whole document and the end exclusive. A domain runs once per document, so repeated calls
 * differ from calls on a new document.
 */
#include "domain/lexicon_lookup.h"

#include <gtest/gtest.h>

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "domain/domain_facade.h"
#include "foundation/logging.h"
#include "language/lexicon_facade.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"
#include "tests/support/capture.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using tir::testing::LexiconDocument;
using tir::testing::LexiconEntry;
using tir::testing::LexiconRow;
using Texts = std::vector<std::string>;

class LexiconLookup : public ::testing::Test {
 protected:
  // A domain file `name`.dom with the rows, loaded into a facade named `name`.
  std::shared_ptr<tir::DomainFacade> domain(const std::string& name,
                                            const std::vector<LexiconRow>& rows) {
    const auto path = dir.path() / (name + ".dom");
    tir::testing::write_domain_file(path, rows);
    return tir::testing::load_domain_file(name, path);
  }
  // A domain with one lexicon over the literal stream.
  std::shared_ptr<tir::DomainFacade> literal_domain(const std::string& name,
                                                    const std::vector<LexiconEntry>& entries) {
    return domain(name, {{"entities_literal", "input=literal", entries}});
  }

  tir::testing::TempDir dir;
};

TEST_F(LexiconLookup, WithoutLexiconsNothingRuns) {
  LexiconDocument doc(R"({"dbg":"stream_lookup"})");
  doc.add_sentence("New York");
  // Carries "nf" so that a pass that wrongly marked the token would show: with a lexicon at work,
  // such a token without a match gains "nf-lex".
  doc.token(0, 0)->properties.insert("nf");

  tir::testing::CaptureStderr errors;
  tir::testing::CaptureStdout output;
  std::string logged;
  {
    const tir::testing::CapturedLog log;
    EXPECT_FALSE(tir::all_domains_lexicon_lookup(*doc.blackboard));  // no domain at all
    // Two ways to have nothing to run: a file without lexicon rows, and a facade that was given a
    // name but no file.
    doc.set_domains({domain("empty", {}), std::make_shared<tir::DomainFacade>("bare")});
    EXPECT_FALSE(tir::all_domains_lexicon_lookup(*doc.blackboard));
    logged = log.joined(tir::wlog::debug);
  }
  EXPECT_EQ(errors.finish(), "");
  EXPECT_EQ(output.finish(), "");
  EXPECT_EQ(logged, "[Stream Lookup]\n[Stream Lookup]\n");
  EXPECT_EQ(doc.blackboard->extensions.count("asi"), 0U);
  EXPECT_EQ(doc.token(0, 0)->properties, (std::set<std::string>{"nf"}));
  EXPECT_EQ(doc.blackboard->current_domain, nullptr);
}

TEST_F(LexiconLookup, MatchesBecomeConcepts) {
  struct Case {
    const char* what;
    std::vector<std::string> sentences;
    std::vector<LexiconEntry> entries;
    Texts concepts;
  };
  const std::vector<Case> cases = {
      {"attributes after '@'",
       {"I saw New York today"},
       {{"New York", "City@country=US"}},
       {"City[6,14]@country=US;"}},
      {"no '@', no attributes", {"I saw New York today"}, {{"New York", "City"}}, {"City[6,14]"}},
      {"a second '@' stays in the attribute text",
       {"I saw New York today"},
       {{"New York", "City@x=1@y"}},
       {"City[6,14]@x=1@y;"}},
      {"canonical forms before '+'",
       {"I saw New York today"},
       {{"New York", "new york+City"}},
       {"City[6,14]@canonical=new york;"}},
      {"up to the last token", {"I saw New York today"}, {{"York today", "When"}}, {"When[10,20]"}},
      {"one token", {"I saw New York today"}, {{"I", "Me"}}, {"Me[0,1]"}},
      {"several matches from one token, longer first",
       {"I saw New York today"},
       {{"New", "A"}, {"New York", "B"}, {"York", "C"}},
       {"B[6,14]", "A[6,9]", "C[10,14]"}},
      {"ending inside a word", {"I saw New York today"}, {{"New Yo", "City"}}, {}},
      {"starting inside a word", {"I saw New York today"}, {{"ew York", "City"}}, {}},
      {"into the next sentence", {"go to New", "York now"}, {{"New York", "City"}}, {}},
      {"each sentence",
       {"go to New York", "New York now"},
       {{"New York", "City"}},
       {"City[6,14]", "City[15,23]"}},
  };
  for (const Case& c : cases) {
    LexiconDocument doc;
    for (const std::string& words : c.sentences) doc.add_sentence(words);
    doc.set_domains({literal_domain("cities", c.entries)});
    // True also for the cases without concepts: the result says that a lexicon ran, not that it
    // found something.
    EXPECT_TRUE(tir::all_domains_lexicon_lookup(*doc.blackboard)) << c.what;
    EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard), c.concepts) << c.what;
    EXPECT_EQ(doc.blackboard->current_domain, doc.blackboard->domains.back().second) << c.what;
  }
}

// A concept takes its place in the list like any inserted concept.
TEST_F(LexiconLookup, ConceptsStandBeforeTheirFirstToken) {
  LexiconDocument doc;
  tir::Sentence* sentence = doc.add_sentence("I saw New York");
  doc.set_domains({literal_domain("cities", {{"New York", "City"}})});
  tir::all_domains_lexicon_lookup(*doc.blackboard);
  // 2 opens a sentence or concept, 3 is a token, 4 an end and 5 the end of the stream. City and
  // the sentence end after the same token and share one end entry, so there is one 4 for two 2s.
  std::vector<int> kinds;
  for (const tir::Annotation& annotation : sentence->annotations) {
    kinds.push_back(static_cast<int>(annotation.type));
  }
  // Sentence, I, saw, City, New, York, end of City and Sentence, end of stream.
  EXPECT_EQ(kinds, (std::vector<int>{2, 3, 3, 2, 3, 3, 4, 5}));
}

TEST_F(LexiconLookup, NotFoundMarks) {
  LexiconDocument doc;
  doc.add_sentence("go to New");
  doc.add_sentence("York now");
  struct Case {
    std::size_t sentence;
    std::size_t token;
    std::set<std::string> before;
    std::set<std::string> after;
  };
  // Three rules are covered: a token with a result loses "nf-lex", one without a result gains it
  // if it has "nf", and otherwise its set stays as it is. "New" counts as found although "New
  // York" would cross into the next sentence and is rejected, so it loses the mark without giving
  // a concept.
  const std::vector<Case> cases = {
      {0, 0, {"nf", "nf-lex"}, {"nf", "nf-lex"}},  // "go": nothing found
      {0, 1, {"nf"}, {"nf", "nf-lex"}},            // "to": nothing found
      {0, 2, {"nf", "nf-lex"}, {"nf"}},            // "New": found, only rejected results
      {1, 0, {"nf-lex"}, {}},                      // "York": found
      {1, 1, {"x"}, {"x"}},                        // "now": nothing found, no "nf"
  };
  for (const Case& c : cases) doc.token(c.sentence, c.token)->properties = c.before;
  doc.set_domains({literal_domain("cities", {{"New York", "City"}, {"York", "Place"}})});
  tir::all_domains_lexicon_lookup(*doc.blackboard);
  for (const Case& c : cases) {
    EXPECT_EQ(doc.token(c.sentence, c.token)->properties, c.after)
        << doc.token(c.sentence, c.token)->text();
  }
  EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard), Texts{"Place[10,14]"});
}

// The pass remembers what it made of the sets it met last: sets that come back after others,
// more of them than it remembers, and the same set on found and on other tokens, must each
// still end as the marks say.
TEST_F(LexiconLookup, NotFoundMarksOfRecurringSets) {
  const std::vector<std::set<std::string>> sets = {
      {"nf"}, {}, {"x"}, {"nf", "x"}, {"nf", "y"}, {"nf-lex"}, {"nf", "nf-lex"}, {"nf"}, {"x"}};
  LexiconDocument doc;
  std::string text;
  for (int i = 0; i < 40; ++i) text += i % 3 == 0 ? "York " : "go ";
  doc.add_sentence(text);
  for (std::size_t i = 0; i < 40; ++i) {
    // 5 and 9 have no common factor, so nine tokens in a row meet all nine sets. The i / 9 shifts
    // the cycle by one each time round; without it a set would come back only at a distance of
    // nine, and so be found each time or not found each time. Set 0, for example, falls on token
    // 0, a "York", and on token 16, a "go".
    doc.token(0, i)->properties = sets[(i * 5 + i / 9) % sets.size()];
  }
  doc.set_domains({literal_domain("cities", {{"York", "Place"}})});
  tir::all_domains_lexicon_lookup(*doc.blackboard);
  for (std::size_t i = 0; i < 40; ++i) {
    std::set<std::string> expected = sets[(i * 5 + i / 9) % sets.size()];
    if (i % 3 == 0) {
      expected.erase("nf-lex");
    } else if (expected.count("nf") != 0) {
      expected.insert("nf-lex");
    }
    EXPECT_EQ(doc.token(0, i)->properties, expected) << i;
  }
}

// The marks of a set are remembered on the thread for later documents too: many more sets than
// it keeps, sets too large for the pool of sets, and one set marked found in one document and
// not found in the next must each end as the marks say.
TEST_F(LexiconLookup, NotFoundMarksOfManySetsAcrossDocuments) {
  std::vector<std::set<std::string>> sets;
  for (int i = 0; i < 150; ++i) {
    std::set<std::string> set = {"p" + std::to_string(i)};
    // The name p<i> keeps the sets distinct, and the two conditions give all four combinations:
    // set 10 has both marks, 2 only "nf", 5 only "nf-lex" and 1 neither.
    if (i % 2 == 0) set.insert("nf");
    if (i % 5 == 0) set.insert("nf-lex");
    sets.push_back(set);
  }
  // Two large sets of 21 and 22 names are made here, differing only in "nf-lex". The first is set
  // 150, which is found in round 0 and not in round 1, where it has to gain the mark.
  std::set<std::string> large = {"nf"};
  for (int i = 0; i < 20; ++i) large.insert("q" + std::to_string(i));
  sets.push_back(large);
  large.insert("nf-lex");
  sets.push_back(large);
  // The round shifts which words are "York": set 0 is found in the first document and not in the
  // second. Both documents are handled on this thread, so what was remembered in the first round
  // is still there in the second.
  for (int round = 0; round < 2; ++round) {
    LexiconDocument doc;
    std::string text;
    for (std::size_t i = 0; i < sets.size(); ++i) text += (i + round) % 3 == 0 ? "York " : "go ";
    doc.add_sentence(text);
    for (std::size_t i = 0; i < sets.size(); ++i) doc.token(0, i)->properties = sets[i];
    doc.set_domains({literal_domain("cities", {{"York", "Place"}})});
    tir::all_domains_lexicon_lookup(*doc.blackboard);
    for (std::size_t i = 0; i < sets.size(); ++i) {
      std::set<std::string> expected = sets[i];
      if ((i + round) % 3 == 0) {
        expected.erase("nf-lex");
      } else if (expected.count("nf") != 0) {
        expected.insert("nf-lex");
      }
      EXPECT_EQ(doc.token(0, i)->properties, expected) << round << ' ' << i;
    }
  }
}

TEST_F(LexiconLookup, StemStream) {
  LexiconDocument doc;
  doc.add_sentence("two houses xyz DataBase");
  doc.builder.add_reading(doc.token(0, 0), "Num", "two");
  doc.builder.add_reading(doc.token(0, 1), "Nn-Pl", "house");
  // No reading: the stem stream holds the literal without marks.
  tir::Token* compound = doc.token(0, 3);
  // The flag and the two components below make the token stand in the stem stream as the pieces
  // "data" and "base", each of them looked up on its own.
  compound->flags |= tir::Token::tag_flag;
  doc.builder.add_reading(compound, "Nn-Std", "database");
  doc.builder.add_component(compound, tir::MorphData("Nn-Std", "data", 1.0));
  doc.builder.add_component(compound, tir::MorphData("Nn-Std", "base", 1.0));

  // "house" and "two house" overlap and both give a concept. "house xyz" gives none, because "xyz"
  // has no reading for a match to end on.
  doc.set_domains({domain(
      "things",
      {{"entities_lemma",
        "input=lemma",
        {{"house", "Building"}, {"two house", "Pair"}, {"house xyz", "Odd"}, {"base", "Part"}}}})});
  tir::all_domains_lexicon_lookup(*doc.blackboard);
  // "Part" comes from the piece "base" but takes the span of the whole token, 15 to 23.
  EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard),
            (Texts{"Pair[0,10]", "Building[4,10]", "Part[15,23]"}));
}

// Tokens from which no lexicon of the domain may match are passed over, whichever of its streams
// the others begin in: each lexicon still meets every token its words begin with, and the marks
// of the passed-over tokens are those of tokens without a match.
TEST_F(LexiconLookup, LexiconsOfTwoStreamsAmongWordsTheyCannotBegin) {
  struct Case {
    const char* what;
    std::vector<std::string> sentences;
    Texts concepts;
  };
  const std::vector<Case> cases = {
      {"a match of each lexicon",
       {"we saw two houses in New York"},
       {"Building[11,17]", "City[21,29]"}},
      {"stem matches between literal ones",
       {"New York has houses and New York had houses"},
       {"City[0,8]", "Building[13,19]", "City[24,32]", "Building[37,43]"}},
      {"matches in later sentences only",
       {"we saw nothing", "and then", "houses of New York"},
       {"Building[24,30]", "City[34,42]"}},
      {"no word begins a match", {"we saw nothing", "at all"}, {}},
  };
  for (const Case& c : cases) {
    LexiconDocument doc;
    for (const std::string& words : c.sentences) doc.add_sentence(words);
    std::vector<tir::Token*> tokens;
    for (std::size_t s = 0; s < c.sentences.size(); ++s) {
      for (tir::Token* token : tir::testing::tokens_of(doc.builder.sentence(s))) {
        if (token->text() == "houses") doc.builder.add_reading(token, "Nn-Pl", "house");
        // Each token starts with "nf", since without it a token that is not found would get no
        // "nf-lex" to check.
        token->properties.insert("nf");
        tokens.push_back(token);
      }
    }
    doc.set_domains(
        {domain("places", {{"entities_literal", "input=literal", {{"New York", "City"}}},
                           {"entities_lemma", "input=lemma", {{"house", "Building"}}}})});
    EXPECT_TRUE(tir::all_domains_lexicon_lookup(*doc.blackboard)) << c.what;
    EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard), c.concepts) << c.what;
    for (const tir::Token* token : tokens) {
      // "York" is not among the found words: it lies inside a match but begins none, so it is
      // marked.
      const bool found = token->text() == "houses" || token->text() == "New";
      EXPECT_EQ(token->properties.count("nf-lex"), found ? 0U : 1U)
          << c.what << ": " << token->text();
    }
  }
}

// Each piece of a token is looked up on its own; the trace shows every lookup and result.
TEST_F(LexiconLookup, TraceOfTheLookups) {
  LexiconDocument doc(R"({"dbg":"stream_lookup"})");
  doc.add_sentence("New DataBase");
  tir::Token* compound = doc.token(0, 1);
  compound->flags |= tir::Token::tag_flag;
  doc.builder.add_reading(doc.token(0, 0), "Adj", "new");
  doc.builder.add_reading(compound, "Nn-Std", "database");
  doc.builder.add_component(compound, tir::MorphData("Nn-Std", "data", 1.0));
  doc.builder.add_component(compound, tir::MorphData("Nn-Std", "base", 1.0));
  // "new data" ends in the middle of the compound token. That is accepted because "data" is a
  // piece of its own, and the concept then covers the whole token, up to 12.
  doc.set_domains({domain(
      "d", {{"entities_stem", "input=stem", {{"new data", "Product@v=1"}, {"base", "Part"}}}})});

  tir::testing::CaptureStderr errors;
  tir::testing::CaptureStdout output;
  std::string logged;
  {
    const tir::testing::CapturedLog log;
    EXPECT_TRUE(tir::all_domains_lexicon_lookup(*doc.blackboard));
    logged = log.joined(tir::wlog::debug);
  }
  EXPECT_EQ(output.finish(), "");
  EXPECT_EQ(errors.finish(), "");
  // The row says "stem" and the trace says "lemma": they name one stream. The total is the
  // position in the stream where the match ends: "base" starts at 9 in "new data base " and is 4
  // long, which gives 13.
  EXPECT_EQ(logged,
            "[Stream Lookup]\n"
            "Display Lexicon Streams\ninput= lemma\n[new data base ]\n"
            "[lemma]:new data base \n"
            "[result]:\n"
            " - length    :8\n"
            " - uri       :Product@v=1\n"
            " - total     :8\n"
            "[lemma]:data base \n"
            "[lemma]:data base \n"
            "[lemma]:base \n"
            "[result]:\n"
            " - length    :4\n"
            " - uri       :Part\n"
            " - total     :13\n");
  EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard),
            (Texts{"Product[0,12]@v=1;", "Part[4,12]"}));
}

TEST(LexiconLogger, LogsItsRecordWhenItDies) {
  struct Case {
    const char* what;
    std::function<void(tir::LexiconLogger&)> fill;
    std::string text;
  };
  // A message takes precedence: with "msg" set, the action is not written. Otherwise "lookup"
  // prints the word after its stream, "result" prints length, uri and total, another action lists
  // the entries sorted by key, and a record with neither logs nothing. "endl" makes no difference
  // here, as both messages end in one line break.
  const std::vector<Case> cases = {
      {"a message with a line end",
       [](tir::LexiconLogger& log) {
         log.set("msg", std::string("[Stream Lookup]"));
         log.set("endl", true);
         log.set("action", std::string("lookup"));
       },
       "[Stream Lookup]\n"},
      {"a message alone", [](tir::LexiconLogger& log) { log.set("msg", "text"); }, "text\n"},
      {"a lookup",
       [](tir::LexiconLogger& log) {
         log.set("action", std::string("lookup"));
         log.set("input", std::string("literal"));
         log.set("word", std::string("a b "));
       },
       "[literal]:a b \n"},
      {"a result",
       [](tir::LexiconLogger& log) {
         log.set("action", std::string("result"));
         log.set("end_match_offset", 3);
         log.set("uri", std::string("X@k=v"));
         log.set("total", 12UL);
       },
       "[result]:\n - length    :3\n - uri       :X@k=v\n - total     :12\n"},
      {"another action: every entry in key order",
       [](tir::LexiconLogger& log) {
         log.set("action", std::string("other"));
         log.set("b", 2);
         log.set("a", std::string("x"));
       },
       " a:x\n action:other\n b:2\n"},
      {"nothing to write", [](tir::LexiconLogger& log) { log.set("word", std::string("w")); }, ""},
  };
  for (const Case& c : cases) {
    tir::testing::CaptureStderr errors;
    const tir::testing::CapturedLog logged;
    {
      // The inner block ends the logger's life before the log is read, because its destructor does
      // the writing.
      tir::LexiconLogger log;
      c.fill(log);
    }
    EXPECT_EQ(errors.finish(), "") << c.what;
    EXPECT_EQ(logged.joined(tir::wlog::debug), c.text) << c.what;
  }
}

TEST_F(LexiconLookup, StreamsSwitchLogsTheStreams) {
  LexiconDocument doc(R"({"dbg":"streams"})");
  doc.add_sentence("I saw");
  doc.add_sentence("New York");
  // "a" and "b" read the same stream and "c" another one. The entry "i" of "c" gives no concept,
  // although the head stream holds "i": the words of this document have no readings.
  doc.set_domains({literal_domain("a", {{"New York", "City"}}),
                   literal_domain("b", {{"saw", "Verb"}}),
                   domain("c", {{"entities_head", "input=head", {{"i", "Me"}}}})});
  tir::testing::CaptureStdout output;
  tir::testing::CaptureStderr errors;
  std::string logged;
  {
    const tir::testing::CapturedLog log;
    tir::all_domains_lexicon_lookup(*doc.blackboard);
    logged = log.joined(tir::wlog::debug);
  }
  EXPECT_EQ(output.finish(), "");
  // The second domain reads the stream the first one built.
  EXPECT_EQ(logged,
            "Display Lexicon Streams\ninput= literal\n[I saw New York ]\n"
            "Display Lexicon Streams\n"
            "Display Lexicon Streams\ninput= head\n[i saw new york ]\n");
  EXPECT_EQ(errors.finish(), "");
  EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard), (Texts{"Verb[2,5]", "City[6,14]"}));
}

// The stream a lexicon reads is its "input"; the lexicons are run by the stream of their row.
TEST_F(LexiconLookup, StreamsAreBuiltForTheInputAttribute) {
  LexiconDocument doc;
  doc.add_sentence("two houses");
  doc.builder.add_reading(doc.token(0, 1), "Nn-Pl", "house");
  // The row is named for the literal stream but asks for the stem stream as its input. So the stem
  // stream is built, the literal lexicon finds the literal stream empty, and "houses" gives
  // nothing although the word is in the sentence.
  doc.set_domains({domain("d", {{"entities_literal", "input=stem", {{"houses", "X"}}}})});
  tir::all_domains_lexicon_lookup(*doc.blackboard);
  const tir::stream_collection_type& streams = *tir::get_stream_collection(*doc.blackboard);
  EXPECT_TRUE(streams[tir::literal_stream].begin_map.empty());
  EXPECT_EQ(streams[tir::stem_stream].type, tir::stem_stream);
  EXPECT_EQ(
      std::string(streams[tir::stem_stream].buffer.begin(), streams[tir::stem_stream].buffer.end()),
      "two house ");
  EXPECT_TRUE(tir::testing::concepts_of(*doc.blackboard).empty());
}

TEST_F(LexiconLookup, StreamCollectionIsMadeOnce) {
  LexiconDocument doc;
  tir::stream_collection_type* streams = tir::get_stream_collection(*doc.blackboard);
  ASSERT_NE(streams, nullptr);
  EXPECT_EQ(tir::get_stream_collection(*doc.blackboard), streams);
  // An untouched record already has the type literal_stream, so the type alone does not tell that
  // the literal stream was built; the buffer and begin_map do.
  for (const tir::annotation_stream_info& record : *streams) {
    EXPECT_EQ(record.type, tir::literal_stream);
    EXPECT_TRUE(record.buffer.empty());
    EXPECT_TRUE(record.begin_map.empty());
  }
}

// A domain runs its lexicons once per document; later runs rebuild the streams from the
// document as it is then, and the domains that have not run yet mark "nf-lex".
TEST_F(LexiconLookup, EachDomainRunsOncePerDocument) {
  LexiconDocument doc;
  doc.add_sentence("I saw New York");
  tir::Token* york = doc.token(0, 3);
  york->properties = {"nf"};
  // The form before the '+' is what "metro" and "late" look for: it enters the canonical stream
  // with the City concept, not with the words themselves.
  auto cities = literal_domain("cities", {{"New York", "new york+City"}, {"York", "Place"}});
  auto metro =
      domain("metro", {{"entities_canonical", "input=canonical", {{"new york", "Metro"}}}});
  auto other = literal_domain("other", {{"saw", "Verb"}});

  doc.set_domains({cities, metro});
  EXPECT_TRUE(tir::all_domains_lexicon_lookup(*doc.blackboard));
  // The canonical stream was built before the city concept existed.
  EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard),
            (Texts{"City[6,14]@canonical=new york;", "Place[10,14]"}));
  EXPECT_EQ(york->properties, (std::set<std::string>{"nf", "nf-lex"}));  // metro ran last

  york->properties = {"nf"};
  // Both facades have already run on this document. The call still returns true, but it adds no
  // second City and sets no marks, which is why "nf-lex" is absent below.
  doc.set_domains({cities, metro});
  EXPECT_TRUE(tir::all_domains_lexicon_lookup(*doc.blackboard));
  EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard),
            (Texts{"City[6,14]@canonical=new york;", "Place[10,14]"}));
  EXPECT_EQ(york->properties, (std::set<std::string>{"nf"}));

  auto late = domain("late", {{"entities_canonical", "input=canonical", {{"new york", "Metro"}}}});
  // Here "cities" is passed over and the other two run. The streams are built anew, so the
  // canonical one now holds "new york" from the City concept, and "late", with the same entry as
  // "metro", finds it.
  doc.set_domains({cities, other, late});
  EXPECT_TRUE(tir::all_domains_lexicon_lookup(*doc.blackboard));
  EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard),
            (Texts{"Verb[2,5]", "Metro[6,14]", "City[6,14]@canonical=new york;", "Place[10,14]"}));
  EXPECT_EQ(york->properties, (std::set<std::string>{"nf", "nf-lex"}));
}

TEST_F(LexiconLookup, ProfilerTimesEachDomain) {
  LexiconDocument doc("{}", R"({"profiler":"true"})");
  doc.add_sentence("I saw New York");
  auto cities = literal_domain("cities", {{"New York", "City"}});
  doc.set_domains({cities});
  tir::all_domains_lexicon_lookup(*doc.blackboard);
  tir::all_domains_lexicon_lookup(*doc.blackboard);  // started again, runs nothing

  const std::string key = "lexicon:" + cities->get_sqlite_filename();
  const auto& records = rule_state(*doc.blackboard).profiler->records;
  ASSERT_EQ(records.count(key), 1U);
  // One and not two: the second call passes over the domain without opening its section again.
  EXPECT_EQ(records.at(key).triggered, 1);
  EXPECT_GT(records.at(key).nanosec, 0.0);
  EXPECT_EQ(records.at(key).hits.at("City").count, 1U);
}

// An error leaves the call, and the domain's timed section is closed on the way out.
TEST_F(LexiconLookup, ErrorsLeaveTheCallAndCloseTheSection) {
  LexiconDocument doc("{}", R"({"profiler":"true"})");
  doc.add_sentence("a fig");
  // The quote in the middle of the value cannot be parsed as attribute text. The entry itself
  // loads without complaint, and the error comes only when the lookup uses it.
  auto fruit = literal_domain("fruit", {{"fig", "Fruit@kind=f\"fig"}});
  doc.set_domains({fruit});
  EXPECT_THROW(tir::all_domains_lexicon_lookup(*doc.blackboard),
               boost::spirit::qi::expectation_failure<std::string::const_iterator>);
  // at() needs the record to exist, so the section was opened before the error; a time above zero
  // then shows that it was also closed.
  const auto& record =
      rule_state(*doc.blackboard).profiler->records.at("lexicon:" + fruit->get_sqlite_filename());
  EXPECT_GT(record.nanosec, 0.0);
}

TEST_F(LexiconLookup, WholeWordLookupOfOneToken) {
  LexiconDocument doc;
  doc.add_sentence("York NEW houses Rome");
  // The stem of this first reading is in no lexicon, so the lookup has to go on to the second.
  doc.builder.add_reading(doc.token(0, 2), "Nn-Pl", "houses");
  doc.builder.add_reading(doc.token(0, 2), "Nn-Pl", "house");
  // "York" stands in both lexicons of the second domain with different results, which shows that
  // the search stops at the first lexicon with an answer.
  doc.set_domains(
      {literal_domain("first", {{"Rome", "Capital"}}),
       domain("second", {{"entities_literal", "input=literal", {{"York", "Place"}}},
                         {"entities_stem",
                          "input=stem",
                          {{"York", "Stem"}, {"new", "Adjective"}, {"house", "Building"}}}})});
  struct Case {
    std::size_t token;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {0, {"Place"}},      // the literal, in the first lexicon that knows it
      {1, {"Adjective"}},  // the normalised literal
      {2, {"Building"}},   // the stem of a later reading
      {3, {"Capital"}},    // the first domain
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tir::lexicon_lookup(*doc.blackboard, doc.token(0, c.token)), c.expected) << c.token;
  }
  // A word that no lexicon knows gives an empty list, not an error.
  LexiconDocument none;
  none.add_sentence("Paris");
  none.set_domains({literal_domain("third", {{"Rome", "Capital"}})});
  EXPECT_EQ(tir::lexicon_lookup(*none.blackboard, none.token(0, 0)), Texts{});
}

// One loaded domain serves documents on several threads at once.
TEST_F(LexiconLookup, DocumentsOnSeveralThreadsShareOneDomain) {
  auto cities =
      domain("cities", {{"entities_literal",
                         "input=literal",
                         {{"New York", "City@country=US"}, {"Paris", "City"}, {"Rome", "City"}}},
                        {"entities_stem", "input=stem", {{"house", "Building"}}}});
  const std::vector<std::string> texts = {"New York and Paris", "Rome is not Paris", "no city here",
                                          "Paris Rome New York"};
  const std::vector<Texts> expected = {{"City[0,8]@country=US;", "City[13,18]"},
                                       {"City[0,4]", "City[12,17]"},
                                       {},
                                       {"City[0,5]", "City[6,10]", "City[11,19]@country=US;"}};
  // Eight threads over four texts put each text on two threads in the same round.
  constexpr int thread_count = 8;
  for (int round = 0; round < 10; ++round) {
    std::vector<std::unique_ptr<LexiconDocument>> docs;
    for (int t = 0; t < thread_count; ++t) {
      // A new document each round, because a domain that has run on a document does not run on it
      // again.
      docs.push_back(std::make_unique<LexiconDocument>());
      docs.back()->add_sentence(texts[t % texts.size()]);
      docs.back()->set_domains({cities});
    }
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes only its own element and the vector never
    // moves under them.
    std::vector<Texts> found(thread_count);
    for (int t = 0; t < thread_count; ++t) {
      // t is copied because the loop changes it while the thread runs; docs and found are taken by
      // reference and outlive the threads, which are joined below.
      threads.emplace_back([&, t] {
        // The whole-word lookups read the shared domain repeatedly before the full pass, so the
        // two kinds of lookup can overlap between threads.
        for (int i = 0; i < 20; ++i) {
          tir::lexicon_lookup(*docs[t]->blackboard, docs[t]->token(0, 0));
        }
        tir::all_domains_lexicon_lookup(*docs[t]->blackboard);
        found[t] = tir::testing::concepts_of(*docs[t]->blackboard);
      });
    }
    // The results may be read only after the join; before it the threads could still be writing
    // them.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < thread_count; ++t) {
      EXPECT_EQ(found[t], expected[t % texts.size()]) << texts[t % texts.size()];
    }
  }
}

}  // namespace

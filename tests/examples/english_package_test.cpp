// The sample English language package: its generator, the package the build generates, the
// engine loading it, and a whole analysis through it.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "document/pos_table.h"
#include "engine/engine.h"
#include "engine/tokenizer_cache.h"
#include "examples/sample_package/sample_analysis.h"
#include "examples/sample_package/sample_package.h"
#include "foundation/environment.h"
#include "language/hmm.h"
#include "language/language_module.h"
#include "lookup/word_lookup.h"
#include "tests/support/numeric_locale.h"
#include "tests/support/tagger_data.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::sample::LexiconEntry;
using tir::sample::TableRows;

// The tests follow the package from source to use. The first group calls the generator on small
// inputs or on copies of the sources in temporary folders. The next looks at the built package on
// disk, and LoadedPackage opens that package once with an engine and analyzer that its tests
// share. Loaded data is compared with the sources it came from or with a separate read of the same
// file. Whole analyses go through analyse() and describe(), which reduce a document to one line of
// text that a table can hold.
const fs::path kPackage = VEXLAN_SAMPLE_TRIMEL;
const fs::path kSources = VEXLAN_SAMPLE_SOURCES;

// The tagger's start and transition tables are keyed by numbers, so tags written as text in the
// tests pass through here first.
std::uint32_t id(const std::string& tag) { return tir::language::pos_table::id(tag); }

// Goes from the written word to its readings, each as stem, plus sign and tags. Callers compare
// the vector directly, so the order of the readings counts.
std::vector<std::string> lookup(const std::shared_ptr<fst::StdVectorFst>& network,
                                const std::string& word) {
  tir::afst::WordLookup walk(network, nullptr);
  return walk.up(word);
}

// ---- The generator ----

TEST(SamplePackageSources, LexiconLinesAreWordStemAndTags) {
  // Four lines give two entries: the comment and the blank line are skipped. The third ends in a
  // carriage return, which must not stay in the tags, or "V-Past" would not compare equal.
  const auto entries = tir::sample::parse_lexicon(
      "# comment\n\nwent\tgo\tV-Past\r\nSt.\tstreet\tNn-Sg+abbrev\n", "lexicon");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].word, "went");
  EXPECT_EQ(entries[0].stem, "go");
  EXPECT_EQ(entries[0].tags, "V-Past");
  EXPECT_EQ(entries[1].tags, "Nn-Sg+abbrev");
}

TEST(SamplePackageSources, MalformedLexiconLinesNameTheirLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The first row has a good line before the bad one to show that lines count from 1. The second
  // has all three fields but an empty stem, which is a different error from a missing field. Colon
  // and brackets are refused because an arc line uses them itself, as in "went:go[+V-Past]".
  const std::vector<Case> cases = {
      {"a\ta\tDet\nb\tNn-Sg\n", "lexicon:2: expected word TAB stem TAB tags: [b\tNn-Sg]"},
      {"a\t\tDet\n", "lexicon:1: empty field: [a\t\tDet]"},
      {"a:b\ta\tDet\n", "lexicon:1: a colon cannot be written in a lexicon entry: [a:b\ta\tDet]"},
      {"a\ta\t[Det]\n", "lexicon:1: brackets cannot be written in the tags: [a\ta\t[Det]]"},
  };
  for (const auto& c : cases) {
    try {
      tir::sample::parse_lexicon(c.text, "lexicon");
      // Reached only when the parser accepts the text; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(SamplePackageSources, ArcLinesEscapeTheBuildersSpecialCharacters) {
  struct Case {
    LexiconEntry entry;
    std::string line;
  };
  // Dots, parentheses, bars and stars in the word get a backslash, doubled here by the C++
  // literal; the apostrophe and the space inside a stem stay as they are. "e.g." thus becomes
  // e\.g\. before the colon.
  const std::vector<Case> cases = {
      {{"went", "go", "V-Past"}, "went:go[+V-Past]"},
      {{"e.g.", "for example", "Adv-Std"}, "e\\.g\\.:for example[+Adv-Std]"},
      {{"n't", "not", "Part-Neg"}, "n't:not[+Part-Neg]"},
      {{"(a|b)*", "x", "Nn-Sym"}, "\\(a\\|b\\)\\*:x[+Nn-Sym]"},
  };
  for (const auto& c : cases) EXPECT_EQ(tir::sample::arc_line(c.entry), c.line);
}

TEST(SamplePackageSources, LexiconNetworksKeepEveryReadingOfAnAmbiguousWord) {
  // One input with several outputs: a plain determinisation of this union would refuse it.
  const auto network = tir::sample::build_lexicon({{"can", "can", "Aux-Fin"},
                                                   {"can", "can", "Nn-Sg"},
                                                   {"cans", "can", "Nn-Pl"},
                                                   {"e.g.", "for example", "Adv-Std"},
                                                   {"went", "go", "V-Past"}});
  struct Case {
    std::string word;
    std::vector<std::string> readings;
  };
  // The last three rows must find nothing: "ca" stops before a final state, "cansx" runs past one,
  // and "Can" differs in case, which the network does not fold.
  const std::vector<Case> cases = {
      {"can", {"can+Aux-Fin", "can+Nn-Sg"}},
      {"cans", {"can+Nn-Pl"}},
      {"e.g.", {"for example+Adv-Std"}},
      {"went", {"go+V-Past"}},
      {"ca", {}},
      {"cansx", {}},
      {"Can", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(network, c.word), c.readings) << c.word;
}

TEST(SamplePackageSources, ArcNetworksKeepTheArcsAsWritten) {
  // A line of three fields is source state, target state and one symbol for both sides; a fourth
  // field gives the output its own symbol; a lone number makes that state final. State 0 gets two
  // arcs with the same symbol N, and both must survive, which determinisation would not allow.
  const auto network =
      tir::sample::build_arc_network({"# comment", "", "0 1 N", "1 2 - #1", "0 3 N", "2"});
  ASSERT_EQ(network->NumStates(), 4);
  // The iterator below may read a value only where an arc exists, so a wrong count has to stop the
  // test here.
  ASSERT_EQ(network->NumArcs(0), 2u);
  fst::ArcIterator<fst::StdVectorFst> arcs(*network, 0);
  EXPECT_EQ(arcs.Value().nextstate, 1);
  arcs.Next();
  EXPECT_EQ(arcs.Value().nextstate, 3);
  fst::ArcIterator<fst::StdVectorFst> second(*network, 1);
  EXPECT_EQ(network->InputSymbols()->Find(second.Value().ilabel), "-");
  EXPECT_EQ(network->OutputSymbols()->Find(second.Value().olabel), "#1");
  // In OpenFst a final weight of Zero means that the state is not final, so state 2 accepts and
  // state 3 does not.
  EXPECT_NE(network->Final(2), fst::StdArc::Weight::Zero());
  EXPECT_EQ(network->Final(3), fst::StdArc::Weight::Zero());

  // In turn: no symbol, a state that is not a number, and one field too many.
  for (const std::string bad : {"0 1", "0 x N", "0 1 N O P"}) {
    EXPECT_THROW(tir::sample::build_arc_network({bad}), std::runtime_error) << bad;
  }
}

TEST(SamplePackageSources, TableClassesExpandOverTheTagInventory) {
  const std::vector<std::string> tags = {"Det-Def", "Det-Indef", "Nn-Pl", "Nn-Sg", "V-Inf"};
  struct Case {
    std::string kind;
    TableRows rows;
    TableRows expected;
  };
  // A name without a hyphen stands for all tags of that class, in inventory order, and a key that
  // already has a row keeps it. "Det Nn" covers two times two pairs, but "Det-Def Nn-Sg" was given
  // as 0.7, so only three rows of 0.6 are added. "Xyz" matches no tag and passes through
  // unchanged.
  const std::vector<Case> cases = {
      {"start",
       {{"Det-Def", "0.5"}, {"Det", "0.25"}, {"Xyz", "0.1"}},
       {{"Det-Def", "0.5"}, {"Det-Indef", "0.25"}, {"Xyz", "0.1"}}},
      {"emission",
       {{"can^^Nn-Sg", "0.9"}, {"dummy^^Nn", "0.01"}},
       {{"can^^Nn-Sg", "0.9"}, {"dummy^^Nn-Pl", "0.01"}, {"dummy^^Nn-Sg", "0.01"}}},
      {"transition",
       {{"Det-Def Nn-Sg", "0.7"}, {"Det Nn", "0.6"}},
       {{"Det-Def Nn-Sg", "0.7"},
        {"Det-Def Nn-Pl", "0.6"},
        {"Det-Indef Nn-Pl", "0.6"},
        {"Det-Indef Nn-Sg", "0.6"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tir::sample::expand_table(c.rows, tags, c.kind), c.expected) << c.kind;
  }
  // A transition key needs two names and an emission key needs a word before "^^", so a lone "Det"
  // is valid only as a start key.
  EXPECT_THROW(tir::sample::expand_table({{"Det", "1"}}, tags, "transition"), std::runtime_error);
  EXPECT_THROW(tir::sample::expand_table({{"Det", "1"}}, tags, "emission"), std::runtime_error);
}

TEST(SamplePackageSources, TableProbabilitiesAreCheckedInTheCLocale) {
  // While this object lives the decimal separator is a comma. A reader that followed the locale
  // would stop at the dot in 0.25 and accept 0,25, the reverse of what is expected below.
  tir::testing::CommaDecimalLocale locale;
  tir::testing::TempDir dir;
  const auto good = dir.write("good.tsv", "# c\nDet\t0.25\nNn\t1\n");
  EXPECT_EQ(tir::sample::read_table(good), (TableRows{{"Det", "0.25"}, {"Nn", "1"}}));
  // The rows fail for a space in place of the tab, a decimal comma, a value above 1 and an empty
  // value; exactly 1 is accepted above.
  for (const std::string bad : {"Det 0.25\n", "Det\t0,25\n", "Det\t1.5\n", "Det\t\n"}) {
    EXPECT_THROW(tir::sample::read_table(dir.write("bad.tsv", bad)), std::runtime_error) << bad;
  }
}

TEST(SamplePackageSources, ThePostaggerNetworkIsWrittenOnlyFromItsSource) {
  // The full package has no postagger source: a network there would cost a search per reading
  // and accept nothing.
  struct Case {
    const char* name;
    bool with_source;
  };
  const Case cases[] = {{"with postagger.txt", true}, {"without postagger.txt", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tir::testing::TempDir dir;
    const fs::path sources = dir.path() / "sources";
    fs::create_directories(sources);
    // Working on a copy lets one source be left out without touching the real folder. The folder
    // must be flat, since copy_file does not take directories.
    for (const auto& file : fs::directory_iterator(kSources)) {
      if (!c.with_source && file.path().filename() == "postagger.txt") continue;
      fs::copy_file(file.path(), sources / file.path().filename());
    }
    const fs::path target = dir.path() / "package";
    tir::sample::write_package(sources, target);
    EXPECT_EQ(fs::exists(target / tir::sample::kPostaggerNetwork), c.with_source);
    // Checked in both cases, so a missing postagger source is shown to drop one network and not to
    // stop the rest of the package.
    EXPECT_TRUE(fs::is_regular_file(target / tir::sample::kHmmContainer));
  }
}

TEST(SamplePackageSources, ATokenizerCacheCompiledAheadIsTakenOnlyForTheSamePackageRules) {
  // The build compiles the full package's rules ahead, beside the engine; a cache of other rules
  // or one ICU cannot read must not reach the package.
  tir::testing::TempDir dir;
  const fs::path sources = dir.path() / "sources";
  fs::create_directories(sources);
  for (const auto& file : fs::directory_iterator(kSources)) {
    fs::copy_file(file.path(), sources / file.path().filename());
  }
  const std::string package_rules =
      tir::file::load((sources / tir::sample::kTokenizerRules).c_str());
  // A valid cache that differs from the package rules' own, so that taking it shows.
  const fs::path other_rules = dir.write("other.rules", "$L = [a-z];\n$L+ {200};\n");
  // The cache is written beside the rules, under the same name with "_cache" added, which is the
  // path loaded next.
  tir::create_tokenizer_cache_file(other_rules.string());
  const std::string other_cache = tir::file::load((other_rules.string() + "_cache").c_str());
  const std::string own_cache = tir::file::load((kPackage / "english.rules_cache").c_str());
  // If the two caches were equal, the cases could not tell a cache that was taken from one
  // compiled on the spot.
  ASSERT_NE(other_cache, own_cache);

  struct Case {
    const char* name;
    bool given;
    std::string rules_text;  // of the rule file the cache claims to be compiled from
    std::string cache;
    std::string expected;
  };
  // Only the second row may take the given cache. The third differs from the package rules by a
  // single newline at the end, so the rule text has to match exactly. In the fourth the text
  // matches but the content is not a cache, and the rules must be compiled as if none had been
  // given.
  const Case cases[] = {
      {"none given: compiled here", false, "", "", own_cache},
      {"same rules: taken", true, package_rules, other_cache, other_cache},
      {"other rules: compiled here", true, package_rules + "\n", other_cache, own_cache},
      {"unreadable cache: compiled here", true, package_rules, "not a cache", own_cache},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<tir::sample::CompiledRules> compiled;
    if (c.given) {
      compiled = tir::sample::CompiledRules{dir.write("ahead.rules", c.rules_text),
                                            dir.write("ahead.rules_cache", c.cache)};
    }
    const fs::path target = dir.path() / "package";
    // A cache left by the previous case could otherwise satisfy this one. On the first pass there
    // is no folder yet, which remove_all accepts.
    fs::remove_all(target);
    tir::sample::write_package(sources, target, compiled);
    EXPECT_EQ(tir::file::load((target / "english.rules_cache").c_str()), c.expected);
  }
}

// ---- The generated package ----

TEST(SamplePackage, HoldsEveryFileTheLanguageNames) {
  for (const char* name :
       {"english.language", "english.rules", "english.rules_cache", "english.abbrev",
        "english.apostrophe", "english.measure", "english-lexicon.fst", "english-abbrev.fst",
        "english.postagger", "english.hmm"}) {
    // An expectation, not an assertion, so one run reports every missing file.
    EXPECT_TRUE(fs::is_regular_file(kPackage / name)) << name;
  }
}

// Loading the package once for the suite keeps the tests quick, but they share its state and so
// must not change the engine or the analyzer.
class LoadedPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = tir::sample::make_engine(kPackage);
    analyzer_ = tir::sample::make_analyzer(engine_, "english");
  }
  static void TearDownTestSuite() {
    // Released in the reverse of the order they were made, since the analyzer was built from the
    // engine.
    analyzer_.reset();
    engine_.reset();
  }

  // Usable only between suite set-up and tear-down, as it goes through the shared analyzer.
  static const tir::LanguageModuleData& data() {
    return *analyzer_->analyzer->language_module->data;
  }

  static std::shared_ptr<tir::Engine> engine_;
  static std::unique_ptr<tir::api::Analyzer> analyzer_;
};

std::shared_ptr<tir::Engine> LoadedPackage::engine_;
std::unique_ptr<tir::api::Analyzer> LoadedPackage::analyzer_;

TEST_F(LoadedPackage, TheEngineLoadsEveryPartOfTheLanguage) {
  const auto& module = *analyzer_->analyzer->language_module;
  EXPECT_EQ(module.name, "english");
  EXPECT_EQ(module.key, "english");
  ASSERT_EQ(data().morph_chain.size(), 1u);
  // The engine records the resolved path, so the build's path is made canonical before comparing;
  // a symbolic link or ".." in it would otherwise fail the test.
  EXPECT_EQ(fs::path(data().morph_chain[0].filename),
            fs::canonical(kPackage / "english-lexicon.fst"));
  ASSERT_EQ(data().property_chain.count("abbrev"), 1u);
  EXPECT_TRUE(data().not_found.empty());
  EXPECT_NE(data().postagger, nullptr);
  EXPECT_FALSE(data().hmm.scores.rows.empty());
  EXPECT_NE(data().tokenizer_rules, nullptr);
  EXPECT_FALSE(data().abbreviations.empty());
  EXPECT_FALSE(data().apostrophes.empty());
  EXPECT_FALSE(data().measures.empty());
  EXPECT_NE(module.get_tokenizer(), nullptr);
}

TEST_F(LoadedPackage, TheLexiconAnswersEveryEntryOfItsSource) {
  const auto check = [](const fs::path& source, const tir::core::MorphDataDescriptor& descriptor) {
    std::map<std::string, std::set<std::string>> expected;
    for (const auto& entry : tir::sample::read_lexicon(source)) {
      // A word may stand on several source lines, so its readings are gathered: "can" ends with
      // both "can+Aux-Fin" and "can+Nn-Sg".
      expected[entry.word].insert(entry.stem + "+" + entry.tags);
    }
    // An assertion in a lambda leaves only the lambda, so the abbreviations are still checked when
    // the lexicon fails here. Without it an empty source would pass the loop unseen.
    ASSERT_FALSE(expected.empty());
    tir::afst::WordLookup walk(descriptor.fst, descriptor.converter);
    for (const auto& [word, readings] : expected) {
      const auto found = walk.up(word);
      // Compared as sets: order and repeats do not matter, but a reading too many fails as much as
      // one too few.
      EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), readings) << word;
    }
  };
  check(kSources / "lexicon.tsv", data().morph_chain.at(0));
  check(kSources / "abbreviations.tsv", data().property_chain.at("abbrev").at(0));
}

TEST_F(LoadedPackage, TheLexiconGivesKnownWordsTheirReadings) {
  struct Case {
    std::string word;
    std::vector<std::string> readings;
  };
  // "The" has no reading because the network holds the word only in lower case. The analysis
  // further down still tags a sentence's first "The" as a known word, so the capital is dealt with
  // outside this lookup.
  const std::vector<Case> cases = {
      {"houses", {"house+Nn-Pl"}},
      {"went", {"go+V-Past"}},
      {"can", {"can+Aux-Fin", "can+Nn-Sg"}},
      {"walk", {"walk+Nn-Sg", "walk+V-Inf", "walk+V-Pres"}},
      {"n't", {"not+Part-Neg"}},
      {"Monday", {"Monday+Prop-Std"}},
      {"The", {}},
      {"glorptic", {}},
  };
  tir::afst::WordLookup walk(data().morph_chain.at(0).fst, nullptr);
  for (const auto& c : cases) EXPECT_EQ(walk.up(c.word), c.readings) << c.word;
}

TEST_F(LoadedPackage, TheTaggerContainerReadsBack) {
  const auto tables = tir::core::hmm::load((kPackage / "english.hmm").string());
  struct Case {
    std::string tag;
    float probability;
  };
  for (const auto& c :
       std::vector<Case>{{"Det-Def", 0.25f}, {"Pron-Pers", 0.2f}, {"Punct-Sent", 0.02f}}) {
    ASSERT_EQ(tables.start.count(id(c.tag)), 1u) << c.tag;
    EXPECT_FLOAT_EQ(tables.start.at(id(c.tag)), c.probability) << c.tag;
  }
  // The table holds the logarithm of a probability stored as a float. Widening 0.9f before taking
  // the logarithm repeats that rounding; the logarithm of the double 0.9 would differ by more than
  // this comparison allows.
  EXPECT_DOUBLE_EQ(tir::testing::emission_score(tables, "can^^Aux-Fin"), std::log(double{0.9f}));
  EXPECT_DOUBLE_EQ(tir::testing::emission_score(tables, "dummy^^Nn-Std"), std::log(double{0.01f}));
  const auto transition = [&tables](const std::string& a, const std::string& b) {
    // Both ids are packed into one key, and their order matters. A pair that is not in the table
    // throws from at() and fails the test.
    return tables.transition.at(tir::core::hmm::detail::make_transition_id(id(a), id(b)));
  };
  EXPECT_FLOAT_EQ(transition("Part-Inf", "V-Inf"), 0.9f);
  // The exact pair comes before its classes' pair, and the first line of a key wins.
  EXPECT_FLOAT_EQ(transition("Aux-Fin", "V-Pres"), 0.01f);
  EXPECT_FLOAT_EQ(transition("Aux-Fin", "V-PrPart"), 0.4f);
  EXPECT_FLOAT_EQ(transition("Det-Indef", "Nn-Pl"), 0.6f);
  // The engine's copy is the same.
  EXPECT_EQ(data().hmm.emission, tables.emission);
  // The score rows are compared by number only; the emission and transition tables are compared in
  // full.
  EXPECT_EQ(data().hmm.scores.rows.size(), tables.scores.rows.size());
  EXPECT_EQ(data().hmm.scores.suffix_rows.size(), tables.scores.suffix_rows.size());
  EXPECT_EQ(data().hmm.transition, tables.transition);
}

// ---- A whole analysis ----

struct TokenResult {
  std::string literal;
  std::vector<std::string> tags;  // the parts of speech left, in order
  bool unknown;                   // the token has the property "nf"
};

std::vector<std::vector<TokenResult>> analyse(tir::api::Analyzer& analyzer,
                                              const std::string& text) {
  auto document = tir::sample::make_document(analyzer);
  tir::sample::analyse(*document, text.data(), text.size());
  std::vector<std::vector<TokenResult>> sentences;
  for (const tir::Annotation& annotation : *document->annotations) {
    if (annotation.type != tir::Sentence::type_id) continue;
    // Added before the tokens are seen, so a sentence without tokens still counts as one. Tokens
    // outside a sentence are left out.
    auto& tokens = sentences.emplace_back();
    for (const tir::Annotation& member :
         static_cast<const tir::Sentence&>(annotation).annotations) {
      if (member.type != tir::Token::type_id) continue;
      const auto& token = static_cast<const tir::Token&>(member);
      // The text is copied because the document is destroyed when this function returns.
      TokenResult result{std::string(token.text()), {}, token.properties.count("nf") != 0};
      for (const auto& reading : token.readings) result.tags.push_back(reading.pos);
      tokens.push_back(result);
    }
  }
  return sentences;
}

// A token is written as literal/tag, with several tags joined by a bar and "/nf" added for an
// unknown word, for example "can/Aux-Fin|Nn-Sg" or "beans/Nn-Std/nf". More than one tag in the
// output means that tagging left the word ambiguous.
std::string describe(const std::vector<std::vector<TokenResult>>& sentences) {
  std::string text;
  for (const auto& sentence : sentences) {
    text += "[";
    for (const auto& token : sentence) {
      text += " " + token.literal + "/";
      for (std::size_t i = 0; i < token.tags.size(); ++i) text += (i ? "|" : "") + token.tags[i];
      if (token.unknown) text += "/nf";
    }
    text += " ]";
  }
  return text;
}

TEST_F(LoadedPackage, AnalysisTagsKnownAndUnknownWords) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // "can" has two readings in the lexicon and comes out as Aux-Fin after "They" but as Nn-Sg after
  // "a", so the choice must come from the context. "beans" is not in the lexicon and still gets a
  // tag, along with its mark.
  const std::vector<Case> cases = {
      {"They can play in the park.",
       "[ They/Pron-Pers can/Aux-Fin play/V-Inf in/Prep-Std the/Det-Def park/Nn-Sg ./Punct-Sent ]"},
      {"The old man walked to the market. He bought a can of beans.",
       "[ The/Det-Def old/Adj-Std man/Nn-Sg walked/V-Past to/Prep-to the/Det-Def market/Nn-Sg "
       "./Punct-Sent ][ He/Pron-Pers bought/V-Past a/Det-Indef can/Nn-Sg of/Prep-of "
       "beans/Nn-Std/nf ./Punct-Sent ]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(analyse(*analyzer_, c.text)), c.expected) << c.text;
  }
}

TEST_F(LoadedPackage, EveryTokenOfTheSampleTextEndsWithOnePartOfSpeech) {
  const std::string text = tir::file::load((kSources.parent_path() / "sample.txt").c_str());
  const auto sentences = analyse(*analyzer_, text);
  EXPECT_GE(sentences.size(), 6u);
  std::size_t unknown = 0;
  for (const auto& sentence : sentences) {
    for (const auto& token : sentence) {
      ASSERT_FALSE(token.tags.empty()) << token.literal;
      std::set<std::string> tags(token.tags.begin(), token.tags.end());
      // Several readings may remain as long as they agree on the part of speech, so the distinct
      // tags are counted and not the readings.
      EXPECT_EQ(tags.size(), 1u) << token.literal;
      if (token.unknown) ++unknown;
    }
  }
  // Makes sure the text really exercises the handling of unknown words; on failure the whole
  // analysis is printed.
  EXPECT_GE(unknown, 2u) << describe(sentences);
}

}  // namespace

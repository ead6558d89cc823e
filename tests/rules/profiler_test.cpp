/*
 * Checks how a profiler times keys, counts the concepts made under them and turns both into one
 * JSON text. Starts, stops and hits fill the records and the concept hits, while init adds file
 * names from a domain's companion file and a record for each rule of a collection. The report then
 * joins these, using the file map to turn the ids inside rule keys into file names. Records filled
 * by hand or with zero times make whole report texts comparable. The fixture in the second half
 * builds real companion files in a temporary directory, so that missing, replaced and unusable
 * ones can be tried.
 */
#include "rules/profiler.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core-afst/serialization.h"
#include "domain/domain_facade.h"
#include "domain/stored_types.h"
#include "rules/rule_collection.h"
#include "tests/support/document_builder.h"
#include "tests/support/scripted_rules.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::profiler::ParseRuleIDType;
using tir::profiler::Profiler;

TEST(Profiler, StartAndStopTimeAKey) {
  tir::profiler::Profiler profiler;
  // A stop for an unknown key is ignored and must not create a record, or the key would turn up in
  // the report.
  profiler.stop("never started");
  EXPECT_TRUE(profiler.records.empty());

  profiler.start("lexicon:d.dom");
  // The reference is kept through the later calls, so each check below sees the same record change
  // in place.
  const auto& record = profiler.records.at("lexicon:d.dom");
  EXPECT_EQ(record.key, "lexicon:d.dom");
  EXPECT_EQ(record.triggered, 0);  // the first start creates the record only
  EXPECT_GT(record.start, 0);
  EXPECT_EQ(record.nanosec, 0.0);
  profiler.stop("lexicon:d.dom");
  const double first = record.nanosec;
  EXPECT_GT(first, 0.0);

  profiler.start("lexicon:d.dom");
  // The record exists by now, so both starts count and triggered goes from 0 to 2, although a
  // single stop follows. That stop adds to the time already there.
  profiler.start("lexicon:d.dom");
  profiler.stop("lexicon:d.dom");
  EXPECT_EQ(record.triggered, 2);
  EXPECT_GT(record.nanosec, first);
}

TEST(Profiler, HitsCountConceptsAndTheirRules) {
  tir::testing::DocumentBuilder doc;
  doc.add_sentence("big red dog");
  // Tokens are addressed by sentence and position, both from 0 and with the last one included, so
  // this concept covers "red dog". Its two "_rule" values name the rules behind it; the "x"
  // attribute must not be taken for one.
  auto* dog = doc.add_concept("Animal", doc.token(0, 1), doc.token(0, 2),
                              {{"_rule", "f:3"}, {"_rule", "f:9"}, {"x", "y"}});
  auto* hidden = doc.add_concept("$tmp", doc.token(0, 0), doc.token(0, 0));

  tir::profiler::Profiler profiler;
  profiler.hit("conjecture", dog);
  // The repeated hit raises the count to 2 but adds no rule: the text still lists f:3 and f:9 once
  // each.
  profiler.hit("conjecture", dog);
  // A concept whose name starts with '$' leaves no trace: neither a record for the key "rule_2"
  // nor an entry among the concept hits.
  profiler.hit("rule_2", hidden);
  const auto& record = profiler.records.at("conjecture");
  EXPECT_EQ(record.triggered, 0);
  EXPECT_EQ(record.hits.at("Animal").count, 2U);
  EXPECT_EQ(profiler.records.count("rule_2"), 0U);
  const auto& rules = profiler.concept_hits.at("Animal").texts.at("red dog");
  ASSERT_EQ(rules.size(), 2U);
  EXPECT_EQ(rules.begin()->rule, "f:3");
  EXPECT_EQ(rules.rbegin()->rule, "f:9");
  EXPECT_EQ(profiler.concept_hits.count("$tmp"), 0U);
}

TEST(ProfilerNames, RuleIdsAndLocationsResolveTheirFileIds) {
  Profiler profiler;
  // Maps a file id, as it stands in rule keys and locations, to the name to be shown.
  profiler.files = {{"7", "a.vex"}, {"3", "/src/b.vex"}};
  struct Case {
    const char* text;
    bool location;  // resolve_filename rather than parse_rule_id
    const char* filename;
    std::int64_t line;
    const char* rest;
  };
  const Case cases[] = {
      {"rule_x_$MCF:7__l12_abc", false, "a.vex", 12, "abc"},
      {"rule_x_$MCF:8__l12_abc", false, "8", 12, "abc"},  // unknown ids stay as they are
      {"rule_grammar_$MCF:3__l007_a_b", false, "/src/b.vex", 7, "a_b"},
      {"rule_$MCF:7__l5_", false, "a.vex", 5, ""},
      {"lexicon:d", false, "lexicon:d", 0, ""},  // not a rule id
      {"conjecture", false, "conjecture", 0, ""},
      {"", false, "", 0, ""},
      {"7:30", true, "a.vex", 30, ""},
      {"8:30", true, "8:30", 0, ""},      // unknown id: kept whole
      {"7", true, "7", 0, ""},            // no separator
      {"x:7:30", true, "x:7:30", 0, ""},  // the last ':' separates, so the id is "x:7"
      {"8:q", true, "8:q", 0, ""},        // an unknown id is not read as a number
  };
  for (const Case& c : cases) {
    const ParseRuleIDType parsed =
        c.location ? profiler.resolve_filename(c.text) : profiler.parse_rule_id(c.text);
    EXPECT_EQ(parsed.filename, c.filename) << c.text;
    EXPECT_EQ(parsed.line, c.line) << c.text;
    EXPECT_EQ(parsed.rest, c.rest) << c.text;
  }
}

TEST(ProfilerNames, ALineThatIsNotANumberThrows) {
  Profiler profiler;
  profiler.files = {{"7", "a.vex"}};
  EXPECT_THROW(profiler.parse_rule_id("rule_x_$MCF:7__lq_abc"), std::invalid_argument);
  // Twenty nines are well formed as a number but exceed the 64-bit range, hence a different
  // exception from the one for "q".
  EXPECT_THROW(profiler.parse_rule_id("rule_x_$MCF:7__l99999999999999999999_abc"),
               std::out_of_range);
  // Id 7 is in the map, so the text after the ':' is read as a number and fails. With an unknown
  // id, as in "8:q" above, it is never read.
  EXPECT_THROW(profiler.resolve_filename("7:q"), std::invalid_argument);
}

// The JSON library keeps object keys sorted, which fixes the order in the expected texts:
// "concept" before "description", "matches" before "rules".
const std::string empty_report =
    R"({"profile":{"matches":{"concept":{},"description":"results of rules that matches the same data."},)"
    R"("rules":{"description":"timing/counts of the different rules,lexicons,api calls,anaphora and conjecture.","files":{}}}})";

TEST(ProfilerReport, OfNothing) {
  Profiler profiler;
  EXPECT_EQ(profiler.report(), empty_report);
  // The report is returned as a reference to the stored text, so a caller who wants to compare it
  // with a later one has to copy it first.
  EXPECT_EQ(&profiler.report(), &profiler.report_text);
}

// Records filled by hand, so that the times and therefore the whole text are known.
TEST(ProfilerReport, ListsEveryKeyUnderItsFileByAscendingTime) {
  Profiler profiler;
  profiler.files = {{"7", "a.vex"}};
  // Makes the record directly, without start and stop, and returns its address so that hits can be
  // added to it.
  auto record = [&profiler](const std::string& key, double nanosec, int triggered) {
    tir::profiler::Info& info = profiler.records[key];
    info.key = key;
    info.nanosec = nanosec;
    info.triggered = triggered;
    return &info;
  };
  record("rule_x_$MCF:7__l012_b", 300, 3)->hits["Animal"].count = 2;
  record("rule_x_$MCF:7__l012_a", 100.5, 1);  // same line, separate location
  // Id 9 is not in the map, so this record is listed under a file named "9". Files are sorted as
  // text: "9", "a.vex", "lexicon:d.dom".
  record("rule_x_$MCF:9__l004_c", 5, 0);
  auto* lexicon = record("lexicon:d.dom", 0, 4);
  // Fruit goes in before Apple, yet the report lists Apple first, since hits are ordered by
  // concept name.
  lexicon->hits["Fruit"].count = 1;
  lexicon->hits["Apple"].count = 7;

  EXPECT_EQ(
      profiler.report(),
      R"({"profile":{"matches":{"concept":{},"description":"results of rules that matches the same data."},)"
      R"("rules":{"description":"timing/counts of the different rules,lexicons,api calls,anaphora and conjecture.","files":{)"
      R"("9":{"locations":[{"hits":{},"line":4,"nanosec":5.0,"triggered":0}]},)"
      R"("a.vex":{"locations":[)"
      R"({"hits":{},"line":12,"nanosec":100.5,"triggered":1},)"
      R"({"hits":{"Animal":{"cnt":2}},"line":12,"nanosec":300.0,"triggered":3}]},)"
      R"("lexicon:d.dom":{"locations":[{"hits":{"Apple":{"cnt":7},"Fruit":{"cnt":1}},"line":0,"nanosec":0.0,"triggered":4}]}}}}})");
}

TEST(ProfilerReport, NamesTheRulesThatProducedTheSameConceptOverTheSameText) {
  tir::testing::DocumentBuilder doc;
  doc.add_sentence("the red dog barks");
  auto* twice = doc.add_concept("Animal", doc.token(0, 1), doc.token(0, 2), {{"_rule", "7:30"}});
  auto* again = doc.add_concept("Animal", doc.token(0, 1), doc.token(0, 2),
                                {{"_rule", "7:4"}, {"_rule", "9:2"}});
  // Covers "dog" alone and has a single rule, so this text is absent from the matches: a text is
  // listed there when two or more rules produced the concept over it.
  auto* once = doc.add_concept("Animal", doc.token(0, 2), doc.token(0, 2), {{"_rule", "7:30"}});
  auto* barks = doc.add_concept("Act", doc.token(0, 3), doc.token(0, 3), {{"_rule", "7:8"}});

  Profiler profiler;
  profiler.files = {{"7", "a.vex"}};
  for (const tir::Concept* made : {twice, again, once, barks}) profiler.hit("conjecture", made);
  // A second hit of the same concept adds to the count of Act, now 2, but not to its rules. It
  // still has one, so Act stays out of the matches. Animal was hit by three concepts and counts 3.
  profiler.hit("conjecture", barks);

  EXPECT_EQ(
      profiler.report(),
      R"({"profile":{"matches":{"concept":{"Animal":{"red dog":{"rules":[)"
      R"({"file":"a.vex","line":30},{"file":"a.vex","line":4},{"file":"9:2","line":0}]}}},)"
      R"("description":"results of rules that matches the same data."},)"
      R"("rules":{"description":"timing/counts of the different rules,lexicons,api calls,anaphora and conjecture.","files":{)"
      R"("conjecture":{"locations":[{"hits":{"Act":{"cnt":2},"Animal":{"cnt":3}},"line":0,"nanosec":0.0,"triggered":0}]}}}}})");
}

TEST(ProfilerReport, AFailedReportKeepsThePreviousText) {
  struct Case {
    const char* name;
    std::string key;
    bool invalid_argument;  // else a JSON type error
  };
  const std::vector<Case> cases = {
      {"a line that is not a number", "rule_x_$MCF:7__lq_abc", true},
      {"a key that is not UTF-8", std::string("lexicon:\xff\xfe"), false},
  };
  for (const Case& c : cases) {
    Profiler profiler;
    // A copy, because the reference returned by report() would follow the stored text and the
    // comparison below could not fail.
    const std::string before = profiler.report();
    // The first start is enough to put the bad key among the records; it is accepted here and
    // fails only when the report is built.
    profiler.start(c.key);
    if (c.invalid_argument) {
      EXPECT_THROW(profiler.report(), std::invalid_argument) << c.name;
    } else {
      EXPECT_THROW(profiler.report(), nlohmann::json::type_error) << c.name;
    }
    // The stored text may be replaced only once the new one is complete, so a failure halfway
    // leaves the earlier report readable.
    EXPECT_EQ(profiler.report_text, before) << c.name;
  }
}

TEST(ProfilerReport, ClearForgetsTheTimedKeysOnly) {
  tir::testing::DocumentBuilder doc;
  doc.add_sentence("red dog");
  auto* dog = doc.add_concept("Animal", doc.token(0, 0), doc.token(0, 1), {{"_rule", "7:1"}});
  Profiler profiler;
  profiler.files = {{"7", "a.vex"}};
  profiler.start("rule_x_$MCF:7__l1_a");
  profiler.hit("rule_x_$MCF:7__l1_a", dog);
  const std::string before = profiler.report();
  // Only the records go. The concept hits, the file map and the last report text stay, so ids in
  // later reports still resolve without another init.
  profiler.clear();
  EXPECT_TRUE(profiler.records.empty());
  EXPECT_EQ(profiler.concept_hits.size(), 1U);
  EXPECT_EQ(profiler.files.size(), 1U);
  EXPECT_EQ(profiler.report_text, before);
}

// ---- the file map of a domain and the rules of a collection ----

class ProfilerInit : public ::testing::Test {
 protected:
  // Writes the companion of `stem`.dom holding `files` and returns the domain (whose .dom need
  // not exist).
  std::shared_ptr<tir::DomainFacade> domain(const std::string& stem,
                                            const tir::compiler::StringStringMap& files) {
    // The companion lies beside the domain file and has its name with "_inc" added: x.dom has
    // x.dom_inc.
    write_companion(dir.path() / (stem + ".dom_inc"), files);
    return facade(stem);
  }

  // Sets the path alone and opens nothing; init derives the companion's path from sqlite_filename.
  std::shared_ptr<tir::DomainFacade> facade(const std::string& stem) {
    auto made = std::make_shared<tir::DomainFacade>(stem);
    made->sqlite_filename = (dir.path() / (stem + ".dom")).string();
    return made;
  }

  static void write_companion(const fs::path& path, const tir::compiler::StringStringMap& files) {
    const auto db = tir::afst::serialization::open_file(path);
    tir::afst::serialization::create_cbf_table(db.get());
    // The map is one object stored under this fixed name, which is the row the profiler looks for.
    tir::afst::serialization::store_object(db.get(), "uniq_id_2_filename_map", files, "");
  }

  tir::RuleCollectionBase collection(const std::vector<std::string>& ids) {
    tir::RuleCollectionBase made("grammar", "g", tir::plain_collection);
    for (const std::string& id : ids) {
      made.rules.push_back(std::make_shared<tir::testing::ScriptedRule>(id, log));
    }
    return made;
  }

  tir::testing::TempDir dir;
  tir::testing::Log log;
};

TEST_F(ProfilerInit, MergesTheFileNamesAndRegistersTheRules) {
  Profiler profiler;
  profiler.files = {{"1", "kept.vex"}};
  auto x = domain("x", {{"1", "x1.vex"}, {"2", "x2.vex"}});
  auto y = domain("y", {{"2", "y2.vex"}, {"3", "y3.vex"}});
  const auto first = collection({"rule_a", "rule_b"});

  profiler.init(x.get(), first);
  // init has already made the record, so all three starts count. For a key not registered before,
  // the first start would only create the record and the result would be 2.
  for (int i = 0; i < 3; ++i) profiler.start("rule_a");
  profiler.stop("rule_a");
  const double timed = profiler.records.at("rule_a").nanosec;
  // A second collection, of another domain, adds what is new and resets nothing.
  profiler.init(y.get(), collection({"rule_a", "rule_c"}));
  profiler.init(x.get(), first);

  // The entry that came first wins for each id: "1" was set by hand, "2" came from x before y
  // offered its own, and "3" is new from y.
  const std::map<std::string, std::string> expected{
      {"1", "kept.vex"}, {"2", "x2.vex"}, {"3", "y3.vex"}};
  EXPECT_EQ(profiler.files, expected);
  ASSERT_EQ(profiler.records.size(), 3U);
  EXPECT_EQ(profiler.records.at("rule_a").triggered, 3);  // registered, so every start counts
  EXPECT_EQ(profiler.records.at("rule_a").nanosec, timed);
  for (const char* untouched : {"rule_b", "rule_c"}) {
    const auto& record = profiler.records.at(untouched);
    EXPECT_EQ(record.key, untouched);
    EXPECT_EQ(record.triggered, 0);
    EXPECT_EQ(record.start, 0);
    EXPECT_EQ(record.nanosec, 0.0);
  }
}

TEST_F(ProfilerInit, WithoutACompanionTheMapIsEmptyAndNoFileIsMade) {
  // A link to nothing is no companion either: opening it the default way would create its target.
  fs::create_symlink(dir.path() / "target.db", dir.path() / "linked.dom_inc");
  std::shared_ptr<tir::DomainFacade> unloaded = facade("unloaded");
  // With an empty file name the companion's path would shrink to ".dom_inc" in the working
  // directory, which the last check of this test looks for.
  unloaded->sqlite_filename.clear();
  struct Case {
    const char* name;
    std::shared_ptr<tir::DomainFacade> domain;
  };
  const std::vector<Case> cases = {
      {"missing", facade("missing")},
      {"dangling link", facade("linked")},
      {"not loaded from a file", unloaded},
      {"no domain", nullptr},
  };
  for (const Case& c : cases) {
    Profiler profiler;
    // Missing file names do not stop the registration: the rule gets its record in all four cases,
    // even without a domain.
    profiler.init(c.domain.get(), collection({"rule_a"}));
    EXPECT_TRUE(profiler.files.empty()) << c.name;
    EXPECT_EQ(profiler.records.count("rule_a"), 1U) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "missing.dom_inc"));
  EXPECT_FALSE(fs::exists(dir.path() / "target.db"));
  EXPECT_FALSE(fs::exists(".dom_inc"));
}

TEST_F(ProfilerInit, TheCompanionIsOnlyRead) {
  auto x = domain("x", {{"1", "x1.vex"}});
  const fs::path companion = dir.path() / "x.dom_inc";
  // Size and modification time are taken after the companion was written and before init, so that
  // a write by init would show.
  const auto size = fs::file_size(companion);
  const auto written = fs::last_write_time(companion);
  Profiler profiler;
  profiler.init(x.get(), collection({"rule_a"}));
  EXPECT_EQ(profiler.files.size(), 1U);
  EXPECT_EQ(fs::file_size(companion), size);
  EXPECT_EQ(fs::last_write_time(companion), written);
  // SQLite names its rollback journal after the database with "-journal" added; none may be left
  // beside the companion.
  EXPECT_FALSE(fs::exists(dir.path() / "x.dom_inc-journal"));
}

TEST_F(ProfilerInit, AKeptMapFollowsTheCompanionFile) {
  auto x = domain("x", {{"1", "old.vex"}});
  // Each call uses a new profiler, since init does not replace entries it already holds and a
  // reused one would hide a changed file.
  auto names = [&] {
    Profiler profiler;
    profiler.init(x.get(), collection({"rule_a"}));
    return profiler.files;
  };
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(names(), (Map{{"1", "old.vex"}}));
  EXPECT_EQ(names(), (Map{{"1", "old.vex"}}));  // from the kept map

  // A rebuild publishes a new file in its place.
  const fs::path companion = dir.path() / "x.dom_inc";
  // The new companion is written under another name and then renamed over the old one, so the path
  // leads to a different file and the kept map must not be used for it.
  write_companion(dir.path() / "new.dom_inc", {{"1", "new.vex"}, {"2", "more.vex"}});
  fs::rename(dir.path() / "new.dom_inc", companion);
  EXPECT_EQ(names(), (Map{{"1", "new.vex"}, {"2", "more.vex"}}));

  // Once the file is gone the kept map must not be served either.
  fs::remove(companion);
  EXPECT_EQ(names(), Map{});
}

TEST_F(ProfilerInit, ACompanionWithoutAFileMapRow) {
  Profiler profiler;
  {
    // The inner scope gives up this handle before init reads the file. The table exists but holds
    // no rows, which counts as an empty map, not an error.
    const auto db = tir::afst::serialization::open_file(dir.path() / "bare.dom_inc");
    tir::afst::serialization::create_cbf_table(db.get());
  }
  profiler.init(facade("bare").get(), collection({}));
  EXPECT_TRUE(profiler.files.empty());
  // Not a database at all: reads report that as a missing row.
  dir.write("text.dom_inc", "just some text, long enough to be no database header at all...");
  profiler.init(facade("text").get(), collection({}));
  EXPECT_TRUE(profiler.files.empty());
}

TEST_F(ProfilerInit, ACompanionThatCannotBeUsedThrows) {
  {
    const auto db = tir::afst::serialization::open_file(dir.path() / "bad.dom_inc");
    tir::afst::serialization::create_cbf_table(db.get());
    const std::string garbage = "not a rule-file map";
    // The row exists but its bytes are no stored map. Unlike a missing row this is an error, as is
    // a directory at the companion's path.
    tir::afst::serialization::store_binary_data(db.get(), "uniq_id_2_filename_map", "",
                                                garbage.data(), garbage.size());
  }
  fs::create_directory(dir.path() / "folder.dom_inc");
  for (const char* stem : {"bad", "folder"}) {
    Profiler profiler;
    EXPECT_THROW(profiler.init(facade(stem).get(), collection({"rule_a"})),
                 tir::afst::serialization::FileFormatException)
        << stem;
    // The exception must leave no partly filled map behind.
    EXPECT_TRUE(profiler.files.empty()) << stem;
  }
}

}  // namespace

// The small pieces of lexicon building: entry texts, stream names, bucket plans, end markers,
// which entries can become networks, and the warnings about slow patterns.
#include "compiler/builder/lexicon_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "compiler/builder/domain_database.h"
#include "compiler/builder/lexicon_network.h"
#include "compiler/builder/parallel_work.h"
#include "compiler/builder/result_store.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/exception.h"
#include "foundation/options.h"
#include "tests/support/temp_dir.h"

namespace {

namespace compiler = tir::compiler;
using nlohmann::json;

TEST(LexiconEntries, RawEntriesStripToTheirInnerText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"\"\"a.b\"\"\"", "a.b"}, {"\"\"\"\"\"\"", ""}, {"\"\"\"", ""},
      {"\"\"\"\"", "\""},          // overlapping quotes: what follows the first three
      {"\"\"a\"\"", "\"\"a\"\""},  // two quotes are no raw entry
      {"plain", "plain"},
  };
  for (const auto& [text, stripped] : cases) {
    std::string entry = text;
    compiler::strip_raw_lexicon_entry(entry);
    EXPECT_EQ(entry, stripped) << text;
  }
}

TEST(LexiconEntries, WildcardsAndStreams) {
  for (const char* text : {"a(b)", "a*", "a+", "a.b", "a?", "[a]", "a\\b", "a{2}", "a|b"}) {
    EXPECT_TRUE(compiler::has_wildcards(text)) << text;
    EXPECT_TRUE(compiler::has_wildcards(std::string_view(text))) << text;
  }
  for (const char* text : {"", "plain text", "a-b", "a)b", "a]b"}) {
    EXPECT_FALSE(compiler::has_wildcards(text)) << text;
  }
  EXPECT_EQ(compiler::make_lexicon_table_name("literal"), "entities_literal");

  tir::compiler::ast::node::Lexicon lexicon;
  EXPECT_EQ(compiler::lexicon_input(lexicon), "literal");
  // Every name of a stream gives the one name its cache and row are kept under.
  lexicon.options = {{"input", "\"stem\""}};
  EXPECT_EQ(compiler::lexicon_input(lexicon), "lemma");
  lexicon.options = {{"input", "stem"}, {"input", "literal"}};
  EXPECT_EQ(compiler::lexicon_input(lexicon), "lemma");
  lexicon.options = {{"input", "normalized_stem"}};
  EXPECT_EQ(compiler::lexicon_input(lexicon), "normalized_lemma");
  lexicon.options = {{"input", "\"component\""}};
  EXPECT_EQ(compiler::lexicon_input(lexicon), "component");
  // A name that is no stream is kept as written.
  lexicon.options = {{"input", "Stem"}};
  EXPECT_EQ(compiler::lexicon_input(lexicon), "Stem");
}

TEST(LexiconEntries, BucketPlans) {
  struct Case {
    int threads;
    int entries;
    int buckets;
  };
  const std::vector<Case> threaded = {{8, 499, 1},   {8, 500, 4},     {8, 2499, 4},
                                      {8, 2500, 8},  {32, 10000, 16}, {2, 10000, 2},
                                      {0, 10000, 0}, {-1, 10000, -1}};
  for (const auto& c : threaded) {
    EXPECT_EQ(compiler::get_nrof_buckets(c.threads, c.entries), c.buckets)
        << c.threads << " threads, " << c.entries << " entries";
  }
  EXPECT_EQ(compiler::get_nrof_buckets_st(0), 1);
  EXPECT_EQ(compiler::get_nrof_buckets_st(4999), 1);
  EXPECT_EQ(compiler::get_nrof_buckets_st(12000), 2);

  std::vector<compiler::EntryInfo> entries(10);
  std::vector<const compiler::EntryInfo*> list;
  for (const auto& entry : entries) list.push_back(&entry);
  const auto sizes = [](const std::vector<std::vector<const compiler::EntryInfo*>>& buckets) {
    std::vector<std::size_t> out;
    for (const auto& bucket : buckets) out.push_back(bucket.size());
    return out;
  };
  EXPECT_EQ(sizes(compiler::generate_buckets(list, 3)), (std::vector<std::size_t>{3, 3, 4}));
  EXPECT_EQ(sizes(compiler::generate_buckets(list, 0)), (std::vector<std::size_t>{}));
  list.resize(2);
  EXPECT_EQ(sizes(compiler::generate_buckets(list, 4)), (std::vector<std::size_t>{0, 0, 1, 1}));
  // Consecutive slices in list order.
  const auto buckets = compiler::generate_buckets(list, 2);
  EXPECT_EQ(buckets[0][0], &entries[0]);
  EXPECT_EQ(buckets[1][0], &entries[1]);
}

TEST(LexiconEntries, ThreadCountOption) {
  const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::vector<std::pair<std::string, int>> cases = {
      {"{}", hardware},
      {R"({"threads":"auto"})", hardware},
      {R"({"threads":"0"})", hardware},
      {R"({"threads":"many"})", hardware},
      {R"({"threads":"8"})", 8},
      {R"({"threads":"3x"})", 3},
      {R"({"threads":"-1"})", -1},
  };
  for (const auto& [options, threads] : cases) {
    EXPECT_EQ(compiler::get_concurrency_number(*tir::convert_string_to_api_options(options)),
              threads)
        << options;
  }
}

TEST(LexiconEntries, EndMarkersAndEntryProblems) {
  EXPECT_EQ(compiler::end_marker(1), "[#end1]");
  EXPECT_EQ(compiler::end_marker(10), "[#enda]");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"apple", ""},
      {"a(b|c)*", ""},
      {"a[b]c{2}", ""},
      {"a\\(", ""},
      {"", "empty entry"},
      {"a[b", "missing ]"},
      {"a{2", "missing }"},
      {"a)b", "missing ("},
      {"(a", "missing )"},
      {std::string(100000, '('), "missing )"},
      {"a\\", "a backslash ends the entry"},
      {"a\xC3", "invalid utf8"},
      {std::string("a\0b", 3), "a NUL character"},
      {std::string("[a\0]", 4), "a NUL character"},
  };
  for (const auto& [text, problem] : cases) {
    EXPECT_EQ(compiler::lexicon_entry_problem(text), problem) << text.substr(0, 20);
  }
}

TEST(LexiconEntries, EqualEntriesAreCachedOnce) {
  compiler::EntryCaches caches;
  compiler::ast::node::AssignCaptureGroup fruit{"Fruit", {{"a", "1"}, {"b", "2"}}};
  compiler::ast::node::AssignCaptureGroup swapped{"Fruit", {{"b", "2"}, {"a", "1"}}};
  compiler::add_entry_to_cache(caches, "entities_literal", "apple", fruit, "", 1);
  compiler::add_entry_to_cache(caches, "entities_literal", "apple", fruit, "", 7);
  EXPECT_EQ(caches["entities_literal"].size(), 1u);
  compiler::add_entry_to_cache(caches, "entities_literal", "apple", fruit, "stem", 2);
  compiler::add_entry_to_cache(caches, "entities_literal", "apple", swapped, "", 3);
  const auto& cache = caches["entities_literal"];
  ASSERT_EQ(cache.size(), 3u);
  std::vector<int> lines;
  for (const std::uint32_t index : cache.by_text()) lines.push_back(cache[index].line);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3}));  // arrival order among equal texts
}

TEST(LexiconEntries, RepeatsAreFoundByTextStemAndCapture) {
  // The cache keeps texts and stems in one store and captures once: a repeat must still be
  // told apart by every part, and a text must not run into its stem.
  using Capture = compiler::ast::node::AssignCaptureGroup;
  const Capture plain{"Word", {}};
  const Capture kind{"Word", {{"kind", "a"}}};
  const Capture other_kind{"Word", {{"kind", "b"}}};
  const std::string long_text(300000, 'x');
  struct Case {
    std::string text;
    const Capture* capture;
    std::string stem;
    bool added;
  };
  const std::vector<Case> cases = {
      {"ab", &plain, "c", true},
      {"a", &plain, "bc", true},
      {"ab", &plain, "c", false},
      {"abc", &plain, "", true},
      {"ab", &kind, "c", true},
      {"ab", &other_kind, "c", true},
      {"ab", &kind, "c", false},
      {"", &plain, "", true},
      {"", &plain, "", false},
      {long_text, &plain, "", true},
      {long_text + "y", &plain, "", true},
      {long_text, &plain, "", false},
      {"caf\xC3\xA9", &plain, "", true},
      {"\"\"\"ab\"\"\"", &plain, "c", true},
  };
  compiler::EntryCache cache;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(cache.add(c.text, *c.capture, c.stem, static_cast<int>(i)), c.added)
        << i << ": " << c.text.substr(0, 10) << " / " << c.stem;
  }
  ASSERT_EQ(cache.size(), 10u);
  EXPECT_EQ(cache.captures().size(), 3u);
  // Byte order (bytes above 127 last), equal texts in arrival order.
  std::vector<std::string> texts;
  for (const std::uint32_t index : cache.by_text()) {
    const auto& entry = cache[index];
    texts.push_back(std::string(compiler::EntryCache::text(entry)).substr(0, 5) + "/" +
                    std::string(compiler::EntryCache::stem(entry)) + "/" +
                    std::to_string(entry.line));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"//7", "\"\"\"ab/c/13", "a/bc/1", "ab/c/0", "ab/c/4",
                                             "ab/c/5", "abc//3", "caf\xC3\xA9//12", "xxxxx//9",
                                             "xxxxx//10"}));

  // Many entries of one text under many stems: every one is kept once, however the table grows.
  compiler::EntryCache many;
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 5000; ++k) {
      EXPECT_EQ(many.add("same", plain, "s" + std::to_string(k), k), round == 0) << k;
    }
  }
  EXPECT_EQ(many.size(), 5000u);
}

// Large caches are sorted in runs on several threads and merged: the order must be the one
// sort on one thread gives, equal texts in arrival order across the runs' borders too.
TEST(LexiconEntries, TextOrderIsTheSameOnAnyThreadCount) {
  const compiler::ast::node::AssignCaptureGroup plain{"Word", {}};
  struct Case {
    const char* name;
    int entries;
    int texts;  // distinct texts, so that most repeat across runs
  };
  const std::vector<Case> cases = {
      {"few repeats", 300000, 250000},
      {"many repeats", 300000, 7},
      {"one text", 200000, 1},
      {"too few to split", 1000, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compiler::EntryCache cache;
    for (int k = 0; k < c.entries; ++k) {
      // Scattered, so that each run holds texts from all over the order.
      const int text = static_cast<int>((k * 2654435761u) % static_cast<unsigned>(c.texts));
      cache.add("t" + std::to_string(text), plain, "s" + std::to_string(k), k);
    }
    const std::vector<std::uint32_t> one = cache.by_text(1);
    ASSERT_EQ(one.size(), static_cast<std::size_t>(c.entries));
    for (std::size_t i = 1; i < one.size(); ++i) {
      const auto left = compiler::EntryCache::text(cache[one[i - 1]]);
      const auto right = compiler::EntryCache::text(cache[one[i]]);
      ASSERT_TRUE(left < right || (left == right && one[i - 1] < one[i])) << i;
    }
    for (const int threads : {2, 3, 8}) {
      EXPECT_EQ(cache.by_text(threads), one) << threads << " threads";
    }
  }
}

// A statement's entries checked on several threads: the refused ones are reported in entry
// order with their lines, and the cache holds the others as adding them one by one would.
TEST(LexiconEntries, CheckedEntriesAreReportedAndCachedInEntryOrder) {
  constexpr int count = 100000;
  struct Bad {
    int at;
    std::string text;
    std::string message;
  };
  // At the ends, on both sides of where the work is cut, and next to each other.
  const std::vector<Bad> bad = {
      {0, "\"\"\"a[b\"\"\"", "Invalid lexicon entry, missing ]: [a[b]"},
      {32767, "\"\"\"c{d\"\"\"", "Invalid lexicon entry, missing }: [c{d]"},
      {32768, "(e", "Invalid lexicon entry, missing ): [(e]"},
      {32769, "f)", "Invalid lexicon entry, missing (: [f)]"},
      {count - 1, "g\\", "Invalid lexicon entry, a backslash ends the entry: [g\\]"},
  };
  // One line per entry, so that each report names its own.
  const std::string source(count, '\n');
  compiler::ast::node::Lexicon lexicon;
  lexicon.annotation = {"Word", {{"kind", "\"k\""}}};
  compiler::ast::Position line(source.cbegin());
  std::size_t next_bad = 0;
  for (int k = 0; k < count; ++k, ++line) {
    compiler::ast::node::LexiconEntry entry;
    if (next_bad < bad.size() && bad[next_bad].at == k) {
      entry.text = bad[next_bad++].text;
    } else {
      // Every seventh repeats an earlier entry, and some carry a stem.
      entry.text = "w" + std::to_string(k % 7 == 0 ? k / 7 : k);
      if (k % 5 == 0) entry.canonical = "s" + std::to_string(k % 3);
    }
    entry.location = line;
    lexicon.entries.push_back(std::move(entry));
  }
  compiler::EntryCache expected;
  for (const auto& entry : lexicon.entries) {
    if (compiler::lexicon_entry_problem(std::string(compiler::raw_lexicon_inner(entry.text)))
            .empty()) {
      expected.add(entry.text, lexicon.annotation, entry.stem(),
                   static_cast<int>(entry.location.position()));
    }
  }
  std::vector<std::pair<std::string, int>> expected_reports;
  for (const Bad& b : bad) expected_reports.emplace_back(b.message, b.at + 1);
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    compiler::EntryCache cache;
    std::vector<std::pair<std::string, int>> reports;
    compiler::add_checked_entries(cache, lexicon, threads, [&](const std::string& message, int at) {
      reports.emplace_back(message, at);
    });
    EXPECT_EQ(reports, expected_reports);
    ASSERT_EQ(cache.size(), expected.size());
    for (std::size_t i = 0; i < cache.size(); ++i) {
      ASSERT_EQ(compiler::EntryCache::text(cache[i]), compiler::EntryCache::text(expected[i])) << i;
      ASSERT_EQ(compiler::EntryCache::stem(cache[i]), compiler::EntryCache::stem(expected[i])) << i;
      ASSERT_EQ(cache[i].line, expected[i].line) << i;
    }
    ASSERT_EQ(cache.captures().size(), 1u);
    EXPECT_EQ(cache.captures()[0].uri(), "Word");
  }
}

// A large statement is cached on several threads, a table of the cache each: it must hold what
// adding its entries one by one holds, whatever the cache held before it.
TEST(LexiconEntries, ALargeStatementCachesAsEntryByEntryAddsDo) {
  constexpr int count = 100000;
  const compiler::ast::node::AssignCaptureGroup word{"Word", {}};
  const compiler::ast::node::AssignCaptureGroup other{"Other", {}};
  const std::string source(count, '\n');
  compiler::ast::node::Lexicon lexicon;
  lexicon.annotation = word;
  compiler::ast::Position line(source.cbegin());
  for (int k = 0; k < count; ++k, ++line) {
    compiler::ast::node::LexiconEntry entry;
    // Every seventh repeats an earlier text, with its stem or another; one stem is the next
    // text.
    entry.text = "w" + std::to_string(k % 7 == 0 ? k / 7 : k);
    if (k % 5 == 0) entry.canonical = "s" + std::to_string(k % 4);
    if (k == 3) entry.text = "w", entry.canonical = "3";
    entry.location = line;
    lexicon.entries.push_back(std::move(entry));
  }
  struct Earlier {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;  // text and stem
    const compiler::ast::node::AssignCaptureGroup* capture;
  };
  std::vector<std::pair<std::string, std::string>> some;
  for (int k = 0; k < count; k += 11) some.emplace_back("w" + std::to_string(k), "");
  some.emplace_back("w35", "s2");
  some.emplace_back("w3", "");
  const Earlier cases[] = {
      {"nothing before", {}, &word},
      {"some entries of the same capture", some, &word},
      {"the same texts of another capture", some, &other},
  };
  for (const Earlier& c : cases) {
    SCOPED_TRACE(c.name);
    compiler::EntryCache expected;
    for (const auto& [text, stem] : c.entries) expected.add(text, *c.capture, stem, 1);
    for (const auto& entry : lexicon.entries) {
      expected.add(entry.text, word, entry.stem(), static_cast<int>(entry.location.position()));
    }
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      compiler::EntryCache cache;
      for (const auto& [text, stem] : c.entries) cache.add(text, *c.capture, stem, 1);
      cache.reserve(lexicon.entries.size());
      compiler::add_checked_entries(cache, lexicon, threads, [](const std::string&, int) {});
      ASSERT_EQ(cache.size(), expected.size());
      for (std::size_t i = 0; i < cache.size(); ++i) {
        ASSERT_EQ(compiler::EntryCache::text(cache[i]), compiler::EntryCache::text(expected[i]))
            << i;
        ASSERT_EQ(compiler::EntryCache::stem(cache[i]), compiler::EntryCache::stem(expected[i]))
            << i;
        ASSERT_EQ(cache[i].line, expected[i].line) << i;
        ASSERT_EQ(cache[i].capture, expected[i].capture) << i;
      }
      // Later adds one by one still find what the statement cached.
      EXPECT_FALSE(cache.add("w1", word, "", 2));
      EXPECT_FALSE(cache.add("w", word, "3", 2));
      EXPECT_TRUE(cache.add("w1", other, "x", 2));
    }
  }
}

TEST(LexiconEntries, WorkSharedOutDoesEveryItemOnceAndReportsTheFirstFailure) {
  struct Case {
    const char* name;
    std::size_t items;
    int threads;
    std::vector<std::size_t> failing;
  };
  const std::vector<Case> cases = {
      {"no items", 0, 4, {}},
      {"one thread", 50, 1, {}},
      {"more threads than items", 3, 8, {}},
      {"many items", 1000, 4, {}},
      {"a failure", 100, 4, {37}},
      {"two failures", 100, 4, {80, 37}},
      {"two failures on one thread", 100, 1, {80, 37}},
      {"the last item fails", 10, 3, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::atomic<int>> done(c.items);
    const auto work = [&](std::size_t index) {
      ++done[index];
      if (std::find(c.failing.begin(), c.failing.end(), index) != c.failing.end()) {
        throw std::runtime_error(std::to_string(index));
      }
    };
    std::string failure;
    try {
      compiler::for_each_index(c.items, c.threads, work);
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    const std::size_t first =
        c.failing.empty() ? c.items : *std::min_element(c.failing.begin(), c.failing.end());
    EXPECT_EQ(failure, c.failing.empty() ? "" : std::to_string(first));
    // Every item up to the first failure ran once; none ran twice.
    for (std::size_t i = 0; i < c.items; ++i) {
      if (i <= first) {
        EXPECT_EQ(done[i].load(), 1) << i;
      }
      EXPECT_LE(done[i].load(), 1) << i;
    }
  }
}

// The warnings come from a build, as a source's author sees them.
TEST(LexiconEntries, SlowPatternsAreReported) {
  struct Case {
    std::string entry;
    std::vector<std::string> messages;
  };
  const std::string end_of_sentence =
      "This expression be very slow as it will check tokens until the end of sentence. ";
  const std::string nested =
      "Multiple level of complex closures, this will slow down the processing on longer tokens.";
  const std::vector<Case> cases = {
      {"colou?r", {}},
      {"(a|b|c|d|e|f)", {}},
      {"(a|b|c|d|e|f|g)", {"Use a range operator if possible. (a|b|c|d|e|f|g)"}},
      {"((a)*b)*", {nested}},
      {"(a)*(b)*", {}},
      {"x((.)* )*", {end_of_sentence, nested}},
  };
  tir::testing::TempDir folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    std::ofstream(folder.path() / "a.vex") << "lexicon:{ " << c.entry << " }=Tx;\n";
    const json result = json::parse(compiler::build_domain(
        json{{"domains", folder.path().string()}, {"force", "true"}}.dump()));
    std::vector<std::string> messages;
    for (const auto& [file, reports] : result["sink"].items()) {
      for (const auto& report : reports) {
        if (report.value("type", "") == "warning") messages.push_back(report["msg"]);
      }
    }
    EXPECT_EQ(messages, c.messages) << result.dump();
  }
}

// The pattern reader of the network layer reads the entry: what it must clean or cannot take
// apart is a warning with the code of cleaned text, and the slow-pattern walk still runs over
// what it read.
TEST(LexiconEntries, PatternTextTheReaderMustCleanIsReported) {
  struct Case {
    std::string entry;
    std::vector<std::pair<std::string, std::uint32_t>> warnings;
  };
  const std::vector<Case> cases = {
      {"colou?r", {}},
      {"a\\.b", {}},
      {"a\\(b\\)*", {}},
      {"(a|b)\\q*", {{"Invalid escaped character [0x71(q)] in '(a|b)\\q*'", 64}}},
      {"(a|b|c|d|e|f|g)\\q",
       {{"Invalid escaped character [0x71(q)] in '(a|b|c|d|e|f|g)\\q'", 64},
        {"Use a range operator if possible. (a|b|c|d|e|f|g)", 2}}},
      {"a)", {{"Error missing open bracket in FST push [a)] in 'a)'", 64}}},
      {"a\\u00", {{"", 64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    compiler::DiagnosticsTarget target;
    target.source_filename = "lex.vex";
    target.warning_mask = ~0ULL;
    compiler::DiagnosticsScope scope(target);
    compiler::is_complex_regex_pattern(c.entry, 4);
    std::vector<std::pair<std::string, std::uint32_t>> warnings;
    for (const auto& report : target.sinks.sinks["lex.vex"]) {
      EXPECT_EQ(report.type, compiler::DiagnosticsInfo::warning) << report.message;
      EXPECT_EQ(report.line, 4);
      // A cut-short escape names itself in the reader's own words; the entry closes the text.
      const bool whole = !c.warnings.empty() && c.warnings.front().first.empty();
      warnings.emplace_back(whole ? std::string() : report.message, report.id);
      if (whole) {
        EXPECT_NE(report.message.find(" in '" + c.entry + "'"), std::string::npos);
      }
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(LexiconEntries, CaptureIdentifierPrintsItsAttributes) {
  using Capture = compiler::ast::node::AssignCaptureGroup;
  EXPECT_EQ((Capture{"Fruit", {}}).identifier(), "Fruit");
  EXPECT_EQ((Capture{"Fruit", {{"a", "1"}, {"b", "\"x y\""}}}).identifier(),
            "Fruit(a=1;b=\"x y\")");
}

// A store over a fresh domain file, opened on a source in the test's folder.
class ImportLexiconFile : public testing::Test {
 protected:
  ImportLexiconFile() {
    blackboard_ = std::make_unique<compiler::Blackboard>(tir::convert_string_to_api_options("{}"));
    compiler::get_ctx().set_blackboard(blackboard_.get());
    blackboard_->database = std::make_shared<compiler::DomainDatabase>(
        *blackboard_, (folder_.path() / "d.dom").string(), -1, true);
    store_ = std::make_unique<compiler::ResultStore>(*blackboard_);
    store_->open((folder_.path() / "a.vex").string());
  }
  ~ImportLexiconFile() override {
    store_.reset();
    blackboard_->database->close();
    compiler::get_ctx().set_blackboard(nullptr);
  }

  std::vector<std::string> entry_texts_after_import(compiler::ast::node::Lexicon& lexicon) {
    store_->import_lexicon_file(lexicon);
    std::vector<std::string> texts;
    for (const auto& entry : lexicon.entries) {
      texts.push_back(entry.text);
      EXPECT_TRUE(entry.stem().empty());
    }
    return texts;
  }

  tir::testing::TempDir folder_;
  std::unique_ptr<compiler::Blackboard> blackboard_;
  std::unique_ptr<compiler::ResultStore> store_;
};

TEST_F(ImportLexiconFile, LinesBecomeEntries) {
  std::ofstream(folder_.path() / "words.txt") << "  apple \r\n\tpear\t\n\nold man\n";
  std::ofstream(folder_.path() / "more.txt") << "oak";
  compiler::ast::node::Lexicon lexicon;
  lexicon.entries.push_back({"first", "", {}, {}});
  // By its full path, then beside the current source; other options are passed over.
  lexicon.options = {{"file", "\"" + (folder_.path() / "words.txt").string() + "\""},
                     {"input", "literal"},
                     {"file", "more.txt"}};
  EXPECT_EQ(entry_texts_after_import(lexicon),
            (std::vector<std::string>{"first", "apple", "pear", "", "old man", "oak"}));
}

TEST_F(ImportLexiconFile, AFileFoundNowhereIsAnError) {
  compiler::ast::node::Lexicon lexicon;
  lexicon.options = {{"file", "missing.txt"}};
  try {
    entry_texts_after_import(lexicon);
    FAIL() << "no exception";
  } catch (const tir::Exception& error) {
    EXPECT_STREQ(error.what(), "Could not find [missing.txt]");
  }
}

}  // namespace

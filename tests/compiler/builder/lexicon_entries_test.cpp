// The small pieces of lexicon building: entry texts, stream names, bucket plans, end markers,
// which entries can become networks, and the warnings about slow patterns.
#include "compiler/builder/lexicon_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "compiler/builder/lexicon_network.h"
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
  EXPECT_EQ(caches["entities_literal"].entries.size(), 1u);
  compiler::add_entry_to_cache(caches, "entities_literal", "apple", fruit, "stem", 2);
  compiler::add_entry_to_cache(caches, "entities_literal", "apple", swapped, "", 3);
  const auto& entries = caches["entities_literal"].entries;
  ASSERT_EQ(entries.size(), 3u);
  std::vector<int> lines;
  for (const auto& item : entries) lines.push_back(item.second.line);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3}));  // arrival order among equal texts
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

}  // namespace

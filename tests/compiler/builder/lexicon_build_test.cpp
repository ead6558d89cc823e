// Lexicon statements through whole builds: the networks a domain file holds for each stream,
// what an incremental build rebuilds, and what a failed build leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "compiler/builder/lexicon_changes.h"
#include "core-afst/serialization.h"
#include "foundation/environment.h"
#include "tests/support/fst_paths.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace serialization = tir::afst::serialization;
using nlohmann::json;

class LexiconBuild : public testing::Test {
 protected:
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_.path() / name) << text;
  }
  // Makes the source newer than the domain file, as an edit after the build would.
  void touch(const std::string& name) {
    fs::last_write_time(folder_.path() / name,
                        fs::last_write_time(dom()) + std::chrono::seconds(5));
  }

  json build(json options = json::object()) const {
    options["domains"] = folder_.path().string();
    return json::parse(tir::compiler::build_domain(options.dump()));
  }

  fs::path dom() const { return folder_.path() / "domain.dom"; }

  // (input, output) of every path of the stream's network; empty when there is no row.
  tir::testing::TextPairs stream(const std::string& name) const {
    auto db = serialization::open_shared_db_read(dom().string());
    const auto network = serialization::get_fsm(db, "entities_" + name);
    if (!network) return {};
    tir::testing::PathOptions options;
    options.max_paths = 1000000;
    options.max_steps = 100000000;
    options.max_length = 200000;
    EXPECT_TRUE(tir::testing::fully_enumerated(*network, options));
    return tir::testing::accepted_texts(*network, options);
  }

  std::string row(const std::string& key) const {
    auto db = serialization::open_shared_db_read(dom().string());
    const auto data = serialization::get_binary_data_exact(db.get(), key).second;
    return std::string(data.begin(), data.end());
  }

  tir::testing::TempDir folder_;
};

using LexiconPaths = tir::testing::TextPairs;

TEST_F(LexiconBuild, EntriesBecomePathsOfTheirStream) {
  write("a.vex",
        "lexicon:{ apple, pear : fruit, apple }=Fruit;\n"
        "lexicon:{ apple }=Company@(kind=\"tech\");\n"
        "lexicon:(input=\"lemma\"){ go }=Move;\n");
  const json result = build();
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  // The second apple of one statement is the same entry; the apple of another capture gets the
  // end marker numbered 1.
  EXPECT_EQ(stream("literal"), (LexiconPaths{{"apple", "Fruit"},
                                      {"apple#end1", "Company@kind=\"tech\""},
                                      {"pear", "fruit+Fruit"}}));
  EXPECT_EQ(stream("lemma"), (LexiconPaths{{"go", "Move"}}));
  EXPECT_EQ(json::parse(row("lexicon_info")),
            json::parse(R"({"entries":4,"lemma":1,"literal":3})"));
}

TEST_F(LexiconBuild, RawAndPlainSpellingsOfATextAreNumberedInTextOrder) {
  // Written texts order the entries ("""-quoted ones come before letters), inner texts number
  // them: the raw spellings take the first numbers, wherever their plain twins stand.
  write("a.vex",
        "lexicon:{ b, \"\"\"apple\"\"\", apple, c }=Aa;\n"
        "lexicon:{ apple, \"\"\"apple\"\"\", b }=Bb;\n");
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    const json result = build({{"threads", threads}, {"force", "true"}});
    ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
    EXPECT_EQ(stream("literal"), (LexiconPaths{{"apple", "Aa"},
                                        {"apple#end1", "Bb"},
                                        {"apple#end2", "Aa"},
                                        {"apple#end3", "Bb"},
                                        {"b", "Aa"},
                                        {"b#end1", "Bb"},
                                        {"c", "Aa"}}));
  }
}

TEST_F(LexiconBuild, EveryNameOfAStreamFeedsItsOneNetwork) {
  // The runtime keeps one lexicon per stream type: entries filed under a second name of the
  // stream would be lost.
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    write("a.vex",
          "lexicon:(input=\"stem\"){ go }=Aa;\n"
          "lexicon:(input=\"lemma\"){ walk }=Bb;\n"
          "lexicon:(input=\"normalized_stem\"){ run }=Cc;\n"
          "lexicon:(input=\"normalized_lemma\"){ sit }=Dd;\n");
    const json result = build({{"threads", threads}, {"force", "true"}});
    ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
    EXPECT_EQ(stream("lemma"), (LexiconPaths{{"go", "Aa"}, {"walk", "Bb"}}));
    EXPECT_EQ(stream("normalized_lemma"), (LexiconPaths{{"run", "Cc"}, {"sit", "Dd"}}));
    EXPECT_TRUE(stream("stem").empty());
    EXPECT_TRUE(stream("normalized_stem").empty());
    EXPECT_EQ(json::parse(row("lexicon_info")),
              json::parse(R"({"entries":4,"lemma":2,"normalized_lemma":2})"));
  }
}

TEST_F(LexiconBuild, EveryThreadCountBuildsTheSameNetworks) {
  // Several streams of several sizes: below one bucket, a few threaded buckets, and more than
  // one single-thread bucket; with duplicates, stems and attributes throughout.
  const std::map<std::string, int> sizes = {
      {"literal", 12000}, {"lemma", 2600}, {"normalized_literal", 700}, {"component", 40}};
  int file = 0;
  for (const auto& [name, size] : sizes) {
    std::ostringstream source;
    for (int part = 0; part < 4; ++part) {
      source << "lexicon:(input=\"" << name << "\"){ ";
      for (int k = part; k < size; k += 4) {
        source << (k == part ? "" : ", ") << "w" << k % (size - size / 10);
        if (k % 7 == 0) source << " : s" << k;
      }
      source << " }=C" << part << "@(part=\"" << part << "\");\n";
    }
    write("s" + std::to_string(file++) + ".vex", source.str());
  }

  std::map<std::string, std::map<std::string, LexiconPaths>> networks;
  std::map<std::string, json> infos;
  for (const char* threads : {"1", "2", "8", "-1"}) {
    const json result = build({{"threads", threads}, {"force", "true"}});
    ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
    for (const auto& size : sizes) networks[threads][size.first] = stream(size.first);
    infos[threads] = json::parse(row("lexicon_info"));
  }
  std::size_t total = 0;
  for (const auto& size : sizes) {
    EXPECT_EQ(infos["1"][size.first], networks["1"][size.first].size()) << size.first;
    total += networks["1"][size.first].size();
  }
  EXPECT_EQ(infos["1"]["entries"], total);
  EXPECT_GT(networks["1"]["literal"].size(), 10000u);
  for (const char* threads : {"2", "8", "-1"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(networks[threads], networks["1"]);
    EXPECT_EQ(infos[threads], infos["1"]);
  }
}

TEST_F(LexiconBuild, GroupedAndPlainEntriesShareOneNetworkWithoutEmptySteps) {
  // Plain entries go through a trie, grouped ones through the general builder; both kinds in one
  // bucket and in separate buckets must give the same paths and leave no empty-pair arc behind.
  std::ostringstream source;
  source << "lexicon:{ mark(et|s), walk, walked, talk(ed)? }=Word;\n";
  source << "lexicon:{ ";
  for (int k = 0; k < 12000; ++k) source << (k == 0 ? "" : ", ") << "p" << k;
  source << " }=Plain;\n";
  write("a.vex", source.str());
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    const json result = build({{"threads", threads}, {"force", "true"}});
    ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
    const LexiconPaths paths = stream("literal");
    for (const auto& expected : LexiconPaths{{"market#end1", "Word"},
                                      {"marks#end1", "Word"},
                                      {"walk", "Word"},
                                      {"walked", "Word"},
                                      {"talk#end2", "Word"},
                                      {"talked#end2", "Word"},
                                      {"p0", "Plain"},
                                      {"p11999", "Plain"}}) {
      EXPECT_EQ(paths.count(expected), 1u) << expected.first;
    }
    EXPECT_EQ(paths.size(), 12006u);

    auto db = serialization::open_shared_db_read(dom().string());
    const auto network = serialization::get_fsm(db, "entities_literal");
    ASSERT_TRUE(network);
    std::size_t empty_steps = 0;
    for (fst::StateIterator<fst::StdVectorFst> states(*network); !states.Done(); states.Next()) {
      for (fst::ArcIterator<fst::StdVectorFst> arcs(*network, states.Value()); !arcs.Done();
           arcs.Next()) {
        if (arcs.Value().ilabel == 0 && arcs.Value().olabel == 0) ++empty_steps;
      }
    }
    EXPECT_EQ(empty_steps, 0u);
  }
}

TEST_F(LexiconBuild, AStreamWhoseLexiconsHaveGoneLosesItsNetwork) {
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    write("a.vex", "lexicon:{ apple }=Fruit;\nlexicon:(input=\"lemma\"){ go }=Move;\n");
    ASSERT_TRUE(build({{"threads", threads}, {"force", "true"}})["return"].get<bool>());
    ASSERT_FALSE(stream("lemma").empty());

    write("a.vex", "lexicon:{ apple }=Fruit;\n");
    touch("a.vex");
    const json result = build({{"threads", threads}});
    ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
    EXPECT_TRUE(stream("lemma").empty());
    EXPECT_EQ(stream("literal"), (LexiconPaths{{"apple", "Fruit"}}));
  }
}

TEST_F(LexiconBuild, IncrementalBuildsRebuildChangedStreams) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
    LexiconPaths literal;
  };
  const std::vector<Case> cases = {
      {"an entry added",
       "lexicon:{ apple }=Fruit;\n",
       "lexicon:{ apple, pear }=Fruit;\n",
       {{"apple", "Fruit"}, {"pear", "Fruit"}}},
      {"entries swapped between two statements",
       "lexicon:{ apple }=Fruit;\nlexicon:{ oak }=Tree;\n",
       "lexicon:{ oak }=Fruit;\nlexicon:{ apple }=Tree;\n",
       {{"oak", "Fruit"}, {"apple", "Tree"}}},
      {"stems swapped between two entries",
       "lexicon:{ a : x, b : y }=Tt;\n",
       "lexicon:{ a : y, b : x }=Tt;\n",
       {{"a", "y+Tt"}, {"b", "x+Tt"}}},
      {"an entry moved to a statement with another capture",
       "lexicon:{ apple, oak }=Fruit;\nlexicon:{ pine }=Tree;\n",
       "lexicon:{ apple }=Fruit;\nlexicon:{ pine, oak }=Tree;\n",
       {{"apple", "Fruit"}, {"oak", "Tree"}, {"pine", "Tree"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("a.vex", c.before);
    write("b.vex", "rule:{ <\"x\"> }=Xx;\n");
    ASSERT_TRUE(build({{"force", "true"}})["return"].get<bool>());
    write("a.vex", c.after);
    touch("a.vex");
    const json result = build();
    ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
    EXPECT_EQ(stream("literal"), c.literal);
  }
}

TEST_F(LexiconBuild, AnUnchangedLexiconIsNotRebuilt) {
  write("a.vex", "lexicon:{ apple }=Fruit;\nrule:{ <\"x\"> }=Xx;\n");
  ASSERT_TRUE(build()["return"].get<bool>());
  const std::string before = row("entities_literal");
  write("a.vex", "lexicon:{ apple }=Fruit;\nrule:{ <\"y\"> }=Xx;\n");
  touch("a.vex");
  ASSERT_TRUE(build()["return"].get<bool>());
  EXPECT_EQ(row("entities_literal"), before);
  auto db = serialization::open_shared_db_read(fs::path(dom().string() + "_inc").string());
  const auto stored = serialization::get_object_exact<tir::compiler::HashInfoType>(
      db.get(), std::string(tir::compiler::rows::lexicon_hash) +
                    fs::canonical(folder_.path() / "a.vex").string());
  EXPECT_EQ(stored.hashes.count("literal"), 1u);
}

TEST_F(LexiconBuild, AFailedFullBuildLeavesThePreviousDomainAsItWas) {
  // The source parses, so the build has made a domain file when the build pass refuses the
  // option; published, it would be newer than its source and taken as current.
  write("a.vex", "lexicon:{ apple }=Fruit;\n");
  ASSERT_TRUE(build()["return"].get<bool>());
  const std::string before = tir::file::load(dom().c_str());
  write("a.vex", "lexicon:(file=\"x\"){ apple }=Fruit;\n");
  struct Case {
    const char* unit_test;
    const char* message;
  };
  for (const Case& c : {Case{"false", "Invalid lexicon attribute name, [file]"},
                        Case{"true", "The rule tests need a usable language: "}}) {
    SCOPED_TRACE(c.unit_test);
    const json result = build({{"force", "true"}, {"unit_test", c.unit_test}});
    EXPECT_FALSE(result["return"].get<bool>());
    EXPECT_NE(result.dump().find(c.message), std::string::npos) << result.dump();
    EXPECT_EQ(tir::file::load(dom().c_str()), before);
  }
}

TEST_F(LexiconBuild, HostileEntriesGiveDiagnostics) {
  struct Case {
    std::string name;
    std::string entry;
  };
  const std::string long_text(100000, 'x');
  const std::vector<Case> cases = {
      {"an unclosed bracket", "\"\"\"ab[c\"\"\""},
      {"an unclosed brace", "\"\"\"ab{c\"\"\""},
      {"an unbalanced round bracket", "\"\"\"ab)c\"\"\""},
      {"a long unclosed entry", "\"\"\"[" + long_text + "\"\"\""},
      {"many unbalanced brackets", std::string(50000, '(')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("a.vex", "lexicon:{ " + c.entry + " }=Tx;\n");
    const json result = build({{"force", "true"}});
    EXPECT_FALSE(result["return"].get<bool>());
    // The report shows the place, not the whole entry.
    EXPECT_LT(result.dump().size(), 4000u) << result.dump().substr(0, 4000);
    EXPECT_FALSE(fs::exists(dom()));
  }
  // A long entry that is well formed is simply built.
  write("a.vex", "lexicon:{ " + long_text + " }=Tx;\n");
  const json result = build({{"force", "true"}});
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump().substr(0, 2000);
  EXPECT_EQ(stream("literal"), (LexiconPaths{{long_text, "Tx"}}));
}

// FNV-1a of the bytes, as 16 hexadecimal digits.
std::string bytes_digest(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037u;
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211u;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The paths of a stream hashed in order, "<input>\t<output>\n" each.
std::string paths_digest(const LexiconPaths& paths) {
  std::string text;
  for (const auto& [input, output] : paths) text += input + '\t' + output + '\n';
  return bytes_digest(text);
}

TEST_F(LexiconBuild, NetworksOfAMixedLexiconArePinned) {
  // What a domain's lexicons answer, pinned by digests the tree gave before the entry caches were
  // reworked: repeats under other captures, stems, attributes, raw and pattern entries,
  // multi-word and non-ASCII texts, over more entries than one bucket holds.
  std::ostringstream source;
  for (int part = 0; part < 3; ++part) {
    source << "lexicon:{ ";
    for (int k = part; k < 15000; k += 3) {
      source << (k == part ? "" : ", ") << "n" << k % 9000;
      if (k % 5 == 0) source << " word" << k % 13;
      if (k % 11 == 0) source << " : st" << k % 17;
    }
    source << ", \"\"\"raw, text\"\"\", mark(et|s), caf\xC3\xA9, n1"
           << " }=C" << part << (part == 1 ? "@(kind=\"k\", n=\"1\")" : "") << ";\n";
  }
  source << "lexicon:(input=\"lemma\"){ go, walk : w, walk, talk(ed)?, n1 }=Move;\n";
  write("a.vex", source.str());

  struct Case {
    const char* stream;
    std::size_t paths;
    const char* digest;
  };
  const Case cases[] = {
      {"literal", 11089, "6144cb4bcf7dd73d"},
      {"lemma", 6, "b34f54af7d36d568"},
  };
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    const json result = build({{"threads", threads}, {"force", "true"}});
    ASSERT_TRUE(result["return"].get<bool>()) << result.dump().substr(0, 2000);
    for (const Case& c : cases) {
      const LexiconPaths paths = stream(c.stream);
      EXPECT_EQ(paths.size(), c.paths) << c.stream;
      EXPECT_EQ(paths_digest(paths), c.digest) << c.stream;
    }
  }
}

TEST_F(LexiconBuild, StreamRowsKeepTheirBytesOnEveryThreadCount) {
  // The bytes of the stream's row, pinned by digests the tree gave while buckets still went
  // through temporary files: plain entries in several buckets (the acyclic union), and the same
  // with grouped entries beside them (the general union).
  std::ostringstream plain;
  for (int part = 0; part < 2; ++part) {
    plain << "lexicon:{ ";
    for (int k = part; k < 30000; k += 2) {
      plain << (k == part ? "" : ", ") << "w" << k % 27000;
      if (k % 7 == 0) plain << " : s" << k % 13;
    }
    plain << " }=C" << part << ";\n";
  }
  // Large enough that the cache, the numbering and the union share their work out: a statement
  // of scattered texts with stems, one text under 40,000 stems (ranks across where the
  // numbering is cut), and a second statement of the same capture half made of the first's
  // entries (repeats of entries cached before it).
  std::ostringstream large;
  const auto scattered = [](int k) {
    std::ostringstream text;
    text << 'n' << std::hex << (static_cast<std::uint32_t>(k) * 2654435761u) % 0x10000000u;
    if (k % 5 == 0) text << " : s" << std::dec << k % 3;
    return text.str();
  };
  large << "lexicon:{ ";
  for (int k = 0; k < 80000; ++k) large << (k == 0 ? "" : ", ") << scattered(k);
  for (int k = 0; k < 40000; ++k) large << ", same : t" << k;
  large << " }=C0;\nlexicon:{ ";
  for (int k = 0; k < 70000; ++k) large << (k == 0 ? "" : ", ") << scattered(k % 2 == 0 ? k : -k);
  large << " }=C0;\n";
  struct Case {
    const char* name;
    std::string source;
    std::size_t bytes;
    const char* digest;
  };
  const Case cases[] = {
      {"plain", plain.str(), 86040, "1a1c7cee162ab678"},
      {"large", large.str(), 5541030, "633d12d815dc6231"},
      {"mixed", plain.str() + "lexicon:{ mark(et|s), talk(ed)?, w12 }=Word;\n", 86651,
       "5ea9e372605ad282"},
  };
  for (const Case& c : cases) {
    write("a.vex", c.source);
    for (const char* threads : {"1", "3", "8"}) {
      SCOPED_TRACE(std::string(c.name) + " on " + threads);
      const json result = build({{"threads", threads}, {"force", "true"}});
      ASSERT_TRUE(result["return"].get<bool>()) << result.dump().substr(0, 2000);
      const std::string bytes = row("entities_literal");
      EXPECT_EQ(bytes.size(), c.bytes);
      EXPECT_EQ(bytes_digest(bytes), c.digest);
    }
  }
}

TEST_F(LexiconBuild, RebuildsWriteTheSameBytes) {
  // Several buckets per stream: the stream's network is united from their files, and its label
  // numbering follows the order they are read in.
  std::ostringstream source;
  source << "lexicon:{ ";
  for (int k = 0; k < 12000; ++k) source << (k ? ", " : "") << "w" << (k * 7919) % 12000;
  source << " }=Word;\n";
  write("a.vex", source.str());
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> rows;
    for (int build_number = 0; build_number < 3; ++build_number) {
      const json result = build({{"threads", threads}, {"force", "true"}});
      ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
      rows.push_back(row("entities_literal"));
    }
    EXPECT_FALSE(rows[0].empty());
    EXPECT_EQ(rows[1], rows[0]);
    EXPECT_EQ(rows[2], rows[0]);
  }
}

TEST_F(LexiconBuild, BucketFilesDoNotOutliveTheBuild) {
  const fs::path temp = folder_.path() / "tmp";
  fs::create_directories(temp);
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  setenv("TMPDIR", temp.c_str(), 1);
  std::ostringstream source;
  source << "lexicon:{ ";
  for (int k = 0; k < 6000; ++k) source << (k ? ", " : "") << "w" << k;
  source << " }=Word;\n";
  write("a.vex", source.str());
  const json result = build({{"threads", "8"}});
  if (previous) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_EQ(stream("literal").size(), 6000u);
}

}  // namespace

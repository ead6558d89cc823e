// The C host example as its user runs it: the built program over the sample text and rules,
// its standard output read back as result JSON.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/environment.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tir::testing::TempDir;

// Runs the built host program in a shell and checks its exit status, its two output streams and
// what it leaves on disk. run_host gives each run a fresh temporary folder and counts what remains
// there afterwards. The first test walks the result JSON sentence by sentence, checks that the
// offsets nest and match the text, and compares the concepts, rendered by describe_concept, with a
// fixed list. The second gives the program bad arguments and inputs and expects a reason on
// standard error and nothing on standard output.
const std::string kExamples = VEXLAN_EXAMPLES;

struct HostRun : tir::testing::ProgramRun {
  std::size_t leftovers = 0;  // entries the program left in its temporary folder
};

HostRun run_host(const std::vector<std::string>& arguments) {
  using tir::testing::shell_quoted;
  TempDir dir;
  // Empty before the run, so every entry counted later came from the program. The stderr capture
  // goes beside this folder, not into it, and is therefore not counted.
  const fs::path scratch = dir.path() / "tmp";
  fs::create_directories(scratch);
  // The TMPDIR= prefix sets the variable for this one command and leaves the test process's
  // environment alone. Each part is quoted so that a path with spaces stays one argument.
  std::string command =
      "TMPDIR=" + shell_quoted(scratch.string()) + " " + shell_quoted(VEXLAN_HOST_ANALYSIS);
  for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
  HostRun run;
  // Assigns only the base part of the result; leftovers keeps its zero until the loop below
  // counts.
  static_cast<tir::testing::ProgramRun&>(run) =
      tir::testing::run_program(command, dir.path() / "stderr");
  // Looks at the top level only, so a folder left behind counts as one entry however much it
  // holds.
  for (auto entry = fs::directory_iterator(scratch); entry != fs::directory_iterator(); ++entry) {
    ++run.leftovers;
  }
  return run;
}

// "uri [covered text] name=value...", line ends in the covered text written as \n.
std::string describe_concept(const json& concept_, const std::string& text) {
  // An item is an array: offsets at 1 and 2 with the end exclusive, the name at 3, and at 4 an
  // object that maps each attribute name to a list of values.
  const auto begin = concept_[1].get<std::size_t>();
  const auto end = concept_[2].get<std::size_t>();
  std::string line = concept_[3].get<std::string>() + " [";
  for (const char c : text.substr(begin, end - begin))
    line += c == '\n' ? std::string("\\n") : std::string(1, c);
  line += "]";
  for (const auto& attribute : concept_[4].items()) {
    // An attribute with several values is written once for each value.
    for (const auto& value : attribute.value())
      line += " " + attribute.key() + "=" + value.get<std::string>();
  }
  return line;
}

TEST(HostAnalysis, SampleRulesOverSampleTextGiveResultJson) {
  const std::string text_file = kExamples + "/sample.txt";
  const std::string text = tir::file::load(text_file.c_str());
  const HostRun run = run_host({VEXLAN_SAMPLE_TRIMEL, text_file, kExamples + "/sample.vex"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.leftovers, 0u) << "the compiled domain was left behind";
  // With exceptions turned off, malformed output gives a discarded value instead of a throw, so
  // the next check can print what the program wrote.
  const json result = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << run.out;
  EXPECT_EQ(result.value("language", ""), "english");
  ASSERT_TRUE(result["sentences"].is_array());

  std::size_t tokens = 0;
  // Kept across sentences, so the overlap check also covers the last token of one sentence and the
  // first of the next.
  std::size_t previous_end = 0;
  std::vector<std::string> concepts;
  for (const json& sentence : result["sentences"]) {
    // Element 0 tells the kind: 1 for a sentence, 2 for a concept, 3 for a token.
    ASSERT_EQ(sentence[0], 1);
    const auto sentence_begin = sentence[1].get<std::size_t>();
    const auto sentence_end = sentence[2].get<std::size_t>();
    ASSERT_LE(sentence_begin, sentence_end);
    ASSERT_LE(sentence_end, text.size());
    for (const json& item : sentence[3]) {
      const auto begin = item[1].get<std::size_t>();
      const auto end = item[2].get<std::size_t>();
      SCOPED_TRACE(item.dump());
      // These two stop the test because the code below relies on them: end - begin is unsigned and
      // would wrap, and substr throws when begin lies past the end of the text.
      ASSERT_LE(begin, end);
      ASSERT_LE(end, text.size());
      EXPECT_LE(sentence_begin, begin);
      EXPECT_LE(end, sentence_end);
      if (item[0] == 3) {
        // Tokens come in text order, never overlap, and name the bytes they cover.
        ++tokens;
        // Equality is allowed, as neighbouring tokens may touch with no space between them.
        EXPECT_LE(previous_end, begin);
        previous_end = end;
        EXPECT_EQ(item[3].get<std::string>(), text.substr(begin, end - begin));
        EXPECT_FALSE(item[5].empty()) << "a token without readings";
      } else {
        ASSERT_EQ(item[0], 2);
        // Concepts named "Sentence" are left out of the comparison.
        if (item[3] != "Sentence") concepts.push_back(describe_concept(item, text));
      }
    }
  }
  // The counts and the list below are tied to sample.txt and sample.vex; an edit to either file
  // may require new values here.
  EXPECT_EQ(result["sentences"].size(), 6u);
  EXPECT_EQ(tokens, 94u);
  const std::vector<std::string> expected = {"NounPhrase [The old man]",
                                             "NounPhrase [the market]",
                                             "Time [on Monday]",
                                             "Day [Monday]",
                                             "Event [bought] type=purchase",
                                             "Purchase [bought]",
                                             "NounPhrase [a loaf]",
                                             "NounPhrase [his family]",
                                             "Doctor [Dr. Smith] kind=person",
                                             "Surname [Smith]",
                                             "NounPhrase [the weather]",
                                             "NounPhrase [the children]",
                                             "Place [the park]",
                                             "NounPhrase [the park]",
                                             "NounPhrase [A strange glorptic]",
                                             "Place [the corner]",
                                             "NounPhrase [the corner]",
                                             "NounPhrase [the room]",
                                             "NounPhrase [the teacher]",
                                             "NounPhrase [a long time]",
                                             "NounPhrase [the\\nflimberwick]"};
  EXPECT_EQ(concepts, expected);
}

TEST(HostAnalysis, FailuresPrintTheReasonAndExitOne) {
  TempDir dir;
  const std::string rules = kExamples + "/sample.vex";
  const std::string text = kExamples + "/sample.txt";
  // The token's "<" is never closed, so the compiler has to reject this rule.
  const std::string broken = dir.write("broken.vex", "rule:{ <\"a\" }=Broken;\n").string();
  // An existing folder with nothing in it passes the check for a data folder and fails later, when
  // the language is looked for; the "missing" path in the table fails at the first step.
  const std::string empty_folder = (dir.path() / "empty").string();
  fs::create_directories(empty_folder);
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    int status;
    std::string message;  // part of what the program prints on standard error
  };
  // Wrong usage exits with 2, every other failure here with 1.
  const std::vector<Case> cases = {
      {"too few arguments", {VEXLAN_SAMPLE_TRIMEL, text}, 2, "usage: host_analysis"},
      {"no data folder", {(dir.path() / "missing").string(), text, rules}, 1, "no data folder"},
      {"no text file",
       {VEXLAN_SAMPLE_TRIMEL, (dir.path() / "missing.txt").string(), rules},
       1,
       "cannot open"},
      {"rules that do not compile",
       {VEXLAN_SAMPLE_TRIMEL, text, broken},
       1,
       "the rules did not compile: {\"return\":false"},
      {"a data folder without the language", {empty_folder, text, rules}, 1, "host_analysis: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun run = run_host(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A failed run must leave standard output empty, so that a caller reading JSON from it never
    // gets a partial result.
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Temporary files must be gone on failure as well, including when the rules do not compile.
    EXPECT_EQ(run.leftovers, 0u);
  }
}

}  // namespace

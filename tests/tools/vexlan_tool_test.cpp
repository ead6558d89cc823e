// The command-line tool as its user runs it: the built program over the sample English package,
// its exit codes, standard output and standard error read back.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis_printer.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tir::testing::ProgramRun;
using tir::testing::shell_quoted;
using tir::testing::TempDir;

// Splits captured output into lines without their line breaks. A closing line break adds no empty
// last entry, so "a\n" gives one line and empty output gives none, which is why callers check the
// size or emptiness before they index the result. A carriage return would stay in its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether `line` is `pattern`, where one '*' in the pattern stands for any text.
bool matches(const std::string& line, const std::string& pattern) {
  // The first '*' is the wildcard; a second one would be compared as a plain character of the
  // tail. A pattern without a star has to equal the whole line.
  const std::size_t star = pattern.find('*');
  if (star == std::string::npos) return line == pattern;
  const std::string tail = pattern.substr(star + 1);
  // The length check comes first: it keeps the head and the tail from sharing characters, and it
  // keeps the subtraction below from wrapping. With "ab*ba", the line "aba" starts with "ab" and
  // ends with "ba" but has 3 characters where 4 are needed, so it is refused.
  return line.size() >= pattern.size() - 1 && line.compare(0, star, pattern, 0, star) == 0 &&
         line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// The tool's rules, texts and domain live in one folder, which is also its working folder, so
// the names it prints are the relative ones given here.
class VexlanTool : public ::testing::Test {
 protected:
  // Runs the tool with `arguments`; `environment` entries are NAME=value (VEXLAN_DATA is unset
  // unless given), `input` is fed to its standard input.
  ProgramRun run(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {}, const std::string& input = "") {
    // Standard input comes from a file in each run, empty by default, so a command that reads '-'
    // meets an end of input instead of waiting on the terminal of whoever runs the suite.
    const fs::path in = dir_.write(".stdin", input);
    // The pieces must stay in this order: env first drops the caller's own VEXLAN_DATA, then sets
    // the given variables (which may set it again), then starts timeout, which starts the prefix
    // words and the tool. A NAME=value after the command word would reach the tool as an argument
    // instead.
    std::string command = "cd " + shell_quoted(dir_.path().string()) + " && env -u VEXLAN_DATA";
    for (const std::string& variable : environment) command += " " + shell_quoted(variable);
    // A run that hangs fails its test instead of stopping the suite.
    command += " timeout -k 5 120";
    // The prefix stands inside timeout, so timeout keeps the suite's own rights and can still end
    // a tool that runs as another user.
    for (const std::string& word : prefix_) command += " " + shell_quoted(word);
    command += " " + shell_quoted(VEXLAN_TOOL);
    for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
    // The redirection belongs to the env command after the &&, not to cd. Both it and the
    // arguments are quoted for the shell, which is what lets a test use a file name with a tab or
    // a backslash in it.
    return tir::testing::run_program(command + " <" + shell_quoted(in.string()),
                                     dir_.path() / ".stderr");
  }

  // The same with the sample package named by --data after the subcommand.
  ProgramRun run_with_data(std::vector<std::string> arguments, const std::string& input = "") {
    // The option goes in at index 1, so the arguments must hold at least the subcommand: {"run",
    // "-d", "rules.dom"} becomes run --data FOLDER -d rules.dom. Tests of a missing command or of
    // missing data call run() instead.
    arguments.insert(arguments.begin() + 1, {"--data", VEXLAN_SAMPLE_TRIMEL});
    return run(arguments, {}, input);
  }

  // The name may carry folders, as in "texts/more/d.txt": the parents are made first. For a plain
  // name the parent is the fixture's folder, which is there already, and making it again does
  // nothing.
  void write(const std::string& name, const std::string& contents) {
    fs::create_directories((dir_.path() / name).parent_path());
    dir_.write(name, contents);
  }

  fs::path path(const std::string& name) const { return dir_.path() / name; }

  // Words the tool's command line is run through (another user's rights, say).
  std::vector<std::string> prefix_;
  // GoogleTest builds a new fixture object for each test, so this folder and the prefix words
  // start afresh each time. That is why the tests that run a domain write their rules and compile
  // them again.
  TempDir dir_;
};

// Two of the rules give the same name, Day, so different words can yield equal names, and the
// Doctor rule spans two tokens, so its concept's text holds the gap between them. The expected
// lines of the run tests follow from these three rules.
const char* const kRules =
    "// Titled people and week days.\n"
    "rule:{ <\"Dr.\"> <+init-cap> }=Doctor;\n"
    "rule:{ <\"Monday\"> }=Day;\n"
    "rule:{ <\"Tuesday\"> }=Day;\n";

// Four texts in a folder, one of them in a subfolder, and a hidden file the run leaves alone.
const struct Text {
  // Relative to the fixture's folder. The tool prints it back unchanged, as the id of a result
  // document and as the first field of an entity line.
  const char* name;
  // Plain ASCII, so the positions that std::string::find gives are also the tool's offsets. The
  // second text matches no rule: it counts as a document but yields no entity line.
  const char* text;
} kTexts[] = {
    {"texts/a.txt", "Dr. Smith came on Monday.\n"},
    {"texts/b.txt", "Nothing happened here.\n"},
    {"texts/c.txt", "On Tuesday Dr. Jones left. He came back on Monday.\n"},
    {"texts/more/d.txt", "Tuesday\n"},
};

// file, start, end, name and text of the concept over the first `nth` occurrence of `words`.
std::string entity(const Text& text, const std::string& words, const std::string& name,
                   int nth = 1) {
  // The offsets are found in the text instead of being written out, with the end exclusive. For
  // "Dr. Jones" in the third text, find gives 11 and the size is 9, so the line reads texts/c.txt,
  // 11, 20, Doctor, Dr. Jones. The words must occur `nth` times, since a failed search is not
  // caught here.
  const std::string body = text.text;
  std::size_t at = body.find(words);
  for (int i = 1; i < nth; ++i) at = body.find(words, at + 1);
  return std::string(text.name) + "\t" + std::to_string(at) + "\t" +
         std::to_string(at + words.size()) + "\t" + name + "\t" + words;
}

// Compiles twice to the same domain file: once from a named source, silent on standard output, and
// once from a folder with --json, where standard output must parse as a single JSON object.
TEST_F(VexlanTool, CompileKeepsTheDomainAndPrintsTheResultDocumentOnRequest) {
  write("rules.vex", kRules);
  ProgramRun compiled = run({"compile", "rules.vex", "-o", "rules.dom"});
  EXPECT_EQ(compiled.status, 0) << compiled.err;
  EXPECT_EQ(compiled.out, "");
  // Looks for the word "error" instead of asking for an empty stream, so other messages may appear
  // without failing the test.
  EXPECT_EQ(compiled.err.find("error"), std::string::npos) << compiled.err;
  EXPECT_TRUE(fs::is_regular_file(path("rules.dom")));

  // A folder gives its .vex files.
  write("src/rules.vex", kRules);
  // Would not compile as rules, so a folder walk that took files other than .vex would make the
  // next compile fail.
  write("src/notes.txt", "not a source");
  compiled = run({"compile", "--json", "--force", "src", "-o", "rules.dom"});
  EXPECT_EQ(compiled.status, 0) << compiled.err;
  // With exceptions turned off, a text that is no JSON gives a discarded value. The next check
  // then fails and prints the output, where an exception would hide it.
  const json result = json::parse(compiled.out, nullptr, false);
  ASSERT_TRUE(result.is_object()) << compiled.out;
  EXPECT_EQ(result.at("return"), true) << compiled.out;
}

TEST_F(VexlanTool, CompileWithDataChecksTheRulesAgainstTheLanguage) {
  // A literal the tokenizer cuts into three tokens never matches; without a language nothing
  // can tell, with the data given the compiler analyses it.
  write("rules.vex", "rule:{ <\"C\\+\\+\"> }=Language;\n");
  // Neither --data nor VEXLAN_DATA is given here, so the compiler has no language to check against
  // and stays silent. The rule is accepted both times: with data the same source earns a warning,
  // not a failure.
  const ProgramRun plain = run({"compile", "rules.vex", "-o", "rules.dom"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  const ProgramRun checked = run_with_data({"compile", "--force", "rules.vex", "-o", "rules.dom"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  // Line and column count from 1. In rule:{ <"C\+\+"> the word rule takes columns 1 to 4, then
  // come the colon, the brace and a space, so column 8 is the '<' that opens the token.
  EXPECT_EQ(lines_of(checked.err),
            std::vector<std::string>{
                "rules.vex:1:8: warning: The literal 'C\\+\\+' never matches: the analyzer makes "
                "the tokens 'C' '+' '+' of 'C++'; write <\"C \\+ \\+\"> to match them."})
      << checked.err;
}

TEST_F(VexlanTool, CompileErrorsComeInTheFormEditorsRead) {
  write("rules.vex", kRules);
  write("broken.vex", "rule:{ <\"Monday\"> }=Day;\nrule:{ <\"Tuesday\" }=Day;\n");
  write("unclosed.vex", "rule:{ <\"Monday\"> }=Day;\nrule:{ <\"Tuesday\"> <\"x\"> =Day;\n");
  struct Case {
    const char* source;
    const char* first_line;  // the first line on standard error, whole
  };
  // The columns point at where reading stopped, not at the start of the rule. In the broken source
  // column 18 is the blank after "Tuesday", where '>' was due; in the unclosed one column 26 is
  // the '=' that stands where '}' was due. A source that does not exist has no position, so its
  // line starts with the tool's name.
  const Case cases[] = {
      {"broken.vex",
       "broken.vex:2:18: error: Invalid token format: use \" for literal , ' for the stem, + for "
       "a property, and nothing for the POS."},
      {"unclosed.vex",
       "unclosed.vex:2:26: error: Missing closing bracket '}', or maybe you used a operator "
       "without round brackets. ( left %% right )"},
      {"missing.vex", "vexlan: error: Could not find input vex file:[missing.vex]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const ProgramRun compiled = run({"compile", c.source, "-o", "out.dom"});
    // A compile that fails exits with 1. Status 2 is kept for a command line the tool cannot use,
    // as the misuse test below checks.
    EXPECT_EQ(compiled.status, 1);
    EXPECT_EQ(compiled.out, "");
    ASSERT_FALSE(lines_of(compiled.err).empty());
    EXPECT_EQ(lines_of(compiled.err)[0], c.first_line) << compiled.err;
    // The cases share one output name, so a domain left behind by a failed compile would show up
    // in this case and in those after it.
    EXPECT_FALSE(fs::exists(path("out.dom")));
  }
}

TEST_F(VexlanTool, TestPrintsEachOutcomeAtItsRule) {
  write("passing.vex",
        "@test: Dr. Smith\n"
        "rule:{ <\"Dr.\"> <+init-cap> }=Doctor;\n");
  write("failing.vex",
        "@test: Dr. Smith\n"
        "rule:{ <\"Dr.\"> <+init-cap> }=Doctor;\n"
        "@test: on Sunday\n"
        "rule:{ <\"Monday\"> }=Day;\n");
  ProgramRun tested = run_with_data({"test", "passing.vex"});
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  EXPECT_EQ(tested.out,
            "passing.vex:2:1: note: @test(ok): Dr. Smith\n"
            "passing.vex:2:1: note:  @expected(ok): { Dr. Smith } = Doctor;\n"
            "vexlan: note: TestResult: 1 rules, 1 tests, 0 failed\n");

  tested = run_with_data({"test", "failing.vex"});
  EXPECT_EQ(tested.status, 1) << tested.out << tested.err;
  // The outcomes, failed ones included, are the command's result and so go to standard output. A
  // failed test adds the rule and a dump of the analysis. "on Sunday" has 9 bytes, hence s(0,9),
  // with "on" at 0 to 2 and "Sunday" at 3 to 9.
  EXPECT_EQ(tested.out,
            "failing.vex:2:1: note: @test(ok): Dr. Smith\n"
            "failing.vex:2:1: note:  @expected(ok): { Dr. Smith } = Doctor;\n"
            "failing.vex:4:1: error: @test(failed): on Sunday\n"
            "failing.vex:4:1: error:  @expected(failed): { on Sunday } = Day;\n"
            "failing.vex:4:1: error:  @match(failed): rule:{ \"Monday\" }= Day \n"
            "failing.vex:4:1: error:\n"
            "  s(0,9)\n"
            "   {Sentence\n"
            "    t(0,2) \"on\" (init-token)['on':Prep-Std]\n"
            "    t(3,9) \"Sunday\" (init-cap, nf)['Sunday':Prop-Std]\n"
            "   }Sentence\n"
            "\n"
            "vexlan: note: TestResult: 2 rules, 2 tests, 1 failed\n");
}

// The failing sources sort before the passing one, so a command that stopped at the first failure
// would lose the lines of b.vex and c.vex and give other totals.
TEST_F(VexlanTool, TestRunsTheTestsOfEverySourceAfterOneFails) {
  write("src/a.vex", "@test: on Sunday\nrule:{ <\"Monday\"> }=Day;\n");
  write("src/b.vex", "@test: on Sunday\nrule:{ <\"Tuesday\"> }=Day;\n");
  write("src/c.vex", "@test: Dr. Smith\nrule:{ <\"Dr.\"> <+init-cap> }=Doctor;\n");
  const ProgramRun tested = run_with_data({"test", "src"});
  EXPECT_EQ(tested.status, 1) << tested.out << tested.err;
  std::vector<std::string> outcomes;
  for (const std::string& line : lines_of(tested.out)) {
    // Keeps one line per test and the summary. The @expected and @match lines and the dump do not
    // contain ": @test(", so the comparison does not depend on their wording.
    if (line.find(": @test(") != std::string::npos || line.find("TestResult") != std::string::npos)
      outcomes.push_back(line);
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "src/a.vex:2:1: error: @test(failed): on Sunday",
                          "src/b.vex:2:1: error: @test(failed): on Sunday",
                          "src/c.vex:2:1: note: @test(ok): Dr. Smith",
                          "vexlan: note: TestResult: 3 rules, 3 tests, 2 failed",
                      }))
      << tested.out;
}

// "The" opens the sentence with a capital, and the rule asks for word classes, not for literals.
// It matches only if the first word is read as a determiner, both by the test command and by a
// run.
TEST_F(VexlanTool, ATestSeesTheFirstWordOfASentenceAsARunSeesIt) {
  write("rules.vex",
        "@test: The man came.\n"
        "@expected: The man = Thing\n"
        "rule:{ <Det> <Nn> }=Thing;\n");
  write("text.txt", "The man came.\n");
  // Here the test command also writes the domain through -o. The run below loads that very file,
  // so both commands judge the same compiled rule and no separate compile is needed.
  const ProgramRun tested = run_with_data({"test", "rules.vex", "-o", "rules.dom"});
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  EXPECT_EQ(lines_of(tested.out).back(), "vexlan: note: TestResult: 1 rules, 1 tests, 0 failed")
      << tested.out;
  const ProgramRun ran = run_with_data({"run", "-d", "rules.dom", "--entities", "text.txt"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // "The man" covers bytes 0 to 7, with the end exclusive.
  EXPECT_EQ(ran.out, "text.txt\t0\t7\tThing\tThe man\n");
}

TEST_F(VexlanTool, RunOverAFolderGivesTheConceptsWithTheirOffsets) {
  write("rules.vex", kRules);
  for (const Text& text : kTexts) write(text.name, text.text);
  write("texts/.hidden.txt", "Monday\n");
  // An assertion, not an expectation: without the domain the checks further down would fail for a
  // reason that has nothing to do with them.
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);

  // Files come in the order of their names, with the subfolder last, and concepts by their
  // position in the text. b.txt adds nothing, and the hidden file would add a seventh line if it
  // were read.
  const std::vector<std::string> expected = {
      entity(kTexts[0], "Dr. Smith", "Doctor"), entity(kTexts[0], "Monday", "Day"),
      entity(kTexts[2], "Tuesday", "Day"),      entity(kTexts[2], "Dr. Jones", "Doctor"),
      entity(kTexts[2], "Monday", "Day"),       entity(kTexts[3], "Tuesday", "Day"),
  };
  // The same list is expected from one job and from four, so the order may not depend on which job
  // finishes first.
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const ProgramRun ran =
        run_with_data({"run", "-d", "rules.dom", "--entities", "--jobs", jobs, "texts"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(lines_of(ran.out), expected) << ran.out;
    // Times and rates differ from run to run, so only their form is checked. The 4 is exact: it
    // includes b.txt, which has no concept, and excludes the hidden file.
    EXPECT_TRUE(std::regex_search(
        ran.err, std::regex("^vexlan: 4 documents, [0-9]+ tokens, [0-9.]+ s, [0-9]+ tokens/s\n$")))
        << ran.err;
  }
}

TEST_F(VexlanTool, EntityLinesAndTheirTokenCountAreThoseOfTheResultDocuments) {
  // --entities takes the concepts without the result documents: its lines must be the concept
  // records of those documents (the text intake's "Sentence" left out), and its summary must
  // count the tokens they list.
  write("rules.vex", kRules);
  for (const Text& text : kTexts) write(text.name, text.text);
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);
  const ProgramRun documents = run_with_data({"run", "-d", "rules.dom", "texts"});
  const ProgramRun entities = run_with_data({"run", "-d", "rules.dom", "--entities", "texts"});
  ASSERT_EQ(documents.status, 0) << documents.err;
  ASSERT_EQ(entities.status, 0) << entities.err;
  // The expected lines are rebuilt from the documents' own records, not written by hand, so the
  // two output forms are held to each other.
  std::vector<std::string> expected;
  std::size_t tokens = 0;
  for (const std::string& line : lines_of(documents.out)) {
    const json document = json::parse(line);
    const std::string name = document.at("id");
    std::string text;
    // The document holds offsets, so the text of a concept is cut from the input with the same
    // name. An id outside the table would leave the text empty, and cutting beyond its start would
    // throw and fail the test.
    for (const Text& given : kTexts) {
      if (name == given.name) text = given.text;
    }
    for (const json& sentence : document.at("sentences")) {
      // The fourth element of a sentence is its list of items, and an item starts with its kind,
      // begin and end: kind 3 is counted as a token, kind 2 is a concept with its name in fourth
      // place. [2,0,9,"Doctor",...] in texts/a.txt becomes the fields texts/a.txt, 0, 9, Doctor
      // and Dr. Smith.
      for (const json& item : sentence.at(3)) {
        if (item.at(0) == 3) ++tokens;
        if (item.at(0) != 2 || item.at(3) == "Sentence") continue;
        const std::size_t begin = item.at(1);
        const std::size_t end = item.at(2);
        expected.push_back(name + '\t' + std::to_string(begin) + '\t' + std::to_string(end) + '\t' +
                           item.at(3).get<std::string>() + '\t' + text.substr(begin, end - begin));
      }
    }
  }
  EXPECT_EQ(lines_of(entities.out), expected);
  // The comma after "tokens" is part of the search, and both summaries are held to the same
  // number, counted here from the documents.
  const std::string count = "4 documents, " + std::to_string(tokens) + " tokens,";
  EXPECT_NE(documents.err.find(count), std::string::npos) << documents.err;
  EXPECT_NE(entities.err.find(count), std::string::npos) << entities.err;
}

TEST_F(VexlanTool, EntityLinesOfALongDocumentComeWholeAndInOrder) {
  // The lines of one document are kept in blocks of some tens of kilobytes: lines on both sides
  // of a block's end, and the last block, come out whole, in order, once each.
  write("rules.vex", kRules);
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);
  const std::string sentence = "Dr. Smith came on Monday.\n";
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    // The offset is taken before the sentence is appended. A sentence has 26 bytes, so the third
    // starts at 52: its Doctor runs from 52 to 61 and its Day from 70 to 76.
    const std::size_t at = text.size();
    expected.push_back("long.txt\t" + std::to_string(at) + "\t" + std::to_string(at + 9) +
                       "\tDoctor\tDr. Smith");
    expected.push_back("long.txt\t" + std::to_string(at + 18) + "\t" + std::to_string(at + 24) +
                       "\tDay\tMonday");
    text += sentence;
  }
  write("long.txt", text);
  const ProgramRun ran = run_with_data({"run", "-d", "rules.dom", "--entities", "-q", "long.txt"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // Guards the test itself: 3 << 16 is 196608 bytes, and the 6000 lines come to roughly 208,000.
  // With fewer sentences the output might fit in too few blocks to cross a block's end.
  EXPECT_GT(ran.out.size(), std::size_t{3} << 16);
  EXPECT_EQ(lines_of(ran.out), expected);
}

TEST_F(VexlanTool, EntityLinesEscapeTabsLineBreaksAndBackslashesInTheNameAndTheText) {
  // A concept's text, and the file name at the head of its line, keep the line whole: tab, line
  // break, carriage return and backslash are written as two characters each, everything else as
  // it is, wherever it stands in the field.
  write("rules.vex", kRules);
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);
  const struct {
    const char* gap;      // between "Dr." and the name
    const char* written;  // as the line has it
  } gaps[] = {
      {" ", " "},         {"\t", "\\t"},      {" \t\t ", " \\t\\t "},
      {"\t \t", "\\t \\t"}, {"\r\n", "\\r\\n"},
  };
  // The name holds one real tab and one real backslash. In the output the tab becomes a backslash
  // and a t, and the backslash becomes two.
  const std::string file = "odd\tname\\x.txt";
  const std::string file_written = "odd\\tname\\\\x.txt";
  std::string text;
  std::vector<std::string> expected;
  for (const auto& gap : gaps) {
    // Offsets count the bytes of the input, not of the escaped form. With the "\r\n" gap the
    // concept is 3 + 2 + 5 = 10 bytes long, although its text is written with 12 characters.
    const std::size_t at = text.size();
    const std::string doctor = std::string("Dr.") + gap.gap + "Smith";
    text += doctor + " came on Monday.\n\n";
    expected.push_back(file_written + "\t" + std::to_string(at) + "\t" +
                       std::to_string(at + doctor.size()) + "\tDoctor\tDr." + gap.written +
                       "Smith");
    // The 9 is the length of " came on ", which stands between the name and the week day. In the
    // first round the name ends at 9, so the day runs from 18 to 24.
    const std::size_t day = at + doctor.size() + 9;
    expected.push_back(file_written + "\t" + std::to_string(day) + "\t" +
                       std::to_string(day + 6) + "\tDay\tMonday");
  }
  write(file, text);
  const ProgramRun ran = run_with_data({"run", "-d", "rules.dom", "--entities", "-q", file});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(lines_of(ran.out), expected) << ran.out;
}

TEST_F(VexlanTool, RunWithJobsWritesWhatOneJobWritesWhereverTheLargeFilesStand) {
  // Jobs start the largest files first; the output keeps the order of the inputs all the same.
  write("rules.vex", kRules);
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);
  // The number of times the text is repeated in files a.txt to l.txt. The largest comes last and
  // the next largest second, so a run that starts with the largest files works in an order far
  // from the one it must write.
  const std::vector<int> repeats = {1, 40, 2, 3, 1, 25, 1, 2, 1, 1, 4, 90};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < repeats.size(); ++i) {
    std::string text;
    for (int r = 0; r < repeats[i]; ++r) text += "Dr. Smith came on Monday. Nothing on Tuesday.\n";
    names.push_back("sized/" + std::string(1, static_cast<char>('a' + i)) + ".txt");
    write(names.back(), text);
  }
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"--entities"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(mode.empty() ? "result documents" : "entities");
    std::vector<std::string> one = {"run", "-d", "rules.dom", "-q", "--jobs", "1", "sized"};
    // The mode's words go in after the domain's name; for result documents the list is empty and
    // nothing is inserted. The job count must stay the last word but one, because the line below
    // replaces it by its place from the end.
    one.insert(one.begin() + 3, mode.begin(), mode.end());
    std::vector<std::string> three = one;
    three[three.size() - 2] = "3";
    const ProgramRun by_one = run_with_data(one);
    const ProgramRun by_three = run_with_data(three);
    EXPECT_EQ(by_one.status, 0) << by_one.err;
    EXPECT_EQ(by_three.status, 0) << by_three.err;
    // Equal output alone would also hold if both runs had the same wrong order, so the loop that
    // follows checks the order of the single-job output itself.
    EXPECT_EQ(by_three.out, by_one.out);
    // Each file's output in the inputs' order.
    std::size_t at = 0;
    for (const std::string& name : names) {
      // The search goes on from the last hit, so a name that appears only before its predecessor
      // is not found and the test stops there.
      const std::size_t found = by_one.out.find(name, at);
      ASSERT_NE(found, std::string::npos) << name;
      at = found;
    }
  }
}

TEST_F(VexlanTool, RunTimingsShowEveryJobAndLeaveTheOutputAndErrorsAsOneJobGivesThem) {
  // Files of very different sizes with unreadable ones between them: --timings adds its lines
  // after the summary, and the results and the per-file errors stay in input order.
  write("rules.vex", kRules);
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);
  const std::vector<int> repeats = {3, 0, 60, 1, 0, 2, 150, 1, 0};  // 0: a dangling link
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < repeats.size(); ++i) {
    const std::string name = "mixed/" + std::string(1, static_cast<char>('a' + i)) + ".txt";
    if (repeats[i] == 0) {
      fs::create_directories(path("mixed"));
      // The link's target does not exist, so opening it fails even for root, which a file without
      // read rights would not ensure. Such a link is an input that failed, unlike the pipes and
      // devices further down, which are skipped.
      fs::create_symlink("nowhere-" + std::to_string(i), path(name));
      missing.push_back("vexlan: cannot open " + name + ": No such file or directory");
      continue;
    }
    std::string text;
    for (int r = 0; r < repeats[i]; ++r) text += "Dr. Smith came on Monday. Nothing on Tuesday.\n";
    write(name, text);
  }
  const ProgramRun by_one =
      run_with_data({"run", "-d", "rules.dom", "--entities", "-q", "--jobs", "1", "mixed"});
  const ProgramRun timed = run_with_data(
      {"run", "-d", "rules.dom", "--entities", "-q", "--jobs", "3", "--timings", "mixed"});
  EXPECT_EQ(by_one.status, 1) << by_one.err;
  EXPECT_EQ(timed.status, 1) << timed.err;
  EXPECT_EQ(timed.out, by_one.out);
  // With -q a single-job run leaves the errors alone on standard error, so the comparison is
  // exact: b, e and i, in that order.
  EXPECT_EQ(lines_of(by_one.err), missing);
  const std::vector<std::string> errors = lines_of(timed.err);
  // The range built in the next statement reaches past the first errors, so there must be at least
  // as many lines as missing files.
  ASSERT_GE(errors.size(), missing.size());
  EXPECT_EQ(std::vector<std::string>(errors.begin(), errors.begin() + missing.size()), missing);

  // Each job's line, the writer's, and the largest inputs' spans; every input taken once.
  const std::regex job_line(
      "vexlan: job ([1-3]): ([0-9]+) inputs?, busy [0-9.]+ s, waiting [0-9.]+ s, ended at "
      "[0-9.]+ s; cpu [0-9.]+ s, [0-9]+ page faults, blocked [0-9]+ times, preempted [0-9]+ "
      "times");
  std::set<std::string> jobs;
  std::size_t inputs = 0;
  bool writer = false;
  bool largest = false;
  for (const std::string& line : errors) {
    std::smatch found;
    // The whole line has to match; the first group is the job's number and the second its count of
    // inputs. The set takes a job once, while the counts add up, so a repeated line for one job
    // would push the sum above the number of files.
    if (std::regex_match(line, found, job_line)) {
      jobs.insert(found[1]);
      inputs += std::stoul(found[2]);
    }
    writer = writer || std::regex_match(line, std::regex("vexlan: writer: waiting [0-9.]+ s, "
                                                         "writing [0-9.]+ s"));
    // g.txt is the largest: the repeated text has 46 bytes, and 150 times 46 is 6900. Which job
    // took it and when vary, so the star covers the rest of the line.
    largest = largest || matches(line, "vexlan: input mixed/g.txt (6900 bytes): job *");
  }
  EXPECT_EQ(jobs.size(), 3u) << timed.err;
  // Unreadable files count here too: the jobs together took all nine inputs, six texts and three
  // dangling links.
  EXPECT_EQ(inputs, repeats.size()) << timed.err;
  EXPECT_TRUE(writer) << timed.err;
  EXPECT_TRUE(largest) << timed.err;
}

TEST_F(VexlanTool, RunWritesOneResultDocumentPerInputLine) {
  write("rules.vex", kRules);
  for (const Text& text : kTexts) write(text.name, text.text);
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);

  // Standard input stands between two files, so its document has to come second, with "-" as its
  // id, even with two jobs at work.
  const ProgramRun ran = run_with_data(
      {"run", "-d", "rules.dom", "-j", "2", kTexts[0].name, "-", kTexts[2].name}, "Monday.");
  EXPECT_EQ(ran.status, 0) << ran.err;
  const std::vector<std::string> lines = lines_of(ran.out);
  ASSERT_EQ(lines.size(), 3u) << ran.out;
  const std::string ids[] = {kTexts[0].name, "-", kTexts[2].name};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const json result = json::parse(lines[i], nullptr, false);
    ASSERT_TRUE(result.is_object()) << lines[i];
    EXPECT_EQ(result.value("id", ""), ids[i]);
    EXPECT_EQ(result.value("language", ""), "english");
  }
  // Searched in the raw line: a concept record from 0 to 6, the six letters of "Monday", without
  // the full stop.
  EXPECT_NE(lines[1].find("[2,0,6,\"Day\""), std::string::npos) << lines[1];
}

TEST_F(VexlanTool, InputsThatCannotBeReadAreReportedAndCounted) {
  write("rules.vex", kRules);
  write(kTexts[0].name, kTexts[0].text);
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);

  const ProgramRun ran =
      run_with_data({"run", "-d", "rules.dom", "--entities", "missing.txt", kTexts[0].name});
  // One unreadable input makes the exit status 1 but does not stop the run: the two concepts of
  // the file after it are still written. The summary counts that file as the one document and the
  // missing one as failed.
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(lines_of(ran.out).size(), 2u) << ran.out;
  const std::vector<std::string> errors = lines_of(ran.err);
  ASSERT_EQ(errors.size(), 2u) << ran.err;
  EXPECT_EQ(errors[0], "vexlan: cannot open missing.txt: No such file or directory");
  EXPECT_TRUE(std::regex_match(errors[1], std::regex("vexlan: 1 document, .*, 1 failed")))
      << errors[1];
}

// A named pipe without a writer in a folder would keep the run waiting for ever, and a device
// would never end: files that are not regular are skipped with a note, and the others are run.
TEST_F(VexlanTool, RunSkipsFilesInFoldersThatAreNotRegular) {
  write("rules.vex", kRules);
  for (const Text& text : kTexts) write(text.name, text.text);
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);
  // One pipe lies in the given folder and one in its subfolder, so both levels of the walk are
  // tested. The names sort between and after the texts, where a run that opened them would hang
  // before it was done.
  ASSERT_EQ(::mkfifo(path("texts/b.pipe").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(path("texts/more/z.pipe").c_str(), 0644), 0);
  // The link itself is an ordinary entry of the folder; what counts is the device it leads to.
  fs::create_symlink("/dev/zero", path("texts/zero"));

  const ProgramRun ran = run_with_data({"run", "-d", "rules.dom", "--entities", "texts"});
  // Skipped files are no failures: the status stays 0 and the summary has no failed count, while
  // the six lines of the four texts come out as usual.
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(lines_of(ran.out).size(), 6u) << ran.out;
  const std::vector<std::string> errors = lines_of(ran.err);
  ASSERT_EQ(errors.size(), 4u) << ran.err;
  const std::vector<std::string> notes(errors.begin(), errors.begin() + 3);
  // Compared as a set, since the order in which a walk meets the entries is not part of the
  // promise. The size check above makes sure that there are three notes and then the summary.
  EXPECT_EQ(std::set<std::string>(notes.begin(), notes.end()),
            (std::set<std::string>{"vexlan: skipping texts/b.pipe: not a regular file",
                                   "vexlan: skipping texts/more/z.pipe: not a regular file",
                                   "vexlan: skipping texts/zero: not a regular file"}));
  EXPECT_TRUE(std::regex_match(errors[3], std::regex("vexlan: 4 documents, .*"))) << errors[3];
}

// Folders the run cannot list, given or met in a walk, are reported and counted. Root reads
// every folder whatever its mode, so the tool runs as another user then.
TEST_F(VexlanTool, RunReportsAndCountsFoldersItCannotList) {
  write("rules.vex", kRules);
  for (const Text& text : kTexts) write(text.name, text.text);
  // Both extra texts would yield a Day, so reading either of them would raise the count of six
  // lines below.
  write("texts/locked/e.txt", "Monday\n");
  write("closed/f.txt", "Monday\n");
  // The domain is compiled before the prefix is set and before any rights are taken away, because
  // the other user need not be allowed to write in this folder.
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
    prefix_ = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // The other user has to pass through the fixture's folder to reach the domain and the texts.
    // The rights are added, so the owner keeps those it has.
    fs::permissions(dir_.path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
  }
  fs::permissions(path("texts/locked"), fs::perms::none);
  fs::permissions(path("closed"), fs::perms::none);

  const ProgramRun ran = run_with_data({"run", "-d", "rules.dom", "--entities", "closed", "texts"});
  // The rights come back before the first check: an assertion leaves the test at once and would
  // leave folders behind that their owner cannot list.
  fs::permissions(path("texts/locked"), fs::perms::owner_all);
  fs::permissions(path("closed"), fs::perms::owner_all);
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(lines_of(ran.out).size(), 6u) << ran.out;
  const std::vector<std::string> errors = lines_of(ran.err);
  ASSERT_EQ(errors.size(), 3u) << ran.err;
  // The errors follow the order of the arguments: the folder that was named first, then the one
  // met while walking the second. Both count as failed, and the four readable texts are still run.
  EXPECT_EQ(errors[0], "vexlan: cannot list closed: Permission denied");
  EXPECT_EQ(errors[1], "vexlan: cannot list texts/locked: Permission denied");
  EXPECT_TRUE(std::regex_match(errors[2], std::regex("vexlan: 4 documents, .*, 2 failed")))
      << errors[2];
}

// Standard output holds results only: the library's log lines go to standard error, and a
// damaged domain is refused before anything is run.
TEST_F(VexlanTool, RunKeepsLibraryMessagesOutOfTheResultStream) {
  write("rules.vex", kRules);
  for (const Text& text : kTexts) write(text.name, text.text);
  ASSERT_EQ(run({"compile", "rules.vex", "-o", "rules.dom"}).status, 0);

  // The data folder is spelled out because run_with_data takes no environment. One of the two log
  // levels is valid and one is not: the bad one earns a warning, and the good one still works, as
  // the INFO line checked below shows.
  ProgramRun ran = run({"run", "--data", VEXLAN_SAMPLE_TRIMEL, "-d", "rules.dom", "texts"},
                       {"VEXLAN_LOG_LEVEL=Info|bogus"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  const std::vector<std::string> lines = lines_of(ran.out);
  EXPECT_EQ(lines.size(), 4u) << ran.out;
  for (const std::string& line : lines) {
    EXPECT_TRUE(json::parse(line, nullptr, false).is_object()) << line;
  }
  const std::vector<std::string> errors = lines_of(ran.err);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0],
            "Warning: Invalid VEXLAN_LOG_LEVEL level [bogus], valid values: "
            "trace,debug,info,warning,error,fatal");
  EXPECT_TRUE(std::regex_search(
      ran.err, std::regex("\\n\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{9}\\]:INFO:\\[Domain\\] ")))
      << ran.err;

  tir::testing::damage_rule_label(path("rules.dom"), 0x10000000u, 0xD0000000u);
  // Without its stored facts the rule is read whole at load, so the damage fails the load
  // before any output (with them it would fail the first run that meets the rule).
  tir::testing::change_load_facts(path("rules.dom"), "",
                                  [](const std::string&) { return std::string(); });
  ran = run_with_data({"run", "-d", "rules.dom", "texts"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  // The six digits after 0xd0 are left open, because the damage sets the label's kind while the
  // rest of the value depends on the compiled domain.
  EXPECT_TRUE(std::regex_match(
      ran.err, std::regex("vexlan run: error: cannot load the domain rules.dom: Cannot load domain "
                          "file .* holds a label of an unknown kind 0xd0[0-9a-f]{6}\\n")))
      << ran.err;
}

TEST_F(VexlanTool, AnalysePrintsSentencesTokensAndReadings) {
  write("text.txt", "The old man walked.");
  const ProgramRun analysed = run_with_data({"analyse", "text.txt"});
  EXPECT_EQ(analysed.status, 0) << analysed.err;
  // Ends are exclusive and blanks belong to no token, so "The" ends at 3 and "old" starts at 4. A
  // token line holds the offsets, the text, the reading as base form, slash and class, and then
  // the properties; without properties the line ends after the reading, with no tab left over.
  EXPECT_EQ(analysed.out,
            "sentence 0-19\n"
            "  0-3\tThe\tthe/Det-Def\tinit-cap init-token\n"
            "  4-7\told\told/Adj-Std\n"
            "  8-11\tman\tman/Nn-Sg\n"
            "  12-18\twalked\twalk/V-Past\n"
            "  18-19\t.\t./Punct-Sent\n");

  // Standard input, and the data folder from the environment.
  const ProgramRun from_input =
      run({"analyse", "-"}, {std::string("VEXLAN_DATA=") + VEXLAN_SAMPLE_TRIMEL},
          "The old man walked.");
  EXPECT_EQ(from_input.status, 0) << from_input.err;
  EXPECT_EQ(from_input.out, analysed.out);
}

// --sentences sets what a line break does; without it the package's setting does (the sample
// package's: a count of lines).
TEST_F(VexlanTool, SentencesOptionSetsTheSplittingMode) {
  // The lines span 0-60, 61-119, 120-149, 150-160, 161-168 and 170-178, with the empty line at
  // 169. In the cases below, paragraphs breaks only at the empty line, lines at each line break,
  // and layout keeps the first three lines together. The option is given both as two words and
  // with '='.
  write("text.txt",
        "The licenses for most software and other practical works are\n"
        "designed to take away your freedom to share and change the\n"
        "works, and the old man walked\n"
        "Short line\n"
        "Another\n"
        "\n"
        "Last one");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> sentences;
  };
  const Case cases[] = {
      {{}, {"sentence 0-160", "sentence 161-168", "sentence 170-178"}},
      {{"--sentences", "layout"},
       {"sentence 0-149", "sentence 150-160", "sentence 161-168", "sentence 170-178"}},
      {{"--sentences=lines"},
       {"sentence 0-60", "sentence 61-119", "sentence 120-149", "sentence 150-160",
        "sentence 161-168", "sentence 170-178"}},
      {{"--sentences", "paragraphs"}, {"sentence 0-168", "sentence 170-178"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"analyse"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("text.txt");
    const ProgramRun analysed = run_with_data(arguments);
    SCOPED_TRACE(analysed.err);
    ASSERT_EQ(analysed.status, 0);
    std::vector<std::string> sentences;
    for (const std::string& line : lines_of(analysed.out)) {
      // Searching backwards from position 0 tests the start of the line alone. Token lines are
      // indented by two blanks and so drop out.
      if (line.rfind("sentence ", 0) == 0) sentences.push_back(line);
    }
    EXPECT_EQ(sentences, c.sentences);
  }
}

// The library writes the lines itself; they must be what a reading of the result JSON of the same
// text gives, for texts of every size and for characters the JSON escapes.
TEST_F(VexlanTool, AnalyseLinesAreTheResultJsonAsLines) {
  const std::string licence = "/usr/share/common-licenses/GPL-3";
  std::string gpl;
  // Not every system has this file. Without it the text stays empty and the loop below passes over
  // the case.
  if (fs::exists(licence)) {
    std::ifstream in(licence, std::ios::binary);
    gpl.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string long_text;  // more than one block of lines
  while (long_text.size() < 200000) long_text += "The old man walked to the station. ";
  const struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"spaces only", " \n\t \n"},
      {"escaped and control characters",
       "Tab\there and CR\r\nline. NUL\x00byte, a back\\slash, \"quoted\" text\x01 and "
       "caf\xc3\xa9 \xe2\x80\x94 http://x.org/a?b=1. $5,000.00 on 12/05/2020!\n"},
      {"long", long_text},
      {"licence", gpl},
  };
  for (const Case& c : cases) {
    // The name is checked as well as the text, because the case called "empty" has no text either
    // and must still be run.
    if (c.text.empty() && std::string(c.name) == "licence") continue;
    write("text.txt", c.text);
    const ProgramRun lines = run_with_data({"analyse", "text.txt"});
    const ProgramRun json = run_with_data({"analyse", "--json", "text.txt"});
    ASSERT_EQ(lines.status, 0) << c.name << ": " << lines.err;
    ASSERT_EQ(json.status, 0) << c.name << ": " << json.err;
    std::ostringstream expected;
    // The printer reads the tool's JSON output and writes the lines it finds there; these are the
    // measure for what the tool prints without --json. No offsets or readings are fixed here, so
    // the texts can change freely.
    ASSERT_TRUE(vexlan::cli::write_analysis(json.out.data(), json.out.size(), expected)) << c.name;
    EXPECT_EQ(lines.out, expected.str()) << c.name;
  }
}

// The lines of a text with properties, escaped quotes, characters of several bytes and a tab,
// as the tool printed them when it read the result into a tree first.
TEST_F(VexlanTool, AnalyseLinesOfAMixedTextStayAsTheyWere) {
  write("mixed.txt",
        "Dr. Smith paid $3.50 on 12/03.\nThe \"na\xc3\xafve\" caf\xc3\xa9 \xe2\x80\x94 "
        "jumped\tover! Write to j.doe@example.com.\n");
  const ProgramRun analysed = run_with_data({"analyse", "mixed.txt"});
  EXPECT_EQ(analysed.status, 0) << analysed.err;
  // Offsets count bytes, not characters: "naïve" takes 36 to 42 because its ï has two, and the
  // dash takes 50 to 53. The tab at 60 parts two tokens like a blank. In "//Punct" the first slash
  // is the token's base form and the second the separator.
  EXPECT_EQ(analysed.out,
            "sentence 0-30\n"
            "  0-3\tDr.\tdoctor/Prop-Abbr\tabbrev init-cap init-token\n"
            "  4-9\tSmith\tSmith/Prop-Std\tinit-cap\n"
            "  10-14\tpaid\tpaid/Nn-Std\tnf\n"
            "  15-16\t$\t$/Nn-Sym\tcurrency\n"
            "  16-20\t3.50\t3.50/Num\n"
            "  21-23\ton\ton/Prep-Std\n"
            "  24-26\t12\t12/Num\n"
            "  26-27\t/\t//Punct\n"
            "  27-29\t03\t03/Num\n"
            "  29-30\t.\t./Punct-Sent\n"
            "sentence 31-66\n"
            "  31-34\tThe\tthe/Det-Def\tinit-cap init-token\n"
            "  35-36\t\"\t\"/Punct-Quote\n"
            "  36-42\tnaïve\tnaïve/Nn-Std\tnf\n"
            "  42-43\t\"\t\"/Punct-Quote\n"
            "  44-49\tcafé\tcafé/Nn-Std\tnf\n"
            "  50-53\t—\t—/Punct\n"
            "  54-60\tjumped\tjumped/Nn-Std\tnf\n"
            "  61-65\tover\tover/Prep-Std\n"
            "  65-66\t!\t!/Punct-Sent\n"
            "sentence 67-94\n"
            "  67-72\tWrite\twrite/V-Pres\tinit-cap init-token\n"
            "  73-75\tto\tto/Prep-to\n"
            "  76-93\tj.doe@example.com\tj.doe@example.com/Nn-Std\te-mail nf\n"
            "  93-94\t.\t./Punct-Sent\n");
}

TEST_F(VexlanTool, MisuseExitsWithTwoAndPointsToTheHelp) {
  write("rules.vex", kRules);
  struct Case {
    std::vector<std::string> arguments;
    const char* first_line;  // '*' stands for any text
  };
  // Neither x.dom nor the folder texts exists here, so these messages also show that the command
  // line is checked before any file is opened. The star stands for the installed data folder,
  // whose place depends on where the tool was built.
  const Case cases[] = {
      {{"frobnicate"}, "vexlan: no command 'frobnicate'"},
      {{"compile", "rules.vex"}, "vexlan compile: no domain file given (-o DOMAIN.dom)"},
      {{"compile", "-o", "x.dom"}, "vexlan compile: no rule sources given"},
      {{"compile", "a,b.vex", "-o", "x.dom"},
       "vexlan compile: a source name with ',' cannot be given to the compiler: a,b.vex"},
      {{"run", "texts"}, "vexlan run: no domain given (-d DOMAIN)"},
      {{"run", "-d", "x.dom", "--jobs", "0"},
       "vexlan run: option '--jobs' needs a whole number from 1 to 256, not '0'"},
      {{"run", "-d", "x.dom", "-", "-"}, "vexlan run: '-' (standard input) given more than once"},
      {{"analyse", "--bogus"}, "vexlan analyse: unknown option '--bogus'"},
      {{"analyse", "a.txt", "b.txt"}, "vexlan analyse: analyse takes one file, or '-'"},
      {{"analyse", "--data"}, "vexlan analyse: option '--data' needs a value"},
      {{"analyse", "--sentences", "words"},
       "vexlan analyse: option '--sentences' takes layout, lines, paragraphs or icu, not 'words'"},
      {{"run", "-d", "x.dom", "--sentences=Lines"},
       "vexlan run: option '--sentences' takes layout, lines, paragraphs or icu, not 'Lines'"},
      {{"test", "rules.vex"},
       "vexlan test: the installed language data (*/vexlan/trimel) is not a folder; give one with "
       "--data DIR or VEXLAN_DATA"},
      {{"analyse", "--data", "no-such-folder"},
       "vexlan analyse: the folder --data names (no-such-folder) is not a folder; give one with "
       "--data DIR or VEXLAN_DATA"},
  };
  for (const Case& c : cases) {
    // Run without the sample package: the cases about language data need the tool to find none,
    // neither in an option nor in the environment.
    const ProgramRun ran = run(c.arguments);
    SCOPED_TRACE(c.arguments[0] + " " + ran.err);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    const std::vector<std::string> lines = lines_of(ran.err);
    // Two lines exactly, the complaint and the hint at the help; the assertion also guards the two
    // indexes below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(matches(lines[0], c.first_line)) << c.first_line;
    EXPECT_EQ(lines[1].rfind("Try 'vexlan", 0), 0u);
  }
  // A call without any words gets the usage text itself on standard error, with the status of a
  // misuse. Asked for with --help, the text goes to standard output with status 0, as the next
  // test checks.
  const ProgramRun bare = run({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.err.rfind("usage: vexlan COMMAND", 0), 0u) << bare.err;
}

TEST_F(VexlanTool, EveryCommandHasItsHelp) {
  struct Case {
    std::vector<std::string> arguments;
    const char* first_line;
  };
  // The help is given before anything else is asked for: run prints it without a domain and
  // compile without sources. A command's help is the same whether the word help comes before its
  // name or the option after it.
  const Case cases[] = {
      {{"--help"}, "usage: vexlan COMMAND [OPTIONS] [ARGUMENTS]"},
      {{"help"}, "usage: vexlan COMMAND [OPTIONS] [ARGUMENTS]"},
      {{"compile", "--help"}, "usage: vexlan compile [OPTIONS] SRC... -o DOMAIN.dom"},
      {{"help", "compile"}, "usage: vexlan compile [OPTIONS] SRC... -o DOMAIN.dom"},
      {{"test", "-h"}, "usage: vexlan test [OPTIONS] SRC..."},
      {{"run", "--help"}, "usage: vexlan run -d DOMAIN [OPTIONS] [FILE|DIR|-]..."},
      {{"analyse", "--help"}, "usage: vexlan analyse [OPTIONS] [FILE|-]"},
  };
  for (const Case& c : cases) {
    const ProgramRun ran = run(c.arguments);
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    ASSERT_FALSE(ran.out.empty());
    EXPECT_EQ(lines_of(ran.out)[0], c.first_line);
  }
}

}  // namespace

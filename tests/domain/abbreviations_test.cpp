/*
 * Checks how abbreviation list files become one alternation for a regular expression, and what is
 * thrown or logged on the way. Each test writes its lists to a temporary folder and compares the
 * whole text, error or log. The generating function joins the lines and returns them unchecked;
 * the building function also compiles the result and throws if that fails. Given a single path
 * instead of a list, the building function adds a companion file, whose name is that path with
 * .user at the end.
 */
#include "domain/abbreviations.h"

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/regex.h"
#include "tests/support/current_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::core::build_abbreviation_expression;
using tir::core::generate_abbreviation_expression;
using tir::testing::CapturedLog;
using tir::testing::ScopedCurrentDir;
using tir::testing::TempDir;

// What the expression library says about an invalid pattern, for whole-message comparisons.
std::string compile_error(const std::string& pattern) {
  try {
    tir::Regex regex(pattern, false);
  } catch (const std::exception& e) {
    return e.what();
  }
  // A pattern that compiles after all gives this text, so a comparison built on it fails instead
  // of passing unnoticed.
  return "compiled";
}

// Only the project's own exception type is caught; another type leaves the helper and fails the
// calling test.
std::string build_error(const std::vector<std::string>& files) {
  try {
    build_abbreviation_expression(files);
  } catch (const tir::Exception& e) {
    return e.what();
  }
  return "no exception";
}

// Kept apart from the list form because a single path selects the overload that also reads the
// companion file.
std::string build_error(const std::string& file) {
  try {
    build_abbreviation_expression(file);
  } catch (const tir::Exception& e) {
    return e.what();
  }
  return "no exception";
}

class AbbreviationListTest : public ::testing::Test {
 protected:
  // Returns the full path, since warnings and errors name files by the path they were given.
  std::string write(const std::string& name, const std::string& contents) const {
    return dir.write(name, contents).string();
  }

  // Googletest builds a new fixture for each test, so a companion file written by one test is not
  // picked up by the next.
  TempDir dir;
};

TEST_F(AbbreviationListTest, EachKeptLineIsOneAlternativeAsWritten) {
  struct Case {
    const char* name;
    std::string contents;
    std::string expected;
  };
  // Trimming takes control bytes as well as blanks from both ends, so "\t\vMr.\x01\r" comes down
  // to "Mr.". Whether a line is empty or a comment is decided after that, which is why a padded #
  // still starts a comment while the one in "C#" is text.
  const Case cases[] = {
      {"comments, blank lines and padding", "Dr.\n\n# titles\n  Mr.  \n", "Dr.|Mr."},
      {"carriage returns and control bytes", "Dr.\r\n\t\vMr.\x01\r\n", "Dr.|Mr."},
      {"last line without a line end", "a\nb", "a|b"},
      {"a comment after padding", "a\n   # not an alternative\nb\n", "a|b"},
      {"a hash inside a line is text", "C#\nF#\n", "C#|F#"},
      {"duplicates stay, nothing is escaped", "e.g.\ne.g.\n(?:Nr|No)\\.\n",
       "e.g.|e.g.|(?:Nr|No)\\."},
      {"inner spaces stay", "et al.\n", "et al."},
      {"only comments", "# one\n#two\n\n", ""},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    const std::string file = write("list.abbrev", c.contents);
    EXPECT_EQ(generate_abbreviation_expression({file}), c.expected) << c.name;
    // The vector type is spelled out because a bare {file} would also fit the single-path
    // overload, which looks for a companion.
    EXPECT_EQ(build_abbreviation_expression(std::vector<std::string>{file}), c.expected) << c.name;
  }
}

// A file that yields nothing must not leave a separator behind, wherever it stands in the list: a
// leading or doubled | would be an empty alternative, and that matches at every position.
TEST_F(AbbreviationListTest, FilesJoinInOrderWithoutALeadingSeparator) {
  const std::string comments = write("comments.abbrev", "# nothing here\n");
  const std::string first = write("first.abbrev", "a\nb\n");
  const std::string second = write("second.abbrev", "c\n");
  EXPECT_EQ(generate_abbreviation_expression({comments, first, second}), "a|b|c");
  EXPECT_EQ(generate_abbreviation_expression({second, comments, first}), "c|a|b");
  EXPECT_EQ(generate_abbreviation_expression({}), "");
}

TEST_F(AbbreviationListTest, MissingFilesWarnAndContributeNothing) {
  const std::string present = write("present.abbrev", "a\n");
  const std::string missing = (dir.path() / "missing.abbrev").string();
  CapturedLog log;
  EXPECT_EQ(generate_abbreviation_expression({missing, present, missing}), "a");
  const std::vector<std::string> expected{"Abbreviation file not found: " + missing,
                                          "Abbreviation file not found: " + missing};
  EXPECT_EQ(log.texts(tir::wlog::warning), expected);
  // The comparison above looks at warnings only; this count covers the other levels too, so
  // nothing else may be logged.
  EXPECT_EQ(log.texts().size(), 2u);
}

TEST_F(AbbreviationListTest, AnUnreadableFileContributesNothingWithoutAWarning) {
  // A folder plays the unreadable file: its path exists, so no "not found" warning is due, yet no
  // line can be read from it.
  const fs::path folder = dir.path() / "folder.abbrev";
  fs::create_directory(folder);
  const std::string present = write("present.abbrev", "a\n");
  CapturedLog log;
  EXPECT_EQ(generate_abbreviation_expression({folder.string(), present}), "a");
  EXPECT_TRUE(log.texts().empty());
}

TEST_F(AbbreviationListTest, AnInvalidAlternativeFailsTheWholeListNamingEveryFile) {
  const std::string good = write("good.abbrev", "a\n");
  const std::string bad = write("bad.abbrev", "b\n(\n");
  const std::string reason = compile_error("a|b|(");
  // The files are compiled as one pattern, so the message lists all of them, the good one
  // included. Each name is followed by a comma and a blank, which leaves ", ]" at the end.
  EXPECT_EQ(build_error({good, bad}), "Could not load regex pattern invalid expression: " + reason +
                                          "in [" + good + ", " + bad + ", ]");
  // The unchecked form hands the text back as it is.
  EXPECT_EQ(generate_abbreviation_expression({good, bad}), "a|b|(");
}

TEST_F(AbbreviationListTest, TheUserCompanionFollowsTheBaseFile) {
  const std::string base = write("english.abbrev", "Dr.\nMr.\n");
  EXPECT_EQ(build_abbreviation_expression(base), "Dr.|Mr.");

  // Written after the first build, so the same path is built without and then with its companion.
  // The second result shows that the files are read again at each call.
  write("english.abbrev.user", "# mine\nProf.\n");
  CapturedLog log;
  EXPECT_EQ(build_abbreviation_expression(base), "Dr.|Mr.|Prof.");
  EXPECT_TRUE(log.texts().empty());
}

TEST_F(AbbreviationListTest, AMissingBaseFileStillTakesItsCompanion) {
  const std::string base = (dir.path() / "english.abbrev").string();
  write("english.abbrev.user", "Prof.\n");
  CapturedLog log;
  EXPECT_EQ(build_abbreviation_expression(base), "Prof.");
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Abbreviation file not found: " + base});
}

TEST_F(AbbreviationListTest, AnInvalidCompanionIsNamedInTheError) {
  const std::string base = write("english.abbrev", "Dr.\n");
  const std::string user = write("english.abbrev.user", "(\n");
  EXPECT_EQ(build_error(base), "Could not load regex pattern invalid expression: " +
                                   compile_error("Dr.|(") + "in [" + base + ", " + user + ", ]");

  fs::remove(user);
  // With no companion on disk the message names the base file alone.
  const std::string alone = write("alone.abbrev", "(\n");
  EXPECT_EQ(build_error(alone), "Could not load regex pattern invalid expression: " +
                                    compile_error("(") + "in [" + alone + ", ]");
}

TEST_F(AbbreviationListTest, AnEmptyPathWarnsAndReadsADotUserFileOfTheWorkingFolder) {
  // An empty path with .user added is the relative name ".user", which is looked up in the working
  // folder. Without this switch, a file in whatever folder the tests were started from could
  // change the result.
  ScopedCurrentDir here(dir.path());
  {
    CapturedLog log;
    EXPECT_EQ(build_abbreviation_expression(std::string()), "");
    // One message only: the companion is absent here too, but just the base path is reported.
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Abbreviation file not found: "});
  }
  write(".user", "x\n");
  EXPECT_EQ(build_abbreviation_expression(std::string()), "x");
}

}  // namespace

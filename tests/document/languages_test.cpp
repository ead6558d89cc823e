/*
 * Pins the language tables and the lookups built on them: code to name, name back to code,
 * genitive endings, and the free-form lookup that takes a code, a name or a file path. The table
 * tests fix sizes, letter case and the choice between codes that share a name. The free-form tests
 * rely on those same names and also touch the real file system, through a temporary directory.
 */
#include "document/languages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace language = tir::language;

// Both accessors must hand out the same object, hence the comparison of addresses. The reverse map
// is two entries smaller because DA and DK share "danish" and PO and PT share "portuguese": 186 -
// 2 = 184.
TEST(LanguageTables, HaveTheirSizes) {
  EXPECT_EQ(language::get_language_map().size(), 186u);
  EXPECT_EQ(&language::language_map(), &language::get_language_map());
  EXPECT_EQ(language::get_language_codes().size(), 186u);
  EXPECT_EQ(tir::detail::make_reverse_map(language::get_language_map()).size(), 184u);
}

TEST(LanguageTables, CodesAreUpperCaseAndNamesLowerCase) {
  for (const auto& [code, name] : language::get_language_map()) {
    if (code != "ZH-HANS" && code != "ZH-HANT") {
      ASSERT_EQ(code.size(), 2u) << code;
    }
    for (char c : code) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '-') << code;
    // Only the ASCII capitals are ruled out, so names with UTF-8 letters, such as the one for PI,
    // pass byte by byte.
    for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
    EXPECT_TRUE(language::is_known_language(name)) << name;
  }
}

TEST(LanguageTables, MapSampleCodesToNames) {
  struct Case {
    const char* code;
    const char* name;
  };
  const Case cases[] = {
      {"AA", "afar"},
      {"DA", "danish"},
      {"DK", "danish"},
      {"EN", "english"},
      {"FA", "persian-farsi"},
      {"GV", "gaelic-manx"},
      {"NR", "southern ndebele"},
      {"PI", "p\xC4\x81li"},
      {"PO", "portuguese"},
      {"PT", "portuguese"},
      {"SS", "siswati"},
      {"VO", "volap\xC3\xBCk"},
      {"ZH", "chinese"},
      {"ZH-HANS", "chinese-simplified"},
      {"ZH-HANT", "chinese-traditional"},
      {"ZU", "zulu"},
  };
  const auto& map = language::get_language_map();
  for (const Case& c : cases) {
    // Stops the test at a missing code, as at() on the next line would throw instead of naming it.
    ASSERT_EQ(map.count(c.code), 1u) << c.code;
    EXPECT_EQ(map.at(c.code), c.name) << c.code;
  }
}

// Where codes share a name the smallest in string order is given back, so "portuguese" yields PO
// and not PT. Names must match exactly, case included.
TEST(LanguageTables, ReverseMapKeepsTheSmallestCode) {
  struct Case {
    const char* name;
    const char* code;
  };
  const Case cases[] = {
      {"danish", "DA"},           {"portuguese", "PO"},
      {"english", "EN"},          {"chinese-simplified", "ZH-HANS"},
      {"southern ndebele", "NR"}, {"manx", "not-supported"},
      {"swati", "not-supported"}, {"English", "not-supported"},
      {"", "not-supported"},
  };
  for (const Case& c : cases) EXPECT_EQ(language::get_code(c.name), c.code) << c.name;
}

TEST(LanguageTables, MakeReverseMapLetsTheSmallestKeyWin) {
  const std::map<std::string, std::string> map = {{"b", "x"}, {"a", "x"}, {"c", "y"}};
  const std::map<std::string, std::string> expected = {{"x", "a"}, {"y", "c"}};
  EXPECT_EQ(tir::detail::make_reverse_map(map), expected);
}

TEST(LanguageTables, KnownLanguagesAndGenitives) {
  EXPECT_TRUE(language::is_known_language("english"));
  EXPECT_FALSE(language::is_known_language("EN"));
  EXPECT_FALSE(language::is_known_language("English"));
  for (const char* name : {"danish", "dutch", "german", "norwegian", "swedish"}) {
    EXPECT_EQ(language::get_genitive_form(name), "s") << name;
  }
  EXPECT_EQ(language::get_genitive_form("english"), "");
  EXPECT_EQ(language::get_genitive_form("Danish"), "");
}

// A two-byte text is tried as a code in any letter case, and an unknown one gives "not-supported"
// whatever the flag. Other texts are lower-cased; the flag then decides whether an unknown name is
// kept, as "klingon", or answered with "not-supported".
TEST(LongName, AnswersCodesNamesAndOtherTexts) {
  struct Case {
    const char* name;
    bool check;
    const char* expected;
  };
  const Case cases[] = {
      {"en", false, "english"},
      {"EN", false, "english"},
      {"eN", true, "english"},
      {"dk", false, "danish"},
      {"zz", false, "not-supported"},
      {"zz", true, "not-supported"},
      {"English", false, "english"},
      {"English", true, "english"},
      {"Klingon", false, "klingon"},
      {"Klingon", true, "not-supported"},
      // Codes longer than two bytes are never looked up.
      {"zh-hans", false, "zh-hans"},
      {"ZH-HANS", false, "zh-hans"},
      {"ZH-HANS", true, "not-supported"},
      // Only ASCII letters change case.
      {"VOLAP\xC3\x9CK", false, "volap\xC3\x9Ck"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(language::longname(c.name, c.check), c.expected)
        << '"' << c.name << "\" check=" << c.check;
  }
}

// An existing regular file wins over the name rules: its path comes back with its capitals, even
// with the check on. A directory gets no such treatment and is lower-cased like any other text.
TEST(LongName, KeepsThePathOfAnExistingFileAndLowerCasesADirectory) {
  tir::testing::TempDir dir;
  const std::string file = dir.write("Model.LID", "x").string();
  EXPECT_EQ(language::longname(file, false), file);
  EXPECT_EQ(language::longname(file, true), file);

  std::string folder = dir.path().string() + "/Data";
  std::filesystem::create_directory(folder);
  std::string lowered = folder;
  // The inner cast matters: std::tolower is undefined for negative values, which a plain char can
  // hold.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(language::longname(folder, false), lowered);
}

TEST(LongName, PropagatesFileSystemErrorsOtherThanAMissingFile) {
  // One path component of 5000 bytes is beyond what common file systems accept, so probing it
  // fails with an error that is not "no such file".
  const std::string too_long(5000, 'a');
  EXPECT_THROW(language::longname(too_long, false), std::filesystem::filesystem_error);
}

}  // namespace

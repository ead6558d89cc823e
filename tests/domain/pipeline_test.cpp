/*
 * Checks how a pipeline description such as english,entity(x) becomes a JSON list of components.
 * The first tests take the steps alone: splitting the text, describing one piece, mapping
 * extensions and type numbers. The Expansion fixture then runs expand and expand2json over real
 * files in a temporary root and compares whole JSON strings, so key order and spacing count too.
 * Components that are not found are expected inside the list, refused ones as exceptions. The rest
 * covers search folders, list text and the loggers that the first expansion installs.
 */
#include "domain/pipeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/json_throw_exception.h"
#include "foundation/logging.h"
#include "tests/support/capture.h"
#include "tests/support/current_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::pipeline::Component;
using tir::pipeline::expand;
using tir::pipeline::expand2json;
using tir::testing::CapturedLog;
using tir::testing::ScopedCurrentDir;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;


// Options are {} when the parentheses are absent or empty, and nested parentheses stay in the
// options. A piece ended by a comma is kept even without text, whereas a last piece without text
// is dropped: "," gives one empty component, "a," gives just a, and "(x)" gives none.
TEST(PipelineDescription, SplitsAtCommasOutsideParentheses) {
  struct Case {
    std::string description;
    std::vector<std::pair<std::string, std::string>> components;  // text, options
  };
  // Unbalanced input raises no error. An open parenthesis swallows the rest, so a(x,b gives a with
  // default options and loses b. In a)b(c,d the b is lost but the comma still splits, giving ac
  // and d. Blanks are not trimmed.
  const std::vector<Case> cases = {
      {"english,entity", {{"english", "{}"}, {"entity", "{}"}}},
      {"a(x(y)z),b", {{"a", "x(y)z"}, {"b", "{}"}}},
      {"a(),b", {{"a", "{}"}, {"b", "{}"}}},
      {"a,,b", {{"a", "{}"}, {"", "{}"}, {"b", "{}"}}},
      {"a,", {{"a", "{}"}}},
      {"(x)", {}},
      {"(x),b", {{"", "x"}, {"b", "{}"}}},
      {"a(x", {{"a", "{}"}}},
      {"a(x,b", {{"a", "{}"}}},
      {"a(x)b", {{"ab", "x"}}},
      {"a(x)b(y)", {{"a(x)b", "y"}}},
      {"a)b(c,d", {{"ac", "{}"}, {"d", "{}"}}},
      {"a, b", {{"a", "{}"}, {" b", "{}"}}},
      {"entity@1.2.dom({\"k\":[1,2]})", {{"entity@1.2.dom", "{\"k\":[1,2]}"}}},
      {"", {}},
      {",", {{"", "{}"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<std::pair<std::string, std::string>> parsed;
    for (const auto& component : tir::pipeline::parse_components(c.description)) {
      parsed.emplace_back(component.text, component.options);
      // Parsing fills in text and options; name and type stay at their defaults until
      // describe_component sets them.
      EXPECT_TRUE(component.name.empty());
      EXPECT_EQ(component.type, 0);
    }
    EXPECT_EQ(parsed, c.components);
  }
}

// Type 0 means that the text does not settle the kind, so both extensions stay listed. The word
// english is a language (2) even when written english.dom, while German with a capital stays
// undecided.
TEST(PipelineDescription, DescribesEachComponentFromItsText) {
  struct Case {
    std::string text;
    int type;
    std::vector<std::string> extensions;
    std::string name;
    std::string version;
    std::string base_name;
    std::string folder;
    std::string language;
  };
  const std::vector<std::string> both = {".language", ".dom"};
  const std::vector<Case> cases = {
      {"entity", 0, both, "entity", "", "entity", "", ""},
      {"entity.dom", 1, {".dom"}, "entity", "", "entity", "", ""},
      {"entity@1.2.dom", 1, {".dom"}, "entity", "1.2", "entity", "", ""},
      {"entity@1.2@3.dom", 1, {".dom"}, "entity", "1.2", "entity", "", ""},
      {"entity@latest", 0, both, "entity", "latest", "entity", "", ""},
      {"a@@b", 0, both, "a", "", "a", "", ""},
      {"sub/en-entity", 0, both, "sub/en-entity", "", "en-entity", "sub", ""},
      {"en-x/entity", 0, both, "en-x/entity", "", "en-x/entity", "", ""},
      {"english", 2, {".language"}, "english", "", "english", "", ""},
      {"english@2", 2, {".language"}, "english", "2", "english", "", ""},
      {"english-entity", 0, both, "english-entity", "", "english-entity", "", "english"},
      {"sub/english-entity.dom",
       1,
       {".dom"},
       "sub/english-entity",
       "",
       "english-entity",
       "sub",
       "english"},
      {"english.language", 2, {".language"}, "english", "", "english", "", ""},
      {"english.dom", 2, {".language"}, "english", "", "english", "", ""},
      {"German", 0, both, "German", "", "German", "", ""},
      {"tool.app", 3, {".app"}, "tool", "", "", "", ""},
      {"tool@2.app", 3, {".app"}, "tool", "2", "", "", ""},
      {"-entity", 0, both, "-entity", "", "-entity", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Component component;
    component.text = c.text;
    tir::pipeline::describe_component(component);
    EXPECT_EQ(component.type, c.type);
    EXPECT_EQ(component.extensions, c.extensions);
    EXPECT_EQ(component.name, c.name);
    EXPECT_EQ(component.version, c.version);
    EXPECT_EQ(component.base_name, c.base_name);
    EXPECT_EQ(component.folder, c.folder);
    EXPECT_EQ(component.language, c.language);
    EXPECT_TRUE(component.filename.empty());
  }
}

TEST(PipelineDescription, TypeTables) {
  // The match is exact: the dot is required and case counts, so dom and .DOM give -1. An empty
  // extension is the undecided type 0, not an error.
  const std::pair<std::string, int> extensions[] = {
      {"", 0}, {".dom", 1}, {".language", 2}, {".app", 3}, {".DOM", -1}, {"dom", -1}, {".vex", -1},
  };
  for (const auto& [extension, type] : extensions)
    EXPECT_EQ(tir::pipeline::from_extension_to_component(extension), type) << extension;
  const char* names[] = {"", "domain", "language", "app"};
  for (int type = 0; type < 4; ++type)
    EXPECT_EQ(tir::pipeline::from_component_type_to_string(type), names[type]);
}

// A data folder "data" under a temporary root; the working directory is an empty folder of the
// same root, so that no component text names a file of the build tree.
class Expansion : public ::testing::Test {
 protected:
  Expansion() : cwd_(make_work()) {}

  fs::path make_work() {
    fs::create_directories(tmp.path() / "work");
    fs::create_directories(tmp.path() / "data");
    return tmp.path() / "work";
  }
  void file(const std::string& relative) const { tmp.write(relative, "x"); }
  std::string text(const std::string& relative) const { return (tmp.path() / relative).string(); }
  std::vector<std::string> data() const { return {text("data")}; }
  // `pattern` with "$D" standing for the canonical data folder and "$T" for the root as given.
  std::string with_paths(std::string pattern) const {
    // fs::canonical throws if the folder is missing and resolves symbolic links, so a temporary
    // root behind a link still matches the reported filenames.
    const std::string canonical = fs::canonical(tmp.path() / "data").string();
    for (std::size_t at; (at = pattern.find("$D")) != std::string::npos;)
      pattern.replace(at, 2, canonical);
    for (std::size_t at; (at = pattern.find("$T")) != std::string::npos;)
      pattern.replace(at, 2, tmp.path().string());
    return pattern;
  }

  // Must stay declared before cwd_: members are built in declaration order and make_work already
  // uses tmp. They are destroyed in reverse, so cwd_ goes while tmp still exists.
  TempDir tmp;

 private:
  ScopedCurrentDir cwd_;
};

// A leading language becomes a prefix for a bare name after it: entity resolves to
// english-entity.dom, while original keeps the text as written. Object keys appear in alphabetical
// order, array elements in the order of the description.
TEST_F(Expansion, LanguageFirstMakesTheDomainsBelongToIt) {
  file("data/english.language");
  file("data/english-entity.dom");
  file("data/topic.dom");
  EXPECT_EQ(
      expand("english,entity(x),topic.dom", data(), false, false, ""),
      with_paths(
          R"([{"filename":"$D/english.language","options":"{}","original":"english","type":"language"},)"
          R"({"filename":"$D/english-entity.dom","options":"x","original":"entity","type":"domain"},)"
          R"({"filename":"$D/topic.dom","options":"{}","original":"topic.dom","type":"domain"}])"));
}

TEST_F(Expansion, PrefixComesOnlyFromALeadingSearchedLanguage) {
  file("data/english.language");
  file("data/english-topic.dom");
  file("data/entity.dom");
  // english-topic.dom exists and topic.dom does not, so this result shows that no prefix was
  // applied.
  const std::string topic_missing =
      R"({"exception_msg":"Domain component not found.","exception_type":"not_found","options":"{}","original":"topic","type":"domain"})";

  EXPECT_EQ(
      expand("entity,english,topic", data(), false, false, ""),
      with_paths(
          R"([{"filename":"$D/entity.dom","options":"{}","original":"entity","type":"domain"},)"
          R"({"filename":"$D/english.language","options":"{}","original":"english","type":"language"},)" +
          topic_missing + "]"));

  // A language given as a file path is resolved but lends no prefix. original keeps the path as
  // written, while filename is canonical.
  EXPECT_EQ(
      expand(text("data/english.language") + ",topic", data(), true, false, ""),
      with_paths(
          R"([{"filename":"$D/english.language","options":"{}","original":"$T/data/english.language","type":"language"},)" +
          topic_missing + "]"));

  // The last argument supplies the prefix when the description names no language.
  EXPECT_EQ(
      expand("topic", data(), false, false, "english"),
      with_paths(
          R"([{"filename":"$D/english-topic.dom","options":"{}","original":"topic","type":"domain"}])"));
}

// A component that is not found does not throw: an error object takes its place and the others are
// still processed. The undecided thing is reported as a domain. Applications appear by name,
// version included, with neither filename nor error although there is no folder to search.
TEST_F(Expansion, UnresolvedComponentsAreReportedInPlace) {
  file("data/entity.dom");
  const std::string expected =
      R"([{"exception_msg":"Language component not found.","exception_type":"not_found","options":"{}","original":"english","type":"language"},)"
      R"({"exception_msg":"Domain component not found.","exception_type":"not_found","options":"{}","original":"entity.dom","type":"domain"},)"
      R"({"exception_msg":"Domain component not found.","exception_type":"not_found","options":"{}","original":"thing","type":"domain"},)"
      R"({"name":"tool","options":"{}","original":"tool.app","type":"app"},)"
      R"({"name":"tool@2","options":"o","original":"tool@2.app","type":"app"}])";
  EXPECT_EQ(expand("english,entity.dom,thing,tool.app,tool@2.app(o)", {}, false, false, ""),
            expected);
  // Missing search folders are dropped, leaving none.
  EXPECT_EQ(expand("english,entity.dom,thing,tool.app,tool@2.app(o)", {text("missing")}, false,
                   false, ""),
            expected);
}

TEST_F(Expansion, VersionsAsWrittenOrNewest) {
  for (const char* name : {"plain.dom", "plain@3.dom", "newest@1.dom", "newest@2.dom", "latest.dom",
                           "latest@2.dom", "latest@10.dom", "pinned@1.0.dom", "build@dev.dom",
                           "build@4.dom", "english@1.2.language"}) {
    file(std::string("data/") + name);
  }
  // build@dev names the development build outright and gets it with the flag off, while bare build
  // settles for version 4.
  const std::string description =
      "plain,newest,latest@latest,pinned@1,pinned@1.0,build@dev,build,english,gone@latest";
  EXPECT_EQ(
      expand(description, data(), false, false, ""),
      with_paths(
          R"([{"filename":"$D/plain.dom","options":"{}","original":"plain","type":"domain"},)"
          R"({"filename":"$D/newest@2.dom","options":"{}","original":"newest","type":"domain"},)"
          R"({"filename":"$D/latest@10.dom","options":"{}","original":"latest@latest","type":"domain"},)"
          R"({"exception_msg":"Domain component not found.","exception_type":"not_found","options":"{}","original":"pinned@1","type":"domain"},)"
          R"({"filename":"$D/pinned@1.0.dom","options":"{}","original":"pinned@1.0","type":"domain"},)"
          R"({"filename":"$D/build@dev.dom","options":"{}","original":"build@dev","type":"domain"},)"
          R"({"filename":"$D/build@4.dom","options":"{}","original":"build","type":"domain"},)"
          R"({"filename":"$D/english@1.2.language","options":"{}","original":"english","type":"language"},)"
          R"({"exception_msg":"Domain component not found.","exception_type":"not_found","options":"{}","original":"gone@latest","type":"domain"}])"));
  // Development builds only when allowed, and only in the newest-version search.
  EXPECT_EQ(
      expand("build", data(), false, true, ""),
      with_paths(
          R"([{"filename":"$D/build@dev.dom","options":"{}","original":"build","type":"domain"}])"));
}

TEST_F(Expansion, FoldersAreSearchedInOrder) {
  file("A/entity@1.dom");
  file("B/entity@9.dom");
  file("A/topic@5.dom");
  file("B/topic.dom");
  const std::string a = fs::canonical(tmp.path() / "A").string();
  const std::string b = fs::canonical(tmp.path() / "B").string();
  // The first folder that holds any version wins; a file without a version anywhere comes first.
  EXPECT_EQ(
      expand("entity,topic", {text("A"), text("B")}, false, false, ""),
      R"([{"filename":")" + a +
          R"(/entity@1.dom","options":"{}","original":"entity","type":"domain"},{"filename":")" +
          b + R"(/topic.dom","options":"{}","original":"topic","type":"domain"}])");
}

// The search list is empty, so these results come from the paths themselves. An application given
// as a file is refused inside the list, not by an exception. A folder is accepted as a domain, and
// its entry has no original key.
TEST_F(Expansion, ComponentsThatNameFilesOrFolders) {
  file("data/entity.dom");
  file("data/tool.app");
  file("src/rules.vex");
  const std::string canonical_root = fs::canonical(tmp.path()).string();
  const std::string description =
      text("data/entity.dom") + "(o)," + text("data/tool.app") + "," + text("src");
  EXPECT_EQ(
      expand(description, {}, true, false, ""),
      R"([{"filename":")" + canonical_root + R"(/data/entity.dom","options":"o","original":")" +
          text("data/entity.dom") +
          R"(","type":"domain"},{"exception_msg":"Applications can not be filename.","exception_type":"not_supported","options":"{}","original":")" +
          text("data/tool.app") + R"(","type":"app"},{"filename":")" + canonical_root +
          R"(/src","options":"{}","type":"domain"}])");
}

// An existing file while file access is off, or one with an unknown extension, aborts the
// expansion, and no partial list is returned. expand reports this as a JSONThrowException whose
// text is a JSON object, expand2json as a pipeline_error.
TEST_F(Expansion, RefusedComponentsFailTheWholeExpansion) {
  file("data/entity.dom");
  // Lies in the working directory, so the bare name notes.txt names an existing file.
  file("work/notes.txt");
  struct Case {
    std::string description;
    bool allow_file_paths;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"english," + text("data/entity.dom"), false,
       R"({"exception_msg":"Does not have permission for file access.","exception_type":"pipeline_error","name":")" +
           text("data/entity.dom") + R"("})"},
      {"notes.txt", true,
       R"({"exception_msg":"Unkown Extensions, use one of the following [ .language, .dom, .app ]","exception_type":"pipeline_error","name":"notes.txt"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    try {
      expand(c.description, data(), c.allow_file_paths, false, "");
      // Reached when nothing was thrown; without it a missing exception would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const tir::JSONThrowException& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_THROW(expand2json(c.description, data(), c.allow_file_paths, false, ""),
                 tir::pipeline::pipeline_error);
  }
}

TEST_F(Expansion, OtherFailuresAreReportedAsStd) {
  // 300 characters exceed the 255-byte limit that common file systems set for a name, so asking
  // for the file's status throws instead of answering that it is absent. expand wraps this with
  // the type std and the name unknown. The message wording comes from the standard library and the
  // operating system.
  const std::string long_name(300, 'a');
  try {
    expand(long_name, data(), true, false, "");
    ADD_FAILURE() << "no error";
  } catch (const tir::JSONThrowException& error) {
    EXPECT_EQ(std::string(error.what()),
              R"({"exception_msg":"filesystem error: status: File name too long [)" + long_name +
                  R"(]","exception_type":"std","name":"unknown"})");
  }
}

// Parsing yields empty components for commas, but expansion leaves them out, so ",," gives an
// empty list.
TEST_F(Expansion, TextIsCompactUtf8) {
  EXPECT_EQ(expand("", data(), false, false, ""), "[]");
  EXPECT_EQ(expand(",,", data(), false, false, ""), "[]");
  // Byte ff cannot occur in UTF-8 and is dropped from the options, leaving xy. The valid pair c3
  // a9 is written as it is, not escaped.
  EXPECT_EQ(expand("a(x\xffy\xc3\xa9)", data(), false, false, ""),
            "[{\"exception_msg\":\"Domain component not found.\",\"exception_type\":\"not_found\","
            "\"options\":\"xy\xc3\xa9\",\"original\":\"a\",\"type\":\"domain\"}]");
}

TEST_F(Expansion, LogsComponentsAndFolders) {
  file("data/english.language");
  file("data/english-entity.dom");
  {
    CapturedLog log;
    expand("english,entity", data(), false, false, "");
    const std::vector<std::string> expected = {
        "[PIPELINE] DESCRIPTION:english,entity",
        "[PIPELINE] COMPONENT:english",
        "[PIPELINE] COMPONENT:entity",
        with_paths("[PIPELINE]   -- Found:$D/english-entity.dom:1"),
    };
    EXPECT_EQ(log.received_at(tir::wlog::debug), expected);
  }
  {
    CapturedLog log;
    // Called directly, expand2json logs no DESCRIPTION line and keeps the paths in the form given,
    // $T, where expand reports the canonical $D. The quotes after PATH are how a filesystem path
    // prints itself to a stream.
    expand2json("english.language", std::vector<fs::path>{text("data")}, false, false, "");
    const std::vector<std::string> expected = {
        "[PIPELINE] COMPONENT:english.language",
        with_paths("[PIPELINE]   -- PATH:\"$T/data\""),
        with_paths("[PIPELINE]     -- check:$T/data/english.language:1"),
        with_paths("[PIPELINE]   -- Found:$T/data/english.language:1"),
    };
    EXPECT_EQ(log.texts(), expected);
  }
}

TEST(SearchFolders, ConvertedToCanonicalFoldersWithTheVexlanSubfolder) {
  TempDir tmp;
  tmp.write("root/trimel/vexlan/x", "");
  tmp.write("other/vexlan/x", "");
  tmp.write("plain/trimel/x", "");
  // t keeps the spelling, such as the dot in root/./trimel, and canonical resolves it. The cases
  // need both, because listed folders are resolved and the appended one is not.
  const auto t = [&tmp](const std::string& relative) { return (tmp.path() / relative).string(); };
  const auto canonical = [&tmp](const std::string& relative) {
    return fs::canonical(tmp.path() / relative).string();
  };
  const auto strings = [](const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.string());
    return out;
  };
  struct Case {
    const char* label;
    std::vector<std::string> input;
    std::vector<std::string> expected;
  };
  // In the first case the missing entry falls out, so three inputs still give three results: two
  // resolved folders, then the vexlan subfolder, which a search in list order reaches last. An
  // empty string counts as missing.
  const std::vector<Case> cases = {
      {"vexlan folder appended last, not canonical",
       {t("root/./trimel"), t("missing"), t("plain")},
       {canonical("root/trimel"), canonical("plain"), t("root/./trimel") + "/vexlan"}},
      {"not added when a vexlan folder is listed",
       {t("root/trimel"), t("other/vexlan")},
       {canonical("root/trimel"), canonical("other/vexlan")}},
      {"not added when it does not exist", {t("plain/trimel")}, {canonical("plain/trimel")}},
      {"missing entries dropped", {t("missing"), ""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(strings(tir::pipeline::convert2paths(c.input)), c.expected);
  }
}

TEST(PipelineText, ListsAndChecks) {
  EXPECT_EQ(tir::pipeline::pipeline2str({}), "[]");
  EXPECT_EQ(tir::pipeline::pipeline2str({"a"}), "['a']");
  EXPECT_EQ(tir::pipeline::pipeline2str({"a", "b"}), "['a','b']");

  // No component list is required: null and a bare string pass too. Invalid UTF-8 inside an array
  // or object raises the JSON library's type_error instead of giving false.
  EXPECT_TRUE(tir::pipeline::test_expanded_pipeline(nullptr));
  EXPECT_TRUE(tir::pipeline::test_expanded_pipeline(nlohmann::json::parse(R"([{"a":"é"},"b",1])")));
  EXPECT_TRUE(tir::pipeline::test_expanded_pipeline("text"));
  EXPECT_THROW(tir::pipeline::test_expanded_pipeline(nlohmann::json::array({"bad\xff"})),
               nlohmann::json::type_error);
  EXPECT_THROW(tir::pipeline::test_expanded_pipeline(nlohmann::json{{"k", "bad\xff"}}),
               nlohmann::json::type_error);
}

// The default loggers named by VEXLAN_LOG_LEVEL are installed once per process, by the first
// expansion. The check runs in a fresh process of its own.
TEST(PipelineLogging, FirstExpansionInstallsTheEnvironmentLoggers) {
  // The threadsafe style starts the test binary anew instead of just forking, so an installation
  // already made by earlier tests is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, because a failed EXPECT there would not reach the
  // parent. Loggers are cleared first, so a final count of one means that the first expansion
  // installed one and the second added none.
  EXPECT_EXIT(
      {
        tir::wlog::loggers().clear();
        std::string text;
        {
          ScopedEnv level("VEXLAN_LOG_LEVEL", "debug");
          tir::testing::CaptureStdout out;
          expand("english", {}, false, false, "");
          // A later change of the variable is not read again.
          ScopedEnv louder("VEXLAN_LOG_LEVEL", "trace");
          expand("entity", {}, false, false, "");
          text = out.finish();
        }
        // Each line is "[HH:MM:SS.nnnnnnnnn]:LEVEL:message"; the time is dropped here.
        std::string lines;
        for (std::size_t start = 0; start < text.size();) {
          const std::size_t end = text.find('\n', start);
          // Without a final newline end is npos and the length is too large; substr then cuts it
          // at the end of the text.
          const std::string line = text.substr(start, end - start);
          // The first "]:" closes the time, so [12:00:00.000000000]:DEBUG:x becomes DEBUG:x. The
          // bracket of [PIPELINE] is followed by a blank and does not match.
          lines += line.substr(line.find("]:") + 2) + "\n";
          start = end == std::string::npos ? text.size() : end + 1;
        }
        const std::string expected =
            "DEBUG:[PIPELINE] DESCRIPTION:english\n"
            "DEBUG:[PIPELINE] COMPONENT:english\n"
            "DEBUG:[PIPELINE] DESCRIPTION:entity\n"
            "DEBUG:[PIPELINE] COMPONENT:entity\n";
        if (lines != expected || tir::wlog::loggers().size() != 1) {
          std::cerr << "got:\n" << lines;
          std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

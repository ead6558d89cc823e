/*
 * Exercises how a ComponentSplitter ties a parsed component to something on disk: by its exact
 * name, by the newest version present, or as a path that already exists. Table rows go through
 * run_search_cases, which fills a fresh data root, parses the text with component_of, runs
 * add_identifier and compares the outcome with the row, or with a copy taken before the search
 * when nothing should be found. The fixture tests share one folder between data root and working
 * directory, so relative component texts resolve inside it. Where log order matters, a CapturedLog
 * is opened before the call under test and its lines are compared as a whole.
 */
#include "domain/component_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "domain/pipeline.h"
#include "foundation/logging.h"
#include "tests/support/current_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::pipeline::Component;
using tir::pipeline::ComponentSplitter;
using tir::pipeline::pipeline_error;
using tir::testing::CapturedLog;
using tir::testing::ScopedCurrentDir;
using tir::testing::TempDir;


// A component as expansion hands it to the search: parsed and described.
Component component_of(const std::string& text) {
  Component component;
  component.text = text;
  component.options = "{}";
  tir::pipeline::describe_component(component);
  return component;
}

// The first constructor argument stays empty, so the tests vary just file access, development
// builds and the language prefix. A new splitter is made for each search, so no state carries over
// from one search to the next.
ComponentSplitter splitter(bool allow_file_paths, bool allow_dev, const std::string& prefix) {
  return ComponentSplitter({}, allow_file_paths, allow_dev, prefix);
}

// Compares field by field, so a failure names the field that differs. A field added to Component
// has to be added here as well, or a failed search could change it unnoticed.
void expect_same(const Component& a, const Component& b) {
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.options, b.options);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.base_name, b.base_name);
  EXPECT_EQ(a.folder, b.folder);
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.language, b.language);
  EXPECT_EQ(a.extensions, b.extensions);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.filename, b.filename);
}

// Each test works in a data root of its own, which is also the working directory, so that no
// component text names a file of the build tree.
class ComponentSearch : public ::testing::Test {
 protected:
  ComponentSearch() : cwd_(tmp.path()) {}

  // The file holds a single "x" because these tests check names and paths, not content.
  fs::path file(const std::string& relative) const { return tmp.write(relative, "x"); }
  // Gives the absolute path as text without creating anything, so it also serves for files that
  // must be absent.
  std::string text(const std::string& relative) const { return (tmp.path() / relative).string(); }

  // Has to stay declared before cwd_: members are built in declaration order, so the folder exists
  // when it becomes the working directory, and they are destroyed in reverse, so cwd_ goes first
  // and the folder after it.
  TempDir tmp;

 private:
  ScopedCurrentDir cwd_;
};

// One row of the search tables. When expected is empty the search must fail, and version, type and
// language are then not read, so such rows hold fillers there.
struct SearchCase {
  const char* label;
  std::vector<std::string> files;  // under the data root
  std::string component;
  std::string prefix;
  bool allow_dev;
  std::string folder;    // the search folder, under the data root
  std::string expected;  // the file found, under the data root; empty for none
  std::string version;   // after a successful search
  // In the rows below 1 goes with a .dom file and 2 with a .language file. A component written
  // without an extension takes its type from the file that is found.
  int type;
  std::string language;
};

// Gives each row its own temporary root, so a file of one row cannot satisfy the search of
// another. File access is allowed throughout; the refused case has a test of its own further down.
void run_search_cases(const std::vector<SearchCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir root;
    for (const auto& f : c.files) root.write(f, "x");
    Component component = component_of(c.component);
    // Copied after parsing and before the search, so that a search without a result can be shown
    // to have left the component's fields, filename included, as they were.
    const Component before = component;
    const bool found = splitter(true, c.allow_dev, c.prefix)
                           .add_identifier(component, (root.path() / c.folder).string());
    if (c.expected.empty()) {
      EXPECT_FALSE(found);
      expect_same(component, before);
      continue;
    }
    // On failure this returns from the whole function, so the remaining rows are not run. The
    // checks after it let the table go on.
    ASSERT_TRUE(found);
    EXPECT_EQ(component.filename, (root.path() / c.expected).string());
    EXPECT_EQ(component.version, c.version);
    EXPECT_EQ(component.type, c.type);
    EXPECT_EQ(component.language, c.language);
  }
}

// The exact search treats the version as part of the name: "@2" does not match a file without a
// version, and "@1" does not match "@1.0". With a prefix, english-entity.dom is taken before
// entity.dom and sets the language to "english", while falling back to the plain name leaves the
// language empty.
TEST(ComponentSearchExact, FindsTheNameAsWritten) {
  const std::vector<SearchCase> cases = {
      {"plain name", {"F/entity.dom"}, "entity.dom", "", false, "F", "F/entity.dom", "", 1, ""},
      {"prefixed name first, language from the prefix",
       {"F/entity.dom", "F/english-entity.dom"},
       "entity.dom",
       "english",
       false,
       "F",
       "F/english-entity.dom",
       "",
       1,
       "english"},
      {"plain name under a prefix keeps no language",
       {"F/entity.dom"},
       "entity.dom",
       "english",
       false,
       "F",
       "F/entity.dom",
       "",
       1,
       ""},
      {"written version",
       {"F/entity.dom", "F/entity@2.dom"},
       "entity@2.dom",
       "",
       false,
       "F",
       "F/entity@2.dom",
       "2",
       1,
       ""},
      {"written version does not find the file without one",
       {"F/entity.dom"},
       "entity@2.dom",
       "",
       false,
       "F",
       "",
       "",
       0,
       ""},
      {"version 1 does not find 1.0",
       {"F/entity@1.0.dom"},
       "entity@1.dom",
       "",
       false,
       "F",
       "",
       "",
       0,
       ""},
      {"written dev is exact even when development builds are not allowed",
       {"F/entity@dev.dom"},
       "entity@dev.dom",
       "",
       false,
       "F",
       "F/entity@dev.dom",
       "dev",
       1,
       ""},
      {"unknown type takes its type from the extension found",
       {"F/entity.dom", "F/entity.language"},
       "entity",
       "",
       false,
       "F",
       "F/entity.language",
       "",
       2,
       ""},
      {"folder part kept, prefix put before it",
       {"F/sub/entity.dom", "F/english-sub/entity.dom"},
       "sub/entity.dom",
       "english",
       false,
       "F",
       "F/english-sub/entity.dom",
       "",
       1,
       "english"},
      {"missing search folder", {"F/entity.dom"}, "entity.dom", "", false, "G", "", "", 0, ""},
  };
  run_search_cases(cases);
}

// A text without an extension is tried with .language first and .dom second, and within each
// extension the prefixed name comes before the plain one. The file present is therefore reached at
// the fourth check, the one whose line ends in 1, and the search stops there.
TEST_F(ComponentSearch, ExactSearchTriesPrefixedThenPlainNamePerExtension) {
  file("F/entity.dom");
  Component component = component_of("entity");
  // Opened after parsing, so the lines compared below come from the search.
  CapturedLog log;
  ASSERT_TRUE(splitter(true, false, "english").add_identifier(component, text("F")));
  const std::string f = text("F");
  const std::vector<std::string> expected = {
      "[PIPELINE]     -- check:" + f + "/english-entity.language:0",
      "[PIPELINE]     -- check:" + f + "/entity.language:0",
      "[PIPELINE]     -- check:" + f + "/english-entity.dom:0",
      "[PIPELINE]     -- check:" + f + "/entity.dom:1",
      "[PIPELINE]   -- Found:" + f + "/entity.dom:1",
  };
  EXPECT_EQ(log.texts(), expected);
}

TEST_F(ComponentSearch, PrefixedFindIsDebugPlainFindIsTrace) {
  file("F/english-topic.dom");
  file("F/entity.dom");
  const std::string f = text("F");
  CapturedLog log;
  Component topic = component_of("topic.dom");
  Component entity = component_of("entity.dom");
  ASSERT_TRUE(splitter(true, false, "english").add_identifier(topic, f));
  ASSERT_TRUE(splitter(true, false, "english").add_identifier(entity, f));
  const std::vector<std::string> expected = {"[PIPELINE]   -- Found:" + f + "/english-topic.dom:1"};
  EXPECT_EQ(log.received_at(tir::wlog::debug), expected);
}

// The exact search builds its candidate names from the extensions of the component. With that list
// empty there is nothing to try, even though the file exists, and filename must stay empty.
TEST_F(ComponentSearch, ExactSearchWithoutExtensionsFindsNothing) {
  file("F/entity.dom");
  Component component = component_of("entity.dom");
  component.extensions.clear();
  EXPECT_FALSE(splitter(true, false, "").add_identifier(component, text("F")));
  EXPECT_TRUE(component.filename.empty());
}

TEST(ComponentSearchNewest, ChoosesTheNewestVersionPresent) {
  // Rows about literal characters include a decoy with a higher version. Used as a raw pattern,
  // "a.b" would also match axb@5 and "en+gb" would match ennngb-entity@7; the decoy's larger
  // number would then win and the row would fail.
  const std::vector<SearchCase> cases = {
      {"prefixed and plain names share one pattern",
       {"F/english-entity@1.dom", "F/entity@2.dom"},
       "entity@latest.dom",
       "english",
       false,
       "F",
       "F/entity@2.dom",
       "2",
       1,
       "english"},
      {"a prefixed file may be the newest",
       {"F/english-entity@3.dom", "F/entity@2.dom"},
       "entity@latest.dom",
       "english",
       false,
       "F",
       "F/english-entity@3.dom",
       "3",
       1,
       "english"},
      {"numbers, not text",
       {"F/entity@1.9.dom", "F/entity@1.10.dom"},
       "entity@latest.dom",
       "",
       false,
       "F",
       "F/entity@1.10.dom",
       "1.10",
       1,
       ""},
      {"0.0.0 equals the start and counts",
       {"F/entity@0.0.0.dom"},
       "entity@latest.dom",
       "",
       false,
       "F",
       "F/entity@0.0.0.dom",
       "0.0.0",
       1,
       ""},
      {"versions without numbers take no part",
       {"F/entity@beta.dom", "F/entity@1.2.3.4.dom"},
       "entity@latest.dom",
       "",
       false,
       "F",
       "",
       "",
       0,
       ""},
      {"an allowed development build wins",
       {"F/entity@dev.dom", "F/entity@5.dom"},
       "entity@latest.dom",
       "",
       true,
       "F",
       "F/entity@dev.dom",
       "dev",
       1,
       ""},
      {"a development build not allowed is passed over",
       {"F/entity@dev.dom", "F/entity@5.dom"},
       "entity@latest.dom",
       "",
       false,
       "F",
       "F/entity@5.dom",
       "5",
       1,
       ""},
      {"a numbered version beats the file without one, whatever the listing order",
       {"F/entity@2.dom", "F/entity.dom", "F/entity@1.dom"},
       "entity@latest.dom",
       "",
       false,
       "F",
       "F/entity@2.dom",
       "2",
       1,
       ""},
      {"the file without a version when it is the only one",
       {"F/entity.dom", "F/entity@beta.dom"},
       "entity@latest.dom",
       "",
       false,
       "F",
       "F/entity.dom",
       "",
       1,
       ""},
      {"only .dom and .language files are listed",
       {"F/entity@3.app"},
       "entity@latest",
       "",
       false,
       "F",
       "",
       "",
       0,
       ""},
      {"unknown type: both extensions compete, the type follows the file",
       {"F/entity@2.language", "F/entity@5.dom"},
       "entity@latest",
       "",
       false,
       "F",
       "F/entity@5.dom",
       "5",
       1,
       ""},
      {"the pattern covers the whole name",
       {"F/entity-x@9.dom", "F/myentity@8.dom", "F/entity@1.dom"},
       "entity@latest.dom",
       "",
       false,
       "F",
       "F/entity@1.dom",
       "1",
       1,
       ""},
      {"special characters of folder and name are literal",
       {"x(1)/c++@1.dom", "x(1)/c++@2.dom", "x(1)/ccc@9.dom", "x(1)/c@7.dom"},
       "c++@latest.dom",
       "",
       false,
       "x(1)",
       "x(1)/c++@2.dom",
       "2",
       1,
       ""},
      {"a dot in the name is literal",
       {"F/a.b@1.dom", "F/axb@5.dom"},
       "a.b@latest.dom",
       "",
       false,
       "F",
       "F/a.b@1.dom",
       "1",
       1,
       ""},
      {"a special character in the prefix is literal",
       {"F/en+gb-entity@4.dom", "F/ennngb-entity@7.dom"},
       "entity@latest.dom",
       "en+gb",
       false,
       "F",
       "F/en+gb-entity@4.dom",
       "4",
       1,
       "en+gb"},
      {"the component's folder part is searched",
       {"F/sub/entity@1.dom", "F/sub/entity@4.dom", "F/entity@9.dom"},
       "sub/entity@latest.dom",
       "",
       false,
       "F",
       "F/sub/entity@4.dom",
       "4",
       1,
       ""},
      {"a missing folder part finds nothing",
       {"F/entity@9.dom"},
       "nosub/entity@latest.dom",
       "",
       false,
       "F",
       "",
       "",
       0,
       ""},
      {"a missing search folder finds nothing",
       {"F/entity@9.dom"},
       "entity@latest.dom",
       "",
       false,
       "G",
       "",
       "",
       0,
       ""},
  };
  run_search_cases(cases);
}

// The text already brings the language "english", so the splitter's prefix "german" must not
// replace it. Taking the language from the prefix, as the table above expects, is for components
// that have none.
TEST_F(ComponentSearch, NewestSearchKeepsALanguageAlreadyKnown) {
  file("F/english-entity@2.dom");
  Component component = component_of("english-entity@latest.dom");
  ASSERT_EQ(component.language, "english");
  ASSERT_TRUE(splitter(true, false, "german").add_identifier(component, text("F")));
  EXPECT_EQ(component.language, "english");
  EXPECT_EQ(component.version, "2");
}

TEST_F(ComponentSearch, NewestSearchLogsPatternCandidatesAndChoice) {
  file("c++/entity@1.dom");
  const std::string folder = text("c++");
  const std::string root = tmp.path().string();
  // The expected pattern below inserts root as it stands, which is right just when the path holds
  // no character that is special in a regular expression. If it does, the test stops here and
  // prints the path.
  ASSERT_EQ(root.find_first_of("\\^$.|?*+()[]{}"), std::string::npos) << root;

  Component component = component_of("entity@latest.dom");
  CapturedLog log;
  ASSERT_TRUE(splitter(true, false, "en").add_identifier(component, folder));
  const std::vector<std::string> expected = {
      "[PIPELINE]     -- Pattern:" + root + "/c\\+\\+/(?:en-)?entity(?:@(.*))?\\.dom",
      "[PIPELINE]       --   CANDIDATE:" + folder + "/entity@1.dom",
      "[PIPELINE]   -- Found " + folder + "/entity@1.dom",
  };
  EXPECT_EQ(log.texts(), expected);
}

// With file access off, a path that exists raises an error, whether it is a file or a folder. A
// path that does not exist is no error: the call returns false and leaves the object empty.
TEST_F(ComponentSearch, ExistingPathsWhenFileAccessIsRefused) {
  file("F/entity.dom");
  Component present = component_of(text("F/entity.dom"));
  nlohmann::json object = nlohmann::json::object();
  try {
    splitter(false, false, "").check_existing_paths(present, object);
    // ADD_FAILURE records the missing error without leaving the test, so the folder and the absent
    // file are still checked.
    ADD_FAILURE() << "no error";
  } catch (const pipeline_error& error) {
    EXPECT_STREQ(error.what(), "Does not have permission for file access.");
    // The error carries the component itself, with its parsed type, so whoever catches it can
    // report which part of a pipeline was refused.
    EXPECT_EQ(error.component.text, text("F/entity.dom"));
    EXPECT_EQ(error.component.type, 1);
  }
  // A folder is refused as well.
  Component folder = component_of(text("F"));
  EXPECT_THROW(splitter(false, false, "").check_existing_paths(folder, object), pipeline_error);

  Component absent = component_of(text("F/other.dom"));
  EXPECT_FALSE(splitter(false, false, "").check_existing_paths(absent, object));
  EXPECT_EQ(object, nlohmann::json::object());
}

// With access allowed, the call fills the object itself and returns whether the path is settled. A
// folder counts when it directly holds a .vex file: "src" does, "nested" has one a level deeper
// and does not. An application is settled too, but as an object that describes an exception.
TEST_F(ComponentSearch, ExistingPathsMakeTheirOwnObjects) {
  file("F/entity.dom");
  file("F/english.language");
  file("F/tool.app");
  file("src/rules.vex");
  file("nested/deeper/rules.vex");
  file("nested/readme.txt");
  fs::create_directories(tmp.path() / "empty");
  // The filename in the object is the canonical path, whereas "original" keeps the text as given.
  // The two can differ when the temporary folder is reached through a symbolic link, so the
  // expected filename is built from this value.
  const std::string canonical = fs::canonical(tmp.path()).string();

  // The object is compared as compact text. nlohmann::json sorts the keys of an object, so
  // expected texts list them alphabetically.
  struct Case {
    std::string text;
    std::string options;
    bool handled;
    std::string object;
  };
  const std::vector<Case> cases = {
      {text("F/entity.dom"), "{\"a\":1}", true,
       R"({"filename":")" + canonical + R"(/F/entity.dom","options":"{\"a\":1}","original":")" +
           text("F/entity.dom") + R"(","type":"domain"})"},
      {"F/english.language", "{}", true,
       R"({"filename":")" + canonical +
           R"(/F/english.language","options":"{}","original":"F/english.language","type":"language"})"},
      {text("F/tool.app"), "x", true,
       R"({"exception_msg":"Applications can not be filename.","exception_type":"not_supported","options":"x","original":")" +
           text("F/tool.app") + R"(","type":"app"})"},
      {"src", "{}", true,
       R"({"filename":")" + canonical + R"(/src","options":"{}","type":"domain"})"},
      {"nested", "{}", false, "{}"},
      {"empty", "{}", false, "{}"},
      {"missing.dom", "{}", false, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Component component = component_of(c.text);
    // Set after parsing, because component_of fills in "{}". Options travel as plain text: {"a":1}
    // comes back as an escaped string, and "x", which is not JSON, passes through unchanged.
    component.options = c.options;
    nlohmann::json object = nlohmann::json::object();
    EXPECT_EQ(splitter(true, false, "").check_existing_paths(component, object), c.handled);
    EXPECT_EQ(object.dump(), c.object);
  }
}

// The file exists, but its extension gives no known type, so the error is raised with type 0 still
// on the component. This differs from a missing file, which just returns false.
TEST_F(ComponentSearch, ExistingFileOfUnknownTypeIsRefused) {
  file("notes.txt");
  Component component = component_of("notes.txt");
  nlohmann::json object = nlohmann::json::object();
  CapturedLog log;
  try {
    splitter(true, false, "").check_existing_paths(component, object);
    ADD_FAILURE() << "no error";
  } catch (const pipeline_error& error) {
    EXPECT_STREQ(error.what(),
                 "Unkown Extensions, use one of the following [ .language, .dom, .app ]");
    EXPECT_EQ(error.component.text, "notes.txt");
    EXPECT_EQ(error.component.type, 0);
  }
  // Both lines are logged before the error is thrown, so the log names the component even though
  // the call never returns normally.
  const std::vector<std::string> expected = {"[PIPELINE] EXISTS:\"notes.txt\"",
                                             "[PIPELINE] COMPONENT:notes.txt"};
  EXPECT_EQ(log.texts(), expected);
}

TEST_F(ComponentSearch, FolderWithoutSourcesIsTraced) {
  file("nested/deeper/rules.vex");
  Component component = component_of("nested");
  nlohmann::json object = nlohmann::json::object();
  CapturedLog log;
  EXPECT_FALSE(splitter(true, false, "").check_existing_paths(component, object));
  const std::vector<std::string> expected = {
      "[PIPELINE] EXISTS:\"nested\"",
      "[PIPELINE] Could not find vex files in :\"nested\"",
  };
  EXPECT_EQ(log.texts(), expected);
}

}  // namespace

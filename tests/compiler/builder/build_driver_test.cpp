/*
 * Runs whole builds through build_domain_ with recording passes in the place of real ones, then
 * checks which sources each pass saw, what was logged and what is left on disk. Passes append
 * their events to one Recording held by the fixture, and each stores a row named after itself in
 * the build's database, so a test can tell whether that build's work reached the output. A typical
 * test builds once, shifts file times around the output's to steer the next build, clears the
 * recording and the log, then builds again and compares. The log is shared by the whole process,
 * so it is cleared per test. Some later tests skip the driver and call the parsing and file
 * helpers directly.
 */
#include "compiler/builder/build_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/builder/domain_database.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "core-afst/serialization.h"
#include "foundation/base64.h"
#include "foundation/exception.h"
#include "foundation/input_pool.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "tests/support/ast_dump.h"
#include "tests/support/temp_dir.h"

namespace tir::compiler {
namespace {

namespace fs = std::filesystem;
namespace serialization = tir::afst::serialization;
using nlohmann::json;

// Opened in binary so that two reads compare byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The compiler channel's lines while a capture is on; one logger for the whole process, since
// loggers cannot be removed.
struct CompilerLog {
  // Level and message of each captured line, in the order they were logged.
  std::vector<std::pair<unsigned short, std::string>> lines;
  // Read by the logger's callback. The fixture turns it on in its constructor and off in its
  // destructor, so lines logged between tests are dropped.
  bool enabled = false;

  // The static is initialised on the first call, so the logger is added once. The instance is
  // never deleted, because the callback keeps a raw pointer to it for as long as the process runs.
  static CompilerLog& get() {
    static CompilerLog* instance = [] {
      auto* created = new CompilerLog;
      // Registered at trace because the tests look for trace lines as well as for debug, info,
      // warning and error ones.
      wlog::add_logger({wlog::compiler_channel, wlog::trace,
                        [created](unsigned short level, const char* message) {
                          if (created->enabled) created->lines.emplace_back(level, message);
                        }});
      return created;
    }();
    return *instance;
  }

  // Level and text must both match exactly; the right message at another level does not count.
  bool has(unsigned short level, const std::string& text) const {
    return std::find(lines.begin(), lines.end(), std::make_pair(level, text)) != lines.end();
  }
  // For messages whose tail varies or does not matter. The level is ignored here.
  std::size_t count_prefix(const std::string& prefix) const {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const auto& line) { return line.second.rfind(prefix, 0) == 0; });
  }
};

// What every pass was shown, in order, as "<pass> open <file>", "<pass> collect <tree>",
// "<pass> close <file>" and "<pass> finalize".
struct Recording {
  std::vector<std::string> events;
  // Returns one pass's events without its name: "build open x" becomes "open x" for "build". The
  // blank in the compared prefix keeps a pass name from matching a longer name that starts with
  // it.
  std::vector<std::string> of(const std::string& pass) const {
    std::vector<std::string> out;
    for (const auto& event : events)
      if (event.rfind(pass + " ", 0) == 0) out.push_back(event.substr(pass.size() + 1));
    return out;
  }
};

// Derives from ChangeDetectingPass so that one class can fill the syntax, build and change
// detection slots alike. Its public fields are set by the factories in passes() or by a test,
// before the pass is run.
class RecordingPass : public ChangeDetectingPass {
 public:
  // The blackboard is kept by reference and must outlive the pass; the recording is shared, so the
  // events remain when the pass is gone.
  RecordingPass(Blackboard& blackboard, std::shared_ptr<Recording> recording, std::string name)
      : blackboard_(blackboard), recording_(std::move(recording)), name_(std::move(name)) {}

  void open(const std::string& file) override { record("open " + file); }
  void collect(const ast::node::Root& root) override {
    // Recorded before the failure switches are looked at, so a collect that fails or throws still
    // shows in the events.
    record("collect " + tir::testing::dump(root));
    // compiler_error reports and returns, so a failing pass still runs its hook and stores its row
    // below. The build is expected to fail because of the report, not because of an exception.
    if (fail_in_collect) compiler_error("pass failed", 1, 1, "", 0);
    // The counter lies outside the pass because a retry makes a new one. With 1 the first collect
    // throws and the retry goes through; with 2 the first collect of each attempt throws.
    if (throw_in_collect && (*throw_in_collect)-- > 0) throw std::runtime_error("pass threw");
    if (during_collect) during_collect();
    // A row in the build's database shows what the build published.
    if (auto database = std::static_pointer_cast<DomainDatabase>(blackboard_.database)) {
      const std::string value = "x";
      // The build pass is named "build", so its row is "row_build", the key the tests look for in
      // the output.
      serialization::store_binary_data(database->domain_db.get(), "row_" + name_, "", value.data(),
                                       value.size());
    }
  }
  void close(const std::string& file) override {
    record("close " + file);
    // Runs while the source is still being closed, so the hook sees the trees before the visitor
    // clears this one.
    if (on_close) on_close(file);
  }
  void finalize() override { record("finalize"); }
  const std::vector<std::string>& changed_names() const override { return changed; }

  // What changed_names() hands to the driver as the changed lexicon streams.
  std::vector<std::string> changed;
  std::function<void(const std::string&)> on_close;
  bool fail_in_collect = false;
  // Null means never throw. Shared with the fixture, so the count goes on over the passes of
  // several attempts.
  std::shared_ptr<int> throw_in_collect;
  // Called inside each collect, after the sources were parsed and before the build publishes.
  std::function<void()> during_collect;

 private:
  void record(const std::string& event) { recording_->events.push_back(name_ + " " + event); }

  Blackboard& blackboard_;
  std::shared_ptr<Recording> recording_;
  std::string name_;
};

// A source folder "src", a temporary folder that TMPDIR points at (so leftovers show), the
// compiler log and recording passes for every step.
class BuildDriverTest : public ::testing::Test {
 protected:
  // Setting TMPDIR is part of construction, so a build started by a test puts its temporary files
  // where leftovers() looks.
  BuildDriverTest()
      : src_(made(root_.path() / "src")),
        tmp_(made(root_.path() / "tmp")),
        tmpdir_("TMPDIR", tmp_.c_str()) {
    // The log outlives the fixture, so the lines of an earlier test have to go before this one
    // counts or searches.
    CompilerLog::get().lines.clear();
    CompilerLog::get().enabled = true;
  }
  ~BuildDriverTest() override { CompilerLog::get().enabled = false; }

  // Returns its argument so that it can be used in the member initialisers. A folder that exists
  // already is no error.
  static fs::path made(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
  }

  // Writing the same name again replaces the content, which is how the tests edit a source between
  // builds. It also gives the file a new time, so a wanted time must be set afterwards.
  fs::path source(const std::string& name, const std::string& text) {
    return root_.write("src/" + name, text);
  }

  // The fixture's switches are read inside the factories, when the driver makes a pass, not when
  // this is called. The factories capture this, so they must not outlive the fixture.
  BuildPasses passes() {
    BuildPasses passes;
    passes.syntax = [this](Blackboard& bb) { return make("syntax", bb); };
    passes.builder = [this](Blackboard& bb) {
      auto pass = make("build", bb);
      pass->fail_in_collect = builder_fails;
      pass->throw_in_collect = builder_throws;
      // A copy: the pass keeps its hook even if the hook clears during_build while it runs.
      pass->during_collect = during_build;
      return pass;
    };
    // Left unset by default, so builds run without a change detector unless a test asks for one.
    if (detect_changes) {
      passes.detect_changes = [this](Blackboard& bb) {
        auto pass = make("changes", bb);
        pass->changed = changed_lexicons;
        return pass;
      };
    }
    return passes;
  }

  std::shared_ptr<RecordingPass> make(const std::string& name, Blackboard& bb) {
    return std::make_shared<RecordingPass>(bb, recording_, name);
  }

  // Takes the options as an object so that a test can read afterwards what the driver wrote into
  // them, such as "output_file" and "update_lexicons".
  json build(const std::shared_ptr<IOptions>& options) {
    return json::parse(build_domain_(options, passes()));
  }
  json build(const std::string& options_json) {
    return build(convert_string_to_api_options(options_json));
  }
  // A key in the extra JSON replaces one of the same name, so extra can add "input_files" or
  // "force" and could also override "domains".
  std::string folder_options(const std::string& extra = "") const {
    json options = {{"domains", src_.string()}};
    if (!extra.empty()) options.update(json::parse(extra));
    return options.dump();
  }

  // Canonical because the driver names the domain file by its resolved path in its messages. Only
  // the folder has to exist for this, not the domain file.
  fs::path output() const { return fs::canonical(src_) / "domain.dom"; }
  std::string canonical(const fs::path& path) const { return fs::canonical(path).string(); }

  static bool has_row(const fs::path& dom, const std::string& key) {
    auto db = serialization::open_shared_db_read(dom.string());
    return serialization::has_binary_data_exact(db.get(), key);
  }

  // The names in the source folder, sorted.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(src_))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The names found in the TMPDIR folder, unsorted, since the tests only ask whether there are
  // any.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  // Moves a file's time `seconds` away from the output file's.
  void set_time_relative_to_output(const fs::path& file, int seconds) {
    // A positive number makes the file newer than the output, so the next build takes it as
    // changed; a negative one makes it older. The output must exist, or last_write_time throws. A
    // build that publishes gives the output a new time, so this has to be called again after it.
    fs::last_write_time(file, fs::last_write_time(output()) + std::chrono::seconds(seconds));
  }

  // Has to stay before src_, tmp_ and tmpdir_: members are initialised in the order they are
  // declared, and each of these is made from one before it.
  tir::testing::TempDir root_;
  fs::path src_;
  fs::path tmp_;
  tir::testing::ScopedEnv tmpdir_;
  // Shared by the passes of every build in a test, so events add up until a test clears them.
  std::shared_ptr<Recording> recording_ = std::make_shared<Recording>();
  // Makes the build pass report an error in each collect, without throwing.
  bool builder_fails = false;
  // How many collects of the build pass are still to throw; null for none. A test sets a new
  // counter for each build it wants to throw.
  std::shared_ptr<int> builder_throws;
  // Copied into the build pass when it is made, so a change takes effect with the next pass.
  std::function<void()> during_build;
  bool detect_changes = false;
  // Used only while detect_changes is set.
  std::vector<std::string> changed_lexicons;
};

// One line each, so the dumped tree reads "rule@1": the number after the sign is the line the rule
// starts on.
const std::string rule_a = "rule:{ <\"a\"> } = Aa;\n";
const std::string rule_b = "rule:{ <\"b\"> } = Bb;\n";

// Gathers the messages of all files, warnings included, so comparing it with a list of one also
// proves that nothing else was reported. Entries of type "error_marker" are left out.
std::vector<std::string> messages(const json& result) {
  std::vector<std::string> out;
  // A result without reports need not hold an object under "sink"; then there are no messages.
  if (!result["sink"].is_object()) return out;
  for (const auto& [file, list] : result["sink"].items())
    for (const auto& item : list)
      if (item["type"] != "error_marker") out.push_back(item["msg"].get<std::string>());
  return out;
}

TEST_F(BuildDriverTest, OptionsWithoutSourcesOrWithMissingOnesBuildNothing) {
  struct Case {
    std::string options;
    std::string message;
  };
  const fs::path a = source("a.vex", rule_a);
  const std::string missing = (src_ / "none").string();
  // The paths in "input_files" are separated by commas and empty pieces are skipped: "a,,none"
  // gives one message, about the missing file. A message has the path exactly as it was given.
  const std::vector<Case> cases{
      {"{}", "No domain/input directory or input-files given."},
      {json{{"domains", missing}}.dump(),
       "Domain directory or config file [" + missing + "] does not exists"},
      {json{{"input_files", a.string() + ",," + missing}}.dump(),
       "Could not find input vex file:[" + missing + "]"},
      // No blanks are trimmed: the blank stays part of the next path.
      {json{{"input_files", a.string() + ", " + a.string()}}.dump(),
       "Could not find input vex file:[ " + a.string() + "]"},
      // Without a domain folder there is no default output file.
      {json{{"input_files", a.string()}}.dump(), "No output file given."},
      {json{{"input_files", a.string()}, {"output_file", ""}}.dump(), "No output file given."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    recording_->events.clear();
    const json result = build(c.options);
    EXPECT_FALSE(result["return"].get<bool>());
    EXPECT_EQ(messages(result), std::vector<std::string>{c.message});
    // Not even the syntax pass may run: the options are checked before any source is parsed.
    EXPECT_TRUE(recording_->events.empty());
  }
  EXPECT_FALSE(fs::exists(src_ / "domain.dom"));
}

TEST_F(BuildDriverTest, FolderBuildTakesTheFolderVexFilesOnlyAndNamesTheDefaultOutput) {
  const fs::path a = source("a.vex", rule_a);
  // Has the right extension but is passed over because its name starts with "._".
  source("._b.vex", rule_b);
  source("c.txt", rule_b);
  made(src_ / "sub");
  // A folder build does not go down into subfolders, so this source must not appear among the
  // events.
  source("sub/d.vex", rule_b);
  auto options = convert_string_to_api_options(folder_options());

  const json result = build(options);

  EXPECT_TRUE(result["return"].get<bool>()) << result.dump();
  const std::string file = canonical(a);
  EXPECT_EQ(recording_->of("build"),
            (std::vector<std::string>{"open " + file, "collect rule@1 {<\"a\">}=Aa",
                                      "close " + file, "finalize"}));
  // The driver writes the output it chose back into the caller's options. It is the absolute path,
  // not the canonical one.
  EXPECT_EQ(options->get("output_file"), fs::absolute(src_ / "domain.dom").string());
  EXPECT_TRUE(fs::exists(src_ / "domain.dom"));
  EXPECT_TRUE(has_row(src_ / "domain.dom", "row_build"));
  // The busy row marks a domain still being written, so a published file must not have it.
  EXPECT_FALSE(has_row(src_ / "domain.dom", rows::busy));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(src_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Besides the sources only the domain and its companion "domain.dom_inc" may remain: no lock
  // file and no working copy.
  EXPECT_EQ(names, (std::vector<std::string>{"._b.vex", "a.vex", "c.txt", "domain.dom",
                                             "domain.dom_inc", "sub"}));
  EXPECT_TRUE(CompilerLog::get().has(
      wlog::debug, "Full build:\"" + fs::absolute(src_ / "domain.dom").string() + "\""));
  EXPECT_TRUE(CompilerLog::get().has(
      wlog::info, "Output file:\"" + fs::absolute(src_ / "domain.dom").string() + "\""));
}

TEST_F(BuildDriverTest, EveryPassSeesEachSourceOpenCollectCloseThenOneFinalize) {
  const fs::path a = source("a.vex", rule_a);
  const fs::path b = source("b.vex", rule_b);
  const fs::path out = root_.path() / "out.dom";
  // No "domains" here, so the sources come from the list alone and the output has to be named.
  const json result = build(
      json{{"input_files", a.string() + "," + b.string()}, {"output_file", out.string()}}.dump());

  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  const std::string fa = canonical(a);
  const std::string fb = canonical(b);
  const std::vector<std::string> per_source{
      "open " + fa, "collect rule@1 {<\"a\">}=Aa", "close " + fa,
      "open " + fb, "collect rule@1 {<\"b\">}=Bb", "close " + fb};
  // The syntax pass gets no finalize; only the build pass does.
  EXPECT_EQ(recording_->of("syntax"), per_source);
  std::vector<std::string> built = per_source;
  built.push_back("finalize");
  EXPECT_EQ(recording_->of("build"), built);
  // The syntax pass runs over every source before the build pass starts.
  EXPECT_EQ(recording_->events.front(), "syntax open " + fa);
  EXPECT_EQ(recording_->events.back(), "build finalize");
}

// A source named twice (listed twice, or listed and found in the domain folder) used to be
// built twice, and the second build of a source drops the rows of the first.
TEST_F(BuildDriverTest, ASourceNamedTwiceIsBuiltOnce) {
  // The define matters: if the file were read twice, its name would be reported as already defined
  // and the build would fail.
  const fs::path a = source("a.vex", "define: vv = \"a\";\nrule:{ <${vv}> } = Aa;\n");
  // Another spelling of the same file, "src/./a.vex". With the folder scan the source is named
  // three times, so the driver must compare files and not the text of the paths.
  const std::string relative = (src_ / "." / "a.vex").string();
  const json result =
      build(folder_options(json{{"input_files", a.string() + "," + relative}}.dump()));

  EXPECT_TRUE(result["return"].get<bool>()) << result.dump();
  const std::string file = canonical(a);
  EXPECT_EQ(
      recording_->of("build"),
      (std::vector<std::string>{"open " + file, "collect define vv=\"a\"; rule@2 {<\"a\">}=Aa",
                                "close " + file, "finalize"}));
}

TEST_F(BuildDriverTest, IgnoreCodesGiveTheWarningMask) {
  struct Case {
    const char* value;  // null: no option
    std::int64_t mask;
  };
  // The mask is the bitwise complement of the code, so each bit of the code is switched off: 0x10
  // is 16 and ~16 is -17; 17 gives -18; 0 leaves the mask at -1, the same as no option. A leading
  // blank is accepted, and ~(-1) is 0.
  const std::vector<Case> cases{{nullptr, -1}, {"0x10", -17}, {"0X10", -17},
                                {"17", -18},   {"0", -1},     {" -1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "absent");
    auto options = std::make_shared<Options>();
    options->add("x", "y");
    if (c.value) options->add("ignore_codes", c.value);
    Blackboard blackboard(options);
    set_error_code(blackboard);
    EXPECT_EQ(blackboard.warning_mask(), c.mask);
  }
  // A prefix with no digits, no number at all, and a number that does not fit in 64 bits.
  for (const char* bad : {"0x", "abc", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    auto options = std::make_shared<Options>();
    options->add("ignore_codes", bad);
    Blackboard blackboard(options);
    EXPECT_ANY_THROW(set_error_code(blackboard));
  }
}

TEST_F(BuildDriverTest, OptionsThatAreNotTextThrowBeforeAnythingIsBuilt) {
  source("a.vex", rule_a);
  // Option values have to be JSON strings, so the number 12 and the bare true are both wrong;
  // "force" is asked for as the text "true".
  for (const char* extra : {R"({"vex_base64": 12})", R"({"force": true})"}) {
    SCOPED_TRACE(extra);
    // Caught by hand because the id is checked too: 302 is the JSON library's number for a value
    // of the wrong type. The exception leaves the build instead of becoming a report in the
    // result.
    try {
      build(folder_options(extra));
      ADD_FAILURE() << "no exception";
    } catch (const json::type_error& error) {
      EXPECT_EQ(error.id, 302);
    }
  }
  EXPECT_TRUE(recording_->events.empty());
  EXPECT_FALSE(fs::exists(src_ / "domain.dom"));
}

TEST_F(BuildDriverTest, UnchangedSourcesMakeAnIncrementalBuildWithNothingToUpdate) {
  const fs::path a = source("a.vex", rule_a);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  // The source was written just before the build, so its time is close to the output's. Ten
  // seconds earlier makes it clearly unchanged.
  set_time_relative_to_output(a, -10);
  const std::string before = read_bytes(output());
  recording_->events.clear();
  // The first build logged as well; without this the counts below would include its lines.
  CompilerLog::get().lines.clear();

  const json result = build(folder_options());

  EXPECT_TRUE(result["return"].get<bool>()) << result.dump();
  EXPECT_TRUE(recording_->events.empty());
  EXPECT_TRUE(CompilerLog::get().has(wlog::debug, "Nothing to update"));
  EXPECT_EQ(CompilerLog::get().count_prefix("  -- Skipping time stemps ["), 1u);
  EXPECT_EQ(CompilerLog::get().count_prefix("Incremental build:"), 1u);
  // Nothing is published at all, so the bytes are the same.
  EXPECT_EQ(read_bytes(output()), before);
  EXPECT_TRUE(leftovers().empty());
}

// The working copy used to be published while its database still held it, which the guard
// refuses (and which would have published the "_BUSY_" row).
TEST_F(BuildDriverTest, AnIncrementalBuildRebuildsTheNewerSourcesAndPublishesWithoutBusyRow) {
  const fs::path a = source("a.vex", rule_a);
  const fs::path b = source("b.vex", rule_b);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  set_time_relative_to_output(a, -10);
  // Only b is newer, so only b may reach the build pass.
  set_time_relative_to_output(b, 10);
  {
    // Gone from the output, so the published copy must bring it back.
    auto db = serialization::open_shared_db(output().string());
    // The handle is closed at the end of this block, before the build opens the file. The pass
    // stores the row again while it collects b, so finding it afterwards shows that the working
    // copy was published.
    serialization::delete_binary_data_exact(db.get(), "row_build");
  }
  recording_->events.clear();

  const json result = build(folder_options());

  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  const std::string file = canonical(b);
  EXPECT_EQ(recording_->of("build"),
            (std::vector<std::string>{"open " + file, "collect rule@1 {<\"b\">}=Bb",
                                      "close " + file, "finalize"}));
  EXPECT_TRUE(has_row(output(), "row_build"));
  EXPECT_FALSE(has_row(output(), rows::busy));
  EXPECT_TRUE(has_row(output(), rows::sdk_version));
  EXPECT_TRUE(leftovers().empty());
}

// A build that died while writing the domain file in place leaves its "_BUSY_" row behind and
// a time newer than every source; an incremental build on top of it used to find nothing to
// update and kept the half-written domain.
TEST_F(BuildDriverTest, ADomainFileLeftBusyByAnUnfinishedBuildIsRebuiltFull) {
  const fs::path a = source("a.vex", rule_a);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  {
    auto db = serialization::open_shared_db(output().string());
    // With this row gone and the busy row added, the file looks as if a build had stopped halfway.
    serialization::delete_binary_data_exact(db.get(), "row_build");
    const std::string busy = rows::busy_value;
    serialization::store_binary_data(db.get(), rows::busy, "", busy.data(), busy.size());
  }
  // By time alone there is nothing to do, so only the busy row can cause the rebuild.
  set_time_relative_to_output(a, -10);
  recording_->events.clear();

  const json result = build(folder_options());

  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  // Open, collect, close and finalize of the one source.
  EXPECT_EQ(recording_->of("build").size(), 4u);
  // The log was not cleared, so the first build's line counts too: one full build before, one now.
  EXPECT_EQ(CompilerLog::get().count_prefix("Full build:"), 2u);
  EXPECT_TRUE(has_row(output(), "row_build"));
  EXPECT_FALSE(has_row(output(), rows::busy));
}

TEST_F(BuildDriverTest, AFailedIncrementalBuildLeavesTheDomainFileAsItWas) {
  const fs::path a = source("a.vex", rule_a);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  set_time_relative_to_output(a, 10);
  {
    auto db = serialization::open_shared_db(output().string());
    // Takes a row out so that a publish by mistake would show: the pass stores it again in the
    // working copy, and the bytes would then differ from those read below.
    serialization::delete_binary_data_exact(db.get(), "row_build");
  }
  const std::string before = read_bytes(output());
  builder_fails = true;

  const json result = build(folder_options());

  EXPECT_FALSE(result["return"].get<bool>());
  EXPECT_EQ(messages(result), std::vector<std::string>{"pass failed"});
  EXPECT_EQ(recording_->of("build").back(), "close " + canonical(a));  // never finalized
  EXPECT_EQ(read_bytes(output()), before);
  EXPECT_TRUE(leftovers().empty());
}

// Also when the rule tests are asked: the build pass never finished, so the file would be a
// partial domain newer than its sources, which the next build would take as current. A failed
// full build used to leave the companion behind.
TEST_F(BuildDriverTest, AFailedFullBuildLeavesNoOutput) {
  source("a.vex", rule_a);
  builder_fails = true;
  // Both rounds must be full builds, and they are as long as the failed round before left no
  // domain file.
  for (const bool unit_test : {false, true}) {
    SCOPED_TRACE(unit_test);
    const json result =
        build(folder_options(unit_test ? R"({"unit_test": "true"})" : R"({"force": "1"})"));
    EXPECT_EQ(messages(result), std::vector<std::string>{"pass failed"});
    EXPECT_FALSE(result["return"].get<bool>());
    // Neither the domain nor its companion may be left, nor any working file.
    EXPECT_EQ(folder_names(), std::vector<std::string>{"a.vex"});
  }
}

// A full build used to delete the previous domain first and write the new one in place, so a
// failed build lost it and a reader meanwhile loaded a half-built file.
TEST_F(BuildDriverTest, AFullBuildKeepsThePreviousDomainUntilItPublishes) {
  source("a.vex", rule_a);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  const std::string before = read_bytes(output());
  const std::string companion_before = read_bytes(companion_path(output()));
  std::vector<std::string> seen;
  // Takes the place of a reader that opens the domain while the build is running.
  during_build = [&] { seen.push_back(read_bytes(output())); };

  // "force" makes this a full build although a domain exists, so the failure comes on the path
  // that replaces the whole file.
  builder_fails = true;
  EXPECT_FALSE(build(folder_options(R"({"force": "true"})"))["return"].get<bool>());
  EXPECT_EQ(read_bytes(output()), before);
  EXPECT_EQ(read_bytes(companion_path(output())), companion_before);
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"a.vex", "domain.dom", "domain.dom_inc"}));

  builder_fails = false;
  ASSERT_TRUE(build(folder_options(R"({"force": "true"})"))["return"].get<bool>());
  // One entry from the failed build and one from the good one. In both the output still held the
  // first domain while the pass was collecting.
  EXPECT_EQ(seen, (std::vector<std::string>{before, before}));
  EXPECT_TRUE(has_row(output(), "row_build"));
  EXPECT_FALSE(has_row(output(), rows::busy));
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"a.vex", "domain.dom", "domain.dom_inc"}));
}

TEST_F(BuildDriverTest, InvalidUtf8StopsTheBuildBeforeAnyParse) {
  source("a.vex", rule_a);
  // 0xC3 opens a two-byte UTF-8 sequence and needs a continuation byte after it, but a quotation
  // mark follows.
  const fs::path bad = source("b.vex", "rule:{ <\"\xC3\"> };\n");
  const json result = build(
      json{{"input_files", bad.string()}, {"output_file", (src_ / "domain.dom").string()}}.dump());

  EXPECT_FALSE(result["return"].get<bool>());
  // Reports are keyed by the path as it was given, not by the canonical one.
  EXPECT_EQ(result["sink"][bad.string()][0]["msg"], "Invalid utf8 character in vex file, ");
  EXPECT_EQ(result["sink"][bad.string()][0].count("line"), 0u);  // no position
  EXPECT_TRUE(recording_->events.empty());
  EXPECT_FALSE(fs::exists(src_ / "domain.dom"));
}

TEST_F(BuildDriverTest, ABase64SourceIsBuiltFullFromATemporaryFileThatIsRemovedAfterwards) {
  const fs::path out = root_.path() / "out.dom";
  const json result =
      build(json{{"vex_base64", tir::string::base64::encode(rule_a)}, {"output_file", out.string()}}
                .dump());

  ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
  const auto built = recording_->of("build");
  ASSERT_EQ(built.size(), 4u);
  // The decoded text goes to a file in the TMPDIR folder whose name starts with "tmp-vex-"; the
  // rest of the name varies, so only the start is compared.
  EXPECT_EQ(built[0].rfind("open " + canonical(tmp_) + "/tmp-vex-", 0), 0u) << built[0];
  EXPECT_EQ(built[1], "collect rule@1 {<\"a\">}=Aa");
  EXPECT_TRUE(has_row(out, "row_build"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BuildDriverTest, Base64TextThatDoesNotDecodeIsAnErrorOfTheOptionAndNothingIsBuilt) {
  const fs::path out = root_.path() / "out.dom";
  // A character outside the base64 alphabet, padding in the middle, and a single character, which
  // is too short to make a byte.
  for (const char* bad : {"cnVsZ$", "cnVsZ=Q=", "a"}) {
    SCOPED_TRACE(bad);
    const json result = build(json{{"vex_base64", bad}, {"output_file", out.string()}}.dump());
    EXPECT_FALSE(result["return"].get<bool>());
    // Searched for in the whole result, since the key it is filed under does not matter here. The
    // decoder's own reason follows the colon.
    EXPECT_NE(result.dump().find("The option 'vex_base64' is not base64 text: "), std::string::npos)
        << result.dump();
    EXPECT_TRUE(recording_->events.empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(BuildDriverTest, DefineValuesAreSubstitutedAndTheTreeKeepsTheTextItWasParsedFrom) {
  const fs::path a = source("a.vex", "define: word = \"z\";\n");
  const fs::path b = source("b.vex", "rule:{ <${word}> } = Zz;\n");
  // Goes through the steps by hand on a bare blackboard, to look at the trees that a build keeps
  // to itself.
  auto options = std::make_shared<Options>();
  options->add("x", "y");
  Blackboard blackboard(options);
  blackboard.set_warning_mask(-1);
  InputPool pool;
  pool.add_file(a.string());
  pool.add_file(b.string());
  // Has to run over all sources before any is parsed, because a source may use a name that another
  // one defines, as b.vex does here.
  collect_variables(blackboard, pool, blackboard.variables);
  SourceVisitor visitor(blackboard, -1);

  ASSERT_TRUE(parse_changed_sources(visitor, pool, get_visitor_syntax(blackboard), "Compiling"));

  ASSERT_EQ(visitor.roots.size(), 2u);
  EXPECT_EQ(tir::testing::dump(visitor.roots[1].root), "rule@1 {<\"z\">}=Zz");
  ASSERT_TRUE(visitor.roots[1].text);
  // The value replaces ${word} together with its quotation marks, giving <"z">. The tree holds on
  // to this resolved text and not to the text of the file.
  EXPECT_EQ(*visitor.roots[1].text, "rule:{ <\"z\"> } = Zz;\n");
  EXPECT_TRUE(CompilerLog::get().has(wlog::trace, "Resolved Data [rule:{ <\"z\"> } = Zz;\n]"));
}

// A pass collects lexicon entries in the form of their stream, so both input-stream passes
// run on a tree before the pass sees it.
TEST_F(BuildDriverTest, APassCollectsLexiconEntriesInTheFormOfTheirStream) {
  // The bytes spell "union" with a capital accented U and a diaeresis on the i. The normalized
  // form is lower case without the marks, so "union" can only be found if the stream passes ran
  // before the collect.
  const fs::path a =
      source("a.vex", "lexicon:( input=\"normalized_literal\" ){ \xC3\x9An\xC3\xAFon }=Xx;\n");
  auto options = std::make_shared<Options>();
  options->add("x", "y");
  Blackboard blackboard(options);
  blackboard.set_warning_mask(-1);
  InputPool pool;
  pool.add_file(a.string());
  SourceVisitor visitor(blackboard, -1);
  ASSERT_TRUE(parse_changed_sources(visitor, pool, make("syntax", blackboard), "Compiling"));
  recording_->events.clear();

  EXPECT_EQ(visitor.visit_ast(make("build", blackboard), "Build", true, true), 1);

  // Open, collect and close: visit_ast does not finalize the pass, which is left to its caller.
  ASSERT_EQ(recording_->of("build").size(), 3u);
  EXPECT_NE(recording_->of("build")[1].find("union"), std::string::npos)
      << recording_->of("build")[1];
  EXPECT_TRUE(CompilerLog::get().has(wlog::info, "Build [" + canonical(a) + "]"));
  // The result is the number of sources visited, so a visitor that has parsed nothing gives 0.
  EXPECT_EQ(
      SourceVisitor(blackboard, -1).visit_ast(make("none", blackboard), "Build", false, false), 0);
}

// The build is the last pass over the trees: each source's tree goes once the pass closed it,
// so a build of many sources does not keep every tree to its end. Another pass leaves them.
TEST_F(BuildDriverTest, TheLastPassOverTheTreesLeavesEachClearedAfterItsClose) {
  const fs::path a = source("a.vex", "rule:{ <\"a\"> }=Aa;\n");
  // Two statements, so the checks below can tell a whole tree from a cleared one.
  const fs::path b = source("b.vex", "rule:{ <\"b\"> }=Bb;\nrule:{ <\"c\"> }=Cc;\n");
  auto options = std::make_shared<Options>();
  Blackboard blackboard(options);
  blackboard.set_warning_mask(-1);
  InputPool pool;
  pool.add_file(a.string());
  pool.add_file(b.string());
  SourceVisitor visitor(blackboard, -1);
  ASSERT_TRUE(parse_changed_sources(visitor, pool, make("syntax", blackboard), "Compiling"));
  recording_->events.clear();

  // Without the last argument the trees are kept, so the build pass can go over them afterwards.
  EXPECT_EQ(visitor.visit_ast(make("detect", blackboard), "Detect", false, false), 2);
  ASSERT_EQ(visitor.roots.size(), 2u);
  EXPECT_EQ(visitor.roots[1].root.statements.size(), 2u);

  auto build = make("build", blackboard);
  // The second tree is whole while the first source is closed.
  std::size_t second_when_first_closed = 0;
  // The hook looks at the second tree during the first close, which shows that trees are cleared
  // one by one and not all together.
  build->on_close = [&](const std::string& file) {
    if (file == canonical(a)) second_when_first_closed = visitor.roots[1].root.statements.size();
  };
  // The last argument marks this as the final pass over the trees, which lets the visitor clear
  // each after its close.
  EXPECT_EQ(visitor.visit_ast(build, "Build", false, true, true), 2);
  EXPECT_EQ(recording_->of("build"),
            (std::vector<std::string>{"open " + canonical(a), "collect rule@1 {<\"a\">}=Aa",
                                      "close " + canonical(a), "open " + canonical(b),
                                      "collect rule@1 {<\"b\">}=Bb; rule@2 {<\"c\">}=Cc",
                                      "close " + canonical(b)}));
  EXPECT_EQ(second_when_first_closed, 2u);
  // The entries stay in roots; only their statements are gone.
  for (const auto& description : visitor.roots) EXPECT_TRUE(description.root.statements.empty());
}

TEST_F(BuildDriverTest, ANameDefinedTwiceIsReportedNotThrown) {
  source("a.vex", "define: vv = \"a\";\n");
  // The same name as in a.vex but in another file, since names are shared by all sources of a
  // build.
  source("b.vex", "define: vv = \"b\";\n");
  const json result = build(folder_options());
  EXPECT_FALSE(result["return"].get<bool>());
  ASSERT_EQ(messages(result).size(), 1u);
  EXPECT_NE(messages(result)[0].find("is already defined"), std::string::npos);
  // The clash is found while the defines are collected, before the syntax pass opens a source.
  EXPECT_TRUE(recording_->events.empty());
}

TEST_F(BuildDriverTest, AChangedLexiconReparsesEverySourceForTheBuild) {
  const fs::path a = source("a.vex", rule_a);
  const fs::path b = source("b.vex", rule_b);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  set_time_relative_to_output(a, -10);
  set_time_relative_to_output(b, 10);
  detect_changes = true;

  struct Case {
    std::vector<std::string> changed;
    std::string update_lexicons;
    std::size_t built_sources;
  };
  // With no changed stream the option becomes "none" and only b is built. With two, their names
  // are joined by ";" and a is parsed and built as well. The order counts: the log is kept between
  // rounds, and the last check wants no "Parse:" line for a in the first.
  for (const Case& c : {Case{{}, "none", 1}, Case{{"literal", "lemma"}, "literal;lemma", 2}}) {
    SCOPED_TRACE(c.update_lexicons);
    changed_lexicons = c.changed;
    // The build of the round before gave the output a new time, so b must be made newer again.
    set_time_relative_to_output(b, 10);
    recording_->events.clear();
    auto options = convert_string_to_api_options(folder_options());

    const json result = build(options);

    ASSERT_TRUE(result["return"].get<bool>()) << result.dump();
    EXPECT_EQ(options->get("update_lexicons"), c.update_lexicons);
    // The detector sees only the changed source in both rounds; its answer is what brings in the
    // others.
    EXPECT_EQ(recording_->of("changes"),
              (std::vector<std::string>{"open " + canonical(b), "collect rule@1 {<\"b\">}=Bb",
                                        "close " + canonical(b), "finalize"}));
    // Three events for each source and one finalize: 4 for one source, 7 for two.
    EXPECT_EQ(recording_->of("build").size(), 3 * c.built_sources + 1);
    // The parse after a lexicon change is logged a level lower than the first one.
    EXPECT_TRUE(CompilerLog::get().has(wlog::info, "Compiling: " + canonical(b)));
    EXPECT_EQ(CompilerLog::get().has(wlog::debug, "Parse: " + canonical(a)), c.built_sources == 2);
  }
}

// The detector still runs, so that its hashes are stored for the next incremental build, but
// its list is not used: every stream is rebuilt.
TEST_F(BuildDriverTest, ForceBuildsFullAndRebuildsEveryLexicon) {
  source("a.vex", rule_a);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  detect_changes = true;
  recording_->events.clear();
  auto options = convert_string_to_api_options(folder_options(R"({"force": "true"})"));

  ASSERT_TRUE(build(options)["return"].get<bool>());

  // A missing option, unlike "none", leaves no stream out of the rebuild.
  EXPECT_FALSE(options->has("update_lexicons"));
  ASSERT_FALSE(recording_->of("changes").empty());
  EXPECT_EQ(recording_->of("changes").back(), "finalize");
  EXPECT_EQ(recording_->of("build").size(), 4u);
}

TEST_F(BuildDriverTest, AThrowingIncrementalBuildIsRetriedFullOnlyWhenAsked) {
  const fs::path a = source("a.vex", rule_a);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  const std::string before = read_bytes(output());

  set_time_relative_to_output(a, 10);
  builder_throws = std::make_shared<int>(1);
  // Without "retry" the pass's own exception reaches the caller unchanged.
  EXPECT_THROW(build(folder_options()), std::runtime_error);
  EXPECT_EQ(read_bytes(output()), before);

  set_time_relative_to_output(a, 10);
  // The counter above is used up. With 1 again the incremental attempt throws and the full one
  // that follows goes through.
  builder_throws = std::make_shared<int>(1);
  CompilerLog::get().lines.clear();
  const json retried = build(folder_options(R"({"retry": "true"})"));
  EXPECT_TRUE(retried["return"].get<bool>()) << retried.dump();
  EXPECT_TRUE(CompilerLog::get().has(wlog::warning, "pass threw"));
  EXPECT_TRUE(CompilerLog::get().has(wlog::warning, "Switching off incremental build :"));
  EXPECT_TRUE(has_row(output(), "row_build"));

  set_time_relative_to_output(a, 10);
  const std::string retried_bytes = read_bytes(output());
  // Both the incremental attempt and the full retry throw. The caller then gets a tir::Exception,
  // and the second failure is logged with "(level 2)" in front.
  builder_throws = std::make_shared<int>(2);
  EXPECT_THROW(build(folder_options(R"({"retry": "true"})")), tir::Exception);
  EXPECT_EQ(read_bytes(output()), retried_bytes);
  EXPECT_TRUE(CompilerLog::get().has(wlog::error, "(level 2)pass threw"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BuildDriverTest, AnIncrementalBuildWhileAnotherBuildHoldsTheDomainThrowsFatal) {
  const fs::path a = source("a.vex", rule_a);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  set_time_relative_to_output(a, 10);
  const std::string before = read_bytes(output());
  recording_->events.clear();
  CompilerLog::get().lines.clear();
  {
    // Stands for another build that holds the domain; it is released at the end of the block. The
    // lock also keeps out a build in the same process.
    const DomainLock other(output());
    // "retry" is set to show that a FatalException is not retried: a full build would meet the
    // same lock.
    EXPECT_THROW(build(folder_options(R"({"retry": "true"})")), tir::FatalException);
  }
  EXPECT_TRUE(recording_->events.empty());
  EXPECT_EQ(read_bytes(output()), before);
  EXPECT_EQ(CompilerLog::get().count_prefix("Switching off"), 0u);
  EXPECT_TRUE(CompilerLog::get().has(
      wlog::error, "Domain file is being built by another build: " + output().string()));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BuildDriverTest, AFullBuildLeavesADomainThatAnotherBuildHoldsAlone) {
  source("a.vex", rule_a);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  const std::string before = read_bytes(output());
  recording_->events.clear();
  json result;
  {
    const DomainLock other(output());
    // A full build reports the held domain in its result, where an incremental one throws.
    result = build(folder_options(R"({"force": "true"})"));
  }
  EXPECT_FALSE(result["return"].get<bool>());
  EXPECT_EQ(messages(result), std::vector<std::string>{"Domain file is being built by another "
                                                       "build: " +
                                                       output().string()});
  EXPECT_TRUE(recording_->of("build").empty());
  EXPECT_EQ(read_bytes(output()), before);
}

// A parse-only build used to write a domain holding only the version row, which the next build
// took as current (and "force" put it over a good domain).
TEST_F(BuildDriverTest, ParseOnlyParsesButLeavesTheOutputAsItWas) {
  const fs::path a = source("a.vex", rule_a);
  ASSERT_TRUE(build(folder_options(R"({"parse_only": "true"})"))["return"].get<bool>());
  // Open, collect and close from the syntax pass, so the source really was parsed.
  EXPECT_EQ(recording_->of("syntax").size(), 3u);
  EXPECT_TRUE(recording_->of("build").empty());
  // With no domain there before, a parse-only build must not make one.
  EXPECT_EQ(folder_names(), std::vector<std::string>{"a.vex"});

  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  const std::string before = read_bytes(output());
  for (const char* extra :
       {R"({"parse_only": "true"})", R"({"parse_only": "true", "force": "1"})"}) {
    SCOPED_TRACE(extra);
    // Newer than the output, so there is something to parse and, without "parse_only", something
    // to build.
    set_time_relative_to_output(a, 10);
    recording_->events.clear();
    EXPECT_TRUE(build(folder_options(extra))["return"].get<bool>());
    EXPECT_EQ(recording_->of("syntax").size(), 3u);
    EXPECT_TRUE(recording_->of("build").empty());
    EXPECT_EQ(read_bytes(output()), before);
  }
  // The closing ">" is missing. A parse-only build still has to fail on a syntax error.
  source("b.vex", "rule:{ <\"b\" };\n");
  EXPECT_FALSE(build(folder_options(R"({"parse_only": "true"})"))["return"].get<bool>());
  EXPECT_EQ(read_bytes(output()), before);
}

// The domain used to carry the time it was published, so a source saved while the build ran
// (after the build had read it) looked older than the domain and its edit was never built.
TEST_F(BuildDriverTest, ASourceSavedWhileTheBuildRunsIsRebuiltByTheNextBuild) {
  const fs::path a = source("a.vex", rule_a);
  const fs::path b = source("b.vex", rule_b);
  for (const char* extra : {R"({"force": "true"})", ""}) {
    SCOPED_TRACE(extra);
    // The second round is incremental and needs a changed source, or no collect would run and the
    // hook would never save b.
    if (*extra == '\0') set_time_relative_to_output(a, 10);
    during_build = [&] {
      source("b.vex", "rule:{ <\"c\"> } = Cc;\n");
      // Keeps the hook out of the next build. The running pass has its own copy, so the function
      // being executed is not destroyed here.
      during_build = nullptr;
    };
    ASSERT_TRUE(build(folder_options(extra))["return"].get<bool>());
    // Makes a older for certain, so that only b can cause the rebuild that follows.
    set_time_relative_to_output(a, -10);
    recording_->events.clear();

    ASSERT_TRUE(build(folder_options())["return"].get<bool>());

    const std::string file = canonical(b);
    // The build that ran had parsed b before the hook replaced it, so the new text shows up only
    // now.
    EXPECT_EQ(recording_->of("build"),
              (std::vector<std::string>{"open " + file, "collect rule@1 {<\"c\">}=Cc",
                                        "close " + file, "finalize"}));
    // Puts the first text back, so that the hook's edit is a real change in the next round too.
    source("b.vex", rule_b);
  }
}

// A changed `define` used to rebuild only the source that holds it; the sources that read it
// kept the old value.
TEST_F(BuildDriverTest, AChangedDefineRebuildsEverySource) {
  const fs::path a = source("a.vex", "define: who = \"he\";\n");
  const fs::path b = source("b.vex", "rule:{ <${who}> } = Who;\n");
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  set_time_relative_to_output(b, -10);

  struct Case {
    std::string define;
    std::vector<std::string> built;
  };
  const std::string fa = canonical(a);
  const std::string fb = canonical(b);
  // The first case changes the value, so b is rebuilt although its time is older. The second adds
  // only an empty line: a is newer but the value is the same, and b is left alone.
  const std::vector<Case> cases{
      {"define: who = \"she\";\n",
       {"open " + fa, "collect define who=\"she\"", "close " + fa, "open " + fb,
        "collect rule@1 {<\"she\">}=Who", "close " + fb, "finalize"}},
      // The same value again: only the source that changed.
      {"define: who = \"she\";\n\n",
       {"open " + fa, "collect define who=\"she\"", "close " + fa, "finalize"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.define);
    source("a.vex", c.define);
    set_time_relative_to_output(a, 10);
    // The previous build gave the output a new time, so b is made older again; otherwise it might
    // be built for its time and not for the define.
    set_time_relative_to_output(b, -10);
    recording_->events.clear();
    ASSERT_TRUE(build(folder_options())["return"].get<bool>());
    EXPECT_EQ(recording_->of("build"), c.built);
  }
}

// A crash between the two renames that publish a domain leaves the new domain file with the
// companion of the build before, which an incremental build used to take as one pair.
TEST_F(BuildDriverTest, ADomainFileWithTheCompanionOfAnotherBuildIsRebuiltFull) {
  const fs::path a = source("a.vex", rule_a);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  // Kept from the first build so that it can be put beside the domain file of the second.
  const std::string old_companion = read_bytes(companion_path(output()));
  set_time_relative_to_output(a, 10);
  ASSERT_TRUE(build(folder_options())["return"].get<bool>());
  set_time_relative_to_output(a, -10);

  struct Case {
    const char* name;
    std::function<void()> damage;
    std::size_t full_builds;
  };
  // The cases run in this order on the same files. The full build that each damage causes writes a
  // matching pair again, which is where the next case starts.
  const std::vector<Case> cases{
      {"matching pair", [] {}, 0},
      {"the companion of the build before",
       [&] { std::ofstream(companion_path(output()), std::ios::binary) << old_companion; }, 1},
      {"no companion", [&] { fs::remove(companion_path(output())); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    // The times say nothing has changed, so a full build can only come from the pair not matching.
    set_time_relative_to_output(a, -10);
    CompilerLog::get().lines.clear();
    ASSERT_TRUE(build(folder_options())["return"].get<bool>());
    EXPECT_EQ(CompilerLog::get().count_prefix("Full build:"), c.full_builds);
    EXPECT_EQ(CompilerLog::get().count_prefix("output file and its companion come from two builds"),
              c.full_builds);
  }
}

// A full build replaces what the output names: it used to delete a source named as the output,
// and to put a domain in place of a FIFO or an empty folder.
TEST_F(BuildDriverTest, AnOutputThatIsASourceOrNoRegularFileIsRefused) {
  const fs::path a = source("a.vex", rule_a);
  // Named as the companion of an output "d.dom", so a build of that output would replace this
  // source.
  const fs::path companion = source("d.dom_inc", rule_b);
  const fs::path fifo = src_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = made(src_ / "empty");
  struct Case {
    fs::path output;
    std::string message;
  };
  const std::string is_source = "The output file is a source of the build: ";
  const std::string not_regular = "The output file exists and is not a regular file: ";
  // The same file as a under another spelling. It has to be recognised, while the message gives
  // the path as written.
  const fs::path dotted = src_ / "." / "a.vex";
  const std::vector<Case> cases{
      {a, is_source + a.string()},
      {dotted, is_source + dotted.string()},
      {src_ / "d.dom", is_source + companion.string()},
      {fifo, not_regular + fifo.string()},
      {folder, not_regular + folder.string()},
      {"/dev/null", not_regular + "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    // The refusal holds for full and incremental builds alike.
    for (const char* force : {"true", "false"}) {
      recording_->events.clear();
      const json result = build(json{
          {"input_files", a.string() + "," + companion.string()},
          {"output_file", c.output.string()},
          {"force", force}}.dump());
      EXPECT_FALSE(result["return"].get<bool>());
      EXPECT_EQ(messages(result), std::vector<std::string>{c.message});
      EXPECT_TRUE(recording_->events.empty());
    }
  }
  // Being refused is not enough: what stood at each place must be there unchanged.
  EXPECT_EQ(read_bytes(a), rule_a);
  EXPECT_EQ(read_bytes(companion), rule_b);
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_empty(folder));
}

// A build used to delete sources named like its own files: "vexlan compile l.dom.lock -o l.dom"
// lost l.dom.lock, and a source "s.dom.mdc-notes.vex" went with every build of s.dom. Names that
// builds make and remove themselves are refused as sources.
TEST_F(BuildDriverTest, SourcesNamedLikeTheBuildsOwnFilesAreKept) {
  struct Case {
    fs::path source;
    std::string output;
    bool refused;
  };
  // With an empty prefix and suffix only the unique part is left, in the form that builds put into
  // the names of their working files.
  const std::string uuid = generate_uniq_name("", "");
  // A source is refused only if its whole name has the form of a working file: the output's name,
  // ".mdc-", a unique part and ".tmp", or "mdc-", a unique part and ".dom" in the temporary
  // folder. "notes" is no unique part and ".tmp.vex" has an ending too many, so those sources are
  // built.
  const std::vector<Case> cases{
      {src_ / "l.dom.lock", "l.dom", false},
      {src_ / "s.dom.mdc-notes.vex", "s.dom", false},
      {src_ / ("s.dom.mdc-" + uuid + ".tmp.vex"), "s.dom", false},
      {src_ / ("s.dom.mdc-" + uuid + ".tmp"), "s.dom", true},
      {tmp_ / ("mdc-" + uuid + ".dom"), "t.dom", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::ofstream(c.source) << rule_a;
    const fs::path out = src_ / c.output;
    const std::string options =
        json{{"input_files", c.source.string()}, {"output_file", out.string()}}.dump();
    for (int round = 0; round < 2; ++round) {
      // The second round is incremental: the source is newer than the domain file.
      if (round == 1 && fs::exists(out)) {
        fs::last_write_time(c.source, fs::last_write_time(out) + std::chrono::seconds(10));
      }
      recording_->events.clear();
      const json result = build(options);
      if (c.refused) {
        EXPECT_FALSE(result["return"].get<bool>());
        EXPECT_EQ(messages(result),
                  std::vector<std::string>{"A source has the name of a working file of the "
                                           "build: " +
                                           canonical(c.source)});
        EXPECT_TRUE(recording_->events.empty());
      } else {
        EXPECT_TRUE(result["return"].get<bool>()) << result.dump();
        EXPECT_EQ(recording_->of("build").size(), 4u);
      }
      // Read after every round, since the point is that the source survives the build, refused or
      // not.
      EXPECT_EQ(read_bytes(c.source), rule_a);
    }
    fs::remove(c.source);
    fs::remove(out);
    fs::remove(companion_path(out));
  }
  // The source, the domain and the companion were removed by hand after each case, so anything
  // still here would be a file the build left behind.
  EXPECT_EQ(folder_names(), std::vector<std::string>{});
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BuildDriverTest, TheCallersReportTargetIsBackAfterABuild) {
  DiagnosticsTarget mine;
  const DiagnosticsScope scope(mine);
  // Options without sources end the build early, and the caller's target has to be back on that
  // way out as well.
  build("{}");
  EXPECT_EQ(current_diagnostics_target(), &mine);
}

TEST_F(BuildDriverTest, ChangeCheckAndFolderScanOfTheExportedHelpers) {
  const fs::path a = source("a.vex", rule_a);
  made(src_ / "sub");
  const fs::path d = source("sub/d.vex", rule_b);
  source("sub/._e.vex", rule_b);
  // An empty file is enough here, because the check goes by file times and does not read the
  // domain.
  const fs::path dom = root_.write("x.dom", "");
  fs::last_write_time(a, fs::last_write_time(dom) - std::chrono::seconds(10));
  fs::last_write_time(d, fs::last_write_time(dom) - std::chrono::seconds(10));

  InputPool pool;
  // The last argument makes the scan go down into subfolders. Names that start with "._" are
  // skipped there too.
  collect_source_files(src_.string(), ".vex", pool, true);
  std::vector<std::string> found;
  for (const auto& provider : pool.pending) found.push_back(provider->get_id());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{a.string(), d.string()}));

  EXPECT_FALSE(tir::compiler::detect_changes(dom, pool));
  // One newer source is enough, even by a single second.
  fs::last_write_time(d, fs::last_write_time(dom) + std::chrono::seconds(1));
  EXPECT_TRUE(tir::compiler::detect_changes(dom, pool));
  // A missing output counts as changed, whatever the times of the sources.
  EXPECT_TRUE(tir::compiler::detect_changes(root_.path() / "missing.dom", pool));
}

TEST(FileTimes, AMissingFileHasTimeMinusOne) {
  tir::testing::TempDir dir;
  // A missing file is a value and not an exception, and it sorts before any time since 1970.
  EXPECT_EQ(file_time(dir.path() / "none"), -1);
  const auto file = dir.write("f", "x");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Shows that the time is in seconds since the Unix epoch; the five seconds leave room for a slow
  // machine and coarse file times.
  EXPECT_LE(std::abs(file_time(file) - now), 5);
}

}  // namespace
}  // namespace tir::compiler

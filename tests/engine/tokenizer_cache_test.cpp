/*
 * Exercises check_tokenizer_cache_file, which compiles a tokenizer rule file into ICU's binary
 * break rules and stores them beside it under the same name plus "_cache". A first load compiles
 * and writes, later loads read the stored bytes, and bytes that cannot be used lead to a new
 * build. After a compile the data borrows its bytes from the tokenizer it keeps; after a read it
 * owns them. The fixture works on a copy of a real rule file, and its load() returns what the user
 * was told, so an empty string means that nothing was compiled.
 */
#include "engine/tokenizer_cache.h"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "foundation/logging.h"
#include "language/language_module.h"
#include "tests/support/capture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_language.h"

namespace tir {
namespace {

namespace fs = std::filesystem;

// Ends in a line break because Reported::finish() adds one to each note; the logged text has none.
const char* const kOptimizing = "Optimizing the test tokenizer file, this will take a while ...\n";

std::string read_bytes(const fs::path& path) { return file::load(path.c_str()); }

// What a cache build told its user while this lives: its standard output, which the library
// leaves alone, then the note that it is optimizing, logged at info and ended here by a line
// break. A logger of its own, so that it runs inside a CapturedLog.
class Reported {
 public:
  Reported() {
    // The notes are shared by all instances, so read an earlier one with finish() before making
    // the next. The first call to notes() also registers the logger.
    notes().clear();
    active() = true;
  }
  // Stops collecting for the whole process, even for another Reported that is still alive.
  ~Reported() { active() = false; }
  Reported(const Reported&) = delete;
  Reported& operator=(const Reported&) = delete;

  std::string finish() {
    std::string text = out_.finish();
    // Notes follow the captured output, whatever the real order was.
    for (const std::string& note : notes()) text += note + "\n";
    notes().clear();
    return text;
  }

 private:
  static bool& active() {
    static bool on = false;
    return on;
  }
  static std::vector<std::string>& notes() {
    // The logger is added once and not removed, so the vector it points to is left allocated. A
    // plain static vector could be destroyed at exit while messages still arrive.
    static std::vector<std::string>* list = [] {
      auto* made = new std::vector<std::string>;
      wlog::add_logger(
          {wlog::general_channel, wlog::info, [made](unsigned short level, const char* message) {
             const std::string text = message;
             if (active() && level == wlog::info && text.rfind("Optimizing ", 0) == 0)
               made->push_back(text);
           }});
      return made;
    }();
    return *list;
  }

  testing::CaptureStdout out_;
};

std::set<std::string> folder_names(const fs::path& folder) {
  // A set, because directory_iterator yields entries in no fixed order.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

std::string cache_error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

// The rule status of the first segment of `text`, read through a tokenizer made from the data.
int first_status(const std::shared_ptr<LanguageModuleData>& data, const std::string& text) {
  LanguageModule module;
  module.data = data;
  // Data filled only by the cache check may have no config yet, so it gets an empty object before
  // the tokenizer is made.
  if (!data->config) data->config = std::make_shared<nlohmann::json>(nlohmann::json::object());
  const auto tokenizer = module.get_tokenizer();
  const auto unicode = icu::UnicodeString::fromUTF8(text);
  // ICU refers to the string instead of copying it, so `unicode` must live until the status has
  // been read.
  tokenizer->iterator->setText(unicode);
  tokenizer->iterator->first();
  // Moves from the start to the end of the first segment. The status is then the number in braces
  // of the rule that matched it, such as 200 for a rule ending in {200}.
  tokenizer->iterator->next();
  return tokenizer->rule_iterator->getRuleStatus();
}

class TokenizerCache : public ::testing::Test {
 protected:
  void SetUp() override { use_rules("test.rules"); }

  void use_rules(const std::string& name) {
    rules = dir.path() / name;
    cache = rules.string() + "_cache";
    // Overwriting lets a test return to the good rules after breaking them. A cache already in the
    // folder is left alone.
    fs::copy_file(testing::test_language_sources() / "test.rules", rules,
                  fs::copy_options::overwrite_existing);
  }

  // A load into fresh data; returns what it reported.
  std::string load(std::shared_ptr<LanguageModuleData>& data) {
    // Set before the check runs, so the caller has data to inspect even when the check throws.
    data = std::make_shared<LanguageModuleData>();
    Reported out;
    check_tokenizer_cache_file(rules, "test", *data);
    return out.finish();
  }

  std::string bytes_of(const LanguageModuleData& data) const {
    return std::string(reinterpret_cast<const char*>(data.tokenizer_rules),
                       data.tokenizer_rules_size);
  }

  testing::TempDir dir;
  fs::path rules;
  std::string cache;
};

TEST_F(TokenizerCache, FirstLoadCompilesTheRulesAndWritesTheCache) {
  std::shared_ptr<LanguageModuleData> data;
  testing::CapturedLog log;
  EXPECT_EQ(load(data), kOptimizing);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "Optimizing the test tokenizer file, this will take a while ...",
                             "[Tokenizer] Write cached : " + cache}));
  EXPECT_EQ(log.texts(wlog::info).size(), 2u);

  ASSERT_NE(data->tokenizer_rules, nullptr);
  // The bytes belong to the iterator in compiled_tokenizer, which must live as long as
  // tokenizer_rules is in use.
  EXPECT_FALSE(data->owns_tokenizer_rules);
  ASSERT_NE(data->compiled_tokenizer, nullptr);
  std::uint32_t size = 0;
  EXPECT_EQ(data->compiled_tokenizer->getBinaryRules(size), data->tokenizer_rules);
  EXPECT_EQ(size, data->tokenizer_rules_size);
  EXPECT_EQ(read_bytes(cache), bytes_of(*data));
  // Nothing else is left beside the rules: the cache was written under a temporary name.
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"test.rules", "test.rules_cache"}));
  EXPECT_EQ(first_status(data, "#tag"), 2000);
}

TEST_F(TokenizerCache, LaterLoadsReadTheCache) {
  // The rule path is logged in quotes with quotes and backslashes escaped, the cache path as it
  // stands. A name holding both characters shows the difference.
  use_rules("my \"test\" \\ rules");
  std::shared_ptr<LanguageModuleData> first;
  load(first);
  const auto written = fs::last_write_time(cache);

  std::shared_ptr<LanguageModuleData> data;
  testing::CapturedLog log;
  EXPECT_EQ(load(data), "");
  const std::vector<std::string> expected = {
      "[Tokenizer] Check : \"" + dir.path().string() +
          "/my \\\"test\\\" \\\\ rules\":" + std::to_string(get_file_time(rules.string())) +
          " <= " + cache + ":" + std::to_string(get_file_time(cache)),
      "[Tokenizer] Read cached : " + cache};
  EXPECT_EQ(log.texts(), expected);
  EXPECT_EQ(log.texts(wlog::trace), expected);

  EXPECT_TRUE(data->owns_tokenizer_rules);
  EXPECT_EQ(data->compiled_tokenizer, nullptr);
  // `first` is still alive, so equal pointers could only mean shared memory, not a reused address.
  EXPECT_NE(data->tokenizer_rules, first->tokenizer_rules);
  EXPECT_EQ(bytes_of(*data), bytes_of(*first));
  EXPECT_EQ(fs::last_write_time(cache), written);
  EXPECT_EQ(first_status(data, "25km"), 511);
}

TEST_F(TokenizerCache, AnUnusableCacheIsRebuiltSilently) {
  std::shared_ptr<LanguageModuleData> reference;
  load(reference);
  const std::string valid = read_bytes(cache);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The truncated and header-only cases begin correctly, so looking at the first bytes would not
  // catch them. The last case has the right length, so a size check would not catch that one.
  const Case cases[] = {
      {"a few random bytes", std::string("\x13\x87\x01\xfe\x55", 5)},
      {"empty", ""},
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"header only", valid.substr(0, 64)},
      {"another format", std::string(valid.size(), '\x7f')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("test.rules_cache", c.bytes);
    std::shared_ptr<LanguageModuleData> data;
    EXPECT_EQ(load(data), kOptimizing);
    EXPECT_FALSE(data->owns_tokenizer_rules);
    // Compiling the same rules gives the same bytes, so the rebuilt cache can be compared with the
    // first.
    EXPECT_EQ(read_bytes(cache), valid);
    EXPECT_EQ(bytes_of(*data), valid);
    EXPECT_EQ(first_status(data, "word"), 200);
  }
}

TEST_F(TokenizerCache, ARebuildReplacesTheCacheFileInsteadOfWritingIntoIt) {
  dir.write("test.rules_cache", "torn");
  // A reader that opened the old cache keeps reading it whole while the new one is written.
  fs::create_hard_link(cache, dir.path() / "reader");
  std::shared_ptr<LanguageModuleData> data;
  EXPECT_EQ(load(data), kOptimizing);
  EXPECT_EQ(read_bytes(dir.path() / "reader"), "torn");
  EXPECT_EQ(read_bytes(cache), bytes_of(*data));
  EXPECT_EQ(folder_names(dir.path()),
            (std::set<std::string>{"test.rules", "test.rules_cache", "reader"}));
}

TEST_F(TokenizerCache, BuildersRunningTogetherLeaveOneWholeCache) {
  std::vector<std::shared_ptr<LanguageModuleData>> data(6);
  for (auto& one : data) one = std::make_shared<LanguageModuleData>();
  {
    // Captures output without a Reported, so the note logger is inactive and the six threads do
    // not append to its unguarded list.
    testing::CaptureStdout quiet;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes to a slot of its own and the vector does not
    // move.
    std::vector<std::string> errors(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      threads.emplace_back([&, i] {
        errors[i] = cache_error_of([&] { check_tokenizer_cache_file(rules, "test", *data[i]); });
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& error : errors) EXPECT_EQ(error, "no error");
  }
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"test.rules", "test.rules_cache"}));
  std::shared_ptr<LanguageModuleData> again;
  // An empty report shows that the cache left behind is accepted as it is, whichever builder wrote
  // it last.
  EXPECT_EQ(load(again), "");
  EXPECT_TRUE(again->owns_tokenizer_rules);
  for (const auto& one : data) EXPECT_EQ(first_status(one, "#x"), 2000);
}

TEST_F(TokenizerCache, RuleSyntaxErrorFailsWithFileLineAndOffset) {
  struct Case {
    std::string rules;
    std::string position;
  };
  const Case cases[] = {
      {"$Letter = [a-z];\n$Letter+ {200};\n[z-a {300};\n", "3:1"},
      {std::string(1200, '\n') + "$Word = [a-z]+;\n$Word {200};\n$Missing {100};\n", "1203:10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    dir.write("test.rules", c.rules);
    std::shared_ptr<LanguageModuleData> data;
    std::string output;
    const std::string error = cache_error_of([&] { output = load(data); });
    EXPECT_EQ(error,
              "Loading regex parser :\n - file:" + rules.string() + "\n - line:" + c.position);
    EXPECT_EQ(data->tokenizer_rules, nullptr);
    // A failed compile leaves neither a cache nor a temporary file behind.
    EXPECT_EQ(folder_names(dir.path()), std::set<std::string>{"test.rules"});
  }
}

// Decimal comma and grouped thousands, as many hosts' locales write numbers.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with value 3 means groups of three digits, so a stream using this locale prints
  // 1203 as 1.203.
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(TokenizerCache, NumbersInMessagesIgnoreTheHostLocale) {
  // The locale takes ownership of the facet made with new and deletes it with its last copy.
  const std::locale old =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  std::shared_ptr<LanguageModuleData> data;
  // Here the semicolon follows $Missing directly, so the offset is 9 and not 10 as with a space
  // before the brace.
  dir.write("test.rules", std::string(1200, '\n') + "$Word = [a-z]+;\n$Word {200};\n$Missing;\n");
  const std::string error = cache_error_of([&] { load(data); });
  // The failed load left no cache. With good rules back, the next load writes one, and the third,
  // the only one captured, logs the file times.
  use_rules("test.rules");
  load(data);
  testing::CapturedLog log;
  load(data);
  // Restored before the checks, because a failing ASSERT leaves the test at once and later tests
  // would inherit the locale.
  std::locale::global(old);
  EXPECT_EQ(error, "Loading regex parser :\n - file:" + rules.string() + "\n - line:1203:9");
  ASSERT_FALSE(log.texts().empty());
  EXPECT_EQ(log.texts()[0], "[Tokenizer] Check : \"" + rules.string() +
                                "\":" + std::to_string(get_file_time(rules.string())) +
                                " <= " + cache + ":" + std::to_string(get_file_time(cache)));
}

TEST_F(TokenizerCache, AnEditedRuleFileCountsOnlyOnceItsCacheIsGone) {
  std::shared_ptr<LanguageModuleData> data;
  load(data);
  EXPECT_EQ(first_status(data, "word"), 200);
  // The new rules would give 300, yet the next load still yields 200 from the old cache. The edit
  // alone causes no rebuild; deleting the cache does.
  dir.write("test.rules", "$Letter = [a-z];\n$Letter+ {300};\n");
  EXPECT_EQ(load(data), "");
  EXPECT_EQ(first_status(data, "word"), 200);
  fs::remove(cache);
  EXPECT_EQ(load(data), kOptimizing);
  EXPECT_EQ(first_status(data, "word"), 300);
}

TEST_F(TokenizerCache, AnEmptyRuleFileCompilesNothing) {
  dir.write("test.rules", "");
  std::shared_ptr<LanguageModuleData> data;
  testing::CapturedLog log;
  EXPECT_EQ(load(data), "");
  EXPECT_EQ(data->tokenizer_rules, nullptr);
  EXPECT_EQ(data->tokenizer_rules_size, 0u);
  EXPECT_EQ(data->compiled_tokenizer, nullptr);
  EXPECT_TRUE(log.texts().empty());
  EXPECT_EQ(folder_names(dir.path()), std::set<std::string>{"test.rules"});
}

TEST_F(TokenizerCache, FileErrorsPropagate) {
  std::shared_ptr<LanguageModuleData> data;
  fs::remove(rules);
  EXPECT_THROW(load(data), std::ios_base::failure);  // no rule file and no cache

  use_rules("test.rules");
  // Unlike damaged bytes, a failure to read is passed on to the caller, and the directory is not
  // replaced.
  fs::create_directory(cache);  // a cache that exists but cannot be read
  EXPECT_THROW(load(data), std::ios_base::failure);
  EXPECT_TRUE(fs::is_directory(cache));
}

TEST_F(TokenizerCache, PublicEntryMakesSureAUsableCacheExists) {
  Reported first_out;
  create_tokenizer_cache_file(rules.string());
  // This entry is given only a path, so the note names the rule file instead of a language.
  EXPECT_EQ(first_out.finish(),
            "Optimizing the test.rules tokenizer file, this will take a while ...\n");
  const std::string valid = read_bytes(cache);
  const auto written = fs::last_write_time(cache);

  Reported second_out;
  create_tokenizer_cache_file(rules.string());
  EXPECT_EQ(second_out.finish(), "");
  EXPECT_EQ(fs::last_write_time(cache), written);
  EXPECT_EQ(read_bytes(cache), valid);

  dir.write("test.rules_cache", "garbage");
  Reported third_out;
  create_tokenizer_cache_file(rules.string());
  EXPECT_EQ(third_out.finish(),
            "Optimizing the test.rules tokenizer file, this will take a while ...\n");
  EXPECT_EQ(read_bytes(cache), valid);
}

TEST_F(TokenizerCache, LanguageLoadUsesTheCacheBesideTheRules) {
  testing::TestLanguage language;
  Reported first_out;
  const auto first = language.load();
  EXPECT_EQ(first_out.finish(), kOptimizing);
  EXPECT_TRUE(fs::exists(language.path("test.rules_cache")));
  Reported second_out;
  const auto second = language.load();
  EXPECT_EQ(second_out.finish(), "");
  // Owned bytes show that they were read from the cache file; a fresh compile would have left them
  // with the compiled tokenizer.
  EXPECT_TRUE(second->data->owns_tokenizer_rules);
  EXPECT_EQ(first_status(second->data, "#tag"), 2000);
}

}  // namespace
}  // namespace tir

// A small, complete language for tests. Its readable sources live in tests/data/test_language/
// (configuration template, ICU tokenizer rules, abbreviation, apostrophe and measure lists);
// TestLanguage writes them into a fresh temporary folder, and load_language_module() loads a
// configuration the way the engine does. The compiled rule cache ("<rules>_cache") is built on
// the first load in that folder, never shipped.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/language_module.h"
#include "tests/support/temp_dir.h"

namespace tir::testing {

struct TestLanguageSetup {
  // Names the rule file "test.rules" under "tokenizer".
  bool tokenizer_rules = true;
  // Not empty: "tokenizer_locale" names this ICU locale, whose word iterator gives no rule
  // statuses (the rules, when named, are still compiled).
  std::string tokenizer_locale;
  // Names "test.abbrev", "test.apostrophe" and "test.measure" under "abbreviations",
  // "apostrophe" and "measure".
  bool word_lists = true;
  // Top-level keys set on the configuration after the template's; a null value removes the key.
  nlohmann::json config = nlohmann::json::object();
};

// The language folder: "test.language", "test.rules", "test.abbrev", "test.apostrophe",
// "test.measure". Removed with everything in it when the object dies; a loaded module does not
// need the folder any more.
class TestLanguage {
 public:
  explicit TestLanguage(TestLanguageSetup setup = {});

  const std::filesystem::path& folder() const { return dir_.path(); }
  std::filesystem::path config_path() const { return folder() / "test.language"; }
  std::filesystem::path path(const std::string& name) const { return folder() / name; }
  // The configuration as written.
  const nlohmann::json& config() const { return config_; }
  // Writes (or replaces) a file of the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& contents) const;
  // Rewrites "test.language" from `config`.
  void write_config(const nlohmann::json& config);

  // load_language_module(config_path(), name).
  std::shared_ptr<LanguageModule> load(const std::string& name = "test") const;

 private:
  TempDir dir_;
  nlohmann::json config_;
};

// Loads the configuration file into a new module, as the engine's loader does: parses the JSON,
// "detect_headers", the lookup conditions, the three word lists (".user" companions included)
// and their compiled expressions, the token map with "tokenizer_mapper", and the tokenizer rules
// through their cache. `name` is the module's name; its key is the file's stem. Errors of every
// step propagate.
std::shared_ptr<LanguageModule> load_language_module(const std::filesystem::path& config,
                                                     const std::string& name = "test");

// One module of the default test language per process, loaded on first use (the data is
// read-only, so tests may share it).
std::shared_ptr<LanguageModule> test_language_module();

// The folder of the readable sources (tests/data/test_language in the source tree).
std::filesystem::path test_language_sources();

}  // namespace tir::testing

/*
 * Sets up a small language in a folder of its own and loads it as a LanguageModule. The
 * TestLanguage constructor copies the word lists and rules, edits the configuration and writes it
 * beside them; load() then reads that file back from disk. load_language_module fills the module
 * data from the configuration, and test_language_module keeps one unmodified language for tests
 * that need no changes.
 */
#include "tests/support/test_language.h"

#include <sstream>
#include <stdexcept>

#include "domain/abbreviations.h"
#include "engine/tokenizer_cache.h"
#include "foundation/data_files.h"
#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "language/lookup_conditions.h"
#include "tokens/token_map.h"

namespace tir::testing {

namespace {

// Copied as they are. "test.language" is not listed because the constructor parses, edits and
// writes it separately.
const char* const kSourceFiles[] = {"test.rules", "test.abbrev", "test.apostrophe", "test.measure"};

}  // namespace

std::filesystem::path test_language_sources() {
#ifdef VEXLAN_TEST_DATA_DIR
  // An absolute folder: programs that do not run from a test build folder (fuzz targets,
  // a test started by hand) find the sources too; __FILE__ may be relative under ccache.
  return std::filesystem::path(VEXLAN_TEST_DATA_DIR) / "test_language";
#else
  // From tests/support/test_language.cpp the two parent steps lead to tests, and so to
  // tests/data/test_language.
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "test_language";
#endif
}

// The switches in `setup` are applied first and setup.config last, so an entry there wins over
// them and can bring back a key they removed. A null value removes its key: {"measure": null}
// drops just the measure list.
TestLanguage::TestLanguage(TestLanguageSetup setup) {
  const auto sources = test_language_sources();
  for (const char* name : kSourceFiles) {
    std::filesystem::copy_file(sources / name, folder() / name);
  }
  config_ = nlohmann::json::parse(file::load((sources / "test.language").c_str()));
  if (!setup.tokenizer_rules) config_.erase("tokenizer");
  if (!setup.tokenizer_locale.empty()) config_["tokenizer_locale"] = setup.tokenizer_locale;
  if (!setup.word_lists) {
    config_.erase("abbreviations");
    config_.erase("apostrophe");
    config_.erase("measure");
  }
  for (const auto& [key, value] : setup.config.items()) {
    if (value.is_null()) {
      config_.erase(key);
    } else {
      config_[key] = value;
    }
  }
  write_config(config_);
}

std::filesystem::path TestLanguage::write(const std::string& name,
                                          const std::string& contents) const {
  return dir_.write(name, contents);
}

// Updates the copy in memory together with the file; modules loaded earlier are not touched.
void TestLanguage::write_config(const nlohmann::json& config) {
  config_ = config;
  dir_.write("test.language", config_.dump(2));
}

// Reads the file as it stands now, so a write_config() before this call takes effect, and repeated
// calls give separate modules.
std::shared_ptr<LanguageModule> TestLanguage::load(const std::string& name) const {
  return load_language_module(config_path(), name);
}

std::shared_ptr<LanguageModule> load_language_module(const std::filesystem::path& config,
                                                     const std::string& name) {
  auto data = std::make_shared<LanguageModuleData>(config.string());
  data->config =
      std::make_shared<nlohmann::json>(nlohmann::json::parse(file::load(config.c_str())));
  const nlohmann::json& json = *data->config;

  if (json.is_object() && json.contains("detect_headers")) {
    const auto& value = json.at("detect_headers");
    // A string such as "true" is refused, not converted. Without the key the default in the module
    // data stays.
    if (!value.is_boolean()) {
      std::ostringstream message;
      message << "Invalid type for the field 'detect_headers' for the language [" << name << "] in "
              << config;
      throw Exception(message);
    }
    data->detect_headers = value.get<bool>();
  }

  const std::vector<std::filesystem::path> folders{config.parent_path()};
  const core::filename_generator files(folders, json, name);
  data->conditions = make_conditions(json);
  // A list the configuration does not name is left out rather than reported missing.
  const auto list = [&files](const char* suffix, const char* key) {
    const auto file = files(suffix, key);
    return file.empty() ? std::string() : core::build_abbreviation_expression(file.string());
  };
  data->abbreviations = list(".abbrev", "abbreviations");
  data->apostrophes = list(".apostrophe", "apostrophe");
  data->measures = list(".measure", "measure");
  // Needs all three expression strings in place, so it follows the last list.
  data->compile_expressions();

  data->token_map = icu_detail::init_token_map();
  // The configuration's entries are added on top of the initial map, which therefore has to be
  // made first.
  extend_token_map(data->token_map, json, config);

  // Without a "tokenizer" entry this step is skipped; with one, the rules file is looked up in the
  // configuration's folder.
  if (json.is_object() && json.contains("tokenizer")) {
    const auto rules = core::generate_filename(json.at("tokenizer").get<std::string>(), folders);
    check_tokenizer_cache_file(rules, name, *data);
  }

  data->config_path = config.string();
  data->config_time = get_file_time(config.string());

  auto module = std::make_shared<LanguageModule>();
  module->name = name;
  // The key comes from the file name, "test" for "test.language", while the name is whatever the
  // caller passed.
  module->key = config.stem().string();
  // Moved in last, since `data` is empty afterwards.
  module->data = std::move(data);
  return module;
}

std::shared_ptr<LanguageModule> test_language_module() {
  // Built on the first call and then shared, so a change made through the returned pointer is seen
  // by later users. The TestLanguage ends with the lambda, and the module outlives it.
  static const std::shared_ptr<LanguageModule> module = [] {
    TestLanguage language;
    return language.load();
  }();
  return module;
}

}  // namespace tir::testing

/*
 * Turns a language name or configuration path into a LanguageModule backed by cached data. A
 * request is resolved to a configuration file, a stale cache entry for that file is dropped, and
 * load_language_data runs only when the cache then has no entry. The module object is new for each
 * request, while its data is shared with the cache. The cache is keyed by configuration path; the
 * shorter module key serves for naming and logs. Everything from resolution to the purge check
 * relies on the engine mutex, which the two public overloads take.
 */
#include "engine/language_modules.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <fst/vector-fst.h>
#include <nlohmann/json.hpp>

#include "core-afst/afst.h"
#include "core-afst/network_reader.h"
#include "domain/abbreviations.h"
#include "domain/pipeline.h"
#include "engine/engine.h"
#include "engine/tokenizer_cache.h"
#include "foundation/data_files.h"
#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "foundation/json_depth.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "language/hmm.h"
#include "language/language_module.h"
#include "language/lookup_chain_config.h"
#include "language/lookup_conditions.h"
#include "language/token_splits.h"
#include "tokens/token_map.h"

namespace fs = std::filesystem;

namespace tir {

namespace {

const char* const kLanguage = "language";
const char* const kProjectPath = "project_path";
const char* const kGenericLanguage = "generic";
const char* const kTag = "[Language] ";
constexpr std::string_view kConfigExtension = ".language";

// The file system reports an entry (of any type) for the path. Status faults count as absent,
// as they do for a missing file.
bool has_entry(const fs::path& path) {
  // The error_code overload keeps a status fault, such as a denied folder, from throwing; the
  // result is then false.
  std::error_code error;
  return fs::exists(path, error);
}

bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

[[noreturn]] void throw_language(const std::string& text) { throw Exception(text); }

// The language's table of forms to split, or null when its configuration names none. A named
// file that is missing, too large or malformed fails the load.
std::shared_ptr<const TokenSplits> load_token_splits(const nlohmann::json& json,
                                                     const fs::path& file,
                                                     const std::string& language) {
  if (!json.is_object() || !json.contains("splits")) return nullptr;
  // A directory or an empty path counts as not found. Since the configuration asked for splits,
  // this is an error and not a reason to go on without them.
  if (file.empty() || !is_regular(file)) {
    throw_language("The splits file of the language [" + language +
                   "] was not found: " + json.at("splits").dump());
  }
  // A table of every form a language fuses stays far below this; more is not such a table.
  constexpr std::uintmax_t kLargestTable = 1U << 20;
  // The limit is 1048576 bytes, and a file of exactly that size still passes. It is tested before
  // the file is read into memory; file_size itself throws if the size cannot be read.
  if (fs::file_size(file) > kLargestTable) {
    throw_language("The splits file " + file.string() + " of the language [" + language +
                   "] is larger than " + std::to_string(kLargestTable) + " bytes");
  }
  wlog::log_general(wlog::trace,
                    [&](std::ostream& out) { out << kTag << "Splits file: " << file.string(); });
  return std::make_shared<const TokenSplits>(
      TokenSplits::parse(file::load(file.c_str()), file.string()));
}

// Reads one configuration file into new language data and adds it to the engine's cache under
// `key` (an entry already there stays). Nothing is cached when a step fails.
void load_language_data(const Engine& engine, const fs::path& config, const std::string& key,
                        const std::string& language, const std::vector<fs::path>& search) {
  const std::string text = file::load(config.c_str());
  auto data = std::make_shared<LanguageModuleData>(config.string());
  // The nesting depth is checked on the raw text, before the parser builds a tree from it.
  json::check_depth(text);
  data->config = std::make_shared<nlohmann::json>(nlohmann::json::parse(text));
  nlohmann::json& json = *data->config;
  wlog::log_general(wlog::trace, [&](std::ostream& out) { out << kTag << "Name: " << language; });

  if (json.is_object()) {
    const auto detect_headers = json.find("detect_headers");
    // A missing field leaves the default of LanguageModuleData in place; a value of another type,
    // even the text "true", fails the load.
    if (detect_headers != json.end()) {
      if (!detect_headers->is_boolean()) {
        std::ostringstream message;
        message << "Invalid type for the field 'detect_headers' for the language [" << language
                << "] in " << config << "\n"
                << text;
        throw Exception(message);
      }
      data->detect_headers = detect_headers->get<bool>();
    }
  }
  // Only a warning: a language without a morph_chain still loads, as does a configuration that is
  // not a JSON object.
  if (!json.is_object() || !json.contains("morph_chain")) {
    wlog::log_general(wlog::warning, [&](std::ostream& out) {
      out << "Missing morph_chain file in " << config << text;
    });
  }

  std::vector<fs::path> siblings;
  siblings.reserve(search.size() + 1);
  // The configuration's own folder heads the list, followed by the data folders and then the
  // project folder, so companion files can sit beside the configuration.
  siblings.push_back(config.parent_path());
  siblings.insert(siblings.end(), search.begin(), search.end());
  const core::filename_generator files(siblings, json, language);

  const fs::path abbreviation_file = files(".abbrev", "abbreviations");
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << kTag << "Abbreviation file: " << abbreviation_file.string();
  });
  const fs::path apostrophe_file = files(".apostrophe", "apostrophe");
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << "- apostrophe file: " << apostrophe_file.string();
  });

  const auto hmm_entry = json.is_object() ? json.find("hmm") : json.end();
  // An explicit "hmm" entry is resolved as a file name among the siblings; without one the name
  // comes from the generator. An entry that is not a string makes get throw, which fails the load.
  const fs::path hmm_file = hmm_entry == json.end()
                                ? files(".hmm", "hmm")
                                : core::generate_filename(hmm_entry->get<std::string>(), siblings);
  wlog::log_general(wlog::trace,
                    [&](std::ostream& out) { out << kTag << "HMM file: " << hmm_file.string(); });
  // With no such file, data->hmm keeps its default state and loading goes on.
  if (has_entry(hmm_file)) data->hmm = core::hmm::load(hmm_file.string());
  const auto lowered_initials = json.is_object() ? json.find("hmm_lowered_initials") : json.end();
  if (lowered_initials != json.end()) {
    if (!lowered_initials->is_boolean()) {
      throw Exception("Invalid type for the field 'hmm_lowered_initials' for the language [" +
                      language + "], expected a boolean.");
    }
    // Must follow the load above, which assigns the whole hmm object and would overwrite a flag
    // set earlier.
    data->hmm.lowered_initials = lowered_initials->get<bool>();
  }

  data->conditions = make_conditions(json);

  data->abbreviations = core::build_abbreviation_expression(abbreviation_file.string());
  data->apostrophes = core::build_abbreviation_expression(apostrophe_file.string());
  data->splits = load_token_splits(json, files(".splits", "splits"), language);
  const fs::path measure_file = files(".measure", "measure");
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << kTag << "Measure file: " << measure_file.string();
  });
  data->measures = core::build_abbreviation_expression(measure_file.string());
  // The checks above used the texts as written; the module compiles its own rewritten forms,
  // and a language whose expressions cannot be compiled must fail here, not per document.
  data->compile_expressions();

  if (json.is_object() && json.contains("tokenizer")) {
    const fs::path rules =
        core::generate_filename(json.at("tokenizer").get<std::string>(), siblings);
    wlog::log_general(wlog::trace,
                      [&](std::ostream& out) { out << kTag << "Tokenizer file: " << rules; });
    check_tokenizer_cache_file(rules, language, *data);
  }

  data->morph_chain = create_lookup_chain_descriptors(&engine, json, "morph_chain", siblings);
  // Only morph_chain is prepared this way; the not_found and property chains are stored as
  // created.
  prepare_walks(data->morph_chain);
  data->not_found = create_lookup_chain_descriptors(&engine, json, "not_found", siblings);
  data->property_chain = create_named_lookup_descriptors(&engine, json, siblings);

  const fs::path postagger_file = files(".postagger", "postagger");
  if (has_entry(postagger_file)) {
    wlog::log_general(wlog::trace, [&](std::ostream& out) {
      out << kTag << "Postagger file: " << postagger_file.string();
    });
    // Disambiguation reads every label through the tables' texts.
    afst::NetworkFault fault = afst::NetworkFault::none;
    // The reader reports a bad network through a null result and the fault code. Unlike a bad
    // splits file, that costs the language only its postagger: a warning is logged and
    // data->postagger stays unset.
    std::shared_ptr<fst::StdVectorFst> network =
        afst::read_network_file(postagger_file.string(), afst::LabelRule::in_tables, &fault);
    if (network) {
      data->postagger = std::make_shared<afst::AFst>(std::move(network));
    } else {
      wlog::log_general(wlog::warning, [&](std::ostream& out) {
        out << kTag << "Invalid/Corrupt morph file:(get_fst)[" << postagger_file.string()
            << "]: " << afst::describe(fault);
      });
    }
  }

  data->token_map = icu_detail::init_token_map();
  // The built-in map comes first, and the configuration's entries are then applied on top of it.
  extend_token_map(data->token_map, json, config);

  data->config_path = config.string();
  // Only the configuration's own time is recorded, so check_language_file does not notice a later
  // change to a companion file such as the abbreviations.
  const std::int64_t stamp = get_file_time(config.string());
  data->config_time = stamp;
  wlog::log_general(wlog::debug, [&](std::ostream& out) {
    out << kTag << "ADDING : " << key << " wts=" << stamp;
  });

  // The entry is stored under the configuration path, the same text that
  // get_language_module_nolock looks up; `key` appears only in the log line above. This is the
  // last step, so an exception in an earlier one leaves the cache without a half-filled entry.
  engine.language_modules.emplace(config.string(), std::move(data));
}

}  // namespace

std::string relative_to_paths(const std::string& path, const std::vector<fs::path>& folders) {
  const bool is_config = path.size() >= kConfigExtension.size() &&
                         path.compare(path.size() - kConfigExtension.size(),
                                      kConfigExtension.size(), kConfigExtension) == 0;
  if (!is_config) return path;
  for (const fs::path& folder : folders) {
    const std::string& prefix = folder.native();
    // The 10 is one separator plus the nine characters of ".language". Requiring more than that
    // leaves a name of at least one character and keeps the length computed below from
    // underflowing.
    if (path.size() <= prefix.size() + 10) continue;
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::size_t first = prefix.size() + 1;
    return path.substr(first, path.size() - kConfigExtension.size() - first);
  }
  return path;
}

bool is_already_loaded(const std::string& name,
                       std::vector<std::pair<std::string, std::shared_ptr<DomainFacade>>>& loaded) {
  return std::any_of(loaded.begin(), loaded.end(),
                     [&name](const auto& entry) { return entry.first == name; });
}

bool has_generic_fallback(const std::string& language) {
  static const std::array<std::string_view, 45> kNames = {
      "albanian",  "arabic",    "basque",    "bengali", "bosnian",   "bulgarian", "burmese",
      "catalan",   "chinese",   "croatian",  "czech",   "estonian",  "farsi",     "finnish",
      "georgian",  "greek",     "hebrew",    "hindi",   "hungarian", "icelandic", "indonesian",
      "irish",     "italian",   "japanese",  "korean",  "lao",       "latvian",   "lithuanian",
      "malayalam", "norwegian", "pashto",    "polish",  "romanian",  "serbian",   "slovac",
      "slovene",   "somali",    "tamil",     "telugu",  "thai",      "tibetan",   "turkish",
      "ukrainian", "urdu",      "vietnamese"};
  // The match is exact and case-sensitive, so a name with a folder, version or extension around it
  // does not qualify.
  return std::find(kNames.begin(), kNames.end(), language) != kNames.end();
}

std::shared_ptr<LanguageModule> Engine::get_language_module(
    const std::shared_ptr<IOptions>& options) const {
  std::lock_guard<std::mutex> lock(*get_mutex());
  return get_language_module_nolock(options);
}

std::shared_ptr<LanguageModule> Engine::get_language_module(const std::string& language) const {
  // Locks and calls the _nolock form directly; going through the other overload would lock the
  // same mutex twice.
  std::lock_guard<std::mutex> lock(*get_mutex());
  nlohmann::json request = nlohmann::json::object();
  request[kLanguage] = language;
  // Building the request as JSON escapes quotes and backslashes in the name. A name that is not
  // valid UTF-8 makes dump throw.
  return get_language_module_nolock(convert_string_to_api_options(request.dump()));
}

std::shared_ptr<LanguageModule> Engine::get_language_module_nolock(
    const std::shared_ptr<IOptions>& options) const {
  std::string language = options->get(kLanguage);
  const fs::path project(options->get(kProjectPath));
  if (language.empty()) throw_language("Language has not been set.");
  wlog::log_general(wlog::trace,
                    [&](std::ostream& out) { out << "-- get_language_module:" << language; });
  wlog::log_general(wlog::trace, [&](std::ostream& out) { out << "-- project path:" << project; });

  auto module = std::make_shared<LanguageModule>();
  module->name = language;

  std::vector<fs::path> search;
  search.reserve(data_paths.size() + 1);
  for (const std::string& folder : data_paths) {
    wlog::log_general(wlog::trace, [&](std::ostream& out) { out << "-- data path:" << folder; });
    search.emplace_back(folder);
  }
  search.push_back(project);

  fs::path config;
  // A name that exists as a path, relative to the working directory if not absolute, skips the
  // expansion. `config` then stays empty and the else branch below resolves it.
  if (!has_entry(language)) {
    const nlohmann::json expanded = pipeline::expand2json(language, data_paths, true, true, "");
    wlog::log_general(wlog::trace, [&](std::ostream& out) {
      out << "-- [PIPELINE][EXPANSION]:(" << language << ") -> " << expanded.dump();
    });
    const nlohmann::json* first =
        expanded.is_array() && !expanded.empty() ? &expanded.front() : nullptr;
    // An expansion without a file name is as much a miss as the explicit not-found form.
    if (first == nullptr || !first->is_object() || first->contains("exception_msg") ||
        !first->contains("filename") || !first->at("filename").is_string()) {
      throw_language("Language file not found. " + language);
    }
    // Only the first result of the expansion is used.
    config = first->at("filename").get<std::string>();
  }

  if (is_regular(config)) {
    wlog::log_general(wlog::trace,
                      [&](std::ostream& out) { out << "- generate config: " << config; });
    module->key = relative_to_paths(config.string(), search);
    // From here on the short key stands for the language, also in the error text below.
    language = module->key;
  } else {
    config = core::generate_filename(language + std::string(kConfigExtension), search);
    // When the search finds nothing, the name itself becomes the path. This lets a request that is
    // already a configuration path work as given: /d/trimel/en.language stays the path and yields
    // the key en. A plain name such as "thai" stays bare, which is the form has_generic_fallback
    // recognises.
    if (config.empty()) config = language;
    module->key = relative_to_paths(config.string(), search);
  }

  wlog::log_general(wlog::trace, [&](std::ostream& out) { out << "- language: " << module->key; });
  wlog::log_general(wlog::trace,
                    [&](std::ostream& out) { out << "- config file: " << config.string(); });
  // Must come before the cache lookup: a stale entry is erased here, so the lookup misses and the
  // file is read again.
  check_language_file(config.string());

  // Checked even when the cache holds an entry, so a language whose configuration file has been
  // deleted is no longer served from memory.
  if (!has_entry(config)) {
    if (has_generic_fallback(config.string())) {
      const std::string text = options->str();
      wlog::log_general(
          wlog::debug, [&](std::ostream& out) { out << "using generic language module." << text; });
      // The options are rebuilt from their text, so that setting the language to "generic" does
      // not change the caller's object.
      const std::shared_ptr<IOptions> generic = convert_string_to_api_options(text);
      generic->add(kLanguage, kGenericLanguage);
      // The recursion goes at most one level deep, because "generic" is not in the fallback list.
      // The module returned carries the name "generic", not the one requested.
      return get_language_module_nolock(generic);
    }
    throw_language("language config file missing for [" + language + "] :" + config.string());
  }

  const std::string key = config.string();
  wlog::log_general(wlog::info, [&](std::ostream& out) { out << kTag << "Get: " << module->key; });
  if (language_modules.find(key) == language_modules.end()) {
    wlog::log_general(wlog::debug,
                      [&](std::ostream& out) { out << kTag << "Load: " << module->key; });
    load_language_data(*this, config, module->key, language, search);
  }
  const auto cached = language_modules.find(key);
  if (cached == language_modules.end()) throw_language("Could not load language:" + module->key);

  // Modules handed out for the same configuration share this data, so a change made through one is
  // seen by the others.
  module->data = cached->second;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // Wall-clock seconds, written to the shared data while the engine mutex is held.
  module->data->last_access = now;
  wlog::log_general(wlog::trace,
                    [&](std::ostream& out) { out << kTag << "Last access : " << now; });

  // Runs after the access time is set, so this language counts as just used. The module holds its
  // own reference, so its data survives even if the entry is evicted.
  check_language_purge();
  return module;
}

// Drops the cached language when its configuration file is newer than the copy, and leaves
// reloading to the caller. Does nothing for a path that was never loaded. Expects the engine mutex
// held.
void Engine::check_language_file(const std::string& config_path) const {
  const auto entry = language_modules.find(config_path);
  if (entry == language_modules.end()) return;
  const std::int64_t on_disk = get_file_time(config_path);
  const std::int64_t loaded = entry->second->config_time;
  wlog::log_general(wlog::debug, [&](std::ostream& out) {
    out << kTag << " language_data->last_write_time_stamp=" << loaded
        << ", ondisk_timestamp=" << on_disk;
  });
  // With a loaded time of 100, a disk time of 100 keeps the entry and 101 releases it. A file that
  // cannot be read gives -1, which is never newer, so the entry stays.
  if (loaded < on_disk) {
    // A copy: the release destroys the entry that holds the text.
    const std::string stale = entry->second->config_path;
    wlog::log_general(wlog::debug,
                      [&](std::ostream& out) { out << kTag << " Newer version of " << stale; });
    // The _no_lock form is required, since the caller already holds the mutex. config_path equals
    // the map key, so the entry is found.
    release_language_no_lock(stale);
  }
}

}  // namespace tir

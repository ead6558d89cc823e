#include "document/blackboard.h"

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "actions/instances.h"
#include "analyzer/offset_table.h"
#include "api/analyzer_handle.h"
#include "compiler/builder/stored_types.h"
#include "core-afst/serialization.h"
#include "document/languages.h"
#include "domain/domain_facade.h"
#include "engine/engine_interface.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "language/language_module.h"
#include "language/lookup_chain.h"
#include "plugins/plugin_calls.h"
#include "plugins/plugin_collection.h"
#include "rules/add_concept.h"
#include "rules/profiler.h"

namespace tir {

namespace {

std::shared_ptr<plugins::PluginCollection> plugins_of(const Analyzer& analyzer) {
  return analyzer.engine ? analyzer.engine->get_plugins_ptr() : nullptr;
}

// The rule-file map companion of a domain container: the path with its extension replaced.
std::filesystem::path companion_path(const std::string& path) {
  return std::filesystem::path(path).replace_extension(".dom_inc");
}

}  // namespace

void OutputFilter::build() {
  // RegexFilter drops one pair of enclosing slashes itself.
  filter = std::make_shared<RegexFilter>(string::join(names, "|"));
}

bool OutputFilter::has(const std::string& name) const { return !filter || (*filter)(name); }

std::shared_ptr<Analyzer> get_analyzer(api::Analyzer* handle) {
  if (handle == nullptr || !handle->analyzer) {
    std::ostringstream message;
    message << "Invalid analyzer handle.";
    throw Exception(message);
  }
  return handle->analyzer->shared_from_this();
}

Blackboard::Blackboard(api::Analyzer* handle, const std::shared_ptr<IOptions>& options,
                       const char* /*text*/, unsigned long /*length*/)
    : analyzer(get_analyzer(handle)),
      analyzer_guard(std::make_shared<AnalyzerGuard>(analyzer)),
      options(options ? options : std::make_shared<Options>()),
      option_view(std::make_shared<OptionAnywhere>(*this)),
      debug_options(analyzer.get()),
      blackboard_options(*this),
      annotations(std::make_shared<AnnotationCollection>()),
      short_term_store(instances::short_term::create_store(*this)),
      lookup_cache(std::make_shared<LookupCache>()),
      plugins(plugins_of(*analyzer)) {
  wlog::write(wlog::general_channel, wlog::trace,
              [this](std::ostream& out) { out << "[Blackboard] Options" << this->options->str(); });
  if (option_view->get_bool("profiler", false)) {
    profiler = std::make_shared<profiler::Profiler>();
  }
  if (!option_view->has("detect_headers")) {
    const auto& module = analyzer_guard->analyzer->language_module;
    if (module && module->data) blackboard_options.detect_headers = module->data->detect_headers;
  }
  // After the profiler: the kind of collector depends on it.
  collector = create_collector(*this);
}

Blackboard::~Blackboard() {
  try {
    plugins::release_document(*this);
  } catch (const std::exception& e) {
    try {
      wlog::write(wlog::general_channel, wlog::error, [&e](std::ostream& out) {
        out << "[Blackboard] release_document failed: " << e.what();
      });
    } catch (...) {
    }
  } catch (...) {
    try {
      wlog::write(wlog::general_channel, wlog::error, [](std::ostream& out) {
        out << "[Blackboard] release_document failed: unknown error";
      });
    } catch (...) {
    }
  }
}

void Blackboard::set_analyzer(std::shared_ptr<Analyzer> bound) {
  if (!bound) {
    std::ostringstream message;
    message << "Cannot bind an empty analyzer to the document.";
    throw Exception(message);
  }
  analyzer = std::move(bound);
  shared_engine = analyzer->engine;
  set_languge_module(analyzer->language_module);
}

void Blackboard::release_analyzer() { analyzer.reset(); }

void Blackboard::set_languge_module(const std::shared_ptr<LanguageModule>& module) {
  // The guesser switch is an option of the bound analyzer: without one a module cannot be set
  // up, and nothing is changed.
  if (module && !analyzer) {
    std::ostringstream message;
    message << "No analyzer bound to the document, cannot set language module [" << module->name
            << "]";
    throw Exception(message);
  }
  language_module = module;
  if (!module) {
    tokenizer.reset();
    abbreviations = Regex();
    apostrophes = Regex();
    measures = Regex();
    return;
  }
  if (language.empty()) language = module->name;

  morph_data = std::make_shared<core::MorphData>();
  const LanguageModuleData* data = module->data.get();
  if (data != nullptr) {
    morph_data->lookups = create_lookup_chain_from_descriptors(data->morph_chain, this);
    named_lookups = create_named_lookup_from_descriptors(data->property_chain, this);
    const bool guesser = !analyzer->options || analyzer->options->get_bool("guesser", true);
    if (guesser) {
      morph_data->guessers = create_lookup_chain_from_descriptors(data->not_found, this);
    }
    morph_data->postagger = data->postagger;
  } else {
    named_lookups.clear();
  }

  tokenizer = module->get_tokenizer();
  abbreviations = module->get_abbreviations();
  apostrophes = module->get_apostrophes();
  measures = module->get_measures();
}

void Blackboard::set_language(const std::string& new_language) {
  if (language == new_language) return;
  EngineInterface* bound_engine = engine();
  if (bound_engine == nullptr) {
    std::ostringstream message;
    message << "No engine bound to the document, cannot switch to language [" << new_language
            << "]";
    throw Exception(message);
  }
  options->add("language", new_language);
  language = new_language;
  genitive = language::get_genitive_form(language);
  set_languge_module(bound_engine->get_language_module(options));
}

void Blackboard::set_current_domain(const std::shared_ptr<DomainFacade>& domain) {
  current_domain = domain;
  if (!blackboard_options.rule_info || !domain) return;
  const std::filesystem::path companion = companion_path(domain->get_sqlite_filename());
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(companion, error))) return;
  const auto db = afst::serialization::open_file(companion);
  const auto files = afst::serialization::get_object<compiler::StringStringMap>(
      db.get(), "uniq_id_2_filename_map");
  rule_files.insert(files.begin(), files.end());
}

bool Blackboard::can_run_lexicon(const std::string& name) const {
  return run_lexicons.insert(name).second;
}

std::string Blackboard::full_rule_name(const std::string& name) {
  if (blackboard_options.rule_info_short) return name;
  const std::size_t colon = name.find(':');
  const std::string key = name.substr(0, colon);
  const auto file = rule_files.find(key);
  if (file == rule_files.end()) return name;
  std::string full = "file:/" + file->second;
  if (colon != std::string::npos) full.append(name, colon, std::string::npos);
  return full;
}

std::string Blackboard::id() const {
  std::string given = option_view->get("id");
  if (!given.empty()) return given;
  // djb2 over the attached bytes, each taken as a signed byte; exactly text_length of them, so
  // a text without a terminating zero is never read past its end.
  std::uint64_t hash = 5381;
  if (text != nullptr) {
    for (std::uint64_t i = 0; i < text_length; ++i) {
      const auto byte = static_cast<std::int64_t>(static_cast<signed char>(text[i]));
      hash = hash * 33 + static_cast<std::uint64_t>(byte);
    }
  }
  return std::to_string(hash);
}

unsigned int Blackboard::get_byte_offset(unsigned int offset) const {
  if (!offset_table) {
    std::ostringstream message;
    message << "unkown unicode offset mapping";
    throw Exception(message);
  }
  return from_unicode_2_utf8_offset(offset_table.get(), offset);
}

void Blackboard::set_metadata(const std::string& key, const nlohmann::json& value) {
  if (!metadata) metadata = std::make_shared<nlohmann::json>(nullptr);
  nlohmann::json& root = *metadata;
  if (root.is_object() && root.contains(key)) {
    root[key].push_back(value);
  } else {
    root[key] = nlohmann::json::array({value});
  }
}

bool Blackboard::allow_plugins() const { return analyzer_guard->analyzer->allow_plugins; }

}  // namespace tir

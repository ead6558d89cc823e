#include "document/blackboard.h"

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "api/analyzer_handle.h"
#include "core-afst/serialization.h"
#include "document/document_services.h"
#include "document/engine_interface.h"
#include "document/languages.h"
#include "document/offset_table.h"
#include "domain/domain_facade.h"
#include "domain/stored_types.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "language/language_module.h"
#include "plugins/plugin_collection.h"

namespace tir {

namespace {

std::shared_ptr<plugins::PluginCollection> plugins_of(const Analyzer& analyzer) {
  return analyzer.engine ? analyzer.engine->get_plugins_ptr() : nullptr;
}

// The rule-file map companion of a domain container: the path with its extension replaced.
std::filesystem::path companion_path(const std::string& path) {
  return std::filesystem::path(path).replace_extension(".dom_inc");
}

// The guesser switch is an option of the bound analyzer: without one a module cannot be set up.
[[noreturn]] void refuse_module(const LanguageModule& module) {
  throw Exception("No analyzer bound to the document, cannot set language module [" + module.name +
                  "]");
}

// Cannot fail. An empty module leaves the lookups and the language as they are.
void install_module(Blackboard& document, const std::shared_ptr<LanguageModule>& module,
                    ModuleParts parts) {
  document.language_module = module;
  document.tokenizer = std::move(parts.tokenizer);
  document.abbreviations = std::move(parts.abbreviations);
  document.apostrophes = std::move(parts.apostrophes);
  document.measures = std::move(parts.measures);
  if (!module) return;
  if (document.language.empty()) document.language = module->name;
  document.morph_data = std::move(parts.morph_data);
  document.named_lookups = std::move(parts.named_lookups);
}

}  // namespace

void OutputFilter::build() {
  // RegexFilter drops one pair of enclosing slashes itself.
  filter = std::make_shared<RegexFilter>(string::join(names, "|"));
}

bool OutputFilter::has(const std::string& name) const { return !filter || (*filter)(name); }

std::shared_ptr<Analyzer> get_analyzer(api::Analyzer* handle) {
  if (handle == nullptr || !handle->analyzer) {
    throw Exception("Invalid analyzer handle.");
  }
  return handle->analyzer->shared_from_this();
}

Blackboard::Blackboard(api::Analyzer* handle, const std::shared_ptr<IOptions>& options,
                       const char* /*text*/, unsigned long /*length*/)
    : analyzer(get_analyzer(handle)),
      analyzer_guard(std::make_shared<AnalyzerGuard>(analyzer)),
      services(analyzer->document_services),
      options(options ? options : std::make_shared<Options>()),
      option_view(std::make_shared<OptionAnywhere>(*this)),
      debug_options(analyzer.get()),
      blackboard_options(*this),
      annotations(std::make_shared<AnnotationCollection>()),
      plugins(plugins_of(*analyzer)) {
  wlog::write(wlog::general_channel, wlog::trace,
              [this](std::ostream& out) { out << "[Blackboard] Options" << this->options->str(); });
  if (!option_view->has("detect_headers")) {
    const auto& module = analyzer_guard->analyzer->language_module;
    if (module && module->data) blackboard_options.detect_headers = module->data->detect_headers;
  }
  services->open(*this);
}

Blackboard::~Blackboard() {
  try {
    services->release(*this);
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
    throw Exception("Cannot bind an empty analyzer to the document.");
  }
  const std::shared_ptr<LanguageModule> module = bound->language_module;
  ModuleParts parts;
  if (module) parts = services->module_parts(*this, *module, *bound);
  analyzer = std::move(bound);
  shared_engine = analyzer->engine;
  install_module(*this, module, std::move(parts));
}

void Blackboard::release_analyzer() { analyzer.reset(); }

void Blackboard::set_languge_module(const std::shared_ptr<LanguageModule>& module) {
  ModuleParts parts;
  if (module) {
    if (!analyzer) refuse_module(*module);
    parts = services->module_parts(*this, *module, *analyzer);
  }
  install_module(*this, module, std::move(parts));
}

void Blackboard::set_language(const std::string& new_language) {
  if (language == new_language) return;
  EngineInterface* bound_engine = engine();
  if (bound_engine == nullptr) {
    throw Exception("No engine bound to the document, cannot switch to language [" + new_language +
                    "]");
  }
  // The engine picks the module by the "language" option. A store is asked through a copy that
  // holds the new language, so that the document changes only once the module is set up; a store
  // of another kind (a view, which ignores writes) cannot be copied and is asked as it is.
  std::shared_ptr<IOptions> request = options;
  if (const auto* store = dynamic_cast<const Options*>(options.get())) {
    request.reset(store->clone());
    request->add("language", new_language);
  } else {
    options->add("language", new_language);
  }
  const std::shared_ptr<LanguageModule> module = bound_engine->get_language_module(request);
  ModuleParts parts;
  if (module) {
    if (!analyzer) refuse_module(*module);
    parts = services->module_parts(*this, *module, *analyzer);
  }
  std::string new_genitive = language::get_genitive_form(new_language);
  if (request != options) options->add("language", new_language);
  language = new_language;
  genitive = std::move(new_genitive);
  install_module(*this, module, std::move(parts));
}

void Blackboard::set_current_domain(const std::shared_ptr<DomainFacade>& domain) {
  if (blackboard_options.rule_info && domain) {
    // Read before anything changes: a companion that cannot be read leaves the document as it was.
    const std::filesystem::path companion = companion_path(domain->get_sqlite_filename());
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(companion, error))) {
      // Read-only: a default open would create the file a dangling link points to.
      const auto db = afst::serialization::open_shared_db(companion.c_str(), SQLITE_OPEN_READONLY);
      const auto files = afst::serialization::get_object<compiler::StringStringMap>(
          db.get(), "uniq_id_2_filename_map");
      rule_files.insert(files.begin(), files.end());
    }
  }
  current_domain = domain;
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
    throw Exception("unkown unicode offset mapping");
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

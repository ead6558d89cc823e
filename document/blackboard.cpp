#include "document/blackboard.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <sstream>

#include "document/document_services.h"
#include "document/engine_interface.h"
#include "document/languages.h"
#include "document/offset_table.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"

namespace tir {

namespace {

// Cannot fail. An empty module leaves the lookups and the language as they are.
void install_module(Blackboard& document, const std::shared_ptr<LanguageModule>& module,
                    ModuleParts parts) {
  document.language_module = module;
  document.tokenizer = std::move(parts.tokenizer);
  document.abbreviations = std::move(parts.abbreviations);
  document.apostrophes = std::move(parts.apostrophes);
  document.measures = std::move(parts.measures);
  if (!module) return;
  if (document.language.empty()) document.language = std::move(parts.module_name);
  document.services->install_lookups(document, parts);
}

// The analyzer a document is made with: one that can open it.
std::shared_ptr<const AnalyzerSettings> checked(std::shared_ptr<const AnalyzerSettings> analyzer) {
  if (!analyzer) {
    throw Exception("Cannot bind an empty analyzer to the document.");
  }
  if (analyzer->document_services == nullptr) {
    throw Exception("The analyzer has no document services to open the document with.");
  }
  return analyzer;
}

}  // namespace

void OutputFilter::build() {
  // RegexFilter drops one pair of enclosing slashes itself.
  filter = std::make_shared<RegexFilter>(string::join(names, "|"));
}

bool OutputFilter::has(const std::string& name) const { return !filter || (*filter)(name); }

Blackboard::Blackboard(std::shared_ptr<const AnalyzerSettings> analyzer_made_with,
                       const std::shared_ptr<IOptions>& options)
    : analyzer(checked(std::move(analyzer_made_with))),
      bound_settings(analyzer.get()),
      built_with(analyzer),
      settings(bound_settings),
      services(settings->document_services),
      options(options ? options : std::make_shared<Options>()),
      option_view(std::make_shared<OptionAnywhere>(*this)),
      debug_options(settings),
      blackboard_options(*this),
      annotations(std::make_shared<AnnotationCollection>()) {
  wlog::write(wlog::general_channel, wlog::trace,
              [this](std::ostream& out) { out << "[Blackboard] Options" << this->options->str(); });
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

void Blackboard::set_analyzer(std::shared_ptr<const AnalyzerSettings> bound) {
  if (!bound) {
    throw Exception("Cannot bind an empty analyzer to the document.");
  }
  const AnalyzerSettings* bound_to = bound.get();
  const std::shared_ptr<LanguageModule> module = bound_to->language_module;
  ModuleParts parts;
  if (module) parts = services->module_parts(*this, *module, bound_to);
  analyzer = std::move(bound);
  bound_settings = bound_to;
  shared_engine = bound_to->engine;
  install_module(*this, module, std::move(parts));
}

void Blackboard::release_analyzer() {
  analyzer.reset();
  bound_settings = nullptr;
}

void Blackboard::set_languge_module(const std::shared_ptr<LanguageModule>& module) {
  ModuleParts parts;
  if (module) parts = services->module_parts(*this, *module, bound_settings);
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
  if (module) parts = services->module_parts(*this, *module, bound_settings);
  std::string new_genitive = language::get_genitive_form(new_language);
  if (request != options) options->add("language", new_language);
  language = new_language;
  genitive = std::move(new_genitive);
  install_module(*this, module, std::move(parts));
}

void Blackboard::set_current_domain(const std::shared_ptr<DomainFacade>& domain) {
  if (blackboard_options.rule_info && domain) {
    // Read before anything changes: a companion that cannot be read leaves the document as it was.
    const std::map<std::string, std::string> files = services->rule_files(*domain);
    rule_files.insert(files.begin(), files.end());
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

bool Blackboard::allow_plugins() const { return settings->allow_plugins; }

}  // namespace tir

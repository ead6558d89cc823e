#include "analyzer/analyzer.h"

#include <cstring>
#include <deque>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "actions/long_term_store.h"
#include "analyzer/sentence_splitter.h"
#include "document/blackboard.h"
#include "document/engine_interface.h"
#include "engine/document_services.h"
#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "language/language_module.h"

namespace tir {

namespace {

constexpr const char* kDefaultResolveFormatedAttribute =
    "::python::vexlan.plugin::resolve_formated_attribute";
constexpr const char* kDefaultSetDocumentDate = "::python::vexlan.plugin::set_document_date";
constexpr const char* kDefaultResolveDate = "::python::vexlan.plugin::resolve_date";

// The configuration's values of the settings a document reads, as this thread read them last.
// Every document of a package reads the same few keys, several times over; looking them up in
// the configuration and copying their values (the sentence starters run to hundreds of bytes)
// cost some 4,500 instructions a document of the English package. The configuration is held while its
// values are kept, so that no other one comes to have its address. A value that cannot be read
// (not a string) is not kept: each reading throws again.
const std::string& config_value(const LanguageModuleData& data, const char* key) {
  struct Kept {
    std::shared_ptr<const nlohmann::json> config;
    // A deque, so that a value handed out stays where it is while others are added.
    std::deque<std::pair<std::string, std::string>> values;  // key, value
  };
  thread_local Kept kept;
  if (kept.config != data.config) {
    kept.values.clear();
    kept.config = data.config;
  }
  for (const auto& value : kept.values) {
    if (std::strcmp(value.first.c_str(), key) == 0) return value.second;
  }
  std::string value = data.get_config_option(key);
  kept.values.emplace_back(key, std::move(value));
  return kept.values.back().second;
}

}  // namespace

void check_text_length(unsigned long length) {
  if (length > max_text_length) {
    throw Exception("Text too long: [" + std::to_string(length) + "] bytes, at most " +
                    std::to_string(max_text_length) + " bytes can be analysed.");
  }
}

Analyzer::Analyzer(std::shared_ptr<EngineInterface> engine, std::shared_ptr<LanguageModule> module,
                   std::shared_ptr<IOptions> options) {
  this->options = std::move(options);
  this->engine = std::move(engine);
  language_module = std::move(module);
  document_services = &runtime_document_services();
  if (this->options) {
    args::parse_option_collection(debug_switches, this->options, analyzer_keys::dbg, "");
    allow_plugins = this->options->get_bool(analyzer_keys::allow_plugins, true);
  }
  long_term_store = instances::long_term::create_store(this->engine, this->options);
  resolve_formated_attribute_function =
      option("resolve_formated_attribute_function", kDefaultResolveFormatedAttribute);
  set_document_date_function = option("set_document_date_function", kDefaultSetDocumentDate);
  resolve_date_function = option("resolve_date_function", kDefaultResolveDate);
  wlog::write(wlog::general_channel, wlog::debug, [this](std::ostream& out) {
    out << "[Language] Options: [" << (this->options ? this->options->str() : std::string()) << "]";
  });
}

std::string Analyzer::option(const char* key) const {
  return options ? options->get(key) : std::string();
}

std::string Analyzer::option(const std::string& key) const { return option(key.c_str()); }

std::string Analyzer::option(const char* key, const char* default_value) const {
  if (!options || !options->has(key)) return default_value;
  return options->get(key);
}

const std::string& Analyzer::filename() const {
  static const std::string none;
  if (!language_module || !language_module->data) return none;
  return language_module->data->config_path;
}

std::string Analyzer::option_or_config(const Blackboard& bb, const char* key,
                                       const char* fallback) const {
  std::string scratch;
  return setting(bb, key, fallback, scratch);
}

const std::string& Analyzer::setting(const Blackboard& bb, const char* key, const char* fallback,
                                     std::string& scratch) const {
  if (bb.option_view->has(key)) {
    scratch = bb.option_view->get(key);
    return scratch;
  }
  if (language_module && language_module->data) {
    return config_value(*language_module->data, key);
  }
  scratch = fallback;
  return scratch;
}

std::string Analyzer::get_sentyziser_option(const Blackboard& bb) const {
  return option_or_config(bb, splitter_keys::sentyziser, "3");
}

std::string Analyzer::get_tokenizer_locale(const Blackboard& bb) const {
  return option_or_config(bb, splitter_keys::tokenizer_locale, "");
}

std::string Analyzer::get_sentence_ends_option(const Blackboard& bb) const {
  return option_or_config(bb, splitter_keys::sentence_ends, "");
}

std::string Analyzer::get_sentence_starters_option(const Blackboard& bb) const {
  return option_or_config(bb, splitter_keys::sentence_starters, "");
}

SetAnalyzerGuard::SetAnalyzerGuard(std::shared_ptr<Analyzer> analyzer, Blackboard* bb)
    : analyzer(std::move(analyzer)), bb(bb) {
  bb->set_analyzer(this->analyzer);
}

}  // namespace tir

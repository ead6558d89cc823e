#include "analyzer/analyzer.h"

#include <utility>

#include "foundation/environment.h"
#include "foundation/logging.h"

namespace tir {

namespace {

constexpr const char* kDefaultResolveFormatedAttribute =
    "::python::vexlan.plugin::resolve_formated_attribute";
constexpr const char* kDefaultSetDocumentDate = "::python::vexlan.plugin::set_document_date";
constexpr const char* kDefaultResolveDate = "::python::vexlan.plugin::resolve_date";

}  // namespace

Analyzer::Analyzer(std::shared_ptr<EngineInterface> engine, std::shared_ptr<LanguageModule> module,
                   std::shared_ptr<IOptions> options)
    : options(std::move(options)), engine(std::move(engine)), language_module(std::move(module)) {
  if (this->options) {
    args::parse_option_collection(debug_switches, this->options, "dbg", "");
    allow_plugins = this->options->get_bool("allow_plugins", true);
  }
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

}  // namespace tir

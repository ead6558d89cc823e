// What a document reads of the analyzer it is made with: the analyzer's options, engine, language
// module, engine-wide instance store, debug switches and plug-in settings. The analyzer (which
// derives from this) fills them when it is built and only reads them afterwards, so any number of
// documents on any threads may read one. Header-only.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "foundation/options.h"

namespace tir {

struct DocumentServices;
class EngineInterface;
class LanguageModule;

namespace instances {
class IStore;
}

struct AnalyzerSettings {
  std::shared_ptr<IOptions> options;
  std::shared_ptr<EngineInterface> engine;
  std::shared_ptr<LanguageModule> language_module;
  // Engine-wide instance store of the rule actions; null while nothing is tracked.
  std::shared_ptr<instances::IStore> long_term_store;
  // What each document made with this analyzer asks of the libraries above the document model.
  const DocumentServices* document_services = nullptr;
  std::set<std::string> debug_switches;  // the names listed in option "dbg"
  std::string resolve_formated_attribute_function;
  std::string set_document_date_function;
  std::string resolve_date_function;
  bool allow_plugins = true;
};

// Answers whether a debug switch of option "dbg" is set on one analyzer. Holds a plain pointer:
// the analyzer must outlive the wrapper (a document's share in `built_with` sees to that).
class dbg_options_wrapper {
 public:
  explicit dbg_options_wrapper(const AnalyzerSettings* analyzer) : analyzer(analyzer) {}

  bool operator[](const std::string& name) const {
    return analyzer != nullptr && analyzer->debug_switches.count(name) != 0;
  }

  const AnalyzerSettings* analyzer;
};

}  // namespace tir

// The per-language analyzer as documents see it: its options, engine, language module, debug
// switches and plug-in settings, all fixed when it is built. An analyzer is always owned by a
// std::shared_ptr (documents take their own share with shared_from_this) and is only read after
// construction, so any number of documents on any threads may share one.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "api/object.h"
#include "document/annotation.h"
#include "foundation/options.h"

namespace tir {

class EngineInterface;
class LanguageModule;

class Analyzer : public api::AnalyzerInterface, public std::enable_shared_from_this<Analyzer> {
 public:
  // Reads "dbg", "allow_plugins" and the three plug-in function names from `options`, which may
  // be empty.
  Analyzer(std::shared_ptr<EngineInterface> engine, std::shared_ptr<LanguageModule> module,
           std::shared_ptr<IOptions> options);

  // The analyzer option's text; empty (or `default_value`) when the option is absent.
  std::string option(const char* key) const;
  std::string option(const std::string& key) const;
  std::string option(const char* key, const char* default_value) const;

  std::shared_ptr<IOptions> options;
  std::shared_ptr<EngineInterface> engine;
  std::shared_ptr<LanguageModule> language_module;
  std::set<std::string> debug_switches;  // the names listed in option "dbg"
  std::string resolve_formated_attribute_function;
  std::string set_document_date_function;
  std::string resolve_date_function;
  bool allow_plugins = true;
};

// Keeps a document's analyzer alive for as long as the document lives.
class AnalyzerGuard {
 public:
  explicit AnalyzerGuard(std::shared_ptr<Analyzer> analyzer) : analyzer(std::move(analyzer)) {}

  std::shared_ptr<Analyzer> analyzer;
};

// Answers whether a debug switch of option "dbg" is set on one analyzer. Holds a plain pointer:
// the analyzer must outlive the wrapper (a document's AnalyzerGuard sees to that).
class dbg_options_wrapper {
 public:
  explicit dbg_options_wrapper(const Analyzer* analyzer) : analyzer(analyzer) {}

  bool operator[](const std::string& name) const {
    return analyzer != nullptr && analyzer->debug_switches.count(name) != 0;
  }

  const Analyzer* analyzer;
};

// One entry of a document's sentence index: the sentence and its own annotation list.
class SentenceInfo {
 public:
  explicit SentenceInfo(Sentence* sentence)
      : sentence(sentence), annotations(sentence != nullptr ? &sentence->annotations : nullptr) {}

  Sentence* sentence;
  vexlan::common::RawPtrList<Annotation>* annotations;
};

}  // namespace tir

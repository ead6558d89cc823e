// What a document asks of the libraries above the document model: its stores, its rule
// collector, the lookups of a language module, and the plug-ins' farewell. The analyzer a
// document is made with hands it the table, so this library never links to the ones that fill it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/regex.h"

namespace tir {

class Analyzer;
class Blackboard;
class LanguageModule;
class TokenizerFacade;

namespace core {
class ILookup;
class MorphData;
}  // namespace core

// What a language module gives a document. It is made in full before any of it is installed, so
// that a failing lookup builder or module getter leaves the document as it was.
struct ModuleParts {
  std::shared_ptr<core::MorphData> morph_data;
  std::map<std::string, std::vector<std::shared_ptr<core::ILookup>>> named_lookups;
  std::shared_ptr<TokenizerFacade> tokenizer;
  Regex abbreviations;
  Regex apostrophes;
  Regex measures;
};

// Plain function pointers, so that a table can be a constant that outlives every document.
struct DocumentServices {
  // Fills a new document's short-term store, lookup cache, profiler (when its options ask for
  // one) and rule collector, in that order: the kind of collector depends on the profiler.
  void (*open)(Blackboard& document);
  ModuleParts (*module_parts)(Blackboard& document, const LanguageModule& module,
                              const Analyzer& analyzer);
  // Tells the plug-ins to forget the document; may throw.
  void (*release)(Blackboard& document);
};

}  // namespace tir

// What a document asks of the libraries above the document model: the parts of its stage state
// (stores, profiler, lookups) and its rule collector, the lookups of a language module, a domain's
// rule-file map, and the plug-ins' farewell. The analyzer a document is made with hands it the
// table, so this library never links to the ones that fill it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/regex.h"

namespace tir {

struct AnalyzerSettings;
class Blackboard;
class DomainFacade;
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
  std::string module_name;  // the language the module was requested as
};

// Plain function pointers, so that a table can be a constant that outlives every document.
struct DocumentServices {
  // Takes the module's header detection unless the document's options name one, makes a new
  // document's stage state (the short-term store, the lookup cache, the profiler when its options
  // ask for one), installed only once every part is made, then its rule collector, whose kind
  // depends on the profiler.
  void (*open)(Blackboard& document);
  // The parts for the document's bound analyzer; without one (null) tir::Exception, as the
  // guesser switch is one of its options.
  ModuleParts (*module_parts)(Blackboard& document, const LanguageModule& module,
                              const AnalyzerSettings* analyzer);
  // Moves the parts' lookups into the document's language state; cannot fail.
  void (*install_lookups)(Blackboard& document, ModuleParts& parts);
  // The source-file id to file name map of the domain's companion file (its path with the
  // extension ".dom_inc"); empty when there is none. Throws when it cannot be read.
  std::map<std::string, std::string> (*rule_files)(const DomainFacade& domain);
  // Tells the plug-ins to forget the document; may throw.
  void (*release)(Blackboard& document);
};

}  // namespace tir

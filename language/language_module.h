// The data the engine loads for one language (configuration, tokenizer rules, lookup-chain
// descriptors, expression texts, postagger, defaults) and the small handle through which
// analyzers and documents reach it. The data is read-only once loaded; every getter of the
// handle builds a new object for its caller, so documents never share iterators or expressions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unicode/uversion.h>
#include <nlohmann/json_fwd.hpp>

#include "foundation/regex.h"
#include "language/lookup_chain.h"

U_NAMESPACE_BEGIN
class BreakIterator;
class RuleBasedBreakIterator;
U_NAMESPACE_END

namespace tir {

class LanguageModuleData {
 public:
  LanguageModuleData();
  ~LanguageModuleData();
  LanguageModuleData(const LanguageModuleData&) = delete;
  LanguageModuleData& operator=(const LanguageModuleData&) = delete;

  // The string value of a top-level configuration key; empty when the configuration is not an
  // object or lacks the key. A non-string value throws the JSON library's type error 302.
  std::string get_config_option(const std::string& key) const;

  std::shared_ptr<nlohmann::json> config;
  std::uint32_t tokenizer_rules_size = 0;
  const std::uint8_t* tokenizer_rules = nullptr;  // compiled ICU break rules, or null
  bool owns_tokenizer_rules = false;              // freed (array delete) by the destructor
  std::vector<core::MorphDataDescriptor> morph_chain;
  std::vector<core::MorphDataDescriptor> not_found;
  std::map<std::string, std::vector<core::MorphDataDescriptor>> property_chain;
  std::string source;
  std::string config_path;
  std::string abbreviations;  // expression texts; empty when the language has none
  std::string apostrophes;
  std::string measures;
  std::shared_ptr<afst::AFst> postagger;
  bool detect_headers = true;  // the default of the document option "detect_headers"
  std::int64_t config_time = -1;
  std::int64_t last_access = -1;
};

// A word break iterator for one document.
class TokenizerFacade {
 public:
  TokenizerFacade();
  ~TokenizerFacade();
  TokenizerFacade(const TokenizerFacade&) = delete;
  TokenizerFacade& operator=(const TokenizerFacade&) = delete;

  // The same object as `iterator` when built from compiled rules (rule statuses are read
  // through it); null for a locale iterator.
  icu::RuleBasedBreakIterator* rule_iterator = nullptr;
  std::unique_ptr<icu::BreakIterator> iterator;
};

class LanguageModule {
 public:
  // A new iterator per call: the locale's word iterator when the configuration names
  // "tokenizer_locale", else one built from the compiled rules. Null when `data` is null.
  // Throws tir::Exception when ICU cannot build it.
  std::shared_ptr<TokenizerFacade> get_tokenizer() const;
  // The expression texts, rewritten by vex::convert_range and compiled case-sensitive; an empty
  // Regex when the language has no such text.
  Regex get_abbreviations() const;
  Regex get_apostrophes() const;
  Regex get_measures() const;

  std::string name;  // the language as requested
  std::string key;   // the configuration path relative to its data folder, without extension
  std::shared_ptr<LanguageModuleData> data;
};

}  // namespace tir

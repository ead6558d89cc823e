// The data the engine loads for one language (configuration, tokenizer rules and token map,
// lookup-chain descriptors, expressions, tagger tables, postagger, lookup conditions) and the
// small handle through which analyzers and documents reach it. The data is read-only once
// loaded, so any number of threads may share it. Tokenizers built from compiled rules go back to
// their language when a document is done with them and serve the next document; the expressions
// are compiled once per language and shared (a compiled expression is immutable).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unicode/uversion.h>
#include <nlohmann/json_fwd.hpp>

#include "foundation/regex.h"
#include "language/hmm_resource.h"
#include "language/lookup_chain.h"

U_NAMESPACE_BEGIN
class BreakIterator;
class RuleBasedBreakIterator;
U_NAMESPACE_END

namespace tir {

class LookupConditionInterface;
class TokenSplits;
class TokenizerFacade;

class LanguageModuleData {
 public:
  LanguageModuleData();
  // `source`: the configuration file the data is loaded from.
  explicit LanguageModuleData(std::string source);
  ~LanguageModuleData();
  LanguageModuleData(const LanguageModuleData&) = delete;
  LanguageModuleData& operator=(const LanguageModuleData&) = delete;

  // The string value of a top-level configuration key; empty when the configuration is not an
  // object or lacks the key. A non-string value throws the JSON library's type error 302.
  std::string get_config_option(const std::string& key) const;

  // Compiles the three expression texts, each rewritten by vex::convert_range, case-sensitive.
  // The loader calls it once the texts are set, so that a bad text fails the load rather than
  // every document; the first successful call fixes the expressions (the texts must not change
  // afterwards) and later calls return at once. Throws tir::Exception
  // "Could not compile the <abbreviation|apostrophe|measure> expression: " + reason; nothing is
  // kept then and the next call tries again. Safe to call from several threads.
  void compile_expressions() const;
  // The compiled expressions; compile_expressions() runs first. Empty for an empty text.
  const Regex& abbreviation_expression() const;
  const Regex& apostrophe_expression() const;
  const Regex& measure_expression() const;

  std::shared_ptr<nlohmann::json> config;
  std::multimap<int, std::string> token_map;  // rule status -> token-map entries, in order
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
  std::shared_ptr<const TokenSplits> splits;  // forms written as one token for several words
  core::hmm::Resource hmm;
  std::shared_ptr<afst::AFst> postagger;
  std::vector<std::shared_ptr<LookupConditionInterface>> conditions;
  bool detect_headers = true;  // the default of the document option "detect_headers"
  // Engine bookkeeping in seconds since 1970, -1 when unknown; written while documents read.
  std::atomic<std::int64_t> config_time{-1};
  std::atomic<std::int64_t> last_access{-1};
  // The iterator that compiled the rules in this process: `tokenizer_rules` then points into
  // its data, so it lives as long as they are used. Null when the rules came from a cache file.
  std::shared_ptr<icu::RuleBasedBreakIterator> compiled_tokenizer;

  // Rule-built tokenizers documents gave back, waiting for the next document.
  std::size_t idle_tokenizers() const;

 private:
  friend class LanguageModule;
  // One that was built from the current rules, or null.
  std::unique_ptr<TokenizerFacade> take_idle_tokenizer() const;
  // Keeps it for the next document (up to kMostIdleTokenizers), else frees it. Never throws.
  void give_back(std::unique_ptr<TokenizerFacade> tokenizer) const;

  // Enough for every thread of a busy host; more would only hold memory.
  static constexpr std::size_t kMostIdleTokenizers = 32;
  mutable std::mutex idle_tokenizers_mutex_;
  mutable std::vector<std::unique_ptr<TokenizerFacade>> idle_tokenizers_;
  mutable std::once_flag expressions_compiled_;
  mutable Regex abbreviation_regex_;
  mutable Regex apostrophe_regex_;
  mutable Regex measure_regex_;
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
  // An iterator built from compiled rules reads them in place: their owner stays alive with it.
  std::shared_ptr<const LanguageModuleData> rules_owner;
  // The compiled rules it was built from; null for a locale iterator.
  const std::uint8_t* rules = nullptr;
};

class LanguageModule {
 public:
  // An iterator of its own for each live caller: the locale's word iterator when the
  // configuration names "tokenizer_locale" (new each time), else one built from the compiled
  // rules, which goes back to `data` when its last owner drops it and serves a later caller
  // (building one costs about as much as tokenizing a short paragraph; setText starts it
  // afresh). Null when `data` is null.
  // Throws tir::Exception when ICU cannot build it, and the JSON library's type error 302 for
  // a "tokenizer_locale" that is not a string.
  std::shared_ptr<TokenizerFacade> get_tokenizer() const;
  // The language's compiled expressions (copies share one compiled expression); an empty Regex
  // when the language has no such text. Throws what LanguageModuleData::compile_expressions
  // throws when the loader did not compile them.
  Regex get_abbreviations() const;
  Regex get_apostrophes() const;
  Regex get_measures() const;

  std::string name;  // the language as requested
  std::string key;   // the configuration path relative to its data folder, without extension
  std::shared_ptr<LanguageModuleData> data;
};

}  // namespace tir

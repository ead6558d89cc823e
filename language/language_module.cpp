/*
 * Supplies a language's word-break tokenizers and compiled expressions from data that threads
 * share. Expressions compile once behind a once_flag, and the handle's getters return copies. A
 * tokenizer built from compiled rules travels in a loop: taken from the idle list or built, lent
 * through a shared_ptr, then put back by that pointer's deleter. Locale tokenizers bypass the
 * list. A mutex guards the list, and each lent rule tokenizer holds a reference to the data, so
 * its rules outlive it.
 */
#include "language/language_module.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/rbbi.h>

#include <exception>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "foundation/exception.h"
#include "language/lookup_conditions.h"

namespace tir {

namespace {

// An empty text gives a default Regex without compiling; `kind` serves only to name the failing
// expression in the error.
Regex compile_expression(const char* kind, const std::string& text) {
  if (text.empty()) return Regex();
  try {
    return Regex(vex::convert_range(text), false);
  } catch (const std::exception& error) {
    throw Exception("Could not compile the " + std::string(kind) + " expression: " + error.what());
  }
}

}  // namespace

LanguageModuleData::LanguageModuleData() = default;

LanguageModuleData::LanguageModuleData(std::string source) : source(std::move(source)) {}

LanguageModuleData::~LanguageModuleData() {
  // The idle tokenizers read the rules: they go first.
  idle_tokenizers_.clear();
  // Rules that are not owned may lie inside `compiled_tokenizer`, which releases them itself.
  if (owns_tokenizer_rules) delete[] tokenizer_rules;
}

std::size_t LanguageModuleData::idle_tokenizers() const {
  const std::lock_guard<std::mutex> lock(idle_tokenizers_mutex_);
  return idle_tokenizers_.size();
}

// Takes from the back, dropping tokenizers whose rules pointer differs from the current one, since
// they would break text by the old rules.
std::unique_ptr<TokenizerFacade> LanguageModuleData::take_idle_tokenizer() const {
  std::unique_ptr<TokenizerFacade> tokenizer;
  const std::lock_guard<std::mutex> lock(idle_tokenizers_mutex_);
  while (!idle_tokenizers_.empty()) {
    tokenizer = std::move(idle_tokenizers_.back());
    idle_tokenizers_.pop_back();
    if (tokenizer->rules == tokenizer_rules) return tokenizer;
  }
  return nullptr;
}

void LanguageModuleData::give_back(std::unique_ptr<TokenizerFacade> tokenizer) const {
  const std::lock_guard<std::mutex> lock(idle_tokenizers_mutex_);
  // With 32 already idle, a 33rd is freed rather than stored.
  if (idle_tokenizers_.size() >= kMostIdleTokenizers) return;
  try {
    idle_tokenizers_.push_back(std::move(tokenizer));
  } catch (const std::bad_alloc&) {
    // freed with `tokenizer`
  }
}

std::string LanguageModuleData::get_config_option(const std::string& key) const {
  if (!config || !config->is_object()) return std::string();
  const auto it = config->find(key);
  if (it == config->end()) return std::string();
  return it->get<std::string>();
}

void LanguageModuleData::compile_expressions() const {
  // Concurrent callers wait here for a running compile, so the accessors can return references
  // without a lock.
  std::call_once(expressions_compiled_, [this] {
    // All three compile before any is kept, so a failure leaves nothing half set.
    Regex abbreviation = compile_expression("abbreviation", abbreviations);
    Regex apostrophe = compile_expression("apostrophe", apostrophes);
    Regex measure = compile_expression("measure", measures);
    abbreviation_regex_ = std::move(abbreviation);
    apostrophe_regex_ = std::move(apostrophe);
    measure_regex_ = std::move(measure);
  });
}

const Regex& LanguageModuleData::abbreviation_expression() const {
  compile_expressions();
  return abbreviation_regex_;
}

const Regex& LanguageModuleData::apostrophe_expression() const {
  compile_expressions();
  return apostrophe_regex_;
}

const Regex& LanguageModuleData::measure_expression() const {
  compile_expressions();
  return measure_regex_;
}

TokenizerFacade::TokenizerFacade() = default;
// Defined where ICU's headers complete BreakIterator: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
TokenizerFacade::~TokenizerFacade() = default;

std::shared_ptr<TokenizerFacade> LanguageModule::get_tokenizer() const {
  if (!data) return nullptr;
  const nlohmann::json* config = data->config.get();
  // A configured locale wins even when compiled rules are present.
  if (config != nullptr && config->is_object() && config->contains("tokenizer_locale")) {
    auto facade = std::make_shared<TokenizerFacade>();
    const auto locale = config->at("tokenizer_locale").get<std::string>();
    UErrorCode status = U_ZERO_ERROR;
    facade->iterator.reset(
        icu::BreakIterator::createWordInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !facade->iterator) {
      throw Exception("ERROR: Could not load tokenizer for locale :" + locale);
    }
    return facade;
  }
  if (data->tokenizer_rules != nullptr) {
    std::unique_ptr<TokenizerFacade> reused = data->take_idle_tokenizer();
    if (!reused) {
      UErrorCode status = U_ZERO_ERROR;
      auto rules = std::make_unique<icu::RuleBasedBreakIterator>(
          data->tokenizer_rules, data->tokenizer_rules_size, status);
      // On failure `reused` stays null and control falls through to the final throw.
      if (U_SUCCESS(status)) {
        reused = std::make_unique<TokenizerFacade>();
        // The raw pointer must be read before the move below empties `rules`.
        reused->rule_iterator = rules.get();
        reused->iterator = std::move(rules);
        reused->rules = data->tokenizer_rules;
      }
    }
    if (reused) {
      // Set only while lent: an idle tokenizer owning the data that stores it would form a cycle
      // and neither would be freed.
      reused->rules_owner = data;
      // Should the control block fail to allocate, the deleter still runs and keeps it.
      return std::shared_ptr<TokenizerFacade>(reused.release(), [](TokenizerFacade* done) {
        // Moving the owner out breaks that cycle and keeps the data alive until give_back has
        // returned and released its mutex.
        const std::shared_ptr<const LanguageModuleData> owner = std::move(done->rules_owner);
        owner->give_back(std::unique_ptr<TokenizerFacade>(done));
      });
    }
  }
  // Reached when there is neither a locale nor rules, or when ICU rejects the rules.
  throw Exception("ERROR: assigning tokenizer parser");
}

Regex LanguageModule::get_abbreviations() const {
  return data ? data->abbreviation_expression() : Regex();
}

Regex LanguageModule::get_apostrophes() const {
  return data ? data->apostrophe_expression() : Regex();
}

Regex LanguageModule::get_measures() const { return data ? data->measure_expression() : Regex(); }

}  // namespace tir

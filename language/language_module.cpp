#include "language/language_module.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/rbbi.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "foundation/exception.h"
#include "language/lookup_conditions.h"

namespace tir {

namespace {

Regex compile_expression(const char* kind, const std::string& text) {
  if (text.empty()) return Regex();
  try {
    return Regex(vex::convert_range(text), false);
  } catch (const std::exception& error) {
    std::ostringstream message;
    message << "Could not compile the " << kind << " expression: " << error.what();
    throw Exception(message);
  }
}

}  // namespace

LanguageModuleData::LanguageModuleData() = default;

LanguageModuleData::LanguageModuleData(std::string source) : source(std::move(source)) {}

LanguageModuleData::~LanguageModuleData() {
  if (owns_tokenizer_rules) delete[] tokenizer_rules;
}

std::string LanguageModuleData::get_config_option(const std::string& key) const {
  if (!config || !config->is_object()) return std::string();
  const auto it = config->find(key);
  if (it == config->end()) return std::string();
  return it->get<std::string>();
}

void LanguageModuleData::compile_expressions() const {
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
TokenizerFacade::~TokenizerFacade() = default;

std::shared_ptr<TokenizerFacade> LanguageModule::get_tokenizer() const {
  if (!data) return nullptr;
  auto facade = std::make_shared<TokenizerFacade>();
  const nlohmann::json* config = data->config.get();
  if (config != nullptr && config->is_object() && config->contains("tokenizer_locale")) {
    const auto locale = config->at("tokenizer_locale").get<std::string>();
    UErrorCode status = U_ZERO_ERROR;
    facade->iterator.reset(
        icu::BreakIterator::createWordInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !facade->iterator) {
      std::ostringstream message;
      message << "ERROR: Could not load tokenizer for locale :" << locale;
      throw Exception(message);
    }
    return facade;
  }
  UErrorCode status = U_ZERO_ERROR;
  if (data->tokenizer_rules != nullptr) {
    auto rules = std::make_unique<icu::RuleBasedBreakIterator>(data->tokenizer_rules,
                                                               data->tokenizer_rules_size, status);
    if (U_SUCCESS(status)) {
      facade->rule_iterator = rules.get();
      facade->iterator = std::move(rules);
      facade->rules_owner = data;
      return facade;
    }
  }
  std::ostringstream message;
  message << "ERROR: assigning tokenizer parser";
  throw Exception(message);
}

Regex LanguageModule::get_abbreviations() const {
  return data ? data->abbreviation_expression() : Regex();
}

Regex LanguageModule::get_apostrophes() const {
  return data ? data->apostrophe_expression() : Regex();
}

Regex LanguageModule::get_measures() const { return data ? data->measure_expression() : Regex(); }

}  // namespace tir

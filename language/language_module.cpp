#include "language/language_module.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/rbbi.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/exception.h"

namespace tir {

namespace {

Regex compile_expression(const std::string& text) {
  if (text.empty()) return Regex();
  return Regex(vex::convert_range(text), false);
}

}  // namespace

LanguageModuleData::LanguageModuleData() = default;

LanguageModuleData::~LanguageModuleData() {
  if (owns_tokenizer_rules) delete[] tokenizer_rules;
}

std::string LanguageModuleData::get_config_option(const std::string& key) const {
  if (!config || !config->is_object()) return std::string();
  const auto it = config->find(key);
  if (it == config->end()) return std::string();
  return it->get<std::string>();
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
      return facade;
    }
  }
  std::ostringstream message;
  message << "ERROR: assigning tokenizer parser";
  throw Exception(message);
}

Regex LanguageModule::get_abbreviations() const {
  return data ? compile_expression(data->abbreviations) : Regex();
}

Regex LanguageModule::get_apostrophes() const {
  return data ? compile_expression(data->apostrophes) : Regex();
}

Regex LanguageModule::get_measures() const {
  return data ? compile_expression(data->measures) : Regex();
}

}  // namespace tir

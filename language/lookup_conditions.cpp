/*
 * Decides which tokens get extra lookup results and whether those replace or join what the token
 * has. make_conditions builds the list from the configuration through condition_factory,
 * get_condition picks the first condition that accepts a token, and append_afst_results_token_obj
 * applies that condition's action before it adds the results. The order of the list matters,
 * because a later condition is not tried once one has accepted.
 */
#include "language/lookup_conditions.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "document/pos_table.h"
#include "document/token_predicates.h"
#include "foundation/exception.h"
#include "tokens/lookup_result.h"
#include "tokens/tokenizer.h"

namespace tir {

namespace {

[[noreturn]] void configuration_error(const char* text) { throw Exception(text); }

// Reports a missing "value" as a configuration error; a value that is not a string raises the JSON
// library's type error instead.
std::string condition_value(nlohmann::json const& condition) {
  const auto value = condition.find("value");
  if (value == condition.end())
    configuration_error("Invalid language configuration in conditions sections. value missing");
  return value->get<std::string>();
}

}  // namespace

LookupConditionInterface::LookupConditionInterface() : input(LookupConditionInputLiteral()) {}

LookupConditionInterface::~LookupConditionInterface() = default;

// Only overwrite changes the token; with merge the new results join the existing properties and
// readings.
void LookupConditionInterface::action(Token* token) const {
  if (action_type != overwrite) return;
  token->properties.clear();
  token->readings.clear();
}

// The view owns no text. With the stem input it points into the token's readings, so use it before
// action() clears them.
std::string_view LookupConditionInterface::text(const Token* token) const { return input(token); }

void LookupConditionInterface::set_input(const std::string& name) {
  if (name == "literal") {
    input = LookupConditionInputLiteral();
  } else if (name == "lemma" || name == "stem") {
    input = LookupConditionInputStem();
  } else {
    configuration_error(
        "Invalid input configuration in conditions sections. unknown input_type, choices "
        "[literal,lemma]");
  }
}

// An unknown name throws before action_type is touched, so the earlier action stays.
void LookupConditionInterface::set_action(const std::string& name) const {
  if (name == "overwrite") {
    action_type = overwrite;
  } else if (name == "merge") {
    action_type = merge;
  } else {
    configuration_error(
        "Invalid language configuration in conditions sections. unknown action, choices "
        "[overwrite,merge]");
  }
}

std::string_view LookupConditionInputLiteral::operator()(const Token* token) const {
  return token->text();
}

// Only the first reading counts, even when others have different stems; a token without readings
// falls back to its own text.
std::string_view LookupConditionInputStem::operator()(const Token* token) const {
  return token->readings.empty() ? token->text() : std::string_view(token->readings.front().stem);
}

PosIdLookup::PosIdLookup(unsigned int const& id) : id(id) {}

bool PosIdLookup::is_valid(const Token* token) const { return has_pos_components(token, id); }

PosStartWithLookup::PosStartWithLookup(std::string const& prefix) : prefix(prefix) {}

bool PosStartWithLookup::is_valid(const Token* token) const {
  return has_pos_components(token, prefix);
}

// Splits at commas, and a leading '!' marks a property that must be absent: "nf,!abc" becomes
// ("nf", false) and ("abc", true). Spaces are kept as part of the name.
PropertyLookup::PropertyLookup(std::string const& text) {
  // An empty text leaves the list empty, and is_valid then accepts every token.
  if (text.empty()) return;
  std::string::size_type begin = 0;
  while (true) {
    const auto end = text.find(',', begin);
    std::string item =
        text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (!item.empty() && item.front() == '!') {
      properties.emplace_back(item.substr(1), true);
    } else {
      properties.emplace_back(std::move(item), false);
    }
    if (end == std::string::npos) break;
    begin = end + 1;
  }
}

// All items must hold. With "nf,!abc" a token that has both properties passes the first item and
// fails the second, since having "abc" equals its negated flag.
bool PropertyLookup::is_valid(const Token* token) const {
  for (const auto& [name, negated] : properties) {
    if (has_token_property(token, name) == negated) return false;
  }
  return true;
}

RegexLookup::RegexLookup(std::string const& pattern)
    : regex(std::make_shared<Regex>(pattern, false)) {}

// Matches the token's own text, whatever set_input() has chosen; that choice only affects text().
bool RegexLookup::is_valid(const Token* token) const {
  const std::string_view text = token->text();
  return regex->regex_match(text.data(), text.data() + text.size());
}

std::shared_ptr<LookupConditionInterface> condition_factory(nlohmann::json const& condition) {
  if (!condition.is_object() || !condition.contains("type"))
    configuration_error("Invalid language configuration in conditions sections. type missing");
  // Compared as JSON, so a type that is not a string equals none of the names and ends in the
  // "type not supported" error.
  const nlohmann::json& type = condition.at("type");
  std::shared_ptr<LookupConditionInterface> result;
  if (type == "pos") {
    const std::string value = condition_value(condition);
    const unsigned int root = language::pos_table::get_root_pos_id(value);
    // An id of 0 means the value names no root part of speech, so it is matched as text instead.
    if (root != 0) {
      result = std::make_shared<PosIdLookup>(root);
    } else {
      result = std::make_shared<PosStartWithLookup>(value);
    }
  } else if (type == "property") {
    result = std::make_shared<PropertyLookup>(condition_value(condition));
  } else if (type == "regex") {
    result = std::make_shared<RegexLookup>(condition_value(condition));
  } else {
    configuration_error(
        "Invalid language configuration in conditions sections. type not supported");
  }
  // Both keys are optional; when one is absent the condition keeps the default it was constructed
  // with.
  if (const auto action = condition.find("action"); action != condition.end())
    result->set_action(action->get<std::string>());
  if (const auto input = condition.find("input"); input != condition.end())
    result->set_input(input->get<std::string>());
  return result;
}

LookupConditions make_conditions(nlohmann::json const& config) {
  LookupConditions conditions;
  // A missing section gives one default condition, the property "nf". A section that is present
  // but empty or null gives no conditions, so get_condition then returns null for every token.
  if (!config.is_object() || !config.contains("conditions")) {
    conditions.push_back(std::make_shared<PropertyLookup>("nf"));
    return conditions;
  }
  // Iterating a JSON value walks an array in order, an object's values in key order, any other
  // value as one item, and null as none: the forms the key accepts.
  for (const auto& condition : config.at("conditions"))
    conditions.push_back(condition_factory(condition));
  return conditions;
}

// The pointer belongs to the list and is valid only while the list keeps that condition. Null
// means no condition accepts the token.
LookupConditionInterface* get_condition(LookupConditions const& conditions, Token const* token) {
  for (const auto& condition : conditions) {
    if (condition->is_valid(token)) return condition.get();
  }
  return nullptr;
}

void append_afst_results_token_obj(Token* token, const std::vector<std::string>& results,
                                   const LookupConditionInterface* condition) {
  // Must come before the action: otherwise overwrite would clear the token's readings when the
  // lookup found nothing to replace them.
  if (results.empty()) return;
  // Runs before anything is added, because overwrite would also clear the new properties and
  // readings. Without a condition the results are simply added.
  if (condition != nullptr) condition->action(token);
  add_properties(token);
  append_afst_results_token_obj(token, results);
}

}  // namespace tir

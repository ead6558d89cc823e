// Lookup conditions: which tokens of an earlier result given back to the analyzer are looked
// up again, with which text, and whether the new readings replace or join the old ones. Built
// once per language from the configuration key "conditions" and only read afterwards, so a
// condition may be shared by any number of documents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "document/annotation.h"
#include "foundation/regex.h"

namespace tir {

class LookupConditionInterface {
 public:
  // The text a condition looks up for a token.
  using Input = std::function<std::string_view(const Token*)>;

  // Values of `action_type`.
  static constexpr std::uint32_t overwrite = 0;
  static constexpr std::uint32_t merge = 1;

  LookupConditionInterface();
  virtual ~LookupConditionInterface();

  // True when the condition applies to the token. Never uses `input`.
  virtual bool is_valid(const Token* token) const = 0;
  // Runs before the new readings are added: overwrite empties the token's properties and
  // readings; merge leaves it as it is.
  virtual void action(Token* token) const;
  // The text to look up. The reference points into the token (its literal, or the stem of its
  // first reading), so it is valid only until the token changes: `action` may destroy it.
  virtual std::string_view text(const Token* token) const;
  // "literal", or "lemma" / "stem"; any other name throws tir::Exception.
  virtual void set_input(const std::string& name);
  // "overwrite" or "merge"; any other name throws tir::Exception.
  virtual void set_action(const std::string& name) const;

  // The action the condition was configured with: `overwrite` (the default) or `merge`.
  mutable std::uint32_t action_type = overwrite;
  Input input;
};

// The token's literal.
struct LookupConditionInputLiteral {
  std::string_view operator()(const Token* token) const;
};

// The stem of the token's first reading; the literal when it has none.
struct LookupConditionInputStem {
  std::string_view operator()(const Token* token) const;
};

// A reading, or a direct component of a reading, has a part of speech of this class (a root
// id of the part-of-speech table).
class PosIdLookup : public LookupConditionInterface {
 public:
  explicit PosIdLookup(unsigned int const& id);
  bool is_valid(const Token* token) const override;

  unsigned int id;
};

// A reading, or a direct component of a reading, has a part of speech beginning with the
// prefix.
class PosStartWithLookup : public LookupConditionInterface {
 public:
  explicit PosStartWithLookup(std::string const& prefix);
  bool is_valid(const Token* token) const override;

  std::string prefix;
};

// Every listed property is present (on the token or among a reading's extra properties), or
// absent when negated. Built from a ','-separated list in which "!name" negates a name; items
// are neither trimmed nor dropped when empty. An empty list always applies.
class PropertyLookup : public LookupConditionInterface {
 public:
  explicit PropertyLookup(std::string const& text);
  bool is_valid(const Token* token) const override;

  std::vector<std::pair<std::string, bool>> properties;  // (name, negated)
};

// The expression matches the token's whole literal (case-sensitive, Perl syntax), whatever the
// input. An invalid pattern throws the regular-expression library's error.
class RegexLookup : public LookupConditionInterface {
 public:
  explicit RegexLookup(std::string const& pattern);
  bool is_valid(const Token* token) const override;

  std::shared_ptr<Regex> regex;
};

using LookupConditions = std::vector<std::shared_ptr<LookupConditionInterface>>;

// The conditions of the configuration's "conditions" in order; without that key (or for a
// configuration that is not an object) one condition: property "nf", overwrite, literal.
// Configuration errors throw tir::Exception, values of the wrong JSON type the JSON library's
// type error 302.
LookupConditions make_conditions(nlohmann::json const& config);

// One condition from one condition object ("type", "value", optional "action" and "input").
std::shared_ptr<LookupConditionInterface> condition_factory(nlohmann::json const& condition);

// The first condition that applies to the token, or null.
LookupConditionInterface* get_condition(LookupConditions const& conditions, Token const* token);

// With a non-empty list of lookup result texts: lets the condition (if any) act on the token
// (overwrite or merge), renews the case and letter-digit properties, then appends the readings
// as tokens/lookup_result.h does.
void append_afst_results_token_obj(Token* token, const std::vector<std::string>& results,
                                   const LookupConditionInterface* condition);

}  // namespace tir

#include "document/token_predicates.h"

#include <algorithm>

#include "document/pos_table.h"

namespace tir {

namespace {

using language::pos_table;

bool class_is(const MorphData& reading, unsigned pos_class) {
  return (reading.pos_id() & pos_table::class_mask) == pos_class;
}

bool pos_begins(const MorphData& reading, const std::string& prefix) {
  return reading.pos.str().compare(0, prefix.size(), prefix) == 0;
}

template <typename Test>
bool any_reading_or_component(const Token* token, Test test) {
  for (const MorphData& reading : token->readings) {
    if (test(reading)) return true;
    for (const MorphData& component : reading.components()) {
      if (test(component)) return true;
    }
  }
  return false;
}

}  // namespace

bool has_pos(const Token* token, const unsigned& pos_class) {
  return token->readings.has_class(pos_class);
}

bool has_pos(const Token* token, const std::string& prefix) {
  return std::any_of(token->readings.begin(), token->readings.end(),
                     [&](const MorphData& r) { return pos_begins(r, prefix); });
}

bool has_pos_components(const Token* token, const unsigned& pos_class) {
  return any_reading_or_component(token,
                                  [&](const MorphData& r) { return class_is(r, pos_class); });
}

bool has_pos_components(const Token* token, const std::string& prefix) {
  return any_reading_or_component(token, [&](const MorphData& r) { return pos_begins(r, prefix); });
}

bool is_punctuation(const Token* token) {
  return std::any_of(token->readings.begin(), token->readings.end(),
                     [](const MorphData& r) { return r.pos.str().compare(0, 5, "Punct") == 0; });
}

bool is_open_quote(const Annotation* annotation) {
  if (annotation == nullptr || annotation->type != Token::type_id) return false;
  const auto* token = static_cast<const Token*>(annotation);
  static const unsigned quote = pos_table::id("Punct-Quote");
  static const unsigned open = pos_table::id("Punct-Open");
  // Most tokens have no reading of the quotes' class: answered from the list's summary.
  static const unsigned quote_classes =
      (quote & pos_table::class_mask) | (open & pos_table::class_mask);
  if (quote_classes == (quote & pos_table::class_mask) && quote_classes != 0 &&
      !token->readings.has_class(quote_classes)) {
    return false;
  }
  return std::any_of(token->readings.begin(), token->readings.end(),
                     [](const MorphData& r) { return r.pos_id() == quote || r.pos_id() == open; });
}

bool is_sentence_begin_candidate(const Token* token) {
  static const unsigned candidates[] = {
      pos_table::get_root_pos_id("Adv"),  pos_table::get_root_pos_id("Aux"),
      pos_table::get_root_pos_id("Conj"), pos_table::get_root_pos_id("Det"),
      pos_table::get_root_pos_id("Part"), pos_table::get_root_pos_id("Prep"),
      pos_table::get_root_pos_id("Pron"), pos_table::get_root_pos_id("V")};
  static const unsigned noun = pos_table::get_root_pos_id("Nn");
  bool candidate = false;
  for (const MorphData& reading : token->readings) {
    const unsigned pos_class = reading.pos_id() & pos_table::class_mask;
    if (pos_class == noun) return false;
    if (std::find(std::begin(candidates), std::end(candidates), pos_class) !=
        std::end(candidates)) {
      candidate = true;
    }
  }
  return candidate;
}

bool has_property(const Token& token, const std::string& property) {
  if (token.properties.count(property) != 0) return true;
  return std::any_of(token.readings.begin(), token.readings.end(), [&](const MorphData& r) {
    return std::find(r.extras().begin(), r.extras().end(), property) != r.extras().end();
  });
}

bool has_token_property(const Token* token, const std::string& property) {
  return has_property(*token, property);
}

bool all_caps(const Token* token) { return token->properties.count("all-cap") != 0; }

bool init_cap(const Token* token) { return token->properties.count("init-cap") != 0; }

bool remove_token_property(Token* token, const std::string& property) {
  return token->properties.erase(property) != 0;
}

}  // namespace tir

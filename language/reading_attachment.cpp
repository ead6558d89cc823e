#include "language/reading_attachment.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "document/blackboard.h"
#include "document/token_predicates.h"
#include "foundation/unicode.h"
#include "foundation/utf8.h"
#include "language/hmm.h"
#include "language/language_module.h"
#include "language/language_state.h"
#include "language/lookup_chain.h"
#include "language/reading_flags.h"
#include "language/token_splits.h"
#include "tokens/header_detection.h"
#include "tokens/lookup_result.h"

namespace tir {

using namespace reading_flags;

namespace {

using Results = std::vector<std::string>;

// The word with its first character lowered, when that character is upper case. ASCII words
// reuse the capacity of `out`; others go through the Unicode case mapping.
bool lower_initial(const std::string& word, std::string& out) {
  if (word.empty()) return false;
  const auto head = static_cast<unsigned char>(word.front());
  if (head < 0x80) {
    if (head < 'A' || head > 'Z') return false;
    out.assign(word);
    out.front() = static_cast<char>(head - 'A' + 'a');
    return true;
  }
  return string::lower_initial_cap_word(word, out);
}

// `word` lowered entirely, then its first byte upper-cased when it is an ASCII letter.
void capitals_variant(const std::string& word, std::string& out) {
  bool ascii = true;
  for (const char c : word) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    out.assign(word);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    out = string::lowercase_word(word);
  }
  if (!out.empty()) out.front() = static_cast<char>(u_toupper(signed_byte(out.front())));
}

// Decodes `text` when it is exactly one code point.
bool single_code_point(std::string_view text, UChar32& code_point) {
  if (text.empty() || text.size() > 4) return false;
  const char* position = text.data();
  const char* const end = position + text.size();
  code_point = static_cast<UChar32>(string::unicode::next(position, end));
  return position == end;
}

// The part of speech of a default reading for a one-character token.
const char* single_character_pos(const Token* token, UChar32 code_point) {
  if (u_ispunct(code_point)) return "Punct";
  if (all_caps(token) || init_cap(token)) return "Prop-Std";
  return "Nn-Std";
}

void add_default_reading(Token* token, const char* pos) {
  token->readings.emplace_back(pos, token->text(), 1.0);
}

// The retries for a sentence's first word: the lowered form with the first lookup, then the
// other lookups on the word and on its lowered form; merged behind the word's own results.
void add_initial_lower_case_results(const core::MorphData& chain, const std::string& word,
                                    const std::string& lowered, Results& results) {
  Results more = chain.first(lowered);
  if (more.empty()) more = chain.others(word);
  if (more.empty()) more = chain.others(lowered);
  merge_lookup_results(results, more);
}

// What merge_lookup_results makes of `from` behind `into`, without a copy when it is one of the
// two lists as it is (`into` empty, or `from` adding nothing): that list, else null with the
// merge in `own`.
const afst::ResultList* merged(const afst::ResultList& into, const afst::ResultList& from,
                               Results& own) {
  if (into.empty()) return &from;
  const bool adds = std::any_of(from.begin(), from.end(), [&](const std::string& text) {
    return std::find(into.begin(), into.end(), text) == into.end();
  });
  if (!adds) return &into;
  own.assign(into.begin(), into.end());
  for (const std::string& text : from) {
    if (std::find(own.begin(), own.end(), text) == own.end()) own.push_back(text);
  }
  return nullptr;
}

// The token takes `shared` (its readings kept with the list), or `own` when that is null.
void take(Token* token, const afst::ResultList* shared, const Results& own) {
  if (shared != nullptr) {
    assign_shared_results_token_obj(token, shared);
  } else {
    assign_afst_results_token_obj(token, own);
  }
}

// Whether the token has the property `name` or a reading with the extra `name`, as
// has_property() answers: a guessed token is asked for "cleanup" every time, and its readings'
// extras are compared by their name-pool words rather than by their text.
bool has_pooled_property(const Token& token, const PooledName& name) {
  if (token.properties.count(name.str()) != 0) return true;
  const std::uintptr_t wanted = name.pooled_entry();
  const auto is_name = [&](const PooledName& extra) {
    const std::uintptr_t held = extra.pooled_entry();
    return held != 0 && wanted != 0 ? held == wanted : extra == name;
  };
  return std::any_of(token.readings.begin(), token.readings.end(), [&](const MorphData& reading) {
    return !reading.plain() &&
           std::any_of(reading.extras().begin(), reading.extras().end(), is_name);
  });
}

const LookupConditions& no_conditions() {
  static const LookupConditions empty;
  return empty;
}

// add_morphdata() with the document's "guesser" option read: reading an option looks in the
// document's options and then the analyzer's, some 500 instructions, and a document has a
// sentence every ten tokens.
void add_sentence_morphdata(Blackboard& blackboard, Sentence& sentence, bool guesser) {
  AddMorphdataMemento memento;
  memento.header = is_header(blackboard, sentence.annotations);
  if (memento.header) {
    Annotation* first = sentence.annotations.front();
    if (first != nullptr && first->type == Concept::type_id) {
      static_cast<Concept*>(first)->add("header", "true", CAST_Default);
    }
  }

  fix_apostrophes(blackboard, sentence);
  split_tokens(blackboard, sentence.annotations);

  AddMorphdataContext context;
  context.memento = &memento;
  context.blackboard = &blackboard;
  context.list = &sentence.annotations;
  context.initial_lower_casing = &blackboard.blackboard_options.initial_lower_casing;
  context.guesser = &guesser;
  for_each_token(sentence.annotations, [&context](AnnotationCollection& list, Token* token) {
    context.list = &list;
    add_token_morphdata(context, token);
  });

  fix_measurements(blackboard, sentence);
}

}  // namespace

void add_dictionary_lookup_information(Blackboard& blackboard) {
  if (lookup_chain_empty(blackboard) || !blackboard.annotations) return;
  const bool guesser = blackboard.option_view->get_bool("guesser", true);
  for (Annotation* annotation = blackboard.annotations->front(); annotation != nullptr;
       annotation = annotation->next) {
    if (annotation->type == Sentence::type_id) {
      add_sentence_morphdata(blackboard, *static_cast<Sentence*>(annotation), guesser);
    }
  }
}

void add_morphdata(Blackboard& blackboard, Sentence& sentence) {
  if (lookup_chain_empty(blackboard)) return;
  add_sentence_morphdata(blackboard, sentence, blackboard.option_view->get_bool("guesser", true));
}

void add_token_morphdata(AddMorphdataContext& context, Token* token) {
  Blackboard& blackboard = *context.blackboard;
  AddMorphdataMemento& memento = *context.memento;
  const core::MorphData& chain = *language_state(blackboard).morph_data;

  if ((token->flags & markup) != 0) {
    add_markup_info(token);
    return;
  }
  if (memento.expect_first && (token->flags & header_span) != 0) {
    token->properties.insert("hdr-prefix");
  }
  if ((token->flags & abbreviation_span) != 0) {
    Annotation* next = token->next;
    if (next != nullptr && next->type == Token::type_id &&
        check_sentence_begin_candidate(blackboard, *context.list, token,
                                       static_cast<Token*>(next))) {
      return;
    }
  }
  if (check_property_lookup(token, language_state(blackboard).named_lookups, &chain)) {
    first_token_check_and_set_memento_flag(memento, token);
    fix_sentence_with_invalid_start_token(memento, token);
    first_token_check_and_set_property(memento, token);
    return;
  }
  first_token_check_and_set_memento_flag(memento, token);
  if ((token->flags & final_readings) != 0) {
    first_token_check_and_set_property(memento, token);
    return;
  }

  const std::string literal(token->text());
  // The lowered form is made only for the few tokens that need it.
  int lowered_known = -1;
  const auto has_lowered = [&]() {
    if (lowered_known < 0) lowered_known = lower_initial(literal, context.lowered) ? 1 : 0;
    return lowered_known == 1;
  };

  // The lists are read where the lookups keep them, and the token takes one of them as it is,
  // with the readings made of it before; `results` holds a list of this token's own only when
  // two lists merge into one that is neither.
  const core::SharedResults found = chain.first_shared(literal);
  core::SharedResults second;
  Results results;
  const afst::ResultList* taken = found.get();
  // A word that begins with an ASCII byte other than a capital has no lowered form: most words
  // are turned away before the open quote is looked for.
  const auto first_byte = literal.empty() ? 0u : static_cast<unsigned char>(literal.front());
  const bool may_lower = first_byte >= 0x80 || (first_byte >= 'A' && first_byte <= 'Z');
  if (may_lower && (memento.first_token || is_open_quote(token->prev)) &&
      *context.initial_lower_casing && has_lowered()) {
    second = chain.first_shared(context.lowered);
    if (second->empty()) {
      Results more = chain.others(literal);
      if (more.empty()) more = chain.others(context.lowered);
      if (!more.empty()) second = std::make_shared<const afst::ResultList>(std::move(more));
    }
    taken = merged(*found, *second, results);
  }
  take(token, taken, results);
  bool known = taken != nullptr ? !taken->empty() : !results.empty();

  if (!known) {
    if (memento.header && literal.size() > 1 && has_lowered()) {
      second = chain.first_shared(context.lowered);
      assign_shared_results_token_obj(token, second);
      known = !second->empty();
    }
    if (!known && all_caps(token) && literal.size() > 1) {
      std::string& variant = context.variant;
      capitals_variant(literal, variant);
      const core::SharedResults upper = chain.first_shared(variant);
      taken = upper.get();
      const auto head = static_cast<unsigned char>(variant.front());
      if (head < 0x80) {
        const auto lowered_head = static_cast<unsigned char>(u_tolower(head));
        if (lowered_head != head) {
          variant.front() = static_cast<char>(lowered_head);
          second = chain.first_shared(variant);
          taken = merged(*upper, *second, results);
        }
      }
      take(token, taken, results);
      known = taken != nullptr ? !taken->empty() : !results.empty();
      if (!known) {
        results = chain.others(variant);
        assign_afst_results_token_obj(token, results);
        known = !results.empty();
      }
    }
    if (!known) {
      results = chain.others(literal);
      assign_afst_results_token_obj(token, results);
      known = !results.empty();
    }
  }

  first_token_check_and_set_property(memento, token);
  if (known) token->properties.erase("nf");

  // A letter-digit mix that a lookup read as a number is rather a name or a code.
  if (has_pos(token, num_class)) {
    if (token->properties.count("alphanum") != 0 && token->properties.count("_not_a_noun_") == 0) {
      const bool name = literal.size() >= 3 && u_isupper(signed_byte(literal[0])) &&
                        u_islower(signed_byte(literal[1]));
      if (!name) token->properties.erase("init-cap");
      token->readings.change(
          [name](Readings& readings) { readings.front().set_pos(name ? "Prop-Std" : "Nn-Std"); });
    }
    return;
  }

  if (!token->readings.empty()) {
    fix_sentence_with_invalid_start_token(memento, token);
    return;
  }

  token->properties.insert("nf");
  UChar32 code_point = 0;
  if (single_code_point(literal, code_point)) {
    add_default_reading(token, single_character_pos(token, code_point));
  } else if (!*context.guesser) {
    add_default_reading(token, "Nn-Std");
  } else {
    // Guesses come as the guessers' cache keeps them, so a word guessed before reuses the
    // readings made of them then.
    const core::SharedResults guessed = chain.guess_shared(literal);
    if (!guessed->empty()) {
      assign_shared_results_token_obj(token, guessed);
      // The name is made once: a guessed token asks for it every time.
      static const PooledName cleanup("cleanup");
      if (has_pooled_property(*token, cleanup)) token->properties.erase("nf");
    } else {
      add_default_reading(token, all_caps(token) || init_cap(token) ? "Prop-Std" : "Nn-Std");
    }
  }
  fix_sentence_with_invalid_start_token(memento, token);
}

void first_token_check_and_set_memento_flag(AddMorphdataMemento& memento, Token* token) {
  if (memento.expect_first && !memento.first_token && !is_punctuation(token)) {
    memento.first_token = true;
  }
}

void first_token_check_and_set_property(AddMorphdataMemento& memento, Token* token) {
  if (!memento.first_token) return;
  token->properties.insert("init-token");
  memento.expect_first = false;
  memento.first_token = false;
}

void fix_sentence_with_invalid_start_token(AddMorphdataMemento& memento, Token* token) {
  if (token->text() == ":") memento.expect_first = true;
}

void add_markup_info(Token* token) {
  const std::string literal(token->text());
  const auto blank = literal.find(' ');
  if (blank == std::string::npos) {
    token->readings.emplace_back("Markup", literal, 1.0);
  } else {
    std::string stem;
    stem.reserve(blank + 1);
    stem.append(literal, 0, blank).push_back('>');
    token->readings.emplace_back("Markup", stem, 1.0);
  }
}

void merge_lookup_results(std::vector<std::string>& into, std::vector<std::string>& from) {
  if (into.empty()) {
    into.insert(into.end(), from.begin(), from.end());
    return;
  }
  for (const std::string& text : from) {
    bool present = false;
    for (const std::string& held : into) {
      if (held == text) {
        present = true;
        break;
      }
    }
    if (!present) into.push_back(text);
  }
}

bool check_property_lookup(Token* token, const NamedLookupChains& chains,
                           const core::MorphData* lexicon) {
  if ((token->flags & abbreviation_span) != 0) {
    if (set_abbrev_properties(token, chains, lexicon)) return true;
  } else if ((token->flags & apostrophe_token) != 0) {
    const auto chain = chains.find("apostrophe");
    if (chain != chains.end()) {
      Results results = core::lookup_chain_no_cache(chain->second, std::string(token->text()));
      if (!results.empty()) {
        token->readings.clear();
        token->properties.erase("nf");
        assign_afst_results_token_obj(token, results);
        return true;
      }
    }
  }
  if ((token->flags & property_lookup) == 0) return (token->flags & token_map_reading) != 0;
  for (const std::string& property : token->properties) {
    const auto chain = chains.find(property);
    if (chain == chains.end()) continue;
    Results results = core::lookup_chain(chain->second, std::string(token->text()));
    if (!results.empty()) {
      assign_afst_results_token_obj(token, results);
      // Found by its chain: the token is no unknown word ("P.S." through "abbrev").
      token->properties.erase("nf");
      return true;
    }
  }
  return false;
}

void add_lowercase_morphdata(Blackboard& blackboard, Token* token) {
  if (lookup_chain_empty(blackboard) || (token->flags & final_readings) != 0) return;
  if (is_punctuation(token)) {
    Annotation* next = token->next;
    if (next == nullptr) return;
    if (next->type == Token::type_id) {
      auto* next_token = static_cast<Token*>(next);
      if (is_punctuation(next_token)) return;
      token = next_token;
    }
  }
  if (has_pos(token, num_class)) return;

  const core::MorphData& chain = *language_state(blackboard).morph_data;
  const std::string literal(token->text());
  Results results = chain.first(literal);
  std::string lowered;
  if (lower_initial(literal, lowered)) {
    add_initial_lower_case_results(chain, literal, lowered, results);
  }
  if (results.empty()) {
    token->properties.insert("nf");
    return;
  }
  token->readings.clear();
  assign_afst_results_token_obj(token, results);
}

void additional_dictionary_lookup_information(Blackboard& blackboard) {
  if (lookup_chain_empty(blackboard)) return;
  if (language_state(blackboard).lookup_cache) language_state(blackboard).lookup_cache->clear();
  if (!blackboard.annotations) return;
  for (Annotation* annotation = blackboard.annotations->front(); annotation != nullptr;
       annotation = annotation->next) {
    if (annotation->type == Sentence::type_id) {
      additional_morphdata(blackboard, *static_cast<Sentence*>(annotation));
    }
  }
}

void additional_morphdata(Blackboard& blackboard, Sentence& sentence) {
  if (lookup_chain_empty(blackboard)) return;

  AddMorphdataMemento memento;
  memento.header = is_header(blackboard, sentence.annotations);
  bool changed = false;

  const LanguageModule* module = blackboard.language_module.get();
  AdditionalMorphdataContext context;
  context.conditions =
      module != nullptr && module->data ? &module->data->conditions : &no_conditions();
  context.blackboard = &blackboard;
  context.memento = &memento;
  context.changed = &changed;
  context.language_module = module;
  for_each_token(sentence.annotations, [&context](AnnotationCollection&, Token* token) {
    add_additional_token_morphdata(context, token);
  });

  if (changed) core::hmm::sentence(blackboard, sentence);
}

void add_additional_token_morphdata(AdditionalMorphdataContext& context, Token* token) {
  if (context.conditions == nullptr) return;
  const LookupConditionInterface* condition = get_condition(*context.conditions, token);
  if (condition == nullptr) return;

  const core::MorphData& chain = *language_state(*context.blackboard).morph_data;
  // A copy: the condition's action may destroy the reading the text comes from.
  context.word = condition->text(token);
  const std::string& word = context.word;
  int lowered_known = -1;
  const auto has_lowered = [&]() {
    if (lowered_known < 0) lowered_known = lower_initial(word, context.lowered) ? 1 : 0;
    return lowered_known == 1;
  };

  Results results = chain.first(word);
  if (is_open_quote(token->prev) && has_lowered()) {
    add_initial_lower_case_results(chain, word, context.lowered, results);
  }
  append_afst_results_token_obj(token, results, condition);
  if (results.size() > 1) *context.changed = true;

  if (results.empty()) {
    if (context.memento->header && word.size() > 1 && has_lowered()) {
      results = chain.first(context.lowered);
      assign_afst_results_token_obj(token, results);
    }
    if (results.empty() && all_caps(token) && token->text().size() > 1) {
      std::string& variant = context.variant;
      capitals_variant(word, variant);
      results = chain.first(variant);
      if (!variant.empty()) {
        variant.front() = static_cast<char>(u_tolower(signed_byte(variant.front())));
      }
      Results more = chain.first(variant);
      merge_lookup_results(results, more);
      append_afst_results_token_obj(token, results, condition);
      if (results.empty()) {
        results = chain.others(variant);
        append_afst_results_token_obj(token, results, condition);
      }
    }
    if (results.empty()) {
      results = chain.others(word);
      append_afst_results_token_obj(token, results, condition);
      if (results.empty() && !token->readings.empty()) return;
    }
  }

  if (!results.empty()) {
    token->properties.erase("nf");
    if (context.language_module != nullptr) {
      token->properties.insert(context.language_module->key);
    }
    if (!token->readings.empty()) return;
  }

  UChar32 code_point = 0;
  if (single_code_point(token->text(), code_point)) {
    add_default_reading(token, single_character_pos(token, code_point));
  } else {
    add_default_reading(token, "Nn-Std");
  }
  token->properties.insert("nf");
}

}  // namespace tir

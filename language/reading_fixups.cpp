/*
 * Settles tokens whose reading, or whose very boundaries, depend on their neighbours: apostrophes,
 * words ending in a period, and parts of measurements. Apostrophes come first, because joining and
 * splitting tokens changes the literals to be looked up. Abbreviations are decided during the
 * token walk, and measurements last, because that step tests the parts of speech of following
 * tokens. The steps pass their decisions on through token flags, the property "nf" and boolean
 * results, so changing one of these here also changes which lookups run later.
 */
#include "language/reading_fixups.h"

#include <cstdint>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "document/blackboard.h"
#include "document/offset_table.h"
#include "document/token_predicates.h"
#include "foundation/logging.h"
#include "foundation/regex.h"
#include "foundation/unicode.h"
#include "language/language_state.h"
#include "language/lookup_chain.h"
#include "language/reading_flags.h"
#include "tokens/lookup_result.h"
#include "tokens/tokenizer.h"

namespace tir {

using namespace reading_flags;

namespace {

// The abbreviation reading used when no chain knows the literal: the whole literal, final period
// included, as stem.
void set_default_abbreviation(Token* token, const char* pos) {
  token->readings.clear();
  std::string text;
  // Nine bytes hold "+Prop-Std", the longest suffix passed in.
  text.reserve(token->text().size() + 9);
  text.append(token->text()).append(pos);
  import_result_in_token_obj(token, text, 0.1);
  // Stays set although the token now has a reading: check_sentence_begin_candidate tells a default
  // from a real find by it.
  token->properties.insert("nf");
}

}  // namespace

// Tries the "abbrev" chain, then, for a literal ending in a period, the lexicon, and last a
// default chosen by the first byte. Old readings are dropped only once there are new ones, so
// after a false result they are still there, and so is the "abbrev" property.
bool set_abbrev_properties(Token* token, const NamedLookupChains& chains,
                           const core::MorphData* lexicon) {
  token->properties.insert("abbrev");
  const auto chain = chains.find("abbrev");
  if (chain != chains.end()) {
    const auto results = core::lookup_chain(chain->second, std::string(token->text()));
    if (!results.empty()) {
      token->readings.clear();
      token->properties.erase("nf");
      assign_afst_results_token_obj(token, results);
      return true;
    }
  }
  const std::string literal(token->text());
  if (literal.empty() || literal.back() != '.') return false;
  if (lexicon != nullptr) {
    const auto results = lexicon->first(literal);
    if (!results.empty()) {
      token->readings.clear();
      token->properties.erase("nf");
      assign_afst_results_token_obj(token, results);
      return true;
    }
  }
  const UChar32 first = signed_byte(literal.front());
  if (u_isupper(first)) {
    set_default_abbreviation(token, "+Prop-Std");
  } else if (u_islower(first)) {
    set_default_abbreviation(token, "+Nn-Std");
  } else if (u_isdigit(first)) {
    set_default_abbreviation(token, "+Num-Std");
  } else {
    return false;
  }
  return true;
}

// True means the token is finished and the caller stops. False lets the caller go on with its
// lookups, even where the token has been changed here.
bool check_sentence_begin_candidate(Blackboard& blackboard, AnnotationCollection& sentence_list,
                                    Token* token, Token* next) {
  const std::string next_literal(next->text());
  if (next_literal.empty() || !u_isupper(signed_byte(next_literal.front())) ||
      token->text().empty() || token->text().back() != '.') {
    return false;
  }
  if (lookup_chain_empty(blackboard)) return false;
  const core::MorphData& chain = *language_state(blackboard).morph_data;
  const NamedLookupChains& chains = language_state(blackboard).named_lookups;

  // A following given or family name makes the token a title such as "Dr.", not a sentence end.
  const auto results = chain.lookup(next_literal);
  if (!results.empty()) {
    // The readings go to a throwaway token, so that `next` keeps its own state until the walk
    // reaches it.
    Token scratch(0, 1, "dummy");
    assign_afst_results_token_obj(&scratch, results);
    if (has_property(scratch, "fam") || has_property(scratch, "giv")) {
      set_abbrev_properties(token, chains, &chain);
      return false;
    }
  }

  std::string lowered;
  if (!string::lower_initial_cap_word(next_literal, lowered)) return false;
  const auto lowered_results = chain.first(lowered);
  if (lowered_results.empty()) return false;
  {
    Token scratch(0, 1, lowered);
    assign_afst_results_token_obj(&scratch, lowered_results);
    if (!is_sentence_begin_candidate(&scratch)) {
      set_abbrev_properties(token, chains, &chain);
      return false;
    }
  }

  // The next word begins a sentence: either the token is a known abbreviation that also ends
  // the sentence, or its period is a full stop of its own.
  std::string literal(token->text());
  token->properties.clear();
  add_properties(token);
  set_abbrev_properties(token, chains, &chain);
  // A default reading carries "nf" and fails this test, so an unknown word loses its period below.
  if (!token->readings.empty() && token->properties.count("nf") == 0) {
    token->flags |= final_readings | ends_sentence;
    return true;
  }

  // For example "house." at 10 to 16 becomes "house" at 10 to 15, followed by a period token at 15
  // to 16.
  literal.pop_back();
  token->set_text(std::move(literal));
  token->end -= 1;
  token->properties.clear();
  token->readings.clear();
  // With these flags left on, check_property_lookup would treat the shortened word as an
  // abbreviation again, or report it settled without any readings.
  token->flags &= ~(abbreviation_span | token_map_reading);

  auto* period = new Token(token->end, token->end + 1, ".");
  period->readings.emplace_back("Punct-Std", ".", 1.0);
  // final_readings keeps add_token_morphdata from looking the period up.
  period->flags = final_readings | ends_sentence;
  sentence_list.insert_after(token, period);
  return false;
}

void fix_apostrophes(Blackboard& blackboard, Sentence& sentence) {
  if (blackboard.apostrophes.empty() || (sentence.flags & Sentence::apostrophe_fixup) == 0) return;
  for_each_token(sentence.annotations, [&blackboard](AnnotationCollection& list, Token* token) {
    fix_apostrophe_token(blackboard, list, token);
  });
}

// Matches the apostrophe together with the neighbours that touch it. With "l", "'" and "homme" and
// a pattern whose group takes "l'", the split falls at byte 2, giving "l'" and "homme"; a match
// without a group makes one token of the whole text.
void fix_apostrophe_token(Blackboard& blackboard, AnnotationCollection& sentence_list,
                          Token* token) {
  if ((token->flags & apostrophe_token) == 0) return;

  auto* previous = static_cast<Token*>(find_previous_token(token, 1));
  if (previous != nullptr && previous->end != token->begin) previous = nullptr;
  auto* next = static_cast<Token*>(find_next_token(token, 1));
  if (next != nullptr && next->begin != token->end) next = nullptr;

  std::string joined;
  joined.reserve((previous ? previous->text().size() : 0) + token->text().size() +
                 (next ? next->text().size() : 0));
  if (previous != nullptr) joined.append(previous->text());
  joined.append(token->text());
  if (next != nullptr) joined.append(next->text());

  wlog::write(wlog::general_channel, wlog::trace,
              [&joined](std::ostream& out) { out << "[APOSTROPH][IN]:" << joined; });

  SMatch match;
  if (!blackboard.apostrophes.regex_match(joined, match)) {
    // The apostrophe_token flag stays, so check_property_lookup still tries the "apostrophe"
    // chain.
    token->properties.erase("apostrophe");
    return;
  }

  const SubMatch* group = nullptr;
  for (std::size_t i = 1; i < match.matches.size(); ++i) {
    // A group starting at the end of the text counts as unmatched; the first other group decides.
    if (match.matches[i].first != joined.cend()) {
      group = &match.matches[i];
      break;
    }
  }
  if (group == nullptr) {
    make_single_token(sentence_list, joined, previous, token, next);
    return;
  }

  const int split = static_cast<int>(group->second - joined.cbegin());
  wlog::write(wlog::general_channel, wlog::trace, [group, split](std::ostream& out) {
    out << "[APOSTROPH][GROUP]:"
        << "[" << group->text << ":" << split << "]";
  });
  // A split at either edge would leave an empty half.
  if (split == 0 || split == static_cast<int>(joined.size())) {
    make_single_token(sentence_list, joined, previous, token, next);
    return;
  }

  int offset = split;
  // `split` counts bytes of the joined text. It serves as the offset only when the apostrophe is
  // one position wide; otherwise the table translates it.
  if (token->end != token->begin + 1) {
    offset = get_utf8_mapping_tbl(blackboard, joined, previous, token, next).at(split);
  }
  make_split_token(sentence_list, joined, split, offset, previous, token, next);
}

void fix_measurements(Blackboard& blackboard, Sentence& sentence) {
  if ((sentence.flags & Sentence::measurement_fixup) == 0 || lookup_chain_empty(blackboard)) {
    return;
  }
  for_each_token(sentence.annotations,
                 [](AnnotationCollection&, Token* token) { fix_measurement_token(token); });
}

// Needs the readings of the following tokens, so it must run after the lookup of the whole
// sentence.
void fix_measurement_token(Token* token) {
  if ((token->flags & measurement_part) == 0) return;
  if ((token->flags & holds_unit) != 0) {
    remove_pos_with_morpho_syntax(token, "unit");
    return;
  }

  // Adjectives between a number and what it counts ("5 big boxes") do not decide.
  const Token* next = nullptr;
  // `next` stays null when nothing but adjectives follows.
  for (Annotation* candidate = find_next_token(token, 1); candidate != nullptr;
       candidate = find_next_token(candidate, 1)) {
    const auto* candidate_token = static_cast<const Token*>(candidate);
    if (!has_pos(candidate_token, adj_class)) {
      next = candidate_token;
      break;
    }
  }
  if (next == nullptr) {
    remove_pos_with_morpho_syntax(token, "value");
    return;
  }
  // Tested before the singular, so a word that passes both tests is handled as a plural.
  if (has_pos(next, std::string("Nn-Pl")) || has_token_property(next, "unit") ||
      has_token_property(next, "currency")) {
    remove_pos_with_morpho_syntax(token, "unit");
    return;
  }
  if (has_pos(next, std::string("Nn-Sg"))) token->properties.insert("measure");
  remove_pos_with_morpho_syntax(token, "value");
}

}  // namespace tir

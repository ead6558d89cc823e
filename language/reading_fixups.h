// Repairs that reading attachment applies around its per-token lookups: abbreviations, words
// whose final period may end the sentence, apostrophe tokens and measurement readings. They
// rewrite, insert and destroy tokens of the list being walked, so a walker must take each next
// annotation from the list after the step. Nothing is reported; invalid UTF-8 in a literal
// raises the UTF-8 library's errors.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/annotation.h"

namespace tir {

class Blackboard;

namespace core {
class ILookup;
class MorphData;
}  // namespace core

// A document's named lookup chains (its "property_chain" section), by chain name.
using NamedLookupChains = std::map<std::string, std::vector<std::shared_ptr<core::ILookup>>>;

// Runs `step(list, token)` on every token of `list` and of the sentences nested in it, in list
// order. The next annotation is read after the step, so tokens the step inserts behind the
// current one are visited and tokens it destroys behind it are not; the current token must
// survive the step.
template <typename Step>
void for_each_token(AnnotationCollection& list, Step&& step) {
  for (Annotation* annotation = list.front(); annotation != nullptr;) {
    if (annotation->type == Token::type_id) {
      step(list, static_cast<Token*>(annotation));
    } else if (annotation->type == Sentence::type_id) {
      for_each_token(static_cast<Sentence*>(annotation)->annotations, step);
    }
    annotation = annotation->next;
  }
}

// Adds "abbrev"; readings from the "abbrev" chain when it knows the literal, else, for a literal
// ending in ".", the first lookup of `lexicon` (when given) when that knows it ("Inc.", "Jan."),
// else a default reading of weight 0.1 chosen by its first (ASCII) character. True when the
// token was given abbreviation readings.
bool set_abbrev_properties(Token* token, const NamedLookupChains& chains,
                           const core::MorphData* lexicon = nullptr);

// For a token ending in "." followed by the capitalised token `next`: decides whether `next`
// begins a sentence. True when the token stays whole as an abbreviation that ends the sentence
// (flags 0x800 and 0x2000). When the token is not an abbreviation, its period is cut off into a
// new final "." token inserted behind it, which ends the sentence; false is returned then, as in
// every other case.
bool check_sentence_begin_candidate(Blackboard& blackboard, AnnotationCollection& sentence_list,
                                    Token* token, Token* next);

// Joins the sentence's apostrophe tokens with the tokens touching them and matches the joined
// text against the document's apostrophe expression: it stays one token or is re-split at the
// first group that ends inside it. Does nothing without expression or sentence flag 0x1.
void fix_apostrophes(Blackboard& blackboard, Sentence& sentence);
void fix_apostrophe_token(Blackboard& blackboard, AnnotationCollection& sentence_list,
                          Token* token);

// Keeps, of a measurement token's "value" and "unit" readings, those that fit the next token.
// Does nothing without sentence flag 0x2 or without a lookup chain.
void fix_measurements(Blackboard& blackboard, Sentence& sentence);
void fix_measurement_token(Token* token);

}  // namespace tir

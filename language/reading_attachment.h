// Gives the tokens of a document their readings from the document's lookup chain: case retries
// at sentence starts, in headers and for words in capitals, named property chains chosen by
// tokenizer flags, the guesser, and a default reading when nothing else answers. Never reports
// an error: with an empty lookup chain every entry returns at once and the tokens keep what the
// tokenizer gave them. Invalid UTF-8 in a literal raises the UTF-8 library's errors. One
// document per thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/annotation.h"
#include "language/lookup_conditions.h"
#include "language/reading_fixups.h"

namespace tir {

class Blackboard;
class LanguageModule;

// Where one sentence's walk stands with respect to its first word.
struct AddMorphdataMemento {
  // The next token that is not punctuation is the sentence's first word; set again after ":".
  bool expect_first = true;
  // The token being processed is that first word.
  bool first_token = false;
  // The sentence is a header.
  bool header = false;
};

// What the per-token step of one sentence works with. The pointers are borrowed from the caller.
struct AddMorphdataContext {
  AddMorphdataMemento* memento = nullptr;
  Blackboard* blackboard = nullptr;
  // The list that holds the tokens being processed (a nested sentence's own list while its
  // tokens are walked).
  AnnotationCollection* list = nullptr;
  const bool* initial_lower_casing = nullptr;
  const bool* guesser = nullptr;
  // Scratch texts reused from token to token.
  std::string lowered;
  std::string variant;
};

struct AdditionalMorphdataContext {
  const LookupConditions* conditions = nullptr;
  Blackboard* blackboard = nullptr;
  AddMorphdataMemento* memento = nullptr;
  bool* changed = nullptr;  // set when a token received more than one new reading
  const LanguageModule* language_module = nullptr;
  std::string word;
  std::string lowered;
  std::string variant;
};

// Text input: readings for every token of every top-level sentence.
void add_dictionary_lookup_information(Blackboard& blackboard);
// One sentence: header mark, apostrophe fix, the tokens (nested sentences included), then the
// measurement fix.
void add_morphdata(Blackboard& blackboard, Sentence& sentence);
// One token; may insert a "." token behind it (a period cut off a word).
void add_token_morphdata(AddMorphdataContext& context, Token* token);

void first_token_check_and_set_memento_flag(AddMorphdataMemento& memento, Token* token);
void first_token_check_and_set_property(AddMorphdataMemento& memento, Token* token);
void fix_sentence_with_invalid_start_token(AddMorphdataMemento& memento, Token* token);

// Appends the reading "Markup" whose stem is the tag up to its first blank, closed with ">".
void add_markup_info(Token* token);

// Appends to `into` the texts of `from` it does not hold yet; into an empty `into`, all of them.
void merge_lookup_results(std::vector<std::string>& into, std::vector<std::string>& from);

// Abbreviation, apostrophe and property chains selected by the token's flags. True when the
// token is settled without a further lookup. An abbreviation that its chain does not know takes
// the readings of `lexicon`'s first lookup when that knows it.
bool check_property_lookup(Token* token, const NamedLookupChains& chains,
                           const core::MorphData* lexicon = nullptr);

// Looks up again a token that became the first word of a sentence, adding the readings of its
// lower-cased form (or of the word after a leading punctuation token).
void add_lowercase_morphdata(Blackboard& blackboard, Token* token);

// Documents read back from an earlier result: clears the lookup cache, completes the tokens
// that the language's lookup conditions select and re-tags the sentences that gained
// ambiguous readings.
void additional_dictionary_lookup_information(Blackboard& blackboard);
void additional_morphdata(Blackboard& blackboard, Sentence& sentence);
void add_additional_token_morphdata(AdditionalMorphdataContext& context, Token* token);

}  // namespace tir

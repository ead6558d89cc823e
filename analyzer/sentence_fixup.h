// Corrects sentence boundaries once the tokens carry their readings: cuts sentences that are too
// long or that end inside them (quotations, split full stops, abbreviations at line ends),
// demotes sentence punctuation that ends nothing, and joins a given name to a family name that
// begins the next sentence. Keeps every sentence's shape (sentence concept, tokens, end
// annotation, end-of-stream marker) and the document's sentence index. One document per thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/sentence_splitter.h"
#include "document/annotation.h"

namespace tir {

class Blackboard;

// The most tokens a sentence keeps: VEXLAN_MAX_NROF_TOKENS, read once per process (default 150).
int get_vexlan_max_nrof_tokens();

// An opening quotation mark and the two marks that may close it (the second may be empty).
const std::map<std::string, std::pair<std::string, std::string>, std::less<>>& closing_quote_map();

bool is_quote(const Token* token);           // some reading is "Punct-Quote"
bool is_punct_sentence(const Token* token);  // the first reading is "Punct-Sent"
bool is_line_breaker(const Token* token);    // the first reading is exactly "Punct"
bool is_punct_line(const Token* token);      // the first reading is "Punct-Line"
bool is_colum(const Token* token);           // the literal begins with ':'
bool is_abbrev(const Token* token);          // property "abbrev"
bool is_opening_quote(const Token* token);   // the literal opens a quotation
// The first later token of the same list that closes this token's quotation; null when none.
Token* find_closing_quote(Token* token);

void fix_sentences(Blackboard* blackboard);
// The same with the optional sentence-end rules a language turned on.
void fix_sentences(Blackboard* blackboard, const SentenceEndRules& rules);

// Cuts sentence `sentence` before `token`, one of its tokens, and returns the new sentence,
// linked right after it in `collection`. `annotation` is not used. The sentence index is the
// caller's to update.
Sentence* split_sentence(AnnotationCollection& collection, RawPtrIterator sentence,
                         Annotation* annotation, Token* token);

// Moves the sentence that follows `sentence` into it, drops that sentence's index entry (the
// one after `index`) and destroys it. `end` is the collection's end position.
std::pair<RawPtrIterator, std::size_t> append_sentences(Blackboard& blackboard,
                                                        AnnotationCollection& collection,
                                                        std::size_t index, RawPtrIterator sentence,
                                                        RawPtrIterator end);

// Whether the sentence ending in `token` (a capitalised given name) and the next one (beginning
// with a capitalised family name of at least four bytes) are one sentence.
bool merge_condition(const Blackboard& blackboard, RawPtrIterator sentence, const Token* token);

// Gives the first token of the list that is not punctuation the property "init-token" and takes
// away its "nf".
void set_init_token_attribute(AnnotationCollection& list);
// Makes the sentence's last end annotation the end of its sentence concept.
void fix_sentence_end_annotation(Sentence* sentence);
// Takes the first "Sentence" concept off an end annotation; true when it has no concepts left.
bool remove_safe_end_annotation_sentence(Annotation* annotation);

}  // namespace tir

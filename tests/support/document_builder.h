// Builds small documents for tests: sentences of space-separated tokens with their byte offsets
// in the document text, readings, and concepts linked in and closed by end annotations the way
// concept insertion does it. Every sentence list ends with its end-of-stream annotation.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/annotation.h"

namespace tir::testing {

class DocumentBuilder {
 public:
  // Builds into a collection of its own.
  DocumentBuilder();
  // Builds into `target` (a blackboard's collection, say), which must outlive the builder.
  explicit DocumentBuilder(AnnotationCollection& target);
  DocumentBuilder(const DocumentBuilder&) = delete;
  DocumentBuilder& operator=(const DocumentBuilder&) = delete;

  // Appends a sentence whose tokens are the words of `words` split at single spaces. Sentences
  // are separated by one space in the document text. With `sentence_concept` the sentence list
  // opens with a concept "Sentence" spanning it, as text intake makes it.
  Sentence* add_sentence(const std::string& words, bool sentence_concept = false);

  // Appends a reading to the token.
  const MorphData& add_reading(Token* token, const std::string& pos, std::string_view stem,
                               std::vector<std::string> extras = {}, double weight = 1.0);
  // Appends a component to the token's last reading.
  void add_component(Token* token, const MorphData& component);

  // A concept over the tokens from `first` to `last` (inclusive) of one sentence, linked before
  // `first` behind any longer concept that begins there, and closed by its end annotation.
  // Attributes go to its own store.
  Concept* add_concept(const std::string& uri, Token* first, Token* last,
                       const std::vector<std::pair<std::string, std::string>>& attributes = {});

  AnnotationCollection& collection() { return *collection_; }
  const std::string& text() const { return text_; }
  Sentence* sentence(std::size_t index) const { return sentences_.at(index); }
  // The index-th token (from 0) of the sentence.
  Token* token(std::size_t sentence_index, std::size_t token_index) const;

 private:
  AnnotationCollection own_;
  AnnotationCollection* collection_;
  std::string text_;
  std::vector<Sentence*> sentences_;
};

// The tokens of a sentence in list order.
std::vector<Token*> tokens_of(const Sentence* sentence);
// The sentence whose list holds `annotation`, found by offsets among the collection's sentences.
Sentence* sentence_of(const AnnotationCollection& collection, const Annotation* annotation);
// A reading's extras as plain strings, to compare with a table's expected ones.
std::vector<std::string> extra_texts(const MorphData& reading);
// "Paris." as text intake splits it: "Paris" [0,5) and "." [5,6), one reading each.
void add_paris(DocumentBuilder& builder);

}  // namespace tir::testing

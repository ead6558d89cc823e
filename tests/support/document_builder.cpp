/*
 * Sentences are laid out in a growing text, and their annotation lists are filled with offsets
 * into it. Readings and concepts are then attached to tokens that add_sentence has made, so that
 * call comes first. The collection is either the builder's own or one passed in, and the same code
 * fills both.
 */
#include "tests/support/document_builder.h"

#include <stdexcept>

#include "rules/concept_collector.h"

namespace tir::testing {

DocumentBuilder::DocumentBuilder() : collection_(&own_) {}

DocumentBuilder::DocumentBuilder(AnnotationCollection& target) : collection_(&target) {}

Sentence* DocumentBuilder::add_sentence(const std::string& words, bool sentence_concept) {
  if (!text_.empty()) text_ += ' ';
  // Offsets count bytes of the whole text: after a first sentence "Paris ." of 7 bytes, the next
  // one starts at 8.
  const auto base = static_cast<std::int32_t>(text_.size());
  text_ += words;
  const auto end = static_cast<std::int32_t>(text_.size());

  auto* sentence = new Sentence(base, end);
  collection_->push_back(sentence);
  sentences_.push_back(sentence);

  std::size_t start = 0;
  while (start <= words.size()) {
    std::size_t stop = words.find(' ', start);
    if (stop == std::string::npos) stop = words.size();
    // Adjacent, leading or trailing spaces give empty pieces, which make no token but still count
    // in the offsets.
    if (stop > start) {
      sentence->annotations.push_back(new Token(base + static_cast<std::int32_t>(start),
                                                base + static_cast<std::int32_t>(stop),
                                                words.substr(start, stop - start)));
    }
    start = stop + 1;
  }
  sentence->annotations.push_back(new EndOfStream(end, end));

  // Done after the end-of-stream annotation is in the list, so that the last token has a successor
  // for add_concept to use. A sentence without tokens gets no concept.
  if (sentence_concept) {
    std::vector<Token*> tokens = tokens_of(sentence);
    if (!tokens.empty()) add_concept("Sentence", tokens.front(), tokens.back());
  }
  return sentence;
}

const MorphData& DocumentBuilder::add_reading(Token* token, const std::string& pos,
                                              std::string_view stem,
                                              std::vector<std::string> extras, double weight) {
  token->readings.change([&](Readings& readings) {
    readings.emplace_back(pos, stem, weight).mutable_extras().assign(extras.begin(), extras.end());
  });
  return token->readings.back();
}

void DocumentBuilder::add_component(Token* token, const MorphData& component) {
  // The token needs a reading already, since the component goes to the last one.
  token->readings.change(
      [&](Readings& readings) { readings.back().mutable_components().push_back(component); });
}

Concept* DocumentBuilder::add_concept(
    const std::string& uri, Token* first, Token* last,
    const std::vector<std::pair<std::string, std::string>>& attributes) {
  Sentence* sentence = sentence_of(*collection_, first);
  if (sentence == nullptr || sentence_of(*collection_, last) != sentence) {
    throw std::invalid_argument("add_concept: the tokens are not in one sentence of the document");
  }
  auto* added = new Concept(first->begin, last->end, uri);
  for (const auto& [name, value] : attributes) added->add(name, value, CAST_Own);

  // Concepts that begin at one token stand directly before it, longer before shorter.
  Annotation* block = first;
  // Moves `block` back to the earliest of the adjacent concepts that start at the same offset as
  // the token.
  while (block->prev != nullptr && block->prev->type == Concept::type_id &&
         block->prev->begin == first->begin) {
    block = block->prev;
  }
  // The sentence's own "Sentence" concept stays first in its list.
  const Annotation* head = sentence->annotations.head;
  // When `block` differs from `first`, the loop above has stopped on a concept, which makes the
  // cast valid.
  if (block == head && block != first && static_cast<const Concept*>(head)->uri == "Sentence") {
    block = block->next;
  }
  // Skips the concepts that reach further than the new one. With concepts ending at 12 and 5
  // before the token, one ending at 9 lands between them; one of equal length goes before the
  // older.
  Annotation* position = block;
  while (position != first && position->end > added->end) position = position->next;
  sentence->annotations.insert_before(position, added);

  add_end_annotation(sentence->annotations, RawPtrIterator(first), RawPtrIterator(last->next),
                     added);
  return added;
}

Token* DocumentBuilder::token(std::size_t sentence_index, std::size_t token_index) const {
  return tokens_of(sentence(sentence_index)).at(token_index);
}

std::vector<Token*> tokens_of(const Sentence* sentence) {
  std::vector<Token*> tokens;
  for (Annotation& annotation : sentence->annotations) {
    if (annotation.type == Token::type_id) tokens.push_back(static_cast<Token*>(&annotation));
  }
  return tokens;
}

// Compares addresses, not offsets, so annotations that cover the same range are told apart. The
// result is null when no sentence list holds the annotation.
Sentence* sentence_of(const AnnotationCollection& collection, const Annotation* annotation) {
  for (Annotation& item : collection) {
    if (item.type != Sentence::type_id) continue;
    auto* sentence = static_cast<Sentence*>(&item);
    for (const Annotation& member : sentence->annotations) {
      if (&member == annotation) return sentence;
    }
  }
  return nullptr;
}

std::vector<std::string> extra_texts(const MorphData& reading) {
  return {reading.extras().begin(), reading.extras().end()};
}

// Expects a builder without sentences, because it addresses sentence 0. The space in the input
// puts the full stop at [6,7), so its offsets and the sentence end are moved back by one.
void add_paris(DocumentBuilder& builder) {
  builder.add_sentence("Paris .");
  Token* paris = builder.token(0, 0);
  Token* stop = builder.token(0, 1);
  builder.add_reading(paris, "Prop-Std", "Paris");
  builder.add_reading(stop, "Punct-Sent", ".");
  stop->begin = 5;
  stop->end = 6;
  builder.sentence(0)->end = 6;
}

}  // namespace tir::testing

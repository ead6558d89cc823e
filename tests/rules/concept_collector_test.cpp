/*
 * Checks how a concept is tied to the place where it ends. add_end_annotation takes a concept with
 * its first annotation and the one after its last, finds or creates an end annotation there, and
 * links the two both ways: the concept points to it, and it lists the concept. The tests build
 * sentences with DocumentBuilder, put concepts into the annotation list by hand and compare
 * addresses and order. The last test checks the builder itself, on whose layout the others rely.
 */
#include "rules/concept_collector.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/document_builder.h"

namespace {

using tir::Annotation;
using tir::Concept;
using tir::EndAnnotation;
using tir::RawPtrIterator;
using tir::Sentence;
using tir::Token;
using tir::testing::DocumentBuilder;

// Collects addresses, so a comparison proves that the same objects stand in the same order; the
// end of the stream is included.
std::vector<const Annotation*> list_of(const Sentence* sentence) {
  std::vector<const Annotation*> all;
  for (const Annotation& annotation : sentence->annotations) all.push_back(&annotation);
  return all;
}

// A concept made by hand, linked before `first`, then registered through add_end_annotation.
Concept* insert(Sentence* sentence, const char* uri, Token* first, Token* last) {
  auto* added = new Concept(first->begin, last->end, uri);
  // The concept goes in front of its first token before it is registered, as the list order
  // expected by the tests has a concept ahead of what it covers.
  sentence->annotations.insert_before(first, added);
  tir::add_end_annotation(sentence->annotations, RawPtrIterator(first), RawPtrIterator(last->next),
                          added);
  return added;
}

TEST(AddEndAnnotation, CreatesAnEndAnnotationBeforeTheFollowingAnnotation) {
  DocumentBuilder doc;
  Sentence* sentence = doc.add_sentence("a b c");
  Token* a = doc.token(0, 0);
  Token* b = doc.token(0, 1);
  Token* c = doc.token(0, 2);

  Concept* ab = insert(sentence, "AB", a, b);
  auto* closing = ab->end_annotation;
  ASSERT_NE(closing, nullptr);
  EXPECT_EQ(closing->type, 4u);
  // An end annotation has no width: it begins and ends at the offset where the last token ends.
  EXPECT_EQ(closing->begin, b->end);
  EXPECT_EQ(closing->end, b->end);
  EXPECT_EQ(closing->concepts, (tir::EndConcepts{ab}));
  EXPECT_EQ(list_of(sentence),
            (std::vector<const Annotation*>{ab, a, b, closing, c, sentence->annotations.tail}));

  // A concept ending at the end of the sentence gets one before the end of the stream.
  Concept* bc = insert(sentence, "BC", b, c);
  // c is the last token, so the following annotation is the end of the stream, and the new end
  // annotation goes between the two.
  EXPECT_EQ(bc->end_annotation->next, sentence->annotations.tail);
  EXPECT_NE(bc->end_annotation, closing);
}

// Concepts that end at the same place share one end annotation, whatever the order of their
// registration. AB, B1 and B2 are added in that order and listed as B2, B1, AB, since b begins
// after a.
TEST(AddEndAnnotation, ConceptsEndingTogetherShareOneInDescendingOrderOfBegin) {
  DocumentBuilder doc;
  Sentence* sentence = doc.add_sentence("a b c");
  Token* a = doc.token(0, 0);
  Token* b = doc.token(0, 1);
  Token* c = doc.token(0, 2);

  Concept* ab = insert(sentence, "AB", a, b);
  EndAnnotation* closing = ab->end_annotation;
  Concept* b1 = insert(sentence, "B1", b, b);  // `end` is the end annotation itself
  Concept* a_only = insert(sentence, "A", a, a);
  Concept* b2 = insert(sentence, "B2", b, b);
  EXPECT_EQ(b1->end_annotation, closing);
  EXPECT_EQ(b2->end_annotation, closing);
  // Later begins first; among equal begins the newest first.
  EXPECT_EQ(closing->concepts, (tir::EndConcepts{b2, b1, ab}));
  EXPECT_NE(a_only->end_annotation, closing);
  EXPECT_EQ(a_only->end_annotation->next, b1);  // the annotation after the last token

  // When `end` is an end annotation preceded by another, the earlier one is used.
  auto* extra = new EndAnnotation(b->end, b->end);
  // Two end annotations now stand side by side, closing and then extra.
  sentence->annotations.insert_after(closing, extra);
  Concept* late = new Concept(a->begin, b->end, "late");
  sentence->annotations.insert_before(a, late);
  // The call is given extra as the end, but must step back to closing, so that the concepts ending
  // here are not split over two lists.
  tir::add_end_annotation(sentence->annotations, RawPtrIterator(a), RawPtrIterator(extra), late);
  EXPECT_EQ(late->end_annotation, closing);
  EXPECT_TRUE(extra->concepts.empty());
  (void)c;
}

// Neither the end of the list nor a sentence can be closed against, so the concept keeps its null
// end_annotation. loose lives on the stack and is never linked into the list.
TEST(AddEndAnnotation, RegistersNothingAtTheEndOrAtASentence) {
  DocumentBuilder doc;
  Sentence* sentence = doc.add_sentence("a");
  Token* a = doc.token(0, 0);
  Concept loose(a->begin, a->end, "X");
  tir::add_end_annotation(sentence->annotations, RawPtrIterator(a), sentence->annotations.end(),
                          &loose);
  EXPECT_EQ(loose.end_annotation, nullptr);
  Sentence other(0, 1);
  tir::add_end_annotation(sentence->annotations, RawPtrIterator(a), RawPtrIterator(&other), &loose);
  EXPECT_EQ(loose.end_annotation, nullptr);
  // Token a and the end of the stream: neither call has added an end annotation.
  EXPECT_EQ(list_of(sentence).size(), 2u);
}

// Sentences are joined by one space and offsets run through the whole document: the first covers 0
// to 10 and the second starts at 11. The double space inside it is kept, so left begins at 11 + 4
// = 15.
TEST(DocumentBuilder, LaysSentencesOutAsTextIntakeDoes) {
  DocumentBuilder doc;
  Sentence* first = doc.add_sentence("John Smith", true);
  Sentence* second = doc.add_sentence("he  left");
  EXPECT_EQ(doc.text(), "John Smith he  left");
  EXPECT_EQ(first->begin, 0);
  EXPECT_EQ(first->end, 10);
  EXPECT_EQ(second->begin, 11);
  EXPECT_EQ(second->end, 19);

  const auto layout = list_of(first);
  ASSERT_EQ(layout.size(), 5u);  // Sentence, John, Smith, end annotation, end of stream
  const auto* sentence_concept = static_cast<const Concept*>(layout[0]);
  EXPECT_EQ(sentence_concept->uri, "Sentence");
  EXPECT_EQ(sentence_concept->end_annotation, layout[3]);
  EXPECT_EQ(layout[4]->type, 5u);
  EXPECT_EQ(layout[4]->begin, 10);

  const auto tokens = tir::testing::tokens_of(second);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[1]->text(), "left");
  EXPECT_EQ(tokens[1]->begin, 15);
  EXPECT_EQ(tokens[1]->end, 19);

  // Longer concepts stand before shorter ones that begin at the same token.
  Token* john = doc.token(0, 0);
  Token* smith = doc.token(0, 1);
  Concept* given = doc.add_concept("Given", john, john);
  // Person is added after Given but covers more tokens, so it has to be placed in front of it.
  Concept* person = doc.add_concept("Person", john, smith, {{"gender", "male"}});
  EXPECT_EQ(list_of(first)[1], person);
  EXPECT_EQ(list_of(first)[2], given);
  EXPECT_EQ(person->get_attribute("gender"), "male");
  EXPECT_EQ(person->end_annotation, sentence_concept->end_annotation);
  // Person and the Sentence concept both begin at 0, so the newer one is listed first. The list
  // holds non-const pointers, hence the cast.
  EXPECT_EQ(person->end_annotation->concepts,
            (tir::EndConcepts{person, const_cast<Concept*>(sentence_concept)}));
  // smith belongs to the first sentence and tokens[0] to the second; a concept may not span both.
  EXPECT_THROW(doc.add_concept("Across", smith, tokens[0]), std::invalid_argument);
}

}  // namespace

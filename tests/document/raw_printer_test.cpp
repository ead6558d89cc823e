/*
 * Pins down, character by character, the text RawAnnotationPrinter writes for small documents.
 * Each test builds its text with DocumentBuilder, changes tokens and concepts through the pointers
 * the builder returns, and only then prints and compares the whole result. Comparing everything,
 * spaces and tabs included, also catches a line that is missing, doubled or out of order.
 */
#include "document/raw_printer.h"

#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "document/annotation.h"
#include "document/pos_table.h"
#include "tests/support/capture.h"
#include "tests/support/document_builder.h"

namespace {

using tir::testing::CaptureStdout;
using tir::testing::DocumentBuilder;

// Looks the number up at run time, so the expected lines still hold when the table's numbering
// changes.
std::string id(const char* tag) { return std::to_string(tir::language::pos_table::id(tag)); }

// The dump as callers make it: a printer over standard output, fed the top-level annotations.
std::string dump(const tir::AnnotationCollection& collection) {
  CaptureStdout capture;
  tir::RawAnnotationPrinter printer(std::cout);
  // What visit returns is dropped, so the loop goes on to the next annotation whatever the answer;
  // nested annotations are reached by the printer itself.
  for (const tir::Annotation& annotation : collection) printer.visit(&annotation);
  return capture.finish();
}

TEST(RawAnnotationPrinter, WritesASentenceWithItsConceptTokensAndEnds) {
  // The list holds the concept, its token, its end annotation and the second token.
  DocumentBuilder document;
  document.add_sentence("Paris .");
  tir::Token* paris = document.token(0, 0);
  tir::Token* stop = document.token(0, 1);
  document.add_reading(paris, "Prop-Std", "Paris", {}, 0);
  paris->properties.insert("init-cap");
  document.add_reading(stop, "Punct-Sent", ".", {}, 0);
  // A concept from a token to itself spans that token, (0,5). Its end annotation is the empty
  // range (5,5), which puts it after the token and before the full stop at (6,7).
  document.add_concept("City", paris, paris, {{"canonical", "Paris"}});

  EXPECT_EQ(dump(document.collection()),
            "Sentence:(0,7)\n"
            " c(0,5):City { l:canonical:Paris;\n"
            "  t(0,5) Paris\n"
            "\tParis:Prop-Std(" +
                id("Prop-Std") +
                "),r=0 @(init-cap, )\n"
                " e(5,5): }:City\n"
                "  t(6,7) .\n"
                "\t.:Punct-Sent(" +
                id("Punct-Sent") +
                "),r=0\n"
                " eos(7,7):\n");
}

TEST(RawAnnotationPrinter, TokenLines) {
  struct Case {
    const char* name;
    void (*prepare)(DocumentBuilder&, tir::Token*);
    // Either the whole token text, starting with two spaces and "t(", or just the part after the
    // literal, without the final newline.
    std::string expected;
  };
  const Case cases[] = {
      {"no reading", [](DocumentBuilder&, tir::Token*) {}, "  t(0,4) word\n\t{not-found}\n"},
      {"no reading, with properties",
       [](DocumentBuilder&, tir::Token* token) {
         // Given as b, a and expected as a, b: properties come out sorted. A separator follows the
         // last one too, unlike in a reading's extras.
         token->properties = {"b", "a"};
       },
       "  t(0,4) word\n\t{not-found} @(a, b, )\n"},
      {"reading properties at depth one",
       [](DocumentBuilder& document, tir::Token* token) {
         document.add_reading(token, "Nn-Std", "word", {"p", "q"}, 1.5);
       },
       "\n\tword:Nn-Std(" + id("Nn-Std") + "),r=1.5 ((( p, q )))"},
      {"several readings, properties on the last line",
       [](DocumentBuilder& document, tir::Token* token) {
         document.add_reading(token, "Nn-Std", "word", {}, 1);
         document.add_reading(token, "V-Pres", "word", {"x"}, 0.25);
         token->properties = {"lower"};
       },
       "\n\tword:Nn-Std(" + id("Nn-Std") + "),r=1\n\tword:V-Pres(" + id("V-Pres") +
           "),r=0.25 ((( x ))) @(lower, )"},
      {"an unknown tag has id 0",
       [](DocumentBuilder& document, tir::Token* token) {
         document.add_reading(token, "No-Such-Tag", "word", {}, 0);
       },
       "\n\tword:No-Such-Tag(0),r=0"},
  };
  for (const Case& c : cases) {
    DocumentBuilder document;
    document.add_sentence("word");
    tir::Token* token = document.token(0, 0);
    c.prepare(document, token);
    // A copy, since the case is const and the text may need completing. The two {not-found} cases
    // are already whole; the others gain the token line's start and a final newline.
    std::string expected = c.expected;
    // Cases with readings give only what follows the token's literal.
    if (expected.rfind("  t(", 0) != 0) expected = "  t(0,4) word" + expected + "\n";
    EXPECT_EQ(dump(document.collection()), "Sentence:(0,4)\n" + expected + " eos(4,4):\n")
        << c.name;
  }
}

TEST(RawAnnotationPrinter, CompoundComponentsNestWithSingleBrackets) {
  DocumentBuilder document;
  // Seven letters but eight bytes, as ü takes two in UTF-8: the offsets count bytes, hence (0,8)
  // and the end at (8,8).
  document.add_sentence("Haustür");
  tir::Token* token = document.token(0, 0);
  document.add_reading(token, "Nn-Std", "Haustür", {"cmp"}, 0);
  tir::MorphData head("Nn-Std", "Tür", 0);
  head.mutable_extras() = {"p", "q"};
  // A component of a component gives a third level. Each level adds one tab, and extras lose the
  // triple brackets below the top reading: ((( cmp ))) there, ( p, q ) for Tür.
  head.mutable_components().emplace_back("Nn-Std", "T", 2);
  document.add_component(token, tir::MorphData("Nn-Std", "Haus", 0));
  document.add_component(token, head);

  const std::string noun = id("Nn-Std");
  EXPECT_EQ(dump(document.collection()),
            "Sentence:(0,8)\n"
            "  t(0,8) Haustür\n"
            "\tHaustür:Nn-Std(" +
                noun +
                "),r=0 ((( cmp )))\n"
                "\t\tHaus:Nn-Std(" +
                noun +
                "),r=0\n"
                "\t\tTür:Nn-Std(" +
                noun +
                "),r=0 ( p, q )\n"
                "\t\t\tT:Nn-Std(" +
                noun +
                "),r=2\n"
                " eos(8,8):\n");
}

TEST(RawAnnotationPrinter, ConceptLines) {
  struct Case {
    const char* name;
    void (*prepare)(tir::Concept*);
    std::string expected;
  };
  const Case cases[] = {
      {"plain, no attributes", [](tir::Concept*) {}, " c(0,1):A { \n"},
      {"deleted", [](tir::Concept* c) { c->flags |= tir::Concept::deleted; }, "x c(0,1):A { \n"},
      {"other flags change nothing",
       [](tir::Concept* c) { c->flags |= tir::Concept::import | tir::Concept::filtered; },
       " c(0,1):A { \n"},
      {"short-term id", [](tir::Concept* c) { c->edit_short_term_id() = -42; },
       " c(0,1), lid=-42::A { \n"},
      {"long-term id", [](tir::Concept* c) { c->edit_long_term_id() = "doc-7"; },
       " c(0,1), did=doc-7::A { \n"},
      {"both ids, short-term first",
       [](tir::Concept* c) {
         // Set in the reverse of the printed order, so the order must come from the printer. Each
         // id ends in its own colon and the one before the name follows, hence did=L::A.
         c->edit_long_term_id() = "L";
         c->edit_short_term_id() = 9;
       },
       " c(0,1), lid=9:, did=L::A { \n"},
      {"own then shared attributes",
       [](tir::Concept* c) {
         // The shared set has to exist before anything is added through it. It is filled first yet
         // printed last, after the own attributes, which come out by key with both values of a
         // kept.
         c->edit_attributes().shared = std::make_shared<tir::Attributes>();
         c->edit_attributes().shared->add("s1", "v");
         c->add("b", "2", tir::CAST_Own);
         c->add("a", "1", tir::CAST_Own);
         c->add("a", "3", tir::CAST_Own);
       },
       " c(0,1):A { l:a:1;l:a:3;l:b:2;s:s1:v;\n"},
  };
  for (const Case& c : cases) {
    DocumentBuilder document;
    document.add_sentence("x");
    tir::Concept* concept = document.add_concept("A", document.token(0, 0), document.token(0, 0));
    c.prepare(concept);
    EXPECT_EQ(dump(document.collection()), "Sentence:(0,1)\n" + c.expected +
                                               "  t(0,1) x\n\t{not-found}\n"
                                               " e(1,1): }:A\n"
                                               " eos(1,1):\n")
        << c.name;
  }
}

// In the end annotation's own order: the later-beginning concept first.
TEST(RawAnnotationPrinter, AnEndAnnotationListsEveryConceptEndingThere) {
  DocumentBuilder document;
  document.add_sentence("a b");
  tir::Token* a = document.token(0, 0);
  tir::Token* b = document.token(0, 1);
  // Long spans (0,3) and Short (2,3), so both end at 3 and share one end annotation. Short is
  // added last but closed first, as with nested brackets.
  document.add_concept("Long", a, b);
  document.add_concept("Short", b, b);

  EXPECT_EQ(dump(document.collection()),
            "Sentence:(0,3)\n"
            " c(0,3):Long { \n"
            "  t(0,1) a\n\t{not-found}\n"
            " c(2,3):Short { \n"
            "  t(2,3) b\n\t{not-found}\n"
            " e(3,3): }:Short }:Long\n"
            " eos(3,3):\n");
}

TEST(RawAnnotationPrinter, SentencesFollowEachOtherAndUnknownKindsWriteNothing) {
  DocumentBuilder document;
  document.add_sentence("a");
  document.add_sentence("b");
  // An annotation of a kind no printer knows, at the top level and inside a sentence.
  document.collection().push_back(new tir::Annotation(9, 0, 0));
  // Placed before the token, so the token's line shows that printing goes on past an unknown kind.
  document.sentence(0)->annotations.push_front(new tir::Annotation(0, 0, 0));

  EXPECT_EQ(dump(document.collection()),
            "Sentence:(0,1)\n"
            "  t(0,1) a\n\t{not-found}\n"
            " eos(1,1):\n"
            "Sentence:(2,3)\n"
            "  t(2,3) b\n\t{not-found}\n"
            " eos(3,3):\n");
}

TEST(RawAnnotationPrinter, WritesToTheStreamItWasMadeOver) {
  DocumentBuilder document;
  document.add_sentence("a");
  std::ostringstream out;
  tir::RawAnnotationPrinter printer(out);
  EXPECT_TRUE(printer.visit(document.sentence(0)));
  EXPECT_EQ(out.str(), "Sentence:(0,1)\n  t(0,1) a\n\t{not-found}\n eos(1,1):\n");
}

}  // namespace

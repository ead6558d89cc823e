/*
 * Runs sentence splitting over a text it owns and turns the result into strings and token pointers
 * a test can compare. The constructor builds an analyzer and binds a blackboard to it, a split
 * method fills that blackboard, and the const readers walk what the run left there. The sentence
 * index and the linked annotation list describe the same sentences, and sentences() walks both in
 * step to check that they agree.
 */
#include "tests/support/split_document.h"

#include <gtest/gtest.h>

#include <utility>

#include "document/offset_table.h"
#include "tests/support/test_language.h"

namespace tir::testing {

// Inside the initializers `text` in parentheses is the parameter, and from then on the member
// holds the bytes. Members are set in declaration order, so the factory exists before bb is made
// from it.
SplitDocument::SplitDocument(std::string text, const std::string& analyzer_options,
                             const std::string& document_options,
                             std::shared_ptr<LanguageModule> module)
    : text(std::move(text)),
      factory(analyzer_options, module ? std::move(module) : test_language_module()),
      bb(factory.make_bound(document_options)) {}

// The blackboard gets a raw pointer into the member string, not a copy. The pointer stays good
// because the member is const and the class cannot be copied.
void SplitDocument::attach_text(bool offsets) {
  bb->text = text.data();
  bb->text_length = text.size();
  bb->offset_table =
      offsets ? generate_offset_mappings(text.data(), static_cast<int>(text.size())) : nullptr;
}

void SplitDocument::split_rule_based() {
  attach_text();
  analyzer().text_to_annotations_v2(*bb, text.data(), text.size());
}

void SplitDocument::split_icu(bool offsets) {
  attach_text(offsets);
  analyzer().text_to_annotations_icu(*bb, text.data(), text.size());
}

// Unlike the two split methods, this does not call attach_text first; the text goes straight to
// the analyzer.
bool SplitDocument::generate() { return analyzer().generate(*bb, text.data(), text.size()); }

std::vector<std::string> SplitDocument::sentences() const {
  std::vector<std::string> result;
  // Second cursor, over the annotation list, moved one step for each index entry.
  Annotation* listed = bb->annotations->front();
  for (const auto& [begin, info] : bb->sentences) {
    EXPECT_EQ(info.sentence, listed) << "index entry " << result.size();
    EXPECT_EQ(info.annotations, &info.sentence->annotations);
    // The index key may lie before the sentence's own begin, but not after it.
    EXPECT_LE(begin, static_cast<unsigned>(info.sentence->begin));
    const Sentence* sentence = info.sentence;
    // The end is exclusive: begin 4 and end 9 give 5 bytes.
    result.push_back(text.substr(static_cast<std::size_t>(sentence->begin),
                                 static_cast<std::size_t>(sentence->end - sentence->begin)));
    // The expectations above do not stop the test, so an index longer than the list still gets
    // here with a null cursor.
    if (listed != nullptr) listed = listed->next;
  }
  // A cursor left over here means the list holds more entries than the index.
  EXPECT_EQ(listed, nullptr) << "sentences missing from the index";
  return result;
}

std::vector<std::string> SplitDocument::literals() const {
  std::vector<std::string> result;
  for (const auto& entry : bb->sentences) {
    std::string joined;
    for (const Annotation& a : entry.second.sentence->annotations) {
      if (a.type != Token::type_id) continue;
      if (!joined.empty()) joined += ' ';
      joined += static_cast<const Token&>(a).text();
    }
    // A sentence without tokens still adds an empty string, so result positions match index
    // positions.
    result.push_back(joined);
  }
  return result;
}

// Goes through the annotation list, not the index. The pointers refer to annotations held by the
// blackboard and are not owned by the caller.
std::vector<const Token*> SplitDocument::tokens() const {
  std::vector<const Token*> result;
  for (const Annotation& s : *bb->annotations) {
    if (s.type != Sentence::type_id) continue;
    for (const Annotation& a : static_cast<const Sentence&>(s).annotations) {
      if (a.type == Token::type_id) result.push_back(static_cast<const Token*>(&a));
    }
  }
  return result;
}

const Token* SplitDocument::token(const std::string& literal) const {
  for (const Token* t : tokens()) {
    if (t->text() == literal) return t;
  }
  // This failure does not end the test, so callers must be ready for the null that follows.
  ADD_FAILURE() << "no token [" << literal << "]";
  return nullptr;
}

}  // namespace tir::testing

// The full English package that the build generates from Debian's data: words of web and news
// text whose readings come from the tokenizer rules, the abbreviation chain and the lexicon
// together.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"

namespace {

// "tag|tag[/nf]" of every token of the text whose literal is `literal`, in text order.
std::vector<std::string> readings_of(tir::api::Analyzer& analyzer, const std::string& text,
                                     const std::string& literal) {
  auto document = tir::sample::make_document(analyzer);
  tir::sample::analyse(*document, text.data(), text.size());
  std::vector<std::string> found;
  for (const tir::Annotation& annotation : *document->annotations) {
    if (annotation.type != tir::Sentence::type_id) continue;
    for (const tir::Annotation& member :
         static_cast<const tir::Sentence&>(annotation).annotations) {
      if (member.type != tir::Token::type_id) continue;
      const auto& token = static_cast<const tir::Token&>(member);
      if (token.text() != literal) continue;
      std::string tags;
      for (const auto& reading : token.readings) tags += (tags.empty() ? "" : "|") + reading.pos;
      if (token.properties.count("nf") != 0) tags += "/nf";
      found.push_back(tags);
    }
  }
  return found;
}

class FullEnglishPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = tir::sample::make_engine(VEXLAN_ENGLISH_TRIMEL);
    analyzer_ = tir::sample::make_analyzer(engine_, "english");
  }
  static void TearDownTestSuite() {
    analyzer_.reset();
    engine_.reset();
  }

  static std::shared_ptr<tir::Engine> engine_;
  static std::unique_ptr<tir::api::Analyzer> analyzer_;
};

std::shared_ptr<tir::Engine> FullEnglishPackage::engine_;
std::unique_ptr<tir::api::Analyzer> FullEnglishPackage::analyzer_;

TEST_F(FullEnglishPackage, AbbreviationsAndSymbolsTakeTheirLexiconReadings) {
  struct Case {
    const char* name;
    std::string text;
    std::string literal;
    std::vector<std::string> expected;  // the literal's tags, each time it occurs
  };
  const std::vector<Case> cases = {
      {"a dotted name that the lexicon knows",
       "He moved to the U.S. last year.",
       "U.S.",
       {"Prop-Sg"}},
      {"a dotted name before a capitalised word", "The U.S. Army left.", "U.S.", {"Prop-Sg"}},
      {"a dotted name after a comma",
       "The U.N. office in Washington, D.C. opened.",
       "D.C.",
       {"Prop-Sg"}},
      {"a dotted abbreviation of the abbreviation chain", "P.S. call me.", "P.S.", {"Nn-Sg"}},
      {"an abbreviation that only the lexicon knows", "Acme Inc. hired him.", "Inc.", {"Prop-Sg"}},
      {"a month that only the lexicon knows", "He came in Jan. and left.", "Jan.", {"Prop-Sg"}},
      {"an ampersand between names", "Smith & Wesson make guns.", "&", {"Conj-Coord"}},
      {"ampersands inside words and alone", "R&D & more", "&", {"Conj-Coord", "Conj-Coord"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readings_of(*analyzer_, c.text, c.literal), c.expected) << c.name;
  }
}

}  // namespace

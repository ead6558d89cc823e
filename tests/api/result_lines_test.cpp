// The analysis as lines of text: sentences, tokens, readings with their tags and parts, the
// properties a host may see, and a sink that refuses a block.
#include "api/result_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/blackboard.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"

namespace {

using tir::Token;
using tir::testing::add_paris;
using tir::testing::BlackboardFactory;
using tir::testing::DocumentBuilder;

// Builds small annotated documents, writes them out as text and compares the result with exact
// expected strings, so offsets, separators and escapes are all pinned. Each case fills a fresh
// document through its builder, then collects the written blocks into one string. A second test
// hands the writer a sink that returns false and checks that the failure comes back after a single
// call.
struct LinesDocument {
  LinesDocument() : blackboard(factory.make("{}")), builder(*blackboard->annotations) {}

  std::string lines() {
    std::string out;
    // The sink captures nothing and reaches its string through the context pointer, so the cast
    // must match the type of the pointer passed last.
    const bool written = tir::write_result_lines(
        *blackboard,
        [](const char* data, std::size_t size, void* context) {
          static_cast<std::string*>(context)->append(data, size);
          return true;
        },
        &out);
    EXPECT_TRUE(written);
    return out;
  }

  // Declaration order matters: the factory makes the blackboard, and the builder is bound to that
  // blackboard's annotations.
  BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> blackboard;
  DocumentBuilder builder;
};

TEST(ResultLines, SentencesTokensAndReadings) {
  struct Case {
    const char* name;
    std::function<void(DocumentBuilder&)> build;
    std::string expected;
  };
  const Case cases[] = {
      {"empty document", [](DocumentBuilder&) {}, ""},
      {"one reading each, a concept not shown",
       [](DocumentBuilder& builder) {
         add_paris(builder);
         Token* paris = builder.token(0, 0);
         builder.add_concept("City", paris, paris, {{"canonical", "Paris"}});
       },
       "sentence 0-6\n  0-5\tParis\tParis/Prop-Std\n  5-6\t.\t./Punct-Sent\n"},
      {"tags, private names and the parts of a compound",
       [](DocumentBuilder& builder) {
         // Offsets count UTF-8 bytes: ü takes two, so these seven letters span 0-8.
         builder.add_sentence("Haustür");
         Token* token = builder.token(0, 0);
         // The empty and underscore names are dropped, and the rest come out as "b init-cap".
         token->properties = {"", "_private", "init-cap", "b"};
         // Here the empty tag survives as a bare plus, giving "++cmp", while "_x" is left out.
         builder.add_reading(token, "Nn-Std", "Haustür", {"", "_x", "cmp"});
         tir::MorphData head("Nn-Std", "Tür", 0);
         head.mutable_extras() = {"h"};
         // A part with its own parts nests a second pair of parentheses.
         head.mutable_components().emplace_back("Nn-Std", "T", 0);
         builder.add_component(token, tir::MorphData("Nn-Std", "Haus", 0));
         builder.add_component(token, head);
         builder.add_reading(token, "V", "haus", {});
       },
       "sentence 0-8\n"
       "  0-8\tHaustür\tHaustür/Nn-Std++cmp(Haus/Nn-Std Tür/Nn-Std+h(T/Nn-Std)) | haus/V"
       "\tb init-cap\n"},
      {"line breaks and tabs kept on the line, a token without readings",
       [](DocumentBuilder& builder) {
         builder.add_sentence("x y");
         Token* token = builder.token(0, 0);
         // Only the text changes; the span stays 0-1. Tab, newline and carriage return are
         // escaped, but \x01, the quote and the backslash pass through as they are.
         token->set_text("a\tb\nc\rd\x01\"\\");
         builder.add_reading(token, "Nn", "s\nt\tu");
         // With no visible property the last column and its tab vanish, while the tab before the
         // empty readings stays.
         builder.token(0, 1)->properties = {"_only-private"};
       },
       "sentence 0-3\n  0-1\ta\\tb\\nc\\rd\x01\"\\\ts\\nt\\tu/Nn\n  2-3\ty\t\n"},
      {"two sentences",
       [](DocumentBuilder& builder) {
         builder.add_sentence("a");
         builder.add_sentence("b");
         builder.add_reading(builder.token(1, 0), "Det", "b");
       },
       "sentence 0-1\n  0-1\ta\t\nsentence 2-3\n  2-3\tb\tb/Det\n"},
  };
  for (const Case& c : cases) {
    LinesDocument document;
    c.build(document.builder);
    EXPECT_EQ(document.lines(), c.expected) << c.name;
  }
}

TEST(ResultLines, ASinkThatRefusesABlockStopsTheWrite) {
  LinesDocument document;
  // Enough tokens for several blocks.
  std::string words;
  // From the 5,001st token on, both offsets have five digits and a line takes 17 bytes, so those
  // 15,000 lines alone give 255,000 bytes.
  for (int i = 0; i < 20000; ++i) words += i == 0 ? "w" : " w";
  document.builder.add_sentence(words);
  std::vector<std::size_t> blocks;
  const bool written = tir::write_result_lines(
      *document.blackboard,
      [](const char*, std::size_t size, void* context) {
        static_cast<std::vector<std::size_t>*>(context)->push_back(size);
        return false;
      },
      &blocks);
  EXPECT_FALSE(written);
  // One call only: after a refusal not even the remainder is flushed.
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_GE(blocks[0], std::size_t{1} << 16);
}

}  // namespace

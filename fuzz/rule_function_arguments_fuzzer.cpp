// Arguments of the built-in rule functions, which come from rule attributes in domain files and
// from plug-in answers: the first byte picks the reader, the rest is its text — the rewrite
// function's "_tokens" JSON over a small sentence, a date text, a filter selection.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "actions/filters.h"
#include "actions/metadata.h"
#include "actions/rewrite.h"
#include "document/call_context.h"
#include "tests/support/document_builder.h"

namespace {

void rewrite(const std::string& tokens) {
  tir::testing::DocumentBuilder builder;
  tir::Sentence* sentence = builder.add_sentence("the old man walked home");
  const std::vector<tir::Token*> words = tir::testing::tokens_of(sentence);
  for (tir::Token* word : words) builder.add_reading(word, "Nn-Sg", word->text());
  tir::Concept* function =
      builder.add_concept("vex::rewrite", words[1], words[2], {{"_tokens", tokens}});
  tir::RewriteHandler()(tir::runtime::Context(nullptr, nullptr, function, function));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        rewrite(text);
        break;
      case 1:
        tir::is_date(text);
        break;
      default:
        tir::get_filter(text);
        break;
    }
  } catch (const std::exception&) {
    // Refused input is reported by exception; only crashes, hangs and leaks are findings.
  }
  return 0;
}

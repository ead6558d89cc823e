// A tagger's tables as a language's .hmm container holds them, and a sentence tagged with them.
// The input is up to six parts separated by '\x01' bytes: the start, emission, transition,
// tag class and trigram rows, then the sentence's words (single spaces between them). Each
// token reads as a few tags chosen by its word's bytes. Malformed rows must fail with
// tir::Exception; tagging must leave every token that had readings with at least one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/annotation.h"
#include "foundation/exception.h"
#include "language/hmm.h"
#include "tests/support/document_builder.h"

namespace {

namespace hmm = tir::core::hmm;

constexpr std::size_t kMaxWords = 120;
const char* const kTags[] = {"Nn-Sg",   "V-Inf",      "Adj-Std",    "Det-Std",    "Prep-Std",
                             "Prop-Sg", "Punct-Sent", "Aux-Fin-be", "No-Such-Tag"};

std::vector<std::string> parts_of(const std::string& input) {
  std::vector<std::string> parts(6);
  std::size_t part = 0;
  for (char c : input) {
    if (c == '\x01' && part + 1 < parts.size()) {
      ++part;
      continue;
    }
    parts[part].push_back(c);
  }
  return parts;
}

std::string words_of(const std::string& text) {
  std::string words;
  std::string word;
  std::size_t count = 0;
  const auto flush = [&] {
    if (word.empty() || count >= kMaxWords) return;
    if (!words.empty()) words.push_back(' ');
    words += word;
    word.clear();
    ++count;
  };
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\0') {
      flush();
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  flush();
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = parts_of(std::string(reinterpret_cast<const char*>(data), size));
  hmm::Resource resource;
  try {
    hmm::detail::load_probalitity_table(resource.start, parts[0]);
    hmm::detail::load_emission_table(resource.emission, parts[1]);
    hmm::detail::load_transition_table(resource.transition, parts[2]);
    hmm::detail::load_tag_class_table(resource.tag_classes, parts[3]);
    hmm::detail::load_trigram_table(resource.trigram, parts[4]);
    hmm::detail::index(resource);
  } catch (const tir::Exception&) {
    return 0;
  }
  // The load reads the emission row straight into the score tables: it must make the rows the
  // text table indexed makes.
  hmm::Resource direct;
  direct.start = resource.start;
  direct.transition = resource.transition;
  hmm::detail::load_emission_rows(direct, parts[1]);
  hmm::detail::index_tags(direct);
  if (direct.scores.rows.size() != resource.scores.rows.size() ||
      direct.scores.suffix_rows.size() != resource.scores.suffix_rows.size() ||
      direct.suffix_emissions != resource.suffix_emissions ||
      direct.scores.slots != resource.scores.slots) {
    __builtin_trap();
  }
  const std::string words = words_of(parts[5]);
  if (words.empty()) return 0;
  tir::testing::DocumentBuilder builder;
  tir::Sentence* sentence = builder.add_sentence(words);
  const auto tokens = tir::testing::tokens_of(sentence);
  for (tir::Token* token : tokens) {
    const std::string text(token->text());
    const auto first = static_cast<unsigned char>(text[0]);
    const auto last = static_cast<unsigned char>(text.back());
    // None, one or more tags, repeated ones among them.
    const std::size_t count = first % 4;
    for (std::size_t i = 0; i < count; ++i) {
      builder.add_reading(token, kTags[(last + i * first) % (sizeof kTags / sizeof *kTags)], text);
    }
  }
  std::vector<bool> had_readings;
  for (const tir::Token* token : tokens) had_readings.push_back(!token->readings.empty());
  hmm::detail::CalculatePermutation decoder(resource);
  decoder.title = hmm::detail::is_title(sentence->annotations);
  hmm::detail::build_lattice(sentence->annotations.front(), nullptr, decoder);
  decoder.apply_viterbi_algo();
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    if (had_readings[t] && tokens[t]->readings.empty()) __builtin_trap();
  }
  return 0;
}

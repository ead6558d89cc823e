// The instance pass over one document of person mentions (10,000 at 1x, then 4x and 16x): time
// per mention should stay flat as the document grows. Each person is named four ways: by given
// name alone before the full name (held back until the end of the pass), in full, by family
// name alone and with an abbreviated given name.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actions/instances.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"

namespace {

constexpr std::size_t kMentionsPerSentence = 8;

enum class Form { given, full, family, abbreviated };

// A distinct capitalised word per number: "G" or "F" followed by lower-case letters.
std::string word(char initial, std::size_t number) {
  std::string text(1, initial);
  do {
    text += static_cast<char>('a' + number % 26);
    number /= 26;
  } while (number != 0);
  return text;
}

struct PersonDocument {
  tir::testing::BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> blackboard = factory.make();
};

// One sentence of up to kMentionsPerSentence mentions of one form, for persons [first, last).
// Built in a collection of its own, so that finding a token's sentence stays cheap, then moved
// into the document.
void add_sentence(tir::Blackboard& blackboard, Form form, std::size_t first, std::size_t last) {
  tir::testing::DocumentBuilder builder;
  std::string words;
  for (std::size_t person = first; person < last; ++person) {
    if (!words.empty()) words += " and ";
    const std::string given = word('G', person);
    const std::string family = word('F', person);
    switch (form) {
      case Form::given:
        words += given;
        break;
      case Form::full:
        words += given + ' ' + family;
        break;
      case Form::family:
        words += family;
        break;
      case Form::abbreviated:
        words += given.substr(0, 1) + ". " + family;
        break;
    }
  }
  tir::Sentence* sentence = builder.add_sentence(words, true);
  std::size_t token = 0;
  for (std::size_t person = first; person < last; ++person, ++token) {
    tir::Token* const begin = builder.token(0, token);
    if (form == Form::given) {
      builder.add_concept("Person", begin, begin);
      builder.add_concept("PersonGiv", begin, begin);
    } else if (form == Form::family) {
      builder.add_concept("Person", begin, begin);
      builder.add_concept("PersonFam", begin, begin);
    } else {
      tir::Token* const end = builder.token(0, ++token);
      builder.add_concept("Person", begin, end);
      builder.add_concept("PersonGiv", begin, begin);
      builder.add_concept("PersonFam", end, end);
      builder.add_concept("FamilyName", end, end);
    }
    ++token;  // "and"
  }
  builder.collection().unlink(sentence);
  blackboard.annotations->push_back(sentence);
}

std::unique_ptr<PersonDocument> make_document(std::size_t mentions) {
  auto doc = std::make_unique<PersonDocument>();
  const std::size_t persons = mentions / 4;
  for (const Form form : {Form::given, Form::full, Form::family, Form::abbreviated}) {
    for (std::size_t first = 0; first < persons; first += kMentionsPerSentence) {
      const std::size_t last = std::min(persons, first + kMentionsPerSentence);
      add_sentence(*doc->blackboard, form, first, last);
    }
  }
  return doc;
}

void BM_InstancePass(benchmark::State& state) {
  const auto mentions = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // A fresh document per run: the first pass is the one that links the mentions.
    state.PauseTiming();
    auto doc = make_document(mentions);
    state.ResumeTiming();
    tir::instances::apply(doc->blackboard.get());
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["mentions"] = static_cast<double>(mentions);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mentions));
}
BENCHMARK(BM_InstancePass)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

}  // namespace

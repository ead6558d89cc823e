// The result writers alone over a synthetic document of 25,000 tokens at 1x, then 4x and 16x:
// sentences of 20 tokens, three readings per token, one concept with attributes per five tokens.
// Reports the JSON written per second and the time per token, which should stay flat as the
// document grows. Also the filter handle's marking over the same document.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "api/internal_json.h"
#include "api/output_filter.h"
#include "api/result_json.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "tests/support/blackboard_factory.h"

namespace {

constexpr std::int64_t kBaseTokens = 25000;
constexpr int kTokensPerSentence = 20;
constexpr int kTokensPerConcept = 5;

const char* const kConcepts[] = {"Person", "City", "Organization", "Date", "Amount"};

struct SyntheticDocument {
  explicit SyntheticDocument(std::int64_t tokens) : blackboard(factory.make()) {
    blackboard->language = "english";
    std::int32_t offset = 0;
    for (std::int64_t first = 0; first < tokens; first += kTokensPerSentence) {
      auto* sentence = new tir::Sentence(offset, offset);
      blackboard->annotations->push_back(sentence);
      tir::AnnotationCollection& list = sentence->annotations;
      for (std::int64_t t = first; t < first + kTokensPerSentence && t < tokens; ++t) {
        const std::string literal = "word" + std::to_string(t % 997);
        auto* token =
            new tir::Token(offset, offset + static_cast<std::int32_t>(literal.size()), literal);
        offset = token->end + 1;
        token->properties = {"lower"};
        tir::MorphData verb("V-Pres", literal, 0.5);
        verb.mutable_extras() = {"sg"};
        token->readings = {tir::MorphData("Nn-Std", literal, 1.0), std::move(verb),
                           tir::MorphData("Adj-Std", literal + "e", 0.25)};
        if (t % kTokensPerConcept == 0) {
          auto* concept =
              new tir::Concept(token->begin, token->end, kConcepts[(t / kTokensPerConcept) % 5]);
          concept->flags = tir::Concept::import;
          concept->add("canonical", literal, tir::CAST_Own);
          concept->add("kind", "entity", tir::CAST_Own);
          concept->add("_rule", "rules.vex:12", tir::CAST_Own);
          list.push_back(concept);
          list.push_back(token);
          auto* end = new tir::EndAnnotation(token->end, token->end);
          end->concepts.push_back(concept);
          concept->end_annotation = end;
          list.push_back(end);
        } else {
          list.push_back(token);
        }
      }
      sentence->end = offset - 1;
      list.push_back(new tir::EndOfStream(sentence->end, sentence->end));
    }
  }

  tir::testing::BlackboardFactory factory;
  std::shared_ptr<tir::Blackboard> blackboard;
};

void report(benchmark::State& state, std::int64_t tokens, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["json_bytes"] = static_cast<double>(bytes);
  state.counters["ns_per_token"] = benchmark::Counter(
      static_cast<double>(tokens) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The writer itself: one stream whose buffer is rewound and reused, so that what is timed is
// the writing and not the first touch of fresh memory.
template <void (*Write)(tir::Blackboard&, std::ostream&)>
void BM_Write(benchmark::State& state) {
  const std::int64_t tokens = kBaseTokens * state.range(0);
  SyntheticDocument document(tokens);
  std::ostringstream out;
  Write(*document.blackboard, out);  // grows the buffer once, untimed
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.seekp(0);
    Write(*document.blackboard, out);
    bytes = static_cast<std::size_t>(out.tellp());
    benchmark::DoNotOptimize(bytes);
  }
  report(state, tokens, bytes);
}

void BM_ResultJson(benchmark::State& state) { BM_Write<tir::stream_json_api_format>(state); }
void BM_InternalJson(benchmark::State& state) {
  BM_Write<tir::stream_internal_results_json_format>(state);
}

// What the C interface pays: a new string stream per call, grown as the text comes.
void BM_ResultJsonFreshStream(benchmark::State& state) {
  const std::int64_t tokens = kBaseTokens * state.range(0);
  SyntheticDocument document(tokens);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    tir::stream_json_api_format(*document.blackboard, out);
    bytes = static_cast<std::size_t>(out.tellp());
    benchmark::DoNotOptimize(bytes);
  }
  report(state, tokens, bytes);
}

// Marking with a two-name pattern list; marks are only ever cleared, so every round after the
// first walks the same document with the same answers.
void BM_FilterProcess(benchmark::State& state) {
  const std::int64_t tokens = kBaseTokens * state.range(0);
  SyntheticDocument document(tokens);
  const tir::Filter filter("Person|C.*");
  for (auto _ : state) filter.process(*document.blackboard);
  state.counters["ns_per_token"] = benchmark::Counter(
      static_cast<double>(tokens) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ResultJson)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultJsonFreshStream)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternalJson)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterProcess)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

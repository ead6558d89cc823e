// Building the seven text streams of a synthetic 100,000-token document: one benchmark per
// stream type (time per build, tokens per second, bytes of stream text per token), and one that
// builds all seven in a row as a domain's lexicon lookup does. BM_LiteralStreamBySize builds
// the literal stream of documents of 25,000 to 400,000 tokens: its tokens per second must
// not fall with the size (whole files are documents of millions of tokens).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "document/annotation.h"
#include "document/text_streams.h"

namespace {

constexpr int kTokens = 100000;
constexpr int kSentenceLength = 20;

// Mostly ASCII words with some accented and some capitalised ones; every tenth token is a tagged
// compound of two components, every fifteenth has no reading, and every twentieth token opens a
// concept with a canonical value.
const tir::AnnotationCollection& document(int tokens = kTokens) {
  static std::map<int, const tir::AnnotationCollection*> made;
  const tir::AnnotationCollection*& built = made[tokens];
  if (built != nullptr) return *built;
  built = [tokens] {
    const std::vector<std::string> words{"the",           "Analysis", "of",           "caf\xC3\xA9",
                                         "results",       "were",     "Na\xC3\xAFve", "in",
                                         "Z\xC3\xBCrich", "and",      "models",       "PARIS"};
    auto* collection = new tir::AnnotationCollection;
    std::int32_t offset = 0;
    tir::Sentence* sentence = nullptr;
    for (int i = 0; i < tokens; ++i) {
      if (i % kSentenceLength == 0) {
        sentence = new tir::Sentence(offset, offset);
        collection->push_back(sentence);
      }
      const std::string& word = words[static_cast<std::size_t>(i) % words.size()];
      const auto begin = offset;
      const auto end = begin + static_cast<std::int32_t>(word.size());
      if (i % 20 == 7) {
        auto* concept = new tir::Concept(begin, end, "Thing");
        concept->add("canonical", word + " canonical", tir::CAST_Own);
        sentence->annotations.push_back(concept);
      }
      auto* token = new tir::Token(begin, end, word);
      if (i % 15 != 3) {
        tir::MorphData reading("Nn-Std", word, 1.0);
        if (i % 10 == 5) {
          token->flags |= tir::Token::tag_flag;
          reading.mutable_components().emplace_back("Nn-Std", word.substr(0, word.size() / 2), 1.0);
          reading.mutable_components().emplace_back("Nn-Std", word.substr(word.size() / 2), 1.0);
        }
        token->readings = {std::move(reading)};
      }
      sentence->annotations.push_back(token);
      offset = end + 1;
      if (i % kSentenceLength == kSentenceLength - 1) {
        sentence->end = end;
        sentence->annotations.push_back(new tir::EndOfStream(end, end));
      }
    }
    return collection;
  }();
  return *built;
}

void BM_BuildStream(benchmark::State& state) {
  const auto type = static_cast<tir::text_stream_type>(state.range(0));
  const tir::AnnotationCollection& collection = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    tir::annotation_stream_info info = tir::get_annotation_buffer(collection, type);
    bytes = info.buffer.size();
    benchmark::DoNotOptimize(info.buffer.data());
  }
  state.SetLabel(tir::get_stream_name(type));
  state.counters["bytes_per_token"] = static_cast<double>(bytes) / kTokens;
  state.counters["tokens_per_second"] = benchmark::Counter(
      static_cast<double>(kTokens), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildStream)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_BuildAllSevenStreams(benchmark::State& state) {
  const tir::AnnotationCollection& collection = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (std::uint32_t type = 0; type < 7; ++type) {
      tir::annotation_stream_info info =
          tir::get_annotation_buffer(collection, static_cast<tir::text_stream_type>(type));
      bytes += info.buffer.size();
      benchmark::DoNotOptimize(info.buffer.data());
    }
  }
  state.counters["bytes_per_token"] = static_cast<double>(bytes) / kTokens;
  state.counters["tokens_per_second"] = benchmark::Counter(
      static_cast<double>(kTokens), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildAllSevenStreams)->Unit(benchmark::kMillisecond);

void BM_LiteralStreamBySize(benchmark::State& state) {
  const int tokens = static_cast<int>(state.range(0));
  const tir::AnnotationCollection& collection = document(tokens);
  for (auto _ : state) {
    tir::annotation_stream_info info =
        tir::get_annotation_buffer(collection, tir::text_stream_type::literal_stream);
    benchmark::DoNotOptimize(info.buffer.data());
  }
  state.counters["tokens_per_second"] = benchmark::Counter(
      static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LiteralStreamBySize)
    ->ArgName("tokens")
    ->RangeMultiplier(4)
    ->Range(25000, 400000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

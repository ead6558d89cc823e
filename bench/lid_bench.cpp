// Language identification over the sample package's network: whole-text identification of mixed
// text (no early decision: the languages alternate), of unknown words (the block path) and of
// short sentences one by one, and section detection. Sizes 1x, 4x and 16x of about 1 MB show
// that the cost grows linearly.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/options.h"
#include "lid/lid_store.h"

namespace {

// Built on the first call and shared by the rest of the run. Each entry is in a different language
// from its neighbours, the last and first included, so cycling through the list changes language
// at every step.
const std::vector<std::string>& sentences() {
  static const std::vector<std::string> all{
      "The weather is very good today and we will go to the city with our friends.",
      "Das Wetter ist heute sehr gut und wir gehen mit unseren Freunden in die Stadt.",
      "Le temps est très beau aujourd'hui et nous allons dans la ville avec nos amis.",
      "El tiempo está muy bueno hoy y vamos a la ciudad con nuestros amigos.",
      "Het weer is vandaag heel goed en wij gaan met onze vrienden naar de stad.",
      "Ο καιρός είναι πολύ καλός σήμερα και θα πάμε στην πόλη με τους φίλους μας.",
      "Сегодня очень хорошая погода, и мы идём в город с нашими друзьями.",
  };
  return all;
}

// Paragraphs of three sentences of one language, languages in turn, blank lines between.
std::string mixed_text(std::size_t bytes) {
  std::string text;
  // The size is tested before each append and paragraphs are added whole, so the text ends at or
  // just past `bytes` and no multi-byte character is cut. Zero bytes gives an empty text.
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    // The index wraps around the seven sentences: paragraph 7 uses sentence 0 again, paragraph 8
    // sentence 1.
    const std::string& sentence = sentences()[i % sentences().size()];
    text += sentence + " " + sentence + " " + sentence + "\n\n";
  }
  return text;
}

std::string unknown_words(std::size_t bytes) {
  // The trailing space matters: without it the last word of one copy would join the first word of
  // the next.
  const std::string words = "ภาษาไทย 中文字符 한국어 ქართული ";
  std::string text;
  while (text.size() < bytes) text += words;
  return text;
}

// One store serves every benchmark here, so what it keeps between calls carries over from one row
// to the next.
tir::lid::LIDStore& store() {
  static const auto engine = tir::sample::make_engine(VEXLAN_SAMPLE_TRIMEL);
  // The store receives a raw pointer, so the engine must outlive it. Function statics are
  // destroyed in reverse order of construction, hence the engine is declared first.
  static tir::lid::LIDStore lid(engine.get(),
                                tir::convert_string_to_api_options("{\"long_names\":\"false\"}"));
  return lid;
}

constexpr std::size_t kMegabyte = 1 << 20;

void BM_IdentifyMixedText(benchmark::State& state) {
  // The argument is a size in units of 1,048,576 bytes. The text is built ahead of the loop, so
  // its construction is not timed.
  const std::string text = mixed_text(kMegabyte * static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto result = store().identify_language(text.data(), text.size());
    benchmark::DoNotOptimize(result);
  }
  // Uses the real text length, which can exceed the requested size by part of a paragraph.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IdentifyMixedText)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_IdentifyUnknownWords(benchmark::State& state) {
  const std::string text = unknown_words(kMegabyte * static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto result = store().identify_language(text.data(), text.size());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IdentifyUnknownWords)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Every word new: the network walk runs for each one (no remembered answers help).
void BM_IdentifyDistinctWords(benchmark::State& state) {
  std::string text;
  for (std::size_t i = 0; text.size() < kMegabyte * static_cast<std::size_t>(state.range(0)); ++i) {
    text += "zq";
    // Writes i in base 26, lowest digit first: 0 gives "zq", 1 "zqb", 26 "zqab", 27 "zqbb". The
    // last letter stands for the highest digit and is never 'a', so no two numbers give the same
    // word.
    for (std::size_t n = i; n > 0; n /= 26) text += static_cast<char>('a' + n % 26);
    text += ' ';
  }
  for (auto _ : state) {
    auto result = store().identify_language(text.data(), text.size());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IdentifyDistinctWords)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_IdentifyShortSentences(benchmark::State& state) {
  // Summed across all iterations, so the total is reported below without multiplying by the
  // iteration count.
  std::size_t bytes = 0;
  for (auto _ : state) {
    // One iteration covers the whole list, so the reported time is for seven calls; the item rate
    // counts single sentences.
    for (const std::string& sentence : sentences()) {
      auto result = store().identify_language(sentence.data(), sentence.size());
      benchmark::DoNotOptimize(result);
      bytes += sentence.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sentences().size()));
}
// Takes no size argument because the body never reads `state.range`.
BENCHMARK(BM_IdentifyShortSentences);

void BM_Sections(benchmark::State& state) {
  const std::string text = mixed_text(kMegabyte * static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto json = store().identify_language_sections(text.data(), text.size());
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Sections)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The most pieces a text can have: every few bytes a blank line.
void BM_SectionsTinyPieces(benchmark::State& state) {
  // Each piece is 7 bytes, so size 1 gives 149,797 pieces and 1,048,579 bytes.
  std::string text;
  while (text.size() < kMegabyte * static_cast<std::size_t>(state.range(0))) text += "de la\n\n";
  for (auto _ : state) {
    auto json = store().identify_language_sections(text.data(), text.size());
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SectionsTinyPieces)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

// The whole analysis (sentences, tokens, lexicon readings, disambiguation, tagging) of a
// generated English text of about 1 MB with the sample language package: known words from the
// package's lexicon and made-up words that no lexicon knows. Reports tokens per second and the
// process's peak resident memory.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "examples/sample_package/sample_package.h"

namespace {

constexpr std::size_t kTextBytes = 1 << 20;

// Sentences of a small grammar over the lexicon's words, grouped by part of speech; about one
// noun or adjective in eight is a made-up word.
std::string english_text(std::size_t bytes) {
  std::map<std::string, std::vector<std::string>> words;
  for (const auto& entry :
       tir::sample::read_lexicon(std::string(VEXLAN_SAMPLE_SOURCES) + "/lexicon.tsv")) {
    words[entry.tags].push_back(entry.word);
  }
  std::mt19937 random(20240611);
  const auto pick = [&](const char* tag) -> const std::string& {
    const auto& list = words.at(tag);
    return list[random() % list.size()];
  };
  const auto made_up = [&] {
    static const char* const kSyllables[] = {"glor", "pim", "zan", "trel", "vok", "quil",
                                             "bran", "dex", "fum", "wick", "lo",  "ter"};
    std::string word;
    for (int i = 0, n = 2 + static_cast<int>(random() % 2); i < n; ++i) {
      word += kSyllables[random() % 12];
    }
    return word;
  };
  const auto noun_phrase = [&](std::string& out) {
    out += random() % 3 == 0 ? "a " : "the ";
    if (random() % 3 == 0) out += (random() % 8 == 0 ? made_up() : pick("Adj-Std")) + " ";
    out += random() % 8 == 0 ? made_up() : pick(random() % 2 ? "Nn-Sg" : "Nn-Pl");
  };
  std::string text;
  text.reserve(bytes + 200);
  while (text.size() < bytes) {
    std::string sentence;
    if (random() % 4 == 0) {
      sentence += pick("Pron-Pers");
    } else {
      noun_phrase(sentence);
    }
    switch (random() % 3) {
      case 0:
        sentence += " " + pick("V-Past") + " ";
        break;
      case 1:
        sentence += " can " + pick("V-Inf") + " ";
        break;
      default:
        sentence += " " + pick("Aux-Fin") + " " + pick("Adv-Std") + " " + pick("V-PrPart") + " ";
        break;
    }
    noun_phrase(sentence);
    if (random() % 2 == 0) {
      sentence += " " + pick("Prep-Std") + " ";
      noun_phrase(sentence);
    }
    sentence[0] = static_cast<char>(sentence[0] >= 'a' && sentence[0] <= 'z' ? sentence[0] - 32
                                                                             : sentence[0]);
    text += sentence + (random() % 5 == 0 ? ", and then it rained.\n" : ". ");
  }
  return text;
}

const std::string& benchmark_text() {
  static const std::string text = english_text(kTextBytes);
  return text;
}

double peak_rss_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

void BM_AnalyseEnglishText(benchmark::State& state) {
  const std::string& text = benchmark_text();
  auto engine = tir::sample::make_engine(VEXLAN_SAMPLE_TRIMEL);
  auto analyzer = tir::sample::make_analyzer(engine, "english");
  std::size_t tokens = 0;
  std::size_t unknown = 0;
  for (auto _ : state) {
    auto document = tir::sample::make_document(*analyzer);
    tir::sample::analyse(*document, text.data(), text.size());
    const auto counts = tir::sample::count(*document);
    tokens += counts.tokens;
    unknown = counts.unknown;
    benchmark::DoNotOptimize(document.get());
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(tokens));
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["tokens_per_document"] =
      static_cast<double>(tokens) / static_cast<double>(state.iterations());
  state.counters["unknown_per_document"] = static_cast<double>(unknown);
  state.counters["peak_rss_MB"] = peak_rss_megabytes();
}
BENCHMARK(BM_AnalyseEnglishText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// What the whole-analysis benchmarks share: English prose generated over the sample package's
// lexicon, and the process's peak resident memory. Header-only: each benchmark is one program.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "examples/sample_package/sample_analysis.h"
#include "examples/sample_package/sample_package.h"

namespace tir::bench {

// Sentences of a small grammar over the words of `lexicon` (the package's lexicon.tsv), grouped
// by part of speech, until the text holds at least `bytes` bytes; about one noun or adjective in
// eight is a made-up word that no lexicon knows.
inline std::string english_text(const std::string& lexicon, std::size_t bytes) {
  std::map<std::string, std::vector<std::string>> words;
  for (const auto& entry : tir::sample::read_lexicon(lexicon)) {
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

// `bytes` bytes of the licence texts Debian ships (/usr/share/common-licenses, in name order,
// repeated), or of english_text over `lexicon` where they are missing.
inline std::string licence_prose(const std::string& lexicon, std::size_t bytes) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/share/common-licenses", error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string one;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    one.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    one += "\n\n";
  }
  if (one.size() < 2) one = english_text(lexicon, std::size_t{1} << 20);
  std::string text;
  text.reserve(bytes + one.size());
  while (text.size() < bytes) text += one;
  text.resize(bytes);
  return text;
}

struct AnalysisCounts {
  std::size_t tokens = 0;   // over every iteration
  std::size_t unknown = 0;  // in one document
};

// Analyses `text` (which must outlive the document) into `document` and adds what it found to
// `counts`.
template <class Document>
void analyse_counting(Document& document, const std::string& text, AnalysisCounts& counts) {
  tir::sample::analyse(document, text.data(), text.size());
  const auto found = tir::sample::count(document);
  counts.tokens += found.tokens;
  counts.unknown = found.unknown;
  benchmark::DoNotOptimize(&document);
}

// The benchmark loop of whole-text analysis: each iteration analyses `text` in a fresh document
// of `analyzer`, and frees it with the clock stopped.
template <class Analyzer>
AnalysisCounts analyse_each_iteration(benchmark::State& state, Analyzer& analyzer,
                                      const std::string& text) {
  AnalysisCounts counts;
  for (auto _ : state) {
    auto document = tir::sample::make_document(analyzer);
    analyse_counting(*document, text, counts);
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  return counts;
}

inline double peak_rss_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

}  // namespace tir::bench

// The main road of a document through the C interface, as a host takes it: analysis, the run of
// a domain of about 1,000 word and phrase rules over the sample lexicon (compiled at start-up),
// and the result JSON, over the sample text repeated to 64 KiB, 256 KiB and 1 MiB (the time per
// byte must not grow with the size). One thread, and eight threads on one engine, analyser and
// domain with a document each.
//
// Counters: tokens_per_s and json_MB_per_s are per thread; peak_heap_per_input_byte is the
// largest growth of the heap in use along one road (after analysis, after the domain run, with
// the result JSON held), over the input's size; peak_rss_MB is the process's peak.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/tir_api.h"
#include "bench/sample_text.h"
#include "examples/sample_package/sample_package.h"
#include "foundation/environment.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFullSize = std::size_t{1} << 20;
constexpr int kRules = 1000;

[[noreturn]] void give_up(const std::string& what) {
  std::cerr << "api_bench: " << what << '\n';
  std::exit(1);
}

// Words that a rule literal takes as they are (no quotes, apostrophes or punctuation).
bool usable(const std::string& word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

// One rule per distinct word of the lexicon, then phrases of a determiner or an adjective with
// a noun, up to kRules rules in all; concept names are shared by many rules, as in real domains.
std::string generated_rules() {
  std::set<std::string> words;
  std::vector<std::string> nouns;
  for (const auto& entry :
       tir::sample::read_lexicon(std::string(VEXLAN_SAMPLE_SOURCES) + "/lexicon.tsv")) {
    if (!usable(entry.word)) continue;
    words.insert(entry.word);
    if (entry.tags.rfind("Nn-", 0) == 0) nouns.push_back(entry.word);
  }
  std::string rules = "namespace grammar {\n";
  int count = 0;
  for (const std::string& word : words) {
    if (count == kRules) break;
    rules += "  rule:{ <\"" + word + "\"> }=Word" + std::to_string(count % 40) + ";\n";
    ++count;
  }
  rules += "}\nnamespace entities {\n";
  const char* const kLeads[] = {"<\"the\">", "<\"a\">", "<Adj>", "<Det> <Adj>"};
  for (int lead = 0; count < kRules && !nouns.empty(); ++lead) {
    for (const std::string& noun : nouns) {
      if (count == kRules) break;
      rules += std::string("  rule:{ ") + kLeads[lead % 4] + " <\"" + noun + "\"> }=Phrase" +
               std::to_string(count % 30) + ";\n";
      ++count;
    }
  }
  rules += "}\n";
  return rules;
}

// The sample text in whole copies up to `bytes`.
std::string repeated_sample(std::size_t bytes) {
  const std::string sample = tir::file::load(VEXLAN_SAMPLE_SOURCES "/../sample.txt");
  std::string text;
  text.reserve(bytes);
  while (text.size() + sample.size() <= bytes) text += sample;
  return text;
}

std::size_t heap_in_use() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Text {
  std::string bytes;
  std::size_t tokens = 0;
  std::size_t concepts = 0;
  std::size_t json_bytes = 0;
  double peak_heap_per_byte = 0;
};

// The engine, analyser and domain that every thread shares, and the texts with what one road
// over each gives (measured once, outside the timings).
struct Road {
  Road() {
    const fs::path trimel = VEXLAN_SAMPLE_TRIMEL;
    const std::string engine_options = "{\"root_path\":\"" + trimel.parent_path().string() +
                                       "\",\"trimel\":\"" + trimel.string() + "\"}";
    engine = must("engine", tir_api_get_engine(engine_options.c_str(), 0, &error));
    analyzer =
        must("analyzer", tir_api_get_analyzer(engine, "{\"language\":\"english\"}", 0, &error));
    const fs::path folder = fs::temp_directory_path() / ("api_bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "rules.vex") << generated_rules();
    const std::string domain_file = (folder / "rules.dom").string();
    const std::string build = "{\"force\":\"true\",\"input_files\":\"" +
                              (folder / "rules.vex").string() + "\",\"output_file\":\"" +
                              domain_file + "\"}";
    const char* result =
        must("compile", tir_api_compile_domain(build.c_str(), build.size(), &error));
    if (std::strncmp(result, "{\"return\":true", 14) != 0) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      give_up(result);
    }
    domain = must("domain", tir_api_load_domain(engine, domain_file.c_str(),
                                                "{\"annotation_filter\":\".*\"}", 0, &error));
    // The engine holds the loaded domain; the files are no longer needed.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    for (const std::size_t size : {kFullSize / 16, kFullSize / 4, kFullSize}) {
      texts[size] = measure(repeated_sample(size));
    }
  }

  template <typename T>
  T* must(const char* what, T* result) {
    if (result == nullptr) give_up(std::string(what) + ": " + error.message);
    return result;
  }

  Text measure(std::string bytes) {
    Text text;
    text.bytes = std::move(bytes);
    const std::size_t before = heap_in_use();
    std::size_t peak = 0;
    tir_object* document =
        must("analysis", tir_api_analyze_document(analyzer, text.bytes.data(), text.bytes.size(),
                                                  nullptr, 0, &error));
    peak = std::max(peak, heap_in_use());
    must("domain run", tir_api_domain_process(domain, document, &error));
    peak = std::max(peak, heap_in_use());
    std::size_t length = 0;
    const char* json =
        must("result JSON", tir_api_get_result_json_buffer(document, &length, &error));
    peak = std::max(peak, heap_in_use());
    text.json_bytes = length;
    text.peak_heap_per_byte =
        peak > before ? static_cast<double>(peak - before) / static_cast<double>(text.bytes.size())
                      : 0.0;
    const auto result = nlohmann::json::parse(json, json + length);
    for (const auto& sentence : result.at("sentences")) {
      for (const auto& item : sentence.at(3)) {
        if (item.at(0) == 3) ++text.tokens;
        if (item.at(0) == 2) ++text.concepts;
      }
    }
    tir_api_dec_ref(document, &error);
    return text;
  }

  tir_exception error{};
  tir_object* engine = nullptr;
  tir_object* analyzer = nullptr;
  tir_object* domain = nullptr;
  std::map<std::size_t, Text> texts;
};

Road& road() {
  static Road instance;
  return instance;
}

void BM_MainRoad(benchmark::State& state) {
  Road& r = road();
  const Text& text = r.texts.at(static_cast<std::size_t>(state.range(0)));
  tir_exception error{};
  for (auto _ : state) {
    tir_object* document = tir_api_analyze_document(r.analyzer, text.bytes.data(),
                                                    text.bytes.size(), nullptr, 0, &error);
    tir_api_domain_process(r.domain, document, &error);
    std::size_t length = 0;
    benchmark::DoNotOptimize(tir_api_get_result_json_buffer(document, &length, &error));
    tir_api_dec_ref(document, &error);
    if (error.type != 0) {
      state.SkipWithError(error.message);
      break;
    }
  }
  const auto iterations = static_cast<double>(state.iterations());
  using benchmark::Counter;
  state.SetBytesProcessed(static_cast<std::int64_t>(text.bytes.size() * state.iterations()));
  // Every thread reports the same figures of its own road; the table shows their mean.
  const auto each = [](double value) { return Counter(value, Counter::kAvgThreads); };
  state.counters["tokens"] = each(static_cast<double>(text.tokens));
  state.counters["concepts"] = each(static_cast<double>(text.concepts));
  state.counters["tokens_per_s"] = Counter(static_cast<double>(text.tokens) * iterations,
                                           Counter::kIsRate | Counter::kAvgThreads);
  state.counters["json_MB_per_s"] = Counter(static_cast<double>(text.json_bytes) * iterations / 1e6,
                                            Counter::kIsRate | Counter::kAvgThreads);
  state.counters["json_per_input_byte"] =
      each(static_cast<double>(text.json_bytes) / static_cast<double>(text.bytes.size()));
  state.counters["peak_heap_per_input_byte"] = each(text.peak_heap_per_byte);
  state.counters["peak_rss_MB"] = each(tir::bench::peak_rss_megabytes());
}

BENCHMARK(BM_MainRoad)
    ->Arg(kFullSize / 16)
    ->Arg(kFullSize / 4)
    ->Arg(kFullSize)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

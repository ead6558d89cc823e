// Domain runs as a host makes them, through the C interface: one document per paragraph of
// English prose (the licence texts Debian ships, repeated to VEXLAN_BENCH_TEXT_MB megabytes,
// 3 by default), analysed outside the timings; an iteration runs the domain over every
// paragraph. CPU time of the one benchmark thread. Workloads of realistic shape:
//   - pattern rules, 100 / 1,000 / 10,000: literals of the text's own words, half with a part of
//     speech after them, a quarter with an optional token, some stems, gaps and references to
//     two small word lexicons;
//   - lexicon domains of 10^4 / 10^5 / 10^6 names: the proper names of the hunspell en_US
//     dictionary, alone and then in pairs, so that the names and the text share no one's choice.
//   - rules an author writes for licence texts, a few by hand and then 1,000 / 10,000 of the
//     author's recurring shapes filled with the text's 64 most common words (half with a part of
//     speech, most with optional parts), so that nearly every rule is a candidate in nearly every
//     sentence ("common_word_rules");
//   - place-name lexicons ("place_lexicon"): the subdivisions and countries of iso-codes and the
//     cities of the time-zone database, 6% or 24% of them of several words (second argument),
//     padded to 10^3 ... 10^6 entries with German, French and Dutch words of Debian's word lists
//     that the text never holds. These rows also give the compile's wall and CPU time over all
//     threads ("compile_wall_s", "compile_cpu_s").
// The lexicon rows also look every n-gram of the same tokens (up to the longest name) up in a
// hash set of the same names, in the same process, and report the domain's speed over that
// baseline ("vs_ngram_hash"). Rows skip when the text or the names are missing.
// VEXLAN_BENCH_DOMAINS names a folder that keeps the generated sources and domains; a domain
// whose source there is the same text is loaded again without a build (its row then gives the
// compile figures only when this process built it), so that two builds of the library can be
// compared over the same domains without building the large lexicons twice.
// The memory rows run the 1,000-rule domain and write the result JSON over the same text, once
// paragraph by paragraph and once as one document, each in a child process of its own whose
// peak resident size is reset once its engine, analyser and domain stand ("run_peak_MB" is what
// the run adds to the size at that point); they run first, while the parent holds nothing. The
// whole-document rows also give, for each step (analysis, domain run, result JSON), the peak
// it reached and the size it left, above the size before the run ("<step>_peak_MB",
// "<step>_left_MB"): the peak is reset between steps, so each tells its own step. Beside them,
// "<step>_heap_MB" is what the allocator has handed out and not had back at the end of the step,
// less that before the run: objects the run still holds (the result text's whole reserved room
// included, resident or not), where the resident size also counts freed room that the allocator
// keeps, and the token slots, which it does not hand out. "domain_cpu_s" is the CPU time of the
// domain runs of the row: what a change to memory costs in time, one run, noisy.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/tir_api.h"
#include "bench/child_process.h"
#include "bench/proper_names.h"
#include "bench/sample_text.h"
#include "tests/support/pattern_workload.h"

namespace {

namespace fs = std::filesystem;

const char* const kLicences = "/usr/share/common-licenses";
using tir::bench::proper_names;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t text_bytes() {
  const char* megabytes = std::getenv("VEXLAN_BENCH_TEXT_MB");
  const double value = megabytes != nullptr ? std::atof(megabytes) : 3.0;
  return static_cast<std::size_t>((value > 0 ? value : 3.0) * 1024 * 1024);
}

// Paragraphs (split at blank lines) of the licence texts in name order, repeated up to `bytes`.
std::vector<std::string> paragraphs(std::size_t bytes) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kLicences, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> pieces;
  for (const auto& file : files) {
    const std::string text = read_file(file);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\n\n", start);
      if (end == std::string::npos) end = text.size();
      if (text.find_first_not_of(" \t\r\n\f", start) < end) {
        pieces.push_back(text.substr(start, end - start));
      }
      start = end + 2;
    }
  }
  std::vector<std::string> out;
  if (pieces.empty()) return out;
  std::size_t total = 0;
  for (std::size_t i = 0; total < bytes; ++i) {
    out.push_back(pieces[i % pieces.size()]);
    total += out.back().size();
  }
  return out;
}

// `count` names: the single names first, then pairs in a fixed scattered order.
std::vector<std::string> name_list(const std::vector<std::string>& names, std::size_t count) {
  std::vector<std::string> list;
  list.reserve(count);
  for (std::size_t i = 0; i < names.size() && list.size() < count; ++i) list.push_back(names[i]);
  const std::size_t n = names.size();
  for (std::size_t k = 0; list.size() < count && k < n * n; ++k) {
    const std::size_t pair = (k * 2654435761u) % (n * n);
    list.push_back(names[pair / n] + " " + names[pair % n]);
  }
  return list;
}

// The tokens of one paragraph, sentence by sentence, as the result JSON gives them.
std::vector<std::vector<std::string>> sentence_tokens(const nlohmann::json& result) {
  std::vector<std::vector<std::string>> sentences;
  for (const auto& sentence : result.at("sentences")) {
    auto& tokens = sentences.emplace_back();
    for (const auto& item : sentence.at(3)) {
      if (item.at(0) == 3) tokens.push_back(item.at(3).get<std::string>());
    }
  }
  return sentences;
}

struct Fixture {
  Fixture() {
    const fs::path trimel = VEXLAN_SAMPLE_TRIMEL;
    const std::string options = "{\"root_path\":\"" + trimel.parent_path().string() +
                                "\",\"trimel\":\"" + trimel.string() + "\"}";
    engine = tir_api_get_engine(options.c_str(), 0, &error);
    if (engine != nullptr) {
      analyzer = tir_api_get_analyzer(engine, "{\"language\":\"english\"}", 0, &error);
    }
    if (analyzer == nullptr) {
      problem = std::string("no analyser: ") + error.message;
      return;
    }
    texts = paragraphs(text_bytes());
    if (texts.empty()) {
      problem = std::string("no licence texts under ") + kLicences;
      return;
    }
    std::map<std::string, std::size_t> counts;
    for (const std::string& text : texts) {
      bytes += text.size();
      tir_object* document =
          tir_api_analyze_document(analyzer, text.data(), text.size(), nullptr, 0, &error);
      if (document == nullptr) continue;
      std::size_t length = 0;
      const char* json = tir_api_get_result_json_buffer(document, &length, &error);
      for (auto& sentence : sentence_tokens(nlohmann::json::parse(json, json + length))) {
        tokens += sentence.size();
        for (const auto& token : sentence) ++counts[token];
        sentences.push_back(std::move(sentence));
      }
      tir_api_dec_ref(document, &error);
    }
    // The text's words by frequency, for rules that fire as often as real ones do.
    for (const auto& [word, count] : counts) {
      if (word.size() > 1 && std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
          })) {
        words.push_back(word);
      }
    }
    std::stable_sort(words.begin(), words.end(),
                     [&counts](const auto& a, const auto& b) { return counts[a] > counts[b]; });
    if (const char* kept = std::getenv("VEXLAN_BENCH_DOMAINS"); kept != nullptr && *kept) {
      folder = kept;
      reuse = true;
    } else {
      folder = fs::temp_directory_path() / ("rule_workload_bench-" + std::to_string(::getpid()));
    }
    fs::create_directories(folder);
  }

  // VEXLAN_BENCH_KEEP_SOURCES keeps the generated sources and domains for a look.
  ~Fixture() {
    if (reuse || std::getenv("VEXLAN_BENCH_KEEP_SOURCES") != nullptr) return;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Compiles `source` into a domain and loads it; null with `problem` set when that fails.
  // `built` tells whether the domain was compiled or found in the kept folder.
  tir_object* domain(const std::string& name, const std::string& source, bool* built = nullptr) {
    // A kept domain is named by its source too: the source depends on the text (its size, its
    // words), and a run over another text must not build over a domain that a run over this
    // one will look for.
    const std::string file =
        reuse ? name + "-" + std::to_string(std::hash<std::string>{}(source) % 1000000007u) : name;
    const fs::path vex = folder / (file + ".vex");
    const fs::path dom = folder / (file + ".dom");
    const bool same = reuse && fs::exists(dom) && fs::exists(vex) && read_file(vex) == source;
    if (built != nullptr) *built = !same;
    if (same) return load(dom);
    std::ofstream(vex) << source;
    nlohmann::json build{
        {"force", "true"}, {"input_files", vex.string()}, {"output_file", dom.string()}};
    const std::string text = build.dump();
    const char* result = tir_api_compile_domain(text.c_str(), text.size(), &error);
    if (result == nullptr || std::strncmp(result, "{\"return\":true", 14) != 0) {
      problem = "the domain does not build: " +
                std::string(result != nullptr ? result : error.message).substr(0, 400);
      return nullptr;
    }
    return load(dom);
  }

  tir_object* load(const fs::path& dom) {
    tir_object* loaded = tir_api_load_domain(engine, dom.string().c_str(),
                                             "{\"annotation_filter\":\".*\"}", 0, &error);
    if (loaded == nullptr) problem = std::string("the domain does not load: ") + error.message;
    return loaded;
  }

  tir_exception error{};
  tir_object* engine = nullptr;
  tir_object* analyzer = nullptr;
  std::vector<std::string> texts;
  std::vector<std::vector<std::string>> sentences;
  std::vector<std::string> words;
  std::size_t bytes = 0;
  std::size_t tokens = 0;
  fs::path folder;
  bool reuse = false;
  std::string problem;
};

Fixture& fixture() {
  static Fixture built;
  return built;
}

std::string pattern_rules(const Fixture& f, int count) {
  return tir::testing::pattern_workload(f.words, count);
}

std::string lexicon_source(const std::vector<std::string>& names) {
  std::string source = "lexicon:{ ";
  for (std::size_t i = 0; i < names.size(); ++i) source += (i ? ", " : "") + names[i];
  return source + " }=Place;\n";
}

// Concepts the domain makes over the whole text (sentences left out): a check that the rules
// fire as real ones would, outside the timings.
std::size_t concepts_found(Fixture& f, tir_object* domain) {
  std::size_t count = 0;
  for (const std::string& text : f.texts) {
    tir_object* document =
        tir_api_analyze_document(f.analyzer, text.data(), text.size(), nullptr, 0, &f.error);
    if (document == nullptr) continue;
    tir_api_domain_process(domain, document, &f.error);
    std::size_t length = 0;
    const char* json = tir_api_get_result_json_buffer(document, &length, &f.error);
    const auto result = nlohmann::json::parse(json, json + length);
    for (const auto& sentence : result.at("sentences")) {
      for (const auto& item : sentence.at(3)) {
        if (item.at(0) == 2 && item.at(3) != "Sentence") ++count;
      }
    }
    tir_api_dec_ref(document, &f.error);
  }
  return count;
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Every document analysed afresh with the clock stopped, then the domain over all of them.
// Returns the domain's tokens per second of this thread's CPU time.
double run_domain(benchmark::State& state, Fixture& f, tir_object* domain) {
  double seconds = 0;
  std::vector<tir_object*> documents;
  documents.reserve(f.texts.size());
  for (auto _ : state) {
    state.PauseTiming();
    for (const std::string& text : f.texts) {
      documents.push_back(
          tir_api_analyze_document(f.analyzer, text.data(), text.size(), nullptr, 0, &f.error));
    }
    state.ResumeTiming();
    const double start = thread_seconds();
    for (tir_object* document : documents) {
      if (document != nullptr) tir_api_domain_process(domain, document, &f.error);
    }
    seconds += thread_seconds() - start;
    state.PauseTiming();
    for (tir_object* document : documents) {
      if (document != nullptr) tir_api_dec_ref(document, &f.error);
    }
    documents.clear();
    state.ResumeTiming();
  }
  state.counters["tokens_per_s"] =
      benchmark::Counter(static_cast<double>(f.tokens) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["tokens"] = static_cast<double>(f.tokens);
  state.counters["peak_rss_MB"] = tir::bench::peak_rss_megabytes();
  state.counters["concepts"] = static_cast<double>(concepts_found(f, domain));
  return seconds > 0
             ? static_cast<double>(f.tokens) * static_cast<double>(state.iterations()) / seconds
             : 0.0;
}

void pattern_rules_run(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  tir_object* domain = f.domain("rules" + std::to_string(state.range(0)),
                                pattern_rules(f, static_cast<int>(state.range(0))));
  if (domain == nullptr) return state.SkipWithError(f.problem.c_str());
  run_domain(state, f, domain);
  tir_api_dec_ref(domain, &f.error);
}

// Matches of every n-gram (n up to the most words of a name) of every sentence in a hash set of
// the names, in tokens per second of CPU time.
double ngram_hash_speed(const Fixture& f, const std::vector<std::string>& names) {
  std::unordered_set<std::string> set(names.begin(), names.end());
  std::size_t longest = 1;
  for (const auto& name : names) {
    longest = std::max<std::size_t>(longest, 1 + std::count(name.begin(), name.end(), ' '));
  }
  std::size_t found = 0;
  std::string key;
  const double start = thread_seconds();
  for (int round = 0; round < 3; ++round) {
    for (const auto& sentence : f.sentences) {
      for (std::size_t i = 0; i < sentence.size(); ++i) {
        key.clear();
        for (std::size_t n = 0; n < longest && i + n < sentence.size(); ++n) {
          if (n > 0) key += ' ';
          key += sentence[i + n];
          found += set.count(key);
        }
      }
    }
  }
  benchmark::DoNotOptimize(found);
  const double seconds = thread_seconds() - start;
  return seconds > 0 ? 3.0 * static_cast<double>(f.tokens) / seconds : 0.0;
}

// Runs the lexicon's domain, then a plain hash of the same entries over the text's n-grams in
// this process, and reports the two speeds side by side; releases the domain.
void run_beside_ngram_hash(benchmark::State& state, Fixture& f, tir_object* domain,
                           const std::vector<std::string>& list) {
  const double speed = run_domain(state, f, domain);
  const double baseline = ngram_hash_speed(f, list);
  state.counters["ngram_hash_tokens_per_s"] = baseline;
  state.counters["vs_ngram_hash"] = baseline > 0 ? speed / baseline : 0.0;
  tir_api_dec_ref(domain, &f.error);
}

void lexicon_run(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  static const std::vector<std::string> names = proper_names();
  if (names.size() < 1000) return state.SkipWithError("no proper names in the en_US dictionary");
  const auto list = name_list(names, static_cast<std::size_t>(state.range(0)));
  tir_object* domain = f.domain("names" + std::to_string(state.range(0)), lexicon_source(list));
  if (domain == nullptr) return state.SkipWithError(f.problem.c_str());
  run_beside_ngram_hash(state, f, domain, list);
}

void common_word_rules_run(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  tir_object* domain =
      f.domain("common" + std::to_string(state.range(0)),
               tir::testing::common_word_workload(f.words, static_cast<int>(state.range(0))));
  if (domain == nullptr) return state.SkipWithError(f.problem.c_str());
  run_domain(state, f, domain);
  tir_api_dec_ref(domain, &f.error);
}

const char* const kPlaceFiles[] = {"/usr/share/iso-codes/json/iso_3166-2.json",
                                   "/usr/share/iso-codes/json/iso_3166-1.json"};
const char* const kZoneInfo = "/usr/share/zoneinfo";
const char* const kWordLists[] = {"/usr/share/dict/ngerman", "/usr/share/dict/french",
                                  "/usr/share/dict/dutch"};

// ASCII letters, with single spaces between words when `words` allows them.
bool plain_name(const std::string& name, bool words) {
  if (name.size() < 2 || name.front() == ' ' || name.back() == ' ') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if (c == ' ' && words && name[i - 1] != ' ') continue;
    return false;
  }
  return true;
}

// Real place names, sorted and distinct: single words first, then those of several words.
struct Places {
  std::vector<std::string> single;
  std::vector<std::string> several;
};

Places place_names() {
  std::set<std::string> names;
  for (const char* file : kPlaceFiles) {
    std::ifstream in(file);
    if (!in) continue;
    const nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
    if (!table.is_object()) continue;
    for (const auto& [key, list] : table.items()) {
      (void)key;
      if (!list.is_array()) continue;
      for (const auto& entry : list) {
        if (entry.is_object() && entry.contains("name") && entry["name"].is_string()) {
          names.insert(entry["name"].get<std::string>());
        }
      }
    }
  }
  std::error_code error;
  for (fs::recursive_directory_iterator it(kZoneInfo, error), end; !error && it != end;
       it.increment(error)) {
    std::string city = it->path().filename().string();
    std::replace(city.begin(), city.end(), '_', ' ');
    names.insert(city);
  }
  Places places;
  for (const std::string& name : names) {
    if (!plain_name(name, true)) continue;
    (name.find(' ') == std::string::npos ? places.single : places.several).push_back(name);
  }
  return places;
}

// Words of the German, French and Dutch lists (letters only, any script), taken from the three
// in turn, distinct, none of them a token of the text.
std::vector<std::string> foreign_words(const Fixture& f) {
  std::set<std::string> in_text;
  for (const auto& sentence : f.sentences) in_text.insert(sentence.begin(), sentence.end());
  std::vector<std::vector<std::string>> lists;
  for (const char* file : kWordLists) {
    std::ifstream in(file);
    auto& list = lists.emplace_back();
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() < 2 ||
          !std::all_of(line.begin(), line.end(),
                       [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                static_cast<unsigned char>(c) >= 0x80;
                       }) ||
          in_text.count(line) != 0) {
        continue;
      }
      list.push_back(line);
    }
  }
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (std::size_t i = 0;; ++i) {
    bool any = false;
    for (const auto& list : lists) {
      if (i >= list.size()) continue;
      any = true;
      if (seen.insert(list[i]).second) words.push_back(list[i]);
    }
    if (!any) break;
  }
  return words;
}

// `count` entries: place names with `several_percent` of them of several words (as many of the
// names as the share allows), then foreign words. Empty when there are not enough of either.
std::vector<std::string> place_lexicon(const Places& places, const std::vector<std::string>& pad,
                                       std::size_t count, std::size_t several_percent) {
  std::size_t single = places.single.size();
  std::size_t several = single * several_percent / (100 - several_percent);
  if (several > places.several.size()) {
    several = places.several.size();
    single = several * (100 - several_percent) / several_percent;
  }
  if (single + several > count) {
    several = count * several_percent / 100;
    single = count - several;
  }
  std::vector<std::string> list(places.single.begin(),
                                places.single.begin() + static_cast<std::ptrdiff_t>(single));
  // Spread over the list, so that the share holds at every size.
  for (std::size_t i = 0; i < several; ++i) {
    list.push_back(places.several[i * places.several.size() / std::max<std::size_t>(several, 1)]);
  }
  for (std::size_t i = 0; list.size() < count && i < pad.size(); ++i) list.push_back(pad[i]);
  if (list.size() < count) list.clear();
  return list;
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void place_lexicon_run(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  static const Places places = place_names();
  if (places.single.size() < 500 || places.several.size() < 100) {
    return state.SkipWithError("no place names (iso-codes and the time-zone database)");
  }
  static const std::vector<std::string> pad = foreign_words(f);
  const auto list = place_lexicon(places, pad, static_cast<std::size_t>(state.range(0)),
                                  static_cast<std::size_t>(state.range(1)));
  if (list.empty()) return state.SkipWithError("too few German, French and Dutch words");
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = process_cpu_seconds();
  const std::string name =
      "places" + std::to_string(state.range(0)) + "-" + std::to_string(state.range(1));
  bool built = true;
  tir_object* domain = f.domain(name, lexicon_source(list), &built);
  // The benchmark calls a row more than once: a kept domain's later calls give its build's
  // figures of this process again.
  static std::map<std::string, std::pair<double, double>> compiles;
  if (built) {
    compiles[name] = {
        process_cpu_seconds() - cpu_start,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count()};
  }
  if (const auto compiled = compiles.find(name); compiled != compiles.end()) {
    state.counters["compile_cpu_s"] = compiled->second.first;
    state.counters["compile_wall_s"] = compiled->second.second;
  }
  if (domain == nullptr) return state.SkipWithError(f.problem.c_str());
  run_beside_ngram_hash(state, f, domain, list);
}

double heap_in_use_kib() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / 1024.0;
}

struct MemoryOutcome {
  bool ok = false;
  double before_kib = 0;
  double peak_kib = 0;
  double json_bytes = 0;
  // Per step of the whole-document run, the resident size it peaked at and the size it left,
  // both less the size before the run: where the peak falls, and what each step keeps.
  double step_peak_kib[3] = {};
  double step_left_kib[3] = {};
  // The bytes the allocator has handed out and not had back, less those before the run: what
  // the step's objects hold, against what the resident size says.
  double step_heap_kib[3] = {};
  double domain_seconds = 0;
  char message[200] = {};
};

// In the child: the 1,000-rule domain over the text as one document or one per paragraph, with
// the result JSON of each document taken; without `domain_run`, the analysis and its JSON only,
// which tells the domain run's share of the whole-document figure from the analysis's own.
MemoryOutcome domain_memory_in_child(bool whole, bool domain_run) {
  MemoryOutcome outcome;
  Fixture& f = fixture();
  tir_object* domain = f.problem.empty() ? f.domain("memory", pattern_rules(f, 1000)) : nullptr;
  if (domain == nullptr) {
    std::snprintf(outcome.message, sizeof outcome.message, "%.190s", f.problem.c_str());
    return outcome;
  }
  std::string text;
  if (whole) {
    for (const std::string& paragraph : f.texts) text += paragraph + "\n\n";
  }
  // The fixture's own analysis of every paragraph is not part of the figure.
  std::ofstream("/proc/self/clear_refs") << "5";
  outcome.before_kib = static_cast<double>(tir::bench::status_kib("VmRSS:"));
  const double heap_before_kib = heap_in_use_kib();
  double run_peak_kib = 0;
  // Ends a step of the whole-document run: its figures, then the peak reset for the next one.
  const auto step = [&](int index) {
    if (!whole) return;
    const auto peak = static_cast<double>(tir::bench::status_kib("VmHWM:"));
    run_peak_kib = std::max(run_peak_kib, peak);
    outcome.step_peak_kib[index] = peak - outcome.before_kib;
    outcome.step_left_kib[index] =
        static_cast<double>(tir::bench::status_kib("VmRSS:")) - outcome.before_kib;
    outcome.step_heap_kib[index] = heap_in_use_kib() - heap_before_kib;
    std::ofstream("/proc/self/clear_refs") << "5";
  };
  const auto run = [&](const std::string& piece) {
    tir_object* document =
        tir_api_analyze_document(f.analyzer, piece.data(), piece.size(), nullptr, 0, &f.error);
    if (document == nullptr) return;
    step(0);
    const double domain_start = thread_seconds();
    if (domain_run) tir_api_domain_process(domain, document, &f.error);
    outcome.domain_seconds += thread_seconds() - domain_start;
    step(1);
    std::size_t length = 0;
    benchmark::DoNotOptimize(tir_api_get_result_json_buffer(document, &length, &f.error));
    outcome.json_bytes += static_cast<double>(length);
    step(2);
    tir_api_dec_ref(document, &f.error);
  };
  if (whole) {
    run(text);
  } else {
    for (const std::string& paragraph : f.texts) run(paragraph);
  }
  outcome.peak_kib =
      std::max(run_peak_kib, static_cast<double>(tir::bench::status_kib("VmHWM:")));
  outcome.ok = outcome.json_bytes > 0;
  if (!outcome.ok) std::snprintf(outcome.message, sizeof outcome.message, "no result JSON");
  return outcome;
}

// Argument 0: paragraph by paragraph; 1: the whole text as one document; 2: the same without
// the domain run.
void domain_memory(benchmark::State& state) {
  const bool whole = state.range(0) != 0;
  const bool domain_run = state.range(0) != 2;
  MemoryOutcome outcome;
  for (auto _ : state) {
    outcome = tir::bench::in_child_process<MemoryOutcome>([&] {
      const MemoryOutcome result = domain_memory_in_child(whole, domain_run);
      std::error_code ignored;
      if (!fixture().reuse) fs::remove_all(fixture().folder, ignored);
      return result;
    });
    if (!outcome.ok) return state.SkipWithError(outcome.message);
  }
  state.counters["peak_rss_MB"] = outcome.peak_kib / 1024.0;
  // What the run added to what stood before it: the figure to compare between the rows.
  state.counters["run_peak_MB"] = (outcome.peak_kib - outcome.before_kib) / 1024.0;
  state.counters["json_MB"] = outcome.json_bytes / (1024.0 * 1024.0);
  state.counters["domain_cpu_s"] = outcome.domain_seconds;
  if (whole) {
    static const char* const kSteps[] = {"analysis", "domain", "json"};
    for (int i = 0; i < 3; ++i) {
      state.counters[std::string(kSteps[i]) + "_peak_MB"] = outcome.step_peak_kib[i] / 1024.0;
      state.counters[std::string(kSteps[i]) + "_left_MB"] = outcome.step_left_kib[i] / 1024.0;
      state.counters[std::string(kSteps[i]) + "_heap_MB"] = outcome.step_heap_kib[i] / 1024.0;
    }
  }
}

BENCHMARK(domain_memory)
    ->Name("domain_json_memory")
    ->ArgName("whole_document")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(pattern_rules_run)
    ->Name("pattern_rules")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(common_word_rules_run)
    ->Name("common_word_rules")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(place_lexicon_run)
    ->Name("place_lexicon")
    ->ArgNames({"entries", "several%"})
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {6, 24}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(lexicon_run)
    ->Name("lexicon_names")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

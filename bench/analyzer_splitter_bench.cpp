// Sentence splitting plus tokenizing of a generated 1 MB text, as the analyzer's text road does
// it before readings are attached (offset table, splitter, tokenizer), in MB/s of input, with the
// heap growth at its peak per input byte as a counter. The language is the test language of the
// unit tests (its ICU rules, abbreviations and measures, read from tests/data/test_language in the
// source tree).
//
// The heap is measured by wrapping the C allocator of this program, so ICU's allocations count
// as well as those of operator new.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unicode/rbbi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analyzer/analyzer.h"
#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "document/engine_interface.h"
#include "document/offset_table.h"
#include "language/language_module.h"
#include "plugins/plugin_collection.h"
#include "tokens/token_map.h"

// ---- heap accounting ---------------------------------------------------------------------------

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

inline void count_allocation(void* p) {
  if (p == nullptr) return;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  const auto now = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
  auto peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

inline void count_release(void* p) {
  if (p != nullptr) {
    live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)),
                         std::memory_order_relaxed);
  }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  count_allocation(p);
  return p;
}

void free(void* p) {
  count_release(p);
  __libc_free(p);
}

void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  count_allocation(p);
  return p;
}

void* realloc(void* p, std::size_t size) {
  count_release(p);
  void* q = __libc_realloc(p, size);
  // A failed realloc keeps the old block.
  count_allocation(q != nullptr || size == 0 ? q : p);
  return q;
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  count_allocation(p);
  return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

namespace {

// ---- language and engine -----------------------------------------------------------------------

std::filesystem::path language_folder() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "data" /
         "test_language";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of a word list joined by '|', comments and empty lines left out.
std::string word_list(const std::filesystem::path& path) {
  std::istringstream lines(read_file(path));
  std::string line;
  std::string joined;
  while (std::getline(lines, line)) {
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!joined.empty()) joined += '|';
    joined += line;
  }
  return joined;
}

std::shared_ptr<tir::LanguageModule> test_language() {
  static const std::shared_ptr<tir::LanguageModule> module = [] {
    const auto folder = language_folder();
    auto data = std::make_shared<tir::LanguageModuleData>((folder / "test.language").string());
    data->config = std::make_shared<nlohmann::json>(
        nlohmann::json::parse(read_file(folder / "test.language")));
    UParseError parse_error;
    UErrorCode status = U_ZERO_ERROR;
    auto rules = std::make_shared<icu::RuleBasedBreakIterator>(
        icu::UnicodeString::fromUTF8(read_file(folder / "test.rules")), parse_error, status);
    if (U_FAILURE(status)) throw std::runtime_error("the test rules do not compile");
    std::uint32_t length = 0;
    data->tokenizer_rules = rules->getBinaryRules(length);
    data->tokenizer_rules_size = length;
    data->compiled_tokenizer = rules;
    data->token_map = tir::icu_detail::init_token_map();
    tir::extend_token_map(data->token_map, *data->config, folder / "test.language");
    data->abbreviations = word_list(folder / "test.abbrev");
    data->apostrophes = word_list(folder / "test.apostrophe");
    data->measures = word_list(folder / "test.measure");
    auto language = std::make_shared<tir::LanguageModule>();
    language->name = language->key = "test";
    language->data = data;
    return language;
  }();
  return module;
}

class BenchEngine : public tir::EngineInterface {
 public:
  std::shared_ptr<tir::LanguageModule> get_language_module(
      const std::shared_ptr<tir::IOptions>&) const override {
    return test_language();
  }
  tir::plugins::PluginCollection* get_plugins() const override { return nullptr; }
  std::shared_ptr<tir::plugins::PluginCollection> get_plugins_ptr() const override {
    return nullptr;
  }
  const std::shared_ptr<vexlan::plugins::API>& get_plugin(const std::string&) const override {
    static const std::shared_ptr<vexlan::plugins::API> none;
    return none;
  }
};

// ---- text --------------------------------------------------------------------------------------

// About `size` bytes of running text: sentences of 6 to 20 words with commas, numbers and
// title abbreviations, ended by full stops and now and then by '?' or '!', in lines wrapped near
// 80 bytes and paragraphs of four to eight sentences. Deterministic.
std::string generate_text(std::size_t size, bool mixed) {
  static const char* const english[] = {
      "the",    "of",      "and",      "to",       "in",      "a",        "is",       "that",
      "for",    "it",      "as",       "was",      "with",    "be",       "by",       "on",
      "not",    "he",      "this",     "are",      "or",      "his",      "from",     "at",
      "which",  "but",     "have",     "an",       "had",     "they",     "you",      "were",
      "their",  "one",     "all",      "we",       "can",     "her",      "has",      "there",
      "been",   "if",      "more",     "when",     "will",    "would",    "who",      "so",
      "no",     "council", "report",   "market",   "weather", "morning",  "station",  "river",
      "people", "without", "question", "building", "evening", "children", "language", "history"};
  static const char* const foreign[] = {"caf\xC3\xA9",
                                        "na\xC3\xAFve",
                                        "Z\xC3\xBCrich",
                                        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                        "stra\xC3\x9F\x65",
                                        "\xF0\x9F\x98\x80",
                                        "\xD0\xBC\xD0\xB8\xD1\x80"};
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  std::string text;
  text.reserve(size + 256);
  std::size_t line_length = 0;
  int sentences_in_paragraph = 0;
  int paragraph_size = 4 + static_cast<int>(next(5));
  const auto append_word = [&](const std::string& word) {
    if (line_length > 0 && line_length + word.size() + 1 > 80) {
      text += '\n';
      line_length = 0;
    } else if (line_length > 0) {
      text += ' ';
      ++line_length;
    }
    text += word;
    line_length += word.size();
  };
  while (text.size() < size) {
    const int words = 6 + static_cast<int>(next(15));
    for (int w = 0; w < words; ++w) {
      std::string word;
      const auto pick = next(100);
      if (pick < 3) {
        word = "Dr.";
      } else if (pick < 6) {
        word = std::to_string(next(1000)) + "." + std::to_string(next(100));
      } else if (mixed && pick < 16) {
        word = foreign[next(sizeof foreign / sizeof *foreign)];
      } else {
        word = english[next(sizeof english / sizeof *english)];
      }
      if (w == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
      if (w + 1 < words && next(10) == 0) word += ',';
      if (w + 1 == words) {
        const auto end = next(20);
        word += end == 0 ? "?" : end == 1 ? "!" : ".";
      }
      append_word(word);
    }
    if (++sentences_in_paragraph == paragraph_size) {
      text += "\n\n";
      line_length = 0;
      sentences_in_paragraph = 0;
      paragraph_size = 4 + static_cast<int>(next(5));
    }
  }
  return text;
}

// ---- benchmarks --------------------------------------------------------------------------------

constexpr std::size_t kTextSize = 1 << 20;

const std::string& text_of(bool mixed) {
  static const std::string english = generate_text(kTextSize, false);
  static const std::string mixed_text = generate_text(kTextSize, true);
  return mixed ? mixed_text : english;
}

// The running text at `times` times 256 KB, for the runs that show the splitter linear.
const std::string& scaled_text(int times) {
  static std::map<int, std::string> texts;
  auto found = texts.find(times);
  if (found == texts.end()) {
    found =
        texts
            .emplace(times, generate_text((kTextSize / 4) * static_cast<std::size_t>(times), false))
            .first;
  }
  return found->second;
}

// Every optional sentence-end rule on, as a package for web text sets them.
constexpr char kAllSentenceEndRules[] =
    R"({"sentence_ends": "lower_case,closing_marks,brackets,line_layout"})";

// Texts that defeat naive backward walks: blank lines inside a code block (every line break cuts),
// one run of "A-." without white space, and a run of colons.
const std::string& hard_text(int which) {
  static const std::vector<std::string> texts = [] {
    std::string blank_lines = "```\n";
    while (blank_lines.size() < kTextSize) blank_lines += " \n";
    blank_lines += "x\n```";
    std::string run;
    while (run.size() < kTextSize) run += "A-.";
    // One paragraph of one-word lines: every line break measures its line and the paragraph.
    std::string short_lines;
    while (short_lines.size() < kTextSize) short_lines += "word\n";
    // End marks each followed by a run of closing marks and no white space.
    std::string closing_runs;
    while (closing_runs.size() < kTextSize) closing_runs += "x.\")\")\")\")\")?";
    // One paragraph of one-word lines ending in a carriage return and line feed.
    std::string crlf_lines;
    while (crlf_lines.size() < kTextSize) crlf_lines += "word\r\n";
    // Every line ends in a word broken by a hyphen, ASCII or U+2010: every line break joins.
    std::string broken_words;
    while (broken_words.size() < kTextSize) {
      broken_words += "Shell redirec-\ntions and re\xE2\x80\x90\ndirections ";
    }
    return std::vector<std::string>{blank_lines, run,          std::string(kTextSize, ':'),
                                    short_lines, closing_runs, crlf_lines,
                                    broken_words};
  }();
  return texts.at(static_cast<std::size_t>(which));
}

// `options` are the analyzer's ("icu" in them picks the ICU splitter). With `tokenize` the
// offset table is built and the splitter tokenizes each sentence; without, only the splitter runs,
// over a document that has no tokenizer (each sentence is still copied to UTF-16 before the
// tokenizer is looked for).
void split_and_tokenize(benchmark::State& state, const char* options, const std::string& text,
                        bool tokenize) {
  auto engine = std::make_shared<BenchEngine>();
  tir::api::Analyzer handle(engine, test_language(), tir::convert_string_to_api_options(options));
  const bool icu = std::string(options).find("icu") != std::string::npos;
  std::int64_t peak_growth = 0;
  std::size_t sentences = 0;
  std::size_t tokens = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto bb = std::make_unique<tir::Blackboard>(handle.analyzer, nullptr);
    bb->set_analyzer(handle.analyzer);
    if (!tokenize) bb->tokenizer.reset();
    bb->text = text.data();
    bb->text_length = text.size();
    const std::int64_t before = live_bytes.load();
    peak_bytes.store(before);
    state.ResumeTiming();

    // The text road up to the readings: offset table, splitter and tokenizer.
    if (tokenize) {
      bb->offset_table = tir::generate_offset_mappings(text.data(), static_cast<int>(text.size()));
    }
    if (icu) {
      handle.analyzer->text_to_annotations_icu(*bb, text.data(), text.size());
    } else {
      handle.analyzer->text_to_annotations_v2(*bb, text.data(), text.size());
    }

    state.PauseTiming();
    peak_growth = peak_bytes.load() - before;
    sentences = bb->sentences.size();
    tokens = 0;
    for (const auto& entry : bb->sentences) {
      for (const tir::Annotation& a : entry.second.sentence->annotations) {
        tokens += a.type == tir::Token::type_id ? 1 : 0;
      }
    }
    bb.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["heap_bytes_per_input_byte"] =
      static_cast<double>(peak_growth) / static_cast<double>(text.size());
  state.counters["sentences"] = static_cast<double>(sentences);
  state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_RuleBasedEnglish(benchmark::State& state) {
  split_and_tokenize(state, "{}", text_of(false), true);
}
void BM_RuleBasedMixedUtf8(benchmark::State& state) {
  split_and_tokenize(state, "{}", text_of(true), true);
}
void BM_IcuEnglish(benchmark::State& state) {
  split_and_tokenize(state, R"({"sentyziser": "icu"})", text_of(false), true);
}
void BM_RuleBasedSplitterOnly(benchmark::State& state) {
  split_and_tokenize(state, "{}", text_of(false), false);
}
// 0: blank lines in a code block, 1: a run of "A-.", 2: a run of colons, 3: one-word lines,
// 4: end marks before runs of closing marks, 5: one-word lines ending in CR LF, 6: words broken
// at every line end; range(1) 1 turns every optional rule on.
void BM_RuleBasedSplitterOnlyHardText(benchmark::State& state) {
  split_and_tokenize(state, state.range(1) != 0 ? kAllSentenceEndRules : "{}",
                     hard_text(static_cast<int>(state.range(0))), false);
}
// range(0): the text's size in units of 256 KB; range(1) 1 turns every optional rule on.
void BM_RuleBasedSplitterOnlyScaled(benchmark::State& state) {
  split_and_tokenize(state, state.range(1) != 0 ? kAllSentenceEndRules : "{}",
                     scaled_text(static_cast<int>(state.range(0))), false);
}

BENCHMARK(BM_RuleBasedEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleBasedMixedUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleBasedSplitterOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleBasedSplitterOnlyHardText)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleBasedSplitterOnlyScaled)
    ->ArgsProduct({{1, 4, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

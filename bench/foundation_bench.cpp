// Per-token text work of the foundation: UTF-8 decoding and the word forms used for lexicon
// lookup, over ASCII, accented Latin and CJK words. Also the compilation of long patterns full of
// braces and numbers (filter texts come from hosts), at 1x, 4x and 16x sizes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/regex.h"
#include "foundation/unicode.h"
#include "foundation/utf8.h"

namespace {

enum class Script { ascii, latin, cjk };

// A token list in the proportions of running text: words of one script, some capitalised.
const std::vector<std::string>& words(Script script) {
  static const std::vector<std::string> ascii_words{
      "The",      "analysis", "engine", "splits", "Documents", "into",      "sentences",
      "and",      "tokens",   "looks",  "up",     "every",     "word",      "in",
      "Lexicons", "IBM",      "Paris",  "of",     "a",         "rule-based"};
  static const std::vector<std::string> latin_words{
      "\xC3\x89"
      "clair",
      "cr\xC3\xA8me",
      "Stra\xC3\x9F"
      "e",
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA",
      "na\xC3\xAFve",
      "\xC3\x85ngstr\xC3\xB6m",
      "fa\xC3\xA7"
      "ade",
      "M\xC3\xBCller",
      "se\xC3\xB1or",
      "\xC5\xA0koda",
      "d\xC3\xA9j\xC3\xA0",
      "\xC3\xA9t\xC3\xA9",
      "Gr\xC3\xB6\xC3\x9F"
      "e",
      "caf\xC3\xA9",
      "\xC3\x98resund",
      "co\xC3\xB6perate"};
  static const std::vector<std::string> cjk_words{
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
      "\xE4\xB8\xAD\xE6\x96\x87",
      "\xE6\x9D\xB1\xE4\xBA\xAC",
      "\xE8\xA8\x80\xE8\xAA\x9E\xE5\xAD\xA6",
      "\xE5\x88\x86\xE6\x9E\x90",
      "\xE5\xAD\x97",
      "\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA",
      "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A",
      "\xE6\xBC\xA2\xE5\xAD\x97\xE8\xA1\xA8"};
  switch (script) {
    case Script::ascii:
      return ascii_words;
    case Script::latin:
      return latin_words;
    case Script::cjk:
      break;
  }
  return cjk_words;
}

std::size_t total_bytes(const std::vector<std::string>& list) {
  std::size_t bytes = 0;
  for (const auto& w : list) bytes += w.size();
  return bytes;
}

template <typename Fn>
void run_per_word(benchmark::State& state, Script script, Fn fn) {
  const auto& list = words(script);
  for (auto _ : state) {
    for (const auto& w : list) benchmark::DoNotOptimize(fn(w));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(total_bytes(list)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(list.size()));
}

void BM_Utf8Decode(benchmark::State& state, Script script) {
  std::string text;
  for (int i = 0; i < 50; ++i) {
    for (const auto& w : words(script)) text += w + ' ';
  }
  for (auto _ : state) {
    const char* p = text.data();
    const char* const end = p + text.size();
    unsigned sum = 0;
    while (p != end) sum += tir::string::unicode::next(p, end);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_NormalizeWord(benchmark::State& state, Script script) {
  run_per_word(state, script, [](const std::string& w) { return tir::string::normalize_word(w); });
}

void BM_NormalizeWordKeepCase(benchmark::State& state, Script script) {
  run_per_word(state, script,
               [](const std::string& w) { return tir::string::normalize_word_keep_case(w); });
}

void BM_ToLower(benchmark::State& state, Script script) {
  run_per_word(state, script, [](const std::string& w) { return tir::string::to_lower(w); });
}

// The per-code-point path the text streams take through `convert` and `from_uint`: the
// reference the word functions' allocation-free path is measured against.
void BM_NormalizeWordThroughConvert(benchmark::State& state, Script script) {
  run_per_word(state, script, [](const std::string& w) {
    std::string out;
    const char* p = w.data();
    const char* const end = p + w.size();
    while (p != end) {
      for (unsigned c :
           tir::string::NormalizeToLowerCharTraits::convert(tir::string::unicode::next(p, end))) {
        out += tir::string::from_uint(c);
      }
    }
    return out;
  });
}

BENCHMARK_CAPTURE(BM_Utf8Decode, ascii, Script::ascii);
BENCHMARK_CAPTURE(BM_Utf8Decode, latin, Script::latin);
BENCHMARK_CAPTURE(BM_Utf8Decode, cjk, Script::cjk);
BENCHMARK_CAPTURE(BM_NormalizeWord, ascii, Script::ascii);
BENCHMARK_CAPTURE(BM_NormalizeWord, latin, Script::latin);
BENCHMARK_CAPTURE(BM_NormalizeWord, cjk, Script::cjk);
BENCHMARK_CAPTURE(BM_NormalizeWordKeepCase, ascii, Script::ascii);
BENCHMARK_CAPTURE(BM_NormalizeWordKeepCase, latin, Script::latin);
BENCHMARK_CAPTURE(BM_NormalizeWordKeepCase, cjk, Script::cjk);
BENCHMARK_CAPTURE(BM_ToLower, ascii, Script::ascii);
BENCHMARK_CAPTURE(BM_ToLower, latin, Script::latin);
BENCHMARK_CAPTURE(BM_ToLower, cjk, Script::cjk);
BENCHMARK_CAPTURE(BM_NormalizeWordThroughConvert, ascii, Script::ascii);
BENCHMARK_CAPTURE(BM_NormalizeWordThroughConvert, latin, Script::latin);
BENCHMARK_CAPTURE(BM_NormalizeWordThroughConvert, cjk, Script::cjk);

// A pattern of `size` bytes made of one repeated piece; every piece holds a number that the
// pattern reader reads, and none holds a comma.
std::string repeated(const std::string& piece, std::size_t size) {
  std::string pattern;
  pattern.reserve(size + piece.size());
  while (pattern.size() < size) pattern += piece;
  return pattern;
}

// Compiled directly, not through the cache, so that every iteration compiles.
void BM_CompileBraceRichPattern(benchmark::State& state, const char* piece) {
  const std::string pattern = repeated(piece, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const tir::Regex regex(pattern, false);
    benchmark::DoNotOptimize(regex.expression().get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(pattern.size()));
  state.SetComplexityN(state.range(0));
}

BENCHMARK_CAPTURE(BM_CompileBraceRichPattern, lone_brace, "{")
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Complexity();
BENCHMARK_CAPTURE(BM_CompileBraceRichPattern, exact_repeat, "a{2}")
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Complexity();
BENCHMARK_CAPTURE(BM_CompileBraceRichPattern, hex_escape, "\\x{41}")
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Complexity();

}  // namespace

// Tokenizing speed: sentences of ASCII and of mixed UTF-8 text cut by a rule-based break
// iterator, in bytes per second of sentence text.
#include <benchmark/benchmark.h>
#include <unicode/rbbi.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "language/language_module.h"
#include "tokens/token_map.h"
#include "tokens/tokenizer.h"

namespace {

// Compiles a small ICU rule set into an in-memory language module, then has the tokenizer cut
// fifty copies of one sentence, sentence by sentence, on a blackboard made afresh for each
// iteration. The longest match wins and the number in braces is the status ICU reports for it:
// "3km" is one token with 511, not 100 then 200. U+2019 joins letters into one word, while the
// ASCII apostrophe in "dog's" falls to the last rule and splits it.
const char* const kRules = R"(!!chain;
!!quoted_literals_only;
$Space  = [\p{White_Space}];
$Letter = [\p{Alphabetic}\p{M}];
$Digit  = [\p{Nd}];
$Space+;
$Letter+ ([\u2019] $Letter+)* {200};
$Digit+ {100};
$Digit+ $Letter+ {511};
[.!?] {501};
',' {502};
[[\p{P}] - [.!?,]] {500};
)";

std::shared_ptr<tir::LanguageModule> make_module() {
  auto data = std::make_shared<tir::LanguageModuleData>();
  data->config = std::make_shared<nlohmann::json>(nlohmann::json::object());
  UParseError parse_error;
  UErrorCode status = U_ZERO_ERROR;
  auto rules = std::make_shared<icu::RuleBasedBreakIterator>(icu::UnicodeString::fromUTF8(kRules),
                                                             parse_error, status);
  if (U_FAILURE(status)) throw std::runtime_error("benchmark rules do not compile");
  uint32_t length = 0;
  // The iterator owns the bytes getBinaryRules returns, so it must stay alive while they are used;
  // compiled_tokenizer holds it.
  data->tokenizer_rules = rules->getBinaryRules(length);
  data->tokenizer_rules_size = length;
  data->compiled_tokenizer = rules;
  data->token_map = tir::icu_detail::init_token_map();
  // On "3km" the groups give no sign, "3" and "km".
  data->measures = R"((\$)?(\d+)(km|kg|m)?)";
  auto module = std::make_shared<tir::LanguageModule>();
  module->name = module->key = "bench";
  module->data = data;
  return module;
}

void tokenize_sentences(benchmark::State& state, const std::string& sentence) {
  auto module = make_module();
  tir::api::Analyzer handle(nullptr, module, std::make_shared<tir::Options>());
  std::string text;
  // Whole copies keep the length a multiple of the sentence: 68 ASCII bytes make 3400, so the last
  // slice starts at 3332 and ends exactly at the end.
  for (int i = 0; i < 50; ++i) text += sentence;
  for (auto _ : state) {
    tir::Blackboard blackboard(handle.analyzer, nullptr);
    blackboard.set_analyzer(handle.analyzer);
    blackboard.text = text.data();
    blackboard.text_length = text.size();
    for (std::size_t at = 0; at < text.size(); at += sentence.size()) {
      // Offsets count bytes from the start of the whole text, not characters.
      blackboard.annotations->push_back(new tir::Sentence(static_cast<int>(at), 0));
      benchmark::DoNotOptimize(
          tir::tokenize(blackboard, text.data() + at, text.data() + at + sentence.size()));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_TokenizeAscii(benchmark::State& state) {
  tokenize_sentences(state, "The quick brown fox, aged 12, jumped 3km over the lazy dog's fence. ");
}
BENCHMARK(BM_TokenizeAscii);

void BM_TokenizeMixedUtf8(benchmark::State& state) {
  // The final "e" carries a separate combining accent, which stays inside the word because $Letter
  // includes \p{M}.
  tokenize_sentences(state,
                     "L\xE2\x80\x99\xC3\xA9t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich co\xC3\xBBte 12kg, "
                     "\xD0\xBC\xD0\xB8\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC caf"
                     "e\xCC\x81. ");
}
BENCHMARK(BM_TokenizeMixedUtf8);

}  // namespace

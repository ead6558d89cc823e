// Token-stream encoding: encode_stream over documents of 2,500, 10,000 and 40,000 tokens
// (sentences of 20) against a token encoder that the domain builder wrote for 300 rule tokens
// (literals, stems, parts of speech, properties, heads and compound parts). Run at 1x, 4x and
// 16x to see that the time per token stays flat. Items are tokens; time is per document. The
// preparation of the network's symbol texts, done once per facade, is measured on its own.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/analyzer_handle.h"
#include "compiler/builder/token_encoder.h"
#include "core-afst/serialization.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "foundation/options.h"
#include "language/lexicon_facade.h"
#include "rules/token_stream_encoder.h"

namespace {

namespace node = tir::compiler::ast::node;

constexpr int kRuleTokens = 300;
constexpr int kTokensPerSentence = 20;

node::RuleToken rule_token(int i) {
  node::RuleToken t;
  const std::string n = std::to_string(i);
  switch (i % 6) {
    case 0:
      t.literal = "w" + n;
      break;
    case 1:
      t.stem = "s" + n;
      break;
    case 2:
      t.stem = "s" + n;
      t.pos = "Nn";
      break;
    case 3:
      t.literal = "w" + n;
      t.properties.insert("plural");
      break;
    case 4:
      t.components.insert("s" + n);
      break;
    default:
      t.head = "s" + n;
      t.pos = "Nn-Sg";
      break;
  }
  return t;
}

std::shared_ptr<tir::DomainFacade> make_domain() {
  const auto path = std::filesystem::temp_directory_path() /
                    ("rules-encode-bench-" + std::to_string(::getpid()) + ".dom");
  std::filesystem::remove(path);
  auto db = tir::afst::serialization::open_file(path);
  tir::afst::serialization::create_cbf_table(db.get());
  tir::compiler::TokenEncoder encoder;
  for (int i = 0; i < kRuleTokens; ++i)
    encoder.add(static_cast<unsigned long>(i + 1), rule_token(i));
  // A few broad tokens that many document tokens satisfy.
  node::RuleToken noun;
  noun.pos = "Nn";
  encoder.add(kRuleTokens + 1, noun);
  node::RuleToken plural;
  plural.properties.insert("plural");
  encoder.add(kRuleTokens + 2, plural);
  node::RuleToken short_word;
  short_word.length = node::RuleToken::Length(3, std::int16_t{6});
  encoder.add(kRuleTokens + 3, short_word);
  encoder.store(db);

  auto domain = std::make_shared<tir::DomainFacade>("bench");
  domain->token_encoder =
      std::make_unique<tir::EncoderFacade>(db, tir::compiler::token_encoder_row);
  for (unsigned id = 1; id <= 50; ++id) domain->concept_group_ids["C" + std::to_string(id)] = id;
  std::filesystem::remove(path);
  return domain;
}

struct Document {
  std::unique_ptr<tir::api::Analyzer> handle;
  std::shared_ptr<tir::Blackboard> blackboard;
};

// Half the tokens use a rule token's literal or stem; every token has one or two readings, some
// with compound parts or the property "plural"; every sentence has a "Sentence" concept.
Document make_document(int tokens) {
  Document doc;
  auto options = std::make_shared<tir::Options>();
  doc.handle = std::make_unique<tir::api::Analyzer>(nullptr, nullptr, options);
  doc.blackboard = std::make_shared<tir::Blackboard>(doc.handle->analyzer, options);
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> rule(0, kRuleTokens - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::int32_t offset = 0;
  for (int made = 0; made < tokens;) {
    auto* sentence = new tir::Sentence(offset, offset);
    doc.blackboard->annotations->push_back(sentence);
    auto* whole = new tir::Concept(offset, offset, "C" + std::to_string(1 + made % 50));
    sentence->annotations.push_back(whole);
    for (int t = 0; t < kTokensPerSentence && made < tokens; ++t, ++made) {
      const std::string n = std::to_string(rule(rng));
      const std::string literal = percent(rng) < 50 ? "w" + n : "x" + n + "y";
      auto* token =
          new tir::Token(offset, offset + static_cast<std::int32_t>(literal.size()), literal);
      offset = token->end + 1;
      tir::MorphData first(percent(rng) < 50 ? "Nn-Sg" : "V-Cond",
                           percent(rng) < 50 ? "s" + n : "t" + n, 1.0);
      if (percent(rng) < 20) first.mutable_extras().push_back("plural");
      if (percent(rng) < 20) {
        first.mutable_components().emplace_back("Nn-Sg", "s" + std::to_string(rule(rng)), 1.0);
        first.mutable_components().emplace_back("Nn-Sg", "s" + n, 1.0);
      }
      token->readings.emplace_back(std::move(first));
      if (percent(rng) < 50) token->readings.emplace_back("Adj", "s" + n, 1.0);
      if (percent(rng) < 10) token->properties.insert("plural");
      sentence->annotations.push_back(token);
    }
    sentence->end = offset;
    whole->end = offset;
    sentence->annotations.push_back(new tir::EndOfStream(offset, offset));
  }
  return doc;
}

void BM_EncodeStream(benchmark::State& state) {
  static const auto domain = make_domain();
  const auto tokens = static_cast<int>(state.range(0));
  Document doc = make_document(tokens);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tir::encode_stream(*doc.blackboard, domain));
  }
  state.SetItemsProcessed(state.iterations() * tokens);
}

// What each document would pay without the texts prepared once on the facade.
void BM_PrepareSymbolTexts(benchmark::State& state) {
  static const auto domain = make_domain();
  for (auto _ : state) {
    tir::idstrm::EncoderLabels labels(domain->token_encoder->network);
    benchmark::DoNotOptimize(labels.input().data());
  }
}

BENCHMARK(BM_EncodeStream)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareSymbolTexts)->Unit(benchmark::kMicrosecond);

}  // namespace

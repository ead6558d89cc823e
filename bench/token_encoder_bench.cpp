// The token encoder of a build: every distinct rule token adds one path, and the encoder is
// written once. Run at 1x, 4x and 16x tokens to see how a build grows with its token count.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "compiler/builder/token_encoder.h"
#include "core-afst/serialization.h"

namespace {

namespace node = tir::compiler::ast::node;

// Distinct literals, a third of them with a part of speech, a fifth with a property.
node::RuleToken token(long i) {
  node::RuleToken t;
  t.literal = "w" + std::to_string(i * 7919 % 1000003);
  if (i % 3 == 0) t.pos = "Nn";
  if (i % 5 == 0) t.properties.insert("plural");
  return t;
}

void BM_TokenEncoder(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("token-encoder-bench-" + std::to_string(::getpid()) + ".dom");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    auto db = tir::afst::serialization::open_file(path);
    tir::afst::serialization::create_cbf_table(db.get());
    state.ResumeTiming();
    tir::compiler::TokenEncoder encoder;
    for (long i = 0; i < state.range(0); ++i) {
      encoder.add(static_cast<unsigned long>(i + 1), token(i));
    }
    encoder.store(db);
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_TokenEncoder)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

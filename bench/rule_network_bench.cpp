// Network building for shapes whose cost must follow their size: n groups nested in each other
// against the same n groups side by side, through the Builder alone, as a lexicon entry's
// formatted string and as a parsed rule (its rule, candidate and first-label networks); and
// repetitions at the bound on the states their copies make, and just past it. Compare rows of
// one run: "nested" and "side_by_side" of the same n should stay within a small factor, and each
// should grow about fourfold from one size to the next.
#include <benchmark/benchmark.h>

#include <boost/variant/get.hpp>

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "compiler/builder/candidate_network.h"
#include "compiler/builder/rule_network.h"
#include "compiler/frontend/parse.h"
#include "core-afst/builder.h"
#include "core-afst/text_format.h"

namespace {

using tir::afst::Builder;
namespace node = tir::compiler::ast::node;

// Every group holds one label in both shapes, so both have n labels and n groups.
void builder_nested(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Builder builder;
    builder.open_rule();
    for (int i = 0; i < n; ++i) {
      builder.open_group();
      builder.pushArc("a");
    }
    for (int i = 0; i < n; ++i) builder.close_group("");
    builder.close_rule();
    benchmark::DoNotOptimize(builder.build(true));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void builder_side_by_side(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Builder builder;
    builder.open_rule();
    for (int i = 0; i < n; ++i) {
      builder.open_group();
      builder.pushArc("a");
      builder.close_group("");
    }
    builder.close_rule();
    benchmark::DoNotOptimize(builder.build(true));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

std::string repeated(const std::string& piece, int n) {
  std::string text;
  text.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) text += piece;
  return text;
}

// A lexicon entry's text: "a(a(a(...)))" against "(a)(a)(a)...".
void entry_nested(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const std::string text = repeated("a(", n) + repeated(")", n);
  for (auto _ : state) {
    Builder builder;
    builder.open_rule();
    tir::afst::add_formatted_string(&builder, text);
    builder.close_rule();
    benchmark::DoNotOptimize(builder.build(true));
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["bytes"] = static_cast<double>(text.size());
}

void entry_side_by_side(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const std::string text = repeated("(a)", n);
  for (auto _ : state) {
    Builder builder;
    builder.open_rule();
    tir::afst::add_formatted_string(&builder, text);
    builder.close_rule();
    benchmark::DoNotOptimize(builder.build(true));
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["bytes"] = static_cast<double>(text.size());
}

std::string nested_rule(int n) {
  return "rule:{ " + repeated("( <\"a\"> ", n) + repeated(") ", n) + "};";
}

std::string side_by_side_rule(int n) { return "rule:{ " + repeated("( <\"a\"> ) ", n) + "};"; }

node::Rule parsed_rule(benchmark::State& state, const std::string& source) {
  auto parsed = tir::compiler::unit_test::parse_data(source);
  if (!parsed.ok || parsed.root.statements.empty()) {
    state.SkipWithError("the generated rule does not parse");
    return {};
  }
  return boost::get<node::Rule>(parsed.root.statements[0]);
}

// The networks compile_rule builds for a rule, without writing them.
void build_rule_networks(node::Rule& rule) {
  auto builder = std::make_shared<Builder>();
  auto& network = tir::compiler::detail::push_ast_rule(builder, rule);
  tir::compiler::replace_rule_ids(network);
  auto candidates = std::make_shared<Builder>();
  tir::compiler::make_bitset_fst(candidates, rule);
  benchmark::DoNotOptimize(tir::compiler::toplevel_arcs_fst(rule));
}

// Runs `body` on a thread with a stack of 512 MiB and waits for it: a rule nested thousands of
// groups deep needs more stack than a main thread has by default (the parser refuses what its
// stack cannot hold). The benchmark loop runs on that thread, so its CPU time is measured.
void on_large_stack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{512} << 20);
  pthread_t thread{};
  auto run = [](void* data) -> void* {
    (*static_cast<const std::function<void()>*>(data))();
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)) == 0) {
    pthread_join(thread, nullptr);
  } else {
    body();
  }
  pthread_attr_destroy(&attributes);
}

template <std::string (*Source)(int)>
void rule_networks(benchmark::State& state) {
  on_large_stack([&state] {
    const auto n = static_cast<int>(state.range(0));
    node::Rule rule = parsed_rule(state, Source(n));
    for (auto _ : state) build_rule_networks(rule);
    state.SetItemsProcessed(state.iterations() * n);
  });
}

template <std::string (*Source)(int)>
void rule_parse(benchmark::State& state) {
  on_large_stack([&state] {
    const auto n = static_cast<int>(state.range(0));
    const std::string source = Source(n);
    for (auto _ : state) {
      auto parsed = tir::compiler::unit_test::parse_data(source);
      if (!parsed.ok) state.SkipWithError("the generated rule does not parse");
    }
    state.SetItemsProcessed(state.iterations() * n);
  });
}

// ( k tokens ){count}: k tokens make k + 1 states. A group of 4 repeated 10000 times is the
// largest allowed; one of 9 is refused before any copy is made.
void repetition(benchmark::State& state) {
  const auto tokens = static_cast<int>(state.range(0));
  std::string group;
  for (int i = 0; i < tokens; ++i) group += "<\"w" + std::to_string(i) + "\"> ";
  node::Rule rule =
      parsed_rule(state, "rule:{ ( " + group + "){" + std::to_string(state.range(1)) + "} };");
  bool refused = false;
  for (auto _ : state) {
    try {
      build_rule_networks(rule);
    } catch (const tir::compiler::detail::ElementTooLarge&) {
      refused = true;
    }
  }
  state.counters["states"] = static_cast<double>((tokens + 1) * state.range(1));
  state.counters["refused"] = refused ? 1 : 0;
}

BENCHMARK(builder_nested)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(builder_side_by_side)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(entry_nested)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(entry_side_by_side)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(rule_networks<nested_rule>)
    ->Name("rule_networks/nested")
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(rule_networks<side_by_side_rule>)
    ->Name("rule_networks/side_by_side")
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(rule_parse<nested_rule>)
    ->Name("rule_parse/nested")
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(rule_parse<side_by_side_rule>)
    ->Name("rule_parse/side_by_side")
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(repetition)
    ->Args({1, 1000})
    ->Args({1, 4000})
    ->Args({1, 10000})
    ->Args({4, 10000})
    ->Args({9, 10000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

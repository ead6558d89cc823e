// The checked network reader against OpenFst's own stream reader, over generated networks of
// 10k, 40k and 160k states (three arcs a state, tables of 64 symbols a side): the checks must
// stay linear and cheap next to the read itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <fst/vector-fst.h>

#include "core-afst/network_reader.h"

namespace {

using Network = fst::StdVectorFst;
constexpr int kSymbols = 64;
constexpr int kArcsPerState = 3;

// Builds a random network in memory and returns it in OpenFst's own binary form, so that all the
// readers compared here start from the same bytes.
std::string network_bytes(int states) {
  fst::SymbolTable lower("lower");
  fst::SymbolTable upper("upper");
  // An empty OpenFst table numbers its symbols from 0, so the keys are 0 to 63. The labels drawn
  // below have the same range, which the benchmarks with LabelRule::in_tables depend on.
  for (int i = 0; i < kSymbols; ++i) {
    lower.AddSymbol("l" + std::to_string(i));
    upper.AddSymbol("u" + std::to_string(i));
  }
  Network network;
  std::mt19937 random(42);
  std::uniform_int_distribution<int> label(0, kSymbols - 1);
  std::uniform_int_distribution<int> target(0, states - 1);
  // All states exist before the first arc is added, since an arc may lead to any of them.
  for (int s = 0; s < states; ++s) network.AddState();
  network.SetStart(0);
  for (int s = 0; s < states; ++s) {
    for (int a = 0; a < kArcsPerState; ++a) {
      // C++ leaves open in which order the three draws run, so another compiler may produce
      // different arcs from the same seed. The number of arcs stays the same.
      network.AddArc(s, fst::StdArc(label(random), label(random), 0.5f, target(random)));
    }
    // Every seventh state is final, beginning with state 0: 1,429 of 10,000.
    if (s % 7 == 0) network.SetFinal(s, fst::TropicalWeight::One());
  }
  network.SetInputSymbols(&lower);
  network.SetOutputSymbols(&upper);
  std::ostringstream out;
  network.Write(out, fst::FstWriteOptions("bench"));
  return out.str();
}

// Each network is generated once and then shared by all the benchmarks. The slot is chosen by size
// range and not by exact size: a request for 20,000 states after one for 40,000 would get the
// larger network, so a new size needs its own slot.
const std::string& bytes_for(int states) {
  static std::string cached[3];
  const int slot = states <= 10000 ? 0 : states <= 40000 ? 1 : 2;
  if (cached[slot].empty()) cached[slot] = network_bytes(states);
  return cached[slot];
}

void report(benchmark::State& state, const std::string& data) {
  // Widened before multiplying, so the product is computed in 64 bits.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
  state.counters["states"] = static_cast<double>(state.range(0));
}

void BM_OpenFstStreamRead(benchmark::State& state) {
  const std::string& data = bytes_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The stream takes its own copy of the bytes, so each iteration includes that copy, unlike the
    // benchmarks that pass the buffer directly.
    std::istringstream in(data);
    std::unique_ptr<Network> network(Network::Read(in, fst::FstReadOptions("bench")));
    benchmark::DoNotOptimize(network.get());
  }
  report(state, data);
}

void BM_CheckLayout(benchmark::State& state) {
  const std::string& data = bytes_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Runs the layout check by itself on the same bytes, so its cost can be set against the full
    // read in BM_ReadNetwork.
    benchmark::DoNotOptimize(tir::afst::check_network_layout(data.data(), data.size()));
  }
  report(state, data);
}

void BM_ReadNetwork(benchmark::State& state) {
  const std::string& data = bytes_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto network = tir::afst::read_network(data.data(), data.size());
    benchmark::DoNotOptimize(network.get());
  }
  report(state, data);
}

void BM_ReadNetworkLabelsInTables(benchmark::State& state) {
  const std::string& data = bytes_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto network =
        tir::afst::read_network(data.data(), data.size(), tir::afst::LabelRule::in_tables);
    benchmark::DoNotOptimize(network.get());
  }
  report(state, data);
}

void BM_OpenFstFileRead(benchmark::State& state) {
  const std::string& data = bytes_for(static_cast<int>(state.range(0)));
  const auto path = std::filesystem::temp_directory_path() / "network_reader_bench.fst";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the first read, and writing it is not timed.
  std::ofstream(path, std::ios_base::binary) << data;
  for (auto _ : state) {
    std::unique_ptr<Network> network(Network::Read(path.string()));
    benchmark::DoNotOptimize(network.get());
  }
  std::filesystem::remove(path);
  report(state, data);
}

void BM_ReadNetworkFile(benchmark::State& state) {
  const std::string& data = bytes_for(static_cast<int>(state.range(0)));
  // The same path as in BM_OpenFstFileRead. That works because the benchmarks run one after the
  // other and each removes its file at the end.
  const auto path = std::filesystem::temp_directory_path() / "network_reader_bench.fst";
  std::ofstream(path, std::ios_base::binary) << data;
  for (auto _ : state) {
    auto network = tir::afst::read_network_file(path.string(), tir::afst::LabelRule::in_tables);
    benchmark::DoNotOptimize(network.get());
  }
  std::filesystem::remove(path);
  report(state, data);
}

// Starts with the bare Arg call so that it can follow "->" in each registration. The three sizes
// belong to the three slots in bytes_for.
#define SIZES Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_OpenFstStreamRead)->SIZES;
BENCHMARK(BM_CheckLayout)->SIZES;
BENCHMARK(BM_ReadNetwork)->SIZES;
BENCHMARK(BM_ReadNetworkLabelsInTables)->SIZES;
BENCHMARK(BM_OpenFstFileRead)->SIZES;
BENCHMARK(BM_ReadNetworkFile)->SIZES;

}  // namespace

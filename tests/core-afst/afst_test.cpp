// The network wrapper's precomputed texts and acceptance, and OpenFst's flags at load.
#include "core-afst/afst.h"

#include <gtest/gtest.h>

#include <fst/compose.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core-afst/walk.h"
#include "foundation/exception.h"
#include "tests/support/fst_paths.h"

DECLARE_bool(fst_compat_symbols);
DECLARE_bool(fst_error_fatal);
DECLARE_bool(fst_default_cache_gc);
DECLARE_bool(fst_align);

namespace {

using tir::afst::AFst;
using Network = fst::StdVectorFst;
using tir::testing::TextPairs;

// The tables the Builder makes: "eps" 0, "EPS" 1, then texts in order of first use.
fst::SymbolTable builder_table(const std::string& name, const std::vector<std::string>& texts) {
  fst::SymbolTable table(name);
  table.AddSymbol("eps", 0);
  table.AddSymbol("EPS", 1);
  for (const auto& text : texts) table.AddSymbol(text);
  return table;
}

// A chain accepting one path: the given (input, output) label pairs.
std::shared_ptr<Network> chain(const std::vector<std::pair<int, int>>& arcs) {
  auto network = std::make_shared<Network>();
  auto state = network->AddState();
  network->SetStart(state);
  for (const auto& arc : arcs) {
    const auto next = network->AddState();
    network->AddArc(state, fst::StdArc(arc.first, arc.second, fst::TropicalWeight::One(), next));
    state = next;
  }
  network->SetFinal(state, fst::TropicalWeight::One());
  return network;
}

// Loading the library sets the flags; nothing here calls init_fst_flags first.
TEST(FstFlags, SetAtLoad) {
  EXPECT_FALSE(FLAGS_fst_compat_symbols);
  EXPECT_TRUE(FLAGS_fst_error_fatal);
  EXPECT_TRUE(FLAGS_fst_default_cache_gc);
  EXPECT_FALSE(FLAGS_fst_align);
}

// With the compatibility check off, networks whose tables differ compose (the Builder relies
// on it); with it on, OpenFst would report the mismatch as a fatal error.
TEST(FstFlags, DifferentSymbolTablesCompose) {
  auto first = chain({{2, 2}});
  auto second = chain({{2, 3}});
  const auto lower = builder_table("lower", {"a"});
  const auto upper = builder_table("upper", {"b", "c"});
  first->SetOutputSymbols(&lower);
  second->SetInputSymbols(&upper);
  Network composed;
  EXPECT_NO_THROW(fst::Compose(*first, *second, &composed));
  EXPECT_EQ(tir::testing::accepted_labels(composed), (tir::testing::LabelPairs{{{2}, {3}}}));
}

TEST(AFst, LabelTextsFollowTheTables) {
  auto network = chain({{2, 2}, {3, 1}});
  const auto input = builder_table("lower", {"a", "b"});
  const auto output = builder_table("upper", {"x"});
  network->SetInputSymbols(&input);
  network->SetOutputSymbols(&output);

  const AFst wrapped(network);
  EXPECT_EQ(wrapped.input_texts, (std::vector<std::string>{"eps", "EPS", "a", "b"}));
  EXPECT_EQ(wrapped.output_texts, (std::vector<std::string>{"eps", "EPS", "x"}));
  EXPECT_EQ(tir::testing::accepted_texts(wrapped), (TextPairs{{"ab", "x"}}));
  EXPECT_EQ(tir::testing::accepted_texts(wrapped), tir::testing::accepted_texts(*network));
}

TEST(AFst, KeyGapsGiveEmptyTextsAndNoEntryPastTheCount) {
  auto network = chain({{5, 1}});
  fst::SymbolTable table("gaps");
  table.AddSymbol("zero", 0);
  table.AddSymbol("one", 1);
  table.AddSymbol("five", 5);
  network->SetInputSymbols(&table);
  network->SetOutputSymbols(&table);

  const AFst wrapped(network);
  EXPECT_EQ(wrapped.input_texts, (std::vector<std::string>{"zero", "one", ""}));
  // Label 5 has no entry: readers must treat it as a raw label.
  EXPECT_EQ(tir::testing::accepted_texts(wrapped, {}), (TextPairs{{"<0x5>", "one"}}));
}

TEST(AFst, FinalStates) {
  struct Case {
    const char* name;
    float weight;
    bool final;
  };
  const Case cases[] = {
      {"zero weight", 0.0f, true},
      {"positive weight", 2.5f, true},
      {"infinity (tropical Zero)", std::numeric_limits<float>::infinity(), false},
      {"NaN", std::nanf(""), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto network = std::make_shared<Network>();
    network->SetStart(network->AddState());
    network->AddState();
    network->SetFinal(0, fst::TropicalWeight(c.weight));
    const fst::SymbolTable table("t");
    network->SetInputSymbols(&table);
    network->SetOutputSymbols(&table);

    const AFst wrapped(network);
    EXPECT_EQ(wrapped.final_states, (std::vector<bool>{c.final, false}));
  }
}

TEST(AFst, EmptyNetwork) {
  auto network = std::make_shared<Network>();
  const fst::SymbolTable table("t");
  network->SetInputSymbols(&table);
  network->SetOutputSymbols(&table);
  const AFst wrapped(network);
  EXPECT_TRUE(wrapped.final_states.empty());
  EXPECT_TRUE(wrapped.input_texts.empty());
  EXPECT_EQ(wrapped.time_stamp, -1);
}

TEST(AFst, SharesTheNetworkWithoutChangingIt) {
  auto network = chain({{2, 2}});
  const auto table = builder_table("lower", {"a"});
  network->SetInputSymbols(&table);
  network->SetOutputSymbols(&table);
  const auto before = network->Properties(fst::kFstProperties, false);
  {
    const AFst wrapped(network);
    EXPECT_EQ(wrapped.network, network);
    EXPECT_EQ(network.use_count(), 2);
    EXPECT_EQ(wrapped.time_stamp, -1);
  }
  EXPECT_EQ(network.use_count(), 1);
  EXPECT_EQ(network->Properties(fst::kFstProperties, false), before);
}

// The searches that open a state at every step read this copy instead of the network: it must
// hold the network's arcs, and copies of the wrapper (one per document's chain) share one.
TEST(AFst, FlatArcsHoldTheNetworkAndAreMadeOnce) {
  const AFst wrapped(chain({{2, 3}, {4, 5}}));
  const tir::afst::FlatArcs<fst::StdArc>& flat = wrapped.flat_arcs();
  EXPECT_EQ(flat.start, 0);
  EXPECT_EQ(flat.first, (std::vector<std::uint32_t>{0, 1, 2, 2}));
  ASSERT_EQ(flat.arcs.size(), 2u);
  EXPECT_EQ(flat.arcs[1].ilabel, 4);
  EXPECT_EQ(flat.arcs[1].olabel, 5);
  EXPECT_EQ(flat.arcs[1].nextstate, 2);
  const AFst copy = wrapped;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(&copy.flat_arcs(), &flat);
  EXPECT_EQ(&wrapped.flat_arcs(), &flat);
}

// Outside the callers' contract, but neither may crash.
TEST(AFst, MissingTablesAndNullNetwork) {
  const AFst wrapped(chain({{2, 2}}));
  EXPECT_TRUE(wrapped.input_texts.empty());
  EXPECT_TRUE(wrapped.output_texts.empty());
  EXPECT_EQ(wrapped.final_states, (std::vector<bool>{false, true}));

  EXPECT_THROW(AFst(nullptr), tir::Exception);
}

}  // namespace

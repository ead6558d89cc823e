// The checked network reader on its three roads (bytes, files, FILES container rows): good
// networks written by the Builder and OpenFst, then the same bytes truncated, inflated or
// pointed astray, each of which must be refused for its own reason and never raise anything.
#include "core-afst/network_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core-afst/afst.h"
#include "core-afst/builder.h"
#include "core-afst/serialization.h"
#include "foundation/exception.h"
#include "language/lexicon_facade.h"
#include "lookup/word_lookup.h"
#include "tests/support/fst_paths.h"
#include "tests/support/lookup_networks.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ser = tir::afst::serialization;
using tir::afst::LabelRule;
using tir::afst::NetworkFault;
using tir::testing::TempDir;
using Network = fst::StdVectorFst;

// The flags ask OpenFst for the header and both symbol tables but no alignment, so the fields
// follow each other without gaps, as the offsets below assume.
std::string bytes_of(const Network& network) {
  std::ostringstream out;
  network.Write(out, fst::FstWriteOptions("test", true, true, true, false));
  return out.str();
}

// Takes the data by value, so one good string can serve many cases unchanged. T sets the width of
// the field and is best named at the call: patched<std::int64_t>(good, 50, -1) overwrites bytes 50
// to 57, whereas a T deduced from -1 would be int and change only four of them. The offset plus
// the size of T must lie within the data.
template <typename T>
std::string patched(std::string data, std::size_t offset, T value) {
  // Copied bytewise because a field such as the 64-bit one at offset 50 need not be aligned for
  // its type. The byte order is the machine's own, as it is in what OpenFst writes.
  std::memcpy(&data[offset], &value, sizeof value);
  return data;
}

// The counterpart of patched: reads a field of the width of T, which has to match the stored
// field, since T cannot be deduced from the arguments.
template <typename T>
T value_at(const std::string& data, std::size_t offset) {
  T value{};
  std::memcpy(&value, &data[offset], sizeof value);
  return value;
}

// Offsets in OpenFst's binary form: the header is fixed for vector networks over standard arcs
// ("vector" and "standard" with their lengths), and the input symbol table follows it.
constexpr std::size_t kTypeLengthOffset = 4;
// 4 bytes of magic number, 4 + 6 for "vector" and 4 + 8 for "standard" make 26.
constexpr std::size_t kVersionOffset = 26;
// The 4-byte version is followed by 4 bytes of flags, hence 34 and not 30.
constexpr std::size_t kPropertiesOffset = 34;
// Start state and state count are 64-bit fields in the header, although state numbers in the arcs
// take 32 bits. Patches here need std::int64_t.
constexpr std::size_t kStartOffset = 42;
constexpr std::size_t kStateCountOffset = 50;
// After the state count at 50 comes a 64-bit arc count at 58, which ends the header at 66.
constexpr std::size_t kHeaderSize = 66;
// The table opens with its own 4-byte magic number, so its name length lies at 70. With a name of
// 5 letters the name ends at 79, the 8-byte available key at 87, and the symbol count starts
// there.
constexpr std::size_t kTableNameLengthOffset = kHeaderSize + 4;

// Where the states begin: the body is every state's weight and arc count, then its arcs.
std::size_t states_offset(const Network& network, const std::string& data) {
  // Counted back from the end, so that the two symbol tables, whose lengths vary, need no parsing.
  // This holds only while data is exactly what bytes_of made of this same network.
  std::size_t body = 0;
  for (fst::StateIterator<Network> it(network); !it.Done(); it.Next()) {
    // 12 is a 4-byte weight and an 8-byte arc count; 16 is input label, output label, weight and
    // target at 4 bytes each. Three states with two arcs in all take 3 * 12 + 2 * 16 = 68 bytes.
    body += 12 + 16 * network.NumArcs(it.Value());
  }
  return data.size() - body;
}

// A lexicon of two entries from the Builder: both tables, every label in them.
std::shared_ptr<Network> lexicon() {
  // Looking up "house" in this network yields "house+Nn", which the lexicon test near the end
  // relies on.
  return tir::testing::lexicon_network({"house:house[+Nn]", "tree:tree[+Nn]"});
}

// The same network with the first arc's labels replaced.
std::shared_ptr<Network> relabelled(fst::StdArc::Label input, fst::StdArc::Label output) {
  // Works on a copy, and OpenFst separates shared copies when one is changed. The start state must
  // have at least one arc, as the iterator is read without asking whether it is done.
  auto network = std::make_shared<Network>(*lexicon());
  fst::MutableArcIterator<Network> arcs(network.get(), network->Start());
  fst::StdArc arc = arcs.Value();
  // kNoLabel (-1) means "keep this side", so -1 itself cannot be set as a label here; the negative
  // case uses -7 for that reason.
  if (input != fst::kNoLabel) arc.ilabel = input;
  if (output != fst::kNoLabel) arc.olabel = output;
  arcs.SetValue(arc);
  return network;
}

// One row of the table: name appears in the failure trace, and a name that begins with "good" also
// has its accepted texts compared. The value none in expected means the network must be read.
struct Case {
  const char* name;
  std::string data;
  LabelRule rule;
  NetworkFault expected;
};

// Builds the good bytes once and derives the damaged rows from them, mostly by changing a single
// field or length, so that a refusal can be put down to that one change. Label cases instead alter
// a network in memory and write it afresh, which keeps their layout intact and leaves only the
// label check to object.
std::vector<Case> corrupt_cases() {
  const auto good_network = lexicon();
  const std::string good = bytes_of(*good_network);
  const std::size_t states = states_offset(*good_network, good);
  // The first state begins with its 4-byte weight, so its arc count is 4 bytes in and its first
  // arc 12 bytes in.
  const std::size_t first_arc_count = states + 4;
  const std::size_t first_arc = states + 12;
  // The target is the last of an arc's four fields, after both labels and the weight. The patches
  // on it presume that the first stored state has an arc.
  const std::size_t first_target = first_arc + 12;
  // The input table: magic number, name, available key, then its symbol count.
  const std::size_t symbol_count =
      kTableNameLengthOffset + 4 + value_at<std::int32_t>(good, kTableNameLengthOffset) + 8;
  // The first symbol: its text (length and bytes), then its 64-bit key.
  const std::size_t first_key =
      symbol_count + 8 + 4 + value_at<std::int32_t>(good, symbol_count + 8);
  // What an 18-byte file asks of OpenFst's reader: a type name of almost 2^31 bytes.
  const std::string eighteen =
      good.substr(0, 4) + patched<std::int32_t>(good.substr(4, 14), 0, 0x7FFFFFF0);

  // Three symbols under keys 0, 1 and 5. Keys 2 to 4 are gaps, and key 5 exists although it is not
  // below the symbol count of 3, so the two conditions can be told apart.
  fst::SymbolTable gaps("gaps");
  gaps.AddSymbol("eps", 0);
  gaps.AddSymbol("a", 1);
  gaps.AddSymbol("z", 5);
  Network gapped;
  gapped.AddState();
  gapped.AddState();
  gapped.SetStart(0);
  gapped.SetFinal(1, fst::TropicalWeight::One());
  // OpenFst stores a copy of the table, so the local one may go out of scope.
  gapped.SetInputSymbols(&gaps);
  gapped.SetOutputSymbols(&gaps);
  // Each call adds one arc from state 0 to the final state 1 to its own copy, so cases do not
  // gather each other's arcs. gap_arc(3, 1) uses an input label that has no symbol; gap_arc(1, 5)
  // uses an output label that has one, yet must be refused because 5 lies past the count of 3.
  const auto gap_arc = [&](int input, int output) {
    Network copy(gapped);
    copy.AddArc(0, fst::StdArc(input, output, fst::TropicalWeight::One(), 1));
    return bytes_of(copy);
  };
  // Only the input table is dropped, and one missing side is enough for missing_table under the
  // in_tables rule.
  Network tableless(*good_network);
  tableless.SetInputSymbols(nullptr);

  const auto raw = LabelRule::raw_allowed;
  const auto tables = LabelRule::in_tables;
  // A state count of -1 is OpenFst's way of saying "unknown, read until the data ends" and must be
  // accepted, whereas -5 is refused. The key 0x80000000 is 2^31, one more than a 32-bit label can
  // hold. Cases with the raw rule show that a strange label alone does not make a network
  // unreadable.
  return {
      {"good, labels unchecked", good, raw, NetworkFault::none},
      {"good, labels checked", good, tables, NetworkFault::none},
      {"unknown state count", patched<std::int64_t>(good, kStateCountOffset, -1), tables,
       NetworkFault::none},
      {"empty", "", raw, NetworkFault::truncated},
      {"magic number only", good.substr(0, 4), raw, NetworkFault::truncated},
      {"18 bytes, type name of 2 GB", eighteen, raw, NetworkFault::truncated},
      {"inside the header", good.substr(0, 40), raw, NetworkFault::truncated},
      {"header without its tables", good.substr(0, kHeaderSize), raw, NetworkFault::truncated},
      {"inside the input table", good.substr(0, symbol_count + 3), raw, NetworkFault::truncated},
      // Cut early in the body, the data can no longer hold the states the header counts.
      {"inside the first state", good.substr(0, states + 6), raw, NetworkFault::state_count},
      {"inside an arc", good.substr(0, first_arc + 5), raw, NetworkFault::state_count},
      {"last byte missing", good.substr(0, good.size() - 1), raw, NetworkFault::truncated},
      {"a byte too many", good + "x", raw, NetworkFault::trailing_bytes},
      {"text", "plain text, not a network", raw, NetworkFault::not_a_network},
      {"foreign network type", patched<char>(good, kTypeLengthOffset + 4, 'W'), raw,
       NetworkFault::foreign_type},
      {"version 1", patched<std::int32_t>(good, kVersionOffset, 1), raw, NetworkFault::old_version},
      {"error property",
       patched<std::uint64_t>(good, kPropertiesOffset,
                              value_at<std::uint64_t>(good, kPropertiesOffset) | fst::kError),
       raw, NetworkFault::error_network},
      {"table magic number", patched<std::int32_t>(good, kHeaderSize, 7), raw,
       NetworkFault::symbol_table},
      {"table name of 2 GB", patched<std::int32_t>(good, kTableNameLengthOffset, 0x7FFFFFF0), raw,
       NetworkFault::truncated},
      {"2^40 symbols", patched<std::int64_t>(good, symbol_count, std::int64_t(1) << 40), raw,
       NetworkFault::symbol_table},
      {"largest 64-bit key", patched<std::int64_t>(good, first_key, INT64_MAX), raw,
       NetworkFault::symbol_table},
      {"key past the 32-bit labels", patched<std::int64_t>(good, first_key, 0x80000000LL), raw,
       NetworkFault::symbol_table},
      {"key -2", patched<std::int64_t>(good, first_key, -2), raw, NetworkFault::symbol_table},
      {"largest 64-bit available key", patched<std::int64_t>(good, symbol_count - 8, INT64_MAX),
       raw, NetworkFault::symbol_table},
      {"2^40 states", patched<std::int64_t>(good, kStateCountOffset, std::int64_t(1) << 40), raw,
       NetworkFault::state_count},
      {"-5 states", patched<std::int64_t>(good, kStateCountOffset, -5), raw,
       NetworkFault::state_count},
      {"2^40 arcs", patched<std::int64_t>(good, first_arc_count, std::int64_t(1) << 40), raw,
       NetworkFault::arc_count},
      {"-1 arcs", patched<std::int64_t>(good, first_arc_count, -1), raw, NetworkFault::arc_count},
      {"arc past the last state", patched<std::int32_t>(good, first_target, 100000), raw,
       NetworkFault::arc_target},
      {"negative arc target", patched<std::int32_t>(good, first_target, -2), raw,
       NetworkFault::arc_target},
      {"start past the last state", patched<std::int64_t>(good, kStartOffset, 100000), raw,
       NetworkFault::start_state},
      {"start -2", patched<std::int64_t>(good, kStartOffset, -2), raw, NetworkFault::start_state},
      {"input label past the table, unchecked", bytes_of(*relabelled(5000, fst::kNoLabel)), raw,
       NetworkFault::none},
      {"input label past the table", bytes_of(*relabelled(5000, fst::kNoLabel)), tables,
       NetworkFault::input_label},
      {"negative input label", bytes_of(*relabelled(-7, fst::kNoLabel)), tables,
       NetworkFault::input_label},
      {"output label past the table", bytes_of(*relabelled(fst::kNoLabel, 5000)), tables,
       NetworkFault::output_label},
      {"label in a gap of the table", gap_arc(3, 1), tables, NetworkFault::input_label},
      {"key past the symbol count", gap_arc(1, 5), tables, NetworkFault::output_label},
      {"keys below the symbol count", gap_arc(1, 1), tables, NetworkFault::none},
      {"no input table", bytes_of(tableless), tables, NetworkFault::missing_table},
  };
}

// Faults found after the layout, once OpenFst has read the network.
bool is_label_fault(NetworkFault fault) {
  // These three depend on the label rule, so check_network_layout, which is given no rule, has to
  // pass such data.
  return fault == NetworkFault::missing_table || fault == NetworkFault::input_label ||
         fault == NetworkFault::output_label;
}

// Compares the descriptions rather than the enumerators, so a failure prints readable reasons. The
// std::string on one side makes it a comparison of contents. A network must come back exactly when
// the expected fault is none.
void expect_refused_or_read(const std::shared_ptr<Network>& network, NetworkFault fault,
                            NetworkFault expected) {
  EXPECT_EQ(tir::afst::describe(fault), std::string(tir::afst::describe(expected)));
  EXPECT_EQ(network != nullptr, expected == NetworkFault::none);
}

TEST(NetworkReader, EachCorruptionIsRefusedForItsReasonOnEveryRoad) {
  TempDir dir;
  const auto db = ser::open_file(dir.path() / "rows.dom");
  // The table has to exist before rows are stored; a container without it makes store_binary_data
  // throw.
  ASSERT_TRUE(ser::create_cbf_table(db.get()));
  const auto reference = tir::testing::accepted_texts(*lexicon());
  for (const Case& c : corrupt_cases()) {
    SCOPED_TRACE(c.name);
    // No case expects rejected, so a reader that left the fault untouched would be noticed, on
    // success as well as on refusal. It is reset before the second road for the same reason.
    NetworkFault fault = NetworkFault::rejected;
    const auto from_bytes = tir::afst::read_network(c.data.data(), c.data.size(), c.rule, &fault);
    expect_refused_or_read(from_bytes, fault, c.expected);
    // The layout check alone must agree with the reader except for label faults, which it cannot
    // see.
    EXPECT_EQ(tir::afst::check_network_layout(c.data.data(), c.data.size()) == NetworkFault::none,
              c.expected == NetworkFault::none || is_label_fault(c.expected));

    const auto path = dir.write("network.fst", c.data);
    fault = NetworkFault::rejected;
    const auto from_file = tir::afst::read_network_file(path.string(), c.rule, &fault);
    expect_refused_or_read(from_file, fault, c.expected);

    // Empty DATA is no network for the container whatever the reader says.
    if (c.data.empty()) continue;
    // Each round replaces the same row, so the lookups below see this case's data only.
    ser::store_binary_data(db.get(), "row", "attrs", c.data.data(), c.data.size());
    const auto row = ser::get_fsm_attr(db, "row", c.rule);
    // The attributes come back even when the network beside them is refused.
    EXPECT_EQ(row.first, "attrs");
    EXPECT_EQ(row.second != nullptr, c.expected == NetworkFault::none);
    EXPECT_EQ(ser::get_fsm(db, "row", c.rule) != nullptr, c.expected == NetworkFault::none);
    // A prefix test that picks the two unpatched cases. Other readable ones, such as label 5000
    // under the raw rule, would not give the reference texts.
    if (from_bytes && std::string(c.name).rfind("good", 0) == 0) {
      EXPECT_EQ(tir::testing::accepted_texts(*from_bytes), reference);
      EXPECT_EQ(tir::testing::accepted_texts(*from_file), reference);
      EXPECT_EQ(tir::testing::accepted_texts(*row.second), reference);
    }
  }
}

TEST(NetworkReader, WhatIsNoFileIsRefusedWithoutReading) {
  TempDir dir;
  // An empty name, a file that does not exist and a folder.
  for (const std::string& path :
       {std::string(), (dir.path() / "missing.fst").string(), dir.path().string()}) {
    SCOPED_TRACE(path);
    // Starts at none so that unreadable_file can only come from the call.
    NetworkFault fault = NetworkFault::none;
    EXPECT_EQ(tir::afst::read_network_file(path, LabelRule::raw_allowed, &fault), nullptr);
    EXPECT_EQ(fault, NetworkFault::unreadable_file);
  }
  EXPECT_EQ(tir::afst::read_network(nullptr, 0), nullptr);
}

// Every prefix and every single flipped byte of a real network: the reader answers without
// raising, and whatever it accepts is a network whose arcs and start lie within its states.
TEST(NetworkReader, EveryPrefixAndEveryFlippedByteIsAnswered) {
  const std::string good = bytes_of(*tir::testing::lexicon_network({"ab:x", "b:yz"}));
  // Runs from the empty prefix up to one byte short of the whole, so every round has to be
  // refused.
  for (std::size_t size = 0; size < good.size(); ++size) {
    ASSERT_NO_THROW(EXPECT_EQ(tir::afst::read_network(good.data(), size), nullptr) << size);
  }
  for (std::size_t offset = 0; offset < good.size(); ++offset) {
    // Lowest bit, highest bit and all bits: 0x03 becomes 0x02, 0x83 and 0xFC. In the last byte of
    // a little-endian integer, 0x80 turns the sign.
    for (const unsigned char mask : {0x01, 0x80, 0xFF}) {
      std::string data = good;
      data[offset] = static_cast<char>(data[offset] ^ mask);
      for (const LabelRule rule : {LabelRule::raw_allowed, LabelRule::in_tables}) {
        std::shared_ptr<Network> network;
        ASSERT_NO_THROW(network = tir::afst::read_network(data.data(), data.size(), rule))
            << offset;
        // Either answer is allowed here. A flip within a weight or a symbol's text can leave a
        // well-formed network, so only what is accepted gets examined.
        if (!network) continue;
        const auto states = network->NumStates();
        // A network without a start state is valid in OpenFst and passes; any other start must be
        // an existing state.
        EXPECT_TRUE(network->Start() == fst::kNoStateId ||
                    (network->Start() >= 0 && network->Start() < states));
        for (fst::StateIterator<Network> it(*network); !it.Done(); it.Next()) {
          for (fst::ArcIterator<Network> arcs(*network, it.Value()); !arcs.Done(); arcs.Next()) {
            EXPECT_LT(arcs.Value().nextstate, states) << offset;
            EXPECT_GE(arcs.Value().nextstate, 0) << offset;
          }
        }
      }
    }
  }
}

// A header that claims the network is top-sorted and acyclic, over arcs 0->2->1->0: OpenFst's
// algorithms would trust the claim (TopSort would leave the states as they are).
TEST(NetworkReader, ClaimedPropertiesAreNotTrusted) {
  Network cyclic;
  for (int s = 0; s < 3; ++s) cyclic.AddState();
  cyclic.SetStart(0);
  cyclic.SetFinal(1, fst::TropicalWeight::One());
  // The way back to state 0 makes the cycle, and the step from 2 to 1 alone already breaks the
  // top-sorted order.
  cyclic.AddArc(0, fst::StdArc(1, 1, fst::TropicalWeight::One(), 2));
  cyclic.AddArc(2, fst::StdArc(1, 1, fst::TropicalWeight::One(), 1));
  cyclic.AddArc(1, fst::StdArc(1, 1, fst::TropicalWeight::One(), 0));
  const std::string honest = bytes_of(cyclic);
  // OpenFst keeps such a property as two bits, one for yes and one for no. The "no" bits are
  // cleared first, or the header would contradict itself instead of making a plain false claim.
  const auto claimed = value_at<std::uint64_t>(honest, kPropertiesOffset) &
                       ~(fst::kCyclic | fst::kNotTopSorted | fst::kInitialCyclic);
  const std::string lying = patched<std::uint64_t>(
      honest, kPropertiesOffset, claimed | fst::kAcyclic | fst::kTopSorted | fst::kInitialAcyclic);

  // The honest bytes are the control: both headers must lead to the same answers.
  for (const std::string* data : {&honest, &lying}) {
    const auto network = tir::afst::read_network(data->data(), data->size());
    ASSERT_NE(network, nullptr);
    // With true as second argument OpenFst computes what it does not know, but a bit already
    // recorded is returned as it stands. A claim kept from the header would therefore show up
    // here.
    EXPECT_EQ(network->Properties(fst::kTopSorted | fst::kAcyclic, true), 0u);
    EXPECT_EQ(network->Properties(fst::kCyclic, true), fst::kCyclic);
  }
}

// A stored lexicon with a label its tables lack would make the word lookup raise
// std::out_of_range at the first walk over that arc; it is refused when read instead.
TEST(NetworkReader, LexiconWithALabelPastItsTablesIsRefusedBeforeAnyLookup) {
  // The first arc of the start state gets input label 5000, far beyond the few symbols of this
  // lexicon.
  const auto broken = relabelled(5000, fst::kNoLabel);
  tir::afst::WordLookup in_memory(broken, nullptr);
  EXPECT_THROW(in_memory.up("house"), std::out_of_range);

  TempDir dir;
  const auto db = ser::open_file(dir.path() / "lexicons.dom");
  ASSERT_TRUE(ser::create_cbf_table(db.get()));
  // Storing does not object to the label; the refusal is expected when the network is read back.
  ser::store_fsm(*broken, db, "lexicon_broken", "input=literal");
  ser::store_fsm(*lexicon(), db, "lexicon_good", "input=literal");
  // Stays empty if nothing is raised, so the comparison below also catches a missing exception.
  // Constructor and lookup share the try block, which leaves open which of them reports the
  // failure.
  std::string error;
  try {
    tir::core::LexiconFacade facade(db, "lexicon_broken");
    facade.up("house");
  } catch (const tir::Exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Could not read data from stream.");
  // The sound lexicon in the same container still answers, so the refusal concerns the row and not
  // the file.
  EXPECT_EQ(tir::core::LexiconFacade(db, "lexicon_good").up("house"),
            std::vector<std::string>{"house+Nn"});
}

// Gives the first state 2^40 arcs in an otherwise good file. The Builder reports this with its
// general message and the path in brackets, without the reader's specific reason.
TEST(NetworkReader, BuilderRefusesACorruptFileAsUnreadable) {
  TempDir dir;
  const auto good_network = lexicon();
  const std::string good = bytes_of(*good_network);
  const auto path = dir.write(
      "huge.fst",
      patched<std::int64_t>(good, states_offset(*good_network, good) + 4, std::int64_t(1) << 40));
  tir::afst::Builder builder;
  std::string error;
  try {
    builder.read(path.string());
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Could not read from stream. [" + path.string() + "]");
}

}  // namespace

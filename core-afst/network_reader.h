// Reading networks in OpenFst's binary vector form over tropical arcs from bytes that may be
// truncated, corrupt or hostile. OpenFst's own reader trusts every count and length it meets and
// reserves memory for them; here the whole layout is first checked against the bytes present,
// so no input makes a reader allocate more than a small multiple of its own size, and a refused
// input costs one pass over its bytes. Every function is safe to call from any thread at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <fst/vector-fst.h>

namespace tir::afst {

using StdNetwork = fst::VectorFst<fst::StdArc>;

// What the arc labels of a network must satisfy once its layout is sound.
enum class LabelRule {
  // Any label: rule networks carry raw ids (token, concept and gap labels) that no table holds.
  raw_allowed,
  // The network has both symbol tables, and every input (output) label is a key of the input
  // (output) table that is smaller than the table's symbol count: lexicon, lookup and postagger
  // networks are walked through the texts of exactly those keys.
  in_tables,
};

// Why a network was refused; `none` for a network that was read.
enum class NetworkFault {
  none,
  unreadable_file,  // not a regular file, or it cannot be opened or read
  truncated,        // the data ends inside a record, or a length reaches past its end
  not_a_network,    // no OpenFst network magic number
  foreign_type,     // a network type other than "vector", or arcs other than "standard"
  old_version,      // a vector network version OpenFst no longer reads
  error_network,    // the header carries OpenFst's error property
  symbol_table,     // a symbol table without its magic number or with an impossible count
  state_count,      // a state count that is negative or larger than the data can hold
  arc_count,        // an arc count that is negative or larger than the data can hold
  trailing_bytes,   // bytes after the last state
  arc_target,       // an arc that leads to no state of the network
  start_state,      // a start state that is not a state of the network
  missing_table,    // LabelRule::in_tables without both tables
  input_label,      // LabelRule::in_tables: an input label with no symbol of the input table
  output_label,     // LabelRule::in_tables: an output label with no symbol of the output table
  rejected,         // OpenFst refused data that passed every check
};

// A short English phrase for logs and test messages, such as "arc target out of range".
const char* describe(NetworkFault fault);

// Checks the layout alone: header, symbol tables, counts against the bytes present, arc targets
// and start state. Allocates nothing beyond the two type names of the header.
NetworkFault check_network_layout(const char* data, std::size_t size);

// The network held in data[0, size), or null when it is refused; `fault`, when given, receives
// the reason (or `none`). Never throws for any input; only a genuinely exhausted memory can
// still raise std::bad_alloc. This is the entry point for fuzzing the network readers: every
// file and container reader of the engine ends here. The header's property claims (sorted,
// acyclic, ...) are not kept: OpenFst computes a property when an algorithm first asks for it.
std::shared_ptr<StdNetwork> read_network(const char* data, std::size_t size,
                                         LabelRule rule = LabelRule::raw_allowed,
                                         NetworkFault* fault = nullptr);

// The same for a whole file; a path that is not a regular file is refused without being opened
// (an empty path never reads standard input, a FIFO never blocks).
std::shared_ptr<StdNetwork> read_network_file(const std::string& path,
                                              LabelRule rule = LabelRule::raw_allowed,
                                              NetworkFault* fault = nullptr);

}  // namespace tir::afst

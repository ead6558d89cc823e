// Small networks for the compound and guesser lookup tests, written as readable text and built
// through the engine's own Builder (symbol tables "lower" and "upper", label texts as given).
// Arcs keep the order in which they are written, which the walks follow.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

namespace tir::testing {

// One arc per line, "from to input output" (output omitted: the same as the input), and
// "final state" lines; states are numbered from 0, the start state. Fields are separated by
// spaces, so labels hold none. Blank lines are skipped. Malformed lines raise
// std::invalid_argument.
std::shared_ptr<fst::StdVectorFst> network_from_arcs(const std::string& lines);

// A lexicon trie: each (input, output) entry is spelled one arc per code point with output "eps"
// (prefixes shared), then an "eps" arc writing `output` into a final state of its own. A walk
// thus reports the output of every entry at the position where the entry's spelling ends.
using Entries = std::vector<std::pair<std::string, std::string>>;
std::shared_ptr<fst::StdVectorFst> section_network(const Entries& entries);

}  // namespace tir::testing

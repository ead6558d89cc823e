// The accepted paths of a network whose input side has at most a given number of symbols, for
// cyclic or transducer networks whose paths carry extra epsilon-input arcs (minimisation moves
// output labels onto arcs of their own), so that a bound on arcs would cut real words short.
#pragma once

#include <cstddef>
#include <string>

#include <fst/vector-fst.h>

#include "tests/support/fst_paths.h"

namespace tir::testing {

// (input, output) texts of every accepted path with at most max_symbols input labels other
// than epsilon (and at most 2 * max_symbols + 4 arcs without one); the label texts of each side
// are joined with `separator`, epsilons dropped and raw labels written as in accepted_texts.
TextPairs accepted_texts_up_to(const fst::StdVectorFst& network, std::size_t max_symbols,
                               const std::string& separator = "");

}  // namespace tir::testing

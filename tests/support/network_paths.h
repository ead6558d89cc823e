// The accepted paths of a relabelled rule network (or candidate network) with every input label
// decoded (tests/support/rule_labels_decoder.h) and joined by a blank, e.g.
// "capture_begin:1 token:5 capture_end:1". Bounded as tests/support/fst_paths.h walks.
#pragma once

#include <set>
#include <string>

#include <fst/vector-fst.h>

#include "tests/support/fst_paths.h"

namespace tir::testing {

// Input sides only; epsilon arcs are left out, so a network that accepts the empty path
// holds "". Label texts come from the network's input symbol table.
std::set<std::string> rule_label_paths(const fst::StdVectorFst& network,
                                       const PathOptions& options = {});

}  // namespace tir::testing

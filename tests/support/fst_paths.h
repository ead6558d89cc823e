// Enumerates the accepted paths of a network so that tests assert the language a network
// accepts (input/output pairs) instead of its state numbers. The walk is bounded, so a
// cyclic network yields its paths up to the bounds instead of hanging the test.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

namespace tir::afst {
class AFst;
}

namespace tir::testing {

struct PathOptions {
  std::size_t max_paths = 1000;     // accepted paths collected at most
  std::size_t max_length = 64;      // arcs on one path at most
  std::size_t max_steps = 1000000;  // arcs followed in the whole walk at most
  // Between the label texts of one side; texts are joined without one by default.
  std::string separator;
  // Keep label 0, and in the text forms the texts "eps" and "EPS"; dropped by default.
  bool keep_epsilons = false;
};

using Labels = std::vector<fst::StdArc::Label>;
using LabelPairs = std::set<std::pair<Labels, Labels>>;
using TextPairs = std::set<std::pair<std::string, std::string>>;

// (input labels, output labels) of every accepted path.
LabelPairs accepted_labels(const fst::StdVectorFst& network, const PathOptions& options = {});

// (input text, output text) of every accepted path, each side joined from its label texts
// through the network's symbol tables. A label without a text (a raw label such as
// 0x80000000, or any label of a network without tables) is written as "<0x80000000>".
TextPairs accepted_texts(const fst::StdVectorFst& network, const PathOptions& options = {});
// The same through the wrapper's precomputed texts, as the lookups read them.
TextPairs accepted_texts(const tir::afst::AFst& network, const PathOptions& options = {});

// True when the walk visits every path within the bounds, so the sets above are the whole
// language; false when a bound cut it short (a cycle, or a language larger than max_paths).
bool fully_enumerated(const fst::StdVectorFst& network, const PathOptions& options = {});

// "<0x...>" form of a label with no text.
std::string raw_label_text(fst::StdArc::Label label);

}  // namespace tir::testing

/*
 * Walks the accepted label paths, decodes each label through the network's input symbols and
 * collects the joined texts in a set, so paths that read alike count once.
 */
#include "tests/support/network_paths.h"

#include <cstdint>

#include "tests/support/rule_labels_decoder.h"

namespace tir::testing {

std::set<std::string> rule_label_paths(const fst::StdVectorFst& network,
                                       const PathOptions& options) {
  std::set<std::string> paths;
  for (const auto& path : accepted_labels(network, options)) {
    std::string text;
    for (const auto label : path.first) {
      if (!text.empty()) text += ' ';
      text += decode_rule_label(static_cast<std::uint32_t>(label), network.InputSymbols());
    }
    paths.insert(text);
  }
  return paths;
}

}  // namespace tir::testing

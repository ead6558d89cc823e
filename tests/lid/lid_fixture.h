// Stores over networks built in memory: a small network with chosen outputs, and the sample
// network of the word lists in examples/lid/. No engine is involved.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core-afst/afst.h"
#include "examples/sample_package/lid_package.h"
#include "foundation/options.h"
#include "lid/lid_store.h"

namespace tir::lid::testing {

inline std::shared_ptr<afst::AFst> network_of(const std::vector<sample::LidEntry>& entries) {
  return std::make_shared<afst::AFst>(sample::build_lid_network(entries));
}

// Words with chosen outputs: two-language words, a code without digits, a code outside the
// table, a word with a full stop inside and a long word.
inline std::shared_ptr<afst::AFst> small_network() {
  static const std::shared_ptr<afst::AFst> network = network_of({
      {"the", "EN20"},
      {"and", "EN15"},
      {"saw", "EN10"},
      {"i", "EN5"},
      {"now", "EN8"},
      {"stop", "EN4"},
      {"this", "EN12"},
      {"e.g", "EN5"},
      {"le", "FR20"},
      {"et", "FR15"},
      {"un", "FR10"},
      {"élan", "FR7"},
      {"und", "DE15"},
      {"paris", "FR3"},
      {"paris", "EN3"},
      {"bare", "FR"},
      {"alien", "XX9"},
      {"ab", "EN"},
      {std::string(60, 'z'), "DE7"},
  });
  return network;
}

inline std::shared_ptr<afst::AFst> sample_network() {
  static const std::shared_ptr<afst::AFst> network =
      network_of(sample::read_lid_words(VEXLAN_LID_SOURCES));
  return network;
}

// Options from (key, value) pairs.
inline std::shared_ptr<IOptions> options_of(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto options = std::make_shared<Options>();
  for (const auto& [key, value] : pairs) options->add(key, value);
  return options;
}

// Codes, not long names, unless a test asks for them.
inline std::shared_ptr<IOptions> codes() { return options_of({{"long_names", "false"}}); }

inline SectionDetectionResult identify(LIDStore& store, const std::string& text) {
  return store.identify_language(text.data(), text.size());
}

}  // namespace tir::lid::testing

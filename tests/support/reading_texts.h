// Readings as texts, for tests that compare what tokens hold.
#pragma once

#include <string>
#include <vector>

#include "document/morph_data.h"

namespace tir::test {

// Long stems, so that a reading read after its list was freed shows as garbage rather than
// as a short text that happened to survive.
inline std::string long_stem(const std::string& word) { return word + std::string(40, '~'); }

// Each reading as "pos/stem/weight[+extra...][#component stem...]".
template <typename List>
std::vector<std::string> reading_texts(const List& readings) {
  std::vector<std::string> out;
  for (const MorphData& r : readings) {
    std::string text = r.pos.str() + "/" + r.stem.str() + "/" + std::to_string(r.weight);
    for (const auto& extra : r.extras()) text += "+" + extra.str();
    for (const MorphData& part : r.components()) text += "#" + part.stem.str();
    out.push_back(text);
  }
  return out;
}

}  // namespace tir::test

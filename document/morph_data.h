// One reading of a token: stem, part of speech and its table id, extra properties, the readings
// of compound parts and a weight. A plain value; copies are deep.
#pragma once

#include <list>
#include <string>
#include <vector>

namespace tir {

class MorphData {
 public:
  MorphData() = default;
  // pos_id is looked up in the part-of-speech table (0 for an unknown tag).
  MorphData(const std::string& pos, const std::string& stem, double weight);

  // Assign `pos` only through set_pos, which keeps pos_id in step.
  void set_pos(const std::string& pos);

  std::string pos;
  std::string stem;
  std::vector<std::string> extras;
  std::list<MorphData> components;
  double weight = 0.0;
  unsigned int pos_id = 0;
};

}  // namespace tir

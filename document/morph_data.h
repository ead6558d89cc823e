// One reading of a token: stem, part of speech and its table id, extra properties, the readings
// of compound parts and a weight. A plain value; copies are deep.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/compact_text.h"
#include "document/pooled_name.h"
#include "document/readings.h"

namespace tir {

class MorphData;
// Any list of readings, as functions take it.
using Readings = SmallList<MorphData>;
// A token's readings: most tokens have one, held inside the token.
using TokenReadings = InlineList<MorphData, 1>;
// Compound parts are rare: out of line, so a reading stays small.
using ComponentReadings = InlineList<MorphData, 0>;

class MorphData {
 public:
  MorphData() = default;
  MorphData(const std::string& pos, std::string_view stem, double weight);

  void set_pos(const std::string& pos) { this->pos = pos; }
  // The part-of-speech table's id of `pos` (0 for an unknown tag): kept with the pooled name,
  // not in every reading.
  unsigned int pos_id() const { return pos.pos_id(); }

  // A tag from a small vocabulary: one pointer into the process's name pool.
  PooledName pos;
  // Mostly a word, so mostly inside the reading (document/compact_text.h).
  CompactText stem;
  // Tags too: pooled names, out of line as most readings have none or few.
  InlineList<PooledName, 0> extras;
  ComponentReadings components;
  double weight = 0.0;
};

}  // namespace tir

// One reading of a token: stem, part of speech and its table id, extra properties, the readings
// of compound parts and a weight. A plain value; copies are deep.
#pragma once

#include <memory>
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
// Tags beyond the part of speech: pooled names, and few.
using ReadingExtras = InlineList<PooledName, 0>;

class MorphData {
 public:
  MorphData() = default;
  MorphData(const std::string& pos, std::string_view stem, double weight);
  MorphData(const MorphData& other);
  MorphData(MorphData&& other) noexcept = default;
  MorphData& operator=(const MorphData& other);
  MorphData& operator=(MorphData&& other) noexcept = default;
  ~MorphData() = default;

  void set_pos(const std::string& pos) { this->pos = pos; }
  // The part-of-speech table's id of `pos` (0 for an unknown tag): kept with the pooled name,
  // not in every reading.
  unsigned int pos_id() const { return pos.pos_id(); }

  // Most readings have neither extras nor components: both live in one block that a reading
  // takes only when one of them is changed, so reading them never allocates.
  const ReadingExtras& extras() const;
  const ComponentReadings& components() const;
  ReadingExtras& mutable_extras();
  ComponentReadings& mutable_components();
  // Whether the reading certainly has neither extras nor components (false may still mean
  // both are empty): the common reading, read without looking at either list.
  bool plain() const noexcept { return parts_ == nullptr; }

  // A tag from a small vocabulary: one pointer into the process's name pool.
  PooledName pos;
  // Mostly a short word or one the process has seen (document/compact_text.h): one word.
  CompactText stem;
  double weight = 0.0;

 private:
  struct Parts;
  // Copies the parts of `other`, which has some.
  void copy_parts(const MorphData& other);

  std::unique_ptr<Parts> parts_;
};

struct MorphData::Parts {
  ReadingExtras extras;
  ComponentReadings components;
};

// Every reading read without parts answers with these: inline, so that a reading's empty lists
// cost a test and no call. Made once and never destroyed, so that readings destroyed at exit
// may still read them.
namespace detail {
inline const ReadingExtras& no_extras() noexcept {
  static const ReadingExtras* const none = new ReadingExtras;
  return *none;
}
inline const ComponentReadings& no_components() noexcept {
  static const ComponentReadings* const none = new ComponentReadings;
  return *none;
}
}  // namespace detail

// A copy takes a block only when the original's parts hold something.
inline MorphData::MorphData(const MorphData& other)
    : pos(other.pos), stem(other.stem), weight(other.weight) {
  if (other.parts_ != nullptr) copy_parts(other);
}

inline const ReadingExtras& MorphData::extras() const {
  return parts_ != nullptr ? parts_->extras : detail::no_extras();
}
inline const ComponentReadings& MorphData::components() const {
  return parts_ != nullptr ? parts_->components : detail::no_components();
}
inline ReadingExtras& MorphData::mutable_extras() {
  if (parts_ == nullptr) parts_ = std::make_unique<Parts>();
  return parts_->extras;
}
inline ComponentReadings& MorphData::mutable_components() {
  if (parts_ == nullptr) parts_ = std::make_unique<Parts>();
  return parts_->components;
}

}  // namespace tir

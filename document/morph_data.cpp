#include "document/morph_data.h"

namespace tir {

MorphData::MorphData(const std::string& pos, std::string_view stem, double weight)
    : pos(pos), stem(stem), weight(weight) {}

// A copy takes a block only when the original's parts hold something.
MorphData::MorphData(const MorphData& other)
    : pos(other.pos), stem(other.stem), weight(other.weight) {
  if (other.parts_ != nullptr &&
      (!other.parts_->extras.empty() || !other.parts_->components.empty())) {
    parts_ = std::make_unique<Parts>(*other.parts_);
  }
}

// Through a copy, as `other` may be one of this reading's own components.
MorphData& MorphData::operator=(const MorphData& other) {
  if (this != &other) *this = MorphData(other);
  return *this;
}

MorphData::~MorphData() = default;

namespace detail {

const ReadingExtras& no_extras() noexcept {
  static const ReadingExtras* const none = new ReadingExtras;
  return *none;
}
const ComponentReadings& no_components() noexcept {
  static const ComponentReadings* const none = new ComponentReadings;
  return *none;
}

}  // namespace detail

}  // namespace tir

#include "document/morph_data.h"

namespace tir {

MorphData::MorphData(const std::string& pos, std::string_view stem, double weight)
    : pos(pos), stem(stem), weight(weight) {}

void MorphData::copy_parts(const MorphData& other) {
  if (!other.parts_->extras.empty() || !other.parts_->components.empty()) {
    parts_ = std::make_unique<Parts>(*other.parts_);
  }
}

// Through a copy, as `other` may be one of this reading's own components.
MorphData& MorphData::operator=(const MorphData& other) {
  if (this != &other) *this = MorphData(other);
  return *this;
}

}  // namespace tir

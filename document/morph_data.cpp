#include "document/morph_data.h"

namespace tir {

MorphData::MorphData(const std::string& pos, std::string_view stem, double weight)
    : pos(pos), stem(stem), weight(weight) {}

}  // namespace tir

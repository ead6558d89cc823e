#include "document/morph_data.h"

#include "document/pos_table.h"

namespace tir {

MorphData::MorphData(const std::string& pos, std::string_view stem, double weight)
    : pos(pos), stem(stem), weight(weight), pos_id(language::pos_table::id(pos)) {}

void MorphData::set_pos(const std::string& new_pos) {
  pos = new_pos;
  pos_id = language::pos_table::id(pos);
}

}  // namespace tir

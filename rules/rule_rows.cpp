#include "rules/rule_rows.h"

#include "core-afst/network_reader.h"
#include "core-afst/serialization.h"

namespace tir {

std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> get_rule_network_row(
    const std::shared_ptr<sqlite3>& database, const std::string& uri) {
  auto row = afst::serialization::get_binary_data_exact(database.get(), uri);
  if (row.second.empty()) return {std::move(row.first), nullptr};
  return {std::move(row.first),
          afst::read_network(row.second.data(), row.second.size(), afst::LabelRule::raw_allowed)};
}

}  // namespace tir

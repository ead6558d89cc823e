#include "language/domain_lexicons.h"

#include <string>

#include <nlohmann/json.hpp>

#include "core-afst/serialization.h"
#include "domain/domain_facade.h"
#include "language/lexicon_facade.h"

namespace tir {

void load_lexicons(DomainFacade& facade, std::shared_ptr<sqlite3> database) {
  namespace serialization = afst::serialization;
  for (const auto& [name, type] : stream_types()) {
    const std::string row = "entities_" + name;
    if (!serialization::has_binary_data(database.get(), row)) continue;
    // Built before the type is checked: a bad row fails the load even when its type is taken.
    auto lexicon = std::make_shared<core::LexiconFacade>(database, row);
    facade.lexicons.emplace(type, std::move(lexicon));
  }
}

void load_lexicon_info(DomainFacade& facade, std::shared_ptr<sqlite3> database) {
  namespace serialization = afst::serialization;
  if (!serialization::has_binary_data(database.get(), "lexicon_info")) return;
  const auto row = serialization::get_binary_data(database.get(), "lexicon_info");
  nlohmann::json lexicons = nlohmann::json::parse(row.second.begin(), row.second.end());
  if (!facade.info) facade.info = std::make_shared<nlohmann::json>(nlohmann::json::object());
  (*facade.info)["dom"]["lexicons"] = std::move(lexicons);
}

}  // namespace tir

#include "language/domain_lexicons.h"

#include <exception>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core-afst/serialization.h"
#include "domain/domain_facade.h"
#include "foundation/exception.h"
#include "foundation/json_depth.h"
#include "language/lexicon_facade.h"

namespace tir {

namespace {

// The readers' own messages say what is wrong but not where: the loader adds the file, this the
// row.
[[noreturn]] void fail_row(const std::string& row, const char* content, const char* what) {
  throw Exception("The row [" + row + "] of the domain file does not hold a valid " + content +
                  ": " + what);
}

}  // namespace

void load_lexicons(DomainFacade& facade, std::shared_ptr<sqlite3> database) {
  namespace serialization = afst::serialization;
  for (const auto& [name, type] : stream_types()) {
    const std::string row = "entities_" + name;
    if (!serialization::has_binary_data(database.get(), row)) continue;
    // Built before the type is checked: a bad row fails the load even when its type is taken.
    std::shared_ptr<core::LexiconFacade> lexicon;
    try {
      lexicon = std::make_shared<core::LexiconFacade>(database, row);
    } catch (const std::exception& error) {
      fail_row(row, "lexicon", error.what());
    }
    facade.lexicons.emplace(type, std::move(lexicon));
  }
}

void load_lexicon_info(DomainFacade& facade, std::shared_ptr<sqlite3> database) {
  namespace serialization = afst::serialization;
  if (!serialization::has_binary_data(database.get(), "lexicon_info")) return;
  const auto row = serialization::get_binary_data(database.get(), "lexicon_info");
  nlohmann::json lexicons;
  try {
    const char* const data = row.second.data();
    json::check_depth(data, data + row.second.size());
    lexicons = nlohmann::json::parse(data, data + row.second.size());
  } catch (const nlohmann::json::exception& error) {
    fail_row("lexicon_info", "JSON document", error.what());
  }
  if (!facade.info) facade.info = std::make_shared<nlohmann::json>(nlohmann::json::object());
  (*facade.info)["dom"]["lexicons"] = std::move(lexicons);
}

}  // namespace tir

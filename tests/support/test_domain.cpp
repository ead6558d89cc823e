#include "tests/support/test_domain.h"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "compiler/builder/stored_types.h"
#include "core-afst/serialization.h"
#include "language/lexicon_facade.h"

namespace tir::testing {

namespace fs = std::filesystem;
namespace serialization = tir::afst::serialization;

fs::path compile_domain(const fs::path& folder,
                        const std::vector<std::pair<std::string, std::string>>& sources) {
  fs::create_directories(folder);
  std::string files;
  for (const auto& [name, text] : sources) {
    const fs::path path = folder / name;
    {
      std::FILE* out = std::fopen(path.c_str(), "wb");
      if (out == nullptr) throw std::runtime_error("cannot write " + path.string());
      std::fwrite(text.data(), 1, text.size(), out);
      std::fclose(out);
    }
    if (!files.empty()) files += ',';
    files += path.string();
  }
  const fs::path dom = folder / "domain.dom";
  const nlohmann::json options{
      {"input_files", files}, {"output_file", dom.string()}, {"force", "true"}};
  const std::string result = tir::compiler::build_domain(options.dump());
  const auto parsed = nlohmann::json::parse(result);
  if (!parsed.value("return", false)) throw std::runtime_error("build failed: " + result);
  return dom;
}

std::shared_ptr<sqlite3> open_domain(const fs::path& dom) {
  return serialization::open_shared_db_read(dom.string());
}

std::vector<std::tuple<std::string, std::string>> rule_rows(const std::shared_ptr<sqlite3>& db) {
  std::vector<std::tuple<std::string, std::string>> rows;
  serialization::foreach_rule(
      db,
      [&rows](const std::tuple<std::string, std::string>& row) {
        rows.push_back(row);
        return true;
      },
      "rule_%rule:%");
  return rows;
}

std::shared_ptr<DomainFacade> load_test_domain_tables(const fs::path& dom) {
  auto db = open_domain(dom);
  auto facade = std::make_shared<DomainFacade>(dom.stem().string());
  facade->sqlite_filename = dom.string();
  const auto concepts =
      serialization::get_object_exact<tir::compiler::Id2Info>(db.get(), "uniq_concept_map");
  for (const auto& [name, id] : concepts) {
    facade->concept_groups[static_cast<unsigned>(id)] = name;
    facade->concept_group_ids[name] = static_cast<unsigned>(id);
  }
  facade->token_encoder = std::make_unique<EncoderFacade>(db, "token_encoder");
  return facade;
}

}  // namespace tir::testing

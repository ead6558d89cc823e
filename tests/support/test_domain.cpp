#include "tests/support/test_domain.h"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "core-afst/serialization.h"
#include "domain/domain_loader.h"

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

std::shared_ptr<DomainFacade> load_test_domain(const fs::path& dom) {
  auto facade = std::make_shared<DomainFacade>(dom.string());
  if (!load_domain_with_paths(*facade, {dom.parent_path()}, dom.string())) {
    throw std::runtime_error("cannot load " + dom.string());
  }
  return facade;
}

}  // namespace tir::testing

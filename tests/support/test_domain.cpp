/*
 * Compiles rule sources into a domain file, changes chosen parts of its rule rows and loads it
 * back. compile_domain must come first, as the other steps work on the file it returns. The two
 * editing functions collect rows through rule_rows and write them back under their old names, so a
 * domain loaded afterwards sees the changed rows.
 */
#include "tests/support/test_domain.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "core-afst/serialization.h"
#include "domain/domain_loader.h"
#include "foundation/attribute_text.h"
#include "rules/rule_load_facts.h"
#include "rules/rule_rows.h"

namespace tir::testing {

namespace fs = std::filesystem;
namespace serialization = tir::afst::serialization;

fs::path compile_domain(const fs::path& folder,
                        const std::vector<std::pair<std::string, std::string>>& sources) {
  fs::create_directories(folder);
  std::string files;
  for (const auto& [name, text] : sources) {
    // The inner block closes the file before the builder reads it. The paths are then joined with
    // commas into the single "input_files" string.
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
  // A result document without "return" counts as a failed build as well.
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
        // Rows are copied out before a caller writes, so change_load_facts can store rows without
        // disturbing a walk in progress.
        rows.push_back(row);
        return true;
      },
      "rule_%rule:%");
  return rows;
}

// `kind` and `label` must already sit in the top byte. With kind 0x02000000 and label 0x7F000000,
// an arc label 0x02000005 becomes 0x7F000005: the low 24 bits, the id, stay as they were.
std::string damage_rule_label(const fs::path& dom, unsigned kind, unsigned label) {
  const auto db = serialization::open_file(dom);
  const auto rows = rule_rows(db);
  if (rows.empty()) throw std::runtime_error("no rule row in " + dom.string());
  const std::string name = std::get<0>(rows.front());
  auto [attributes, network] = get_rule_network_row(db, name);
  if (network == nullptr) throw std::runtime_error("no network in the row " + name);
  for (int state = 0; state < network->NumStates(); ++state) {
    for (fst::MutableArcIterator<fst::StdVectorFst> it(network.get(), state); !it.Done();
         it.Next()) {
      fst::StdArc arc = it.Value();
      const auto old = static_cast<unsigned>(arc.ilabel);
      if ((old & 0xFF000000u) != kind) continue;
      arc.ilabel = static_cast<fst::StdArc::Label>(label | (old & 0x00FFFFFFu));
      // Value() was copied into `arc`, so the change reaches the network through SetValue.
      it.SetValue(arc);
      // Stored under the same name with the same attributes, so the network is what differs.
      // Returning here leaves later matching arcs alone.
      serialization::store_fsm(*network, db, name, attributes);
      return name;
    }
  }
  throw std::runtime_error("no arc of that kind in the row " + name);
}

// Rewrites the attribute text of the matching rows and leaves their network bytes as they are. An
// empty `part` is found in any name, so it selects all rows.
int change_load_facts(const fs::path& dom, const std::string& part,
                      const std::function<std::string(const std::string&)>& change) {
  const auto db = serialization::open_file(dom);
  int changed = 0;
  for (const auto& [name, text] : rule_rows(db)) {
    if (name.find(part) == std::string::npos) continue;
    auto pairs = string2attributes(text);
    std::string facts;
    for (auto at = pairs.begin(); at != pairs.end(); ++at) {
      if (at->first != kLoadFactsAttribute) continue;
      facts = at->second;
      pairs.erase(at);
      // Erasing invalidates `at`, so the loop has to stop here; only the first facts pair is taken
      // out.
      break;
    }
    const std::string now = change(facts);
    // New facts go to the end of the list, wherever the old pair stood.
    if (!now.empty()) pairs.emplace_back(kLoadFactsAttribute, now);
    std::ostringstream attributes;
    attributes << pairs;
    // Storing needs attributes and data together, so the row's present bytes are fetched and
    // written back unchanged.
    const auto row = serialization::get_binary_data_exact(db.get(), name);
    serialization::store_binary_data(db.get(), name, attributes.str(), row.second.data(),
                                     row.second.size());
    // Counts rows written, including those for which `change` returned the same facts.
    ++changed;
  }
  return changed;
}

void read_every_rule(const DomainFacade& facade) {
  for (const auto& [cluster, collection] : facade.rule_collections) {
    // Called for its effect of reading the network; the matcher itself is dropped.
    for (const auto& rule : collection.rules) rule->get_matcher();
  }
}

std::shared_ptr<DomainFacade> load_test_domain(const fs::path& dom) {
  auto facade = std::make_shared<DomainFacade>(dom.string());
  // The domain file's own folder is the one search path given to the loader.
  if (!load_domain_with_paths(*facade, {dom.parent_path()}, dom.string())) {
    throw std::runtime_error("cannot load " + dom.string());
  }
  return facade;
}

}  // namespace tir::testing

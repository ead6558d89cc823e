// Compiled domains for tests: .vex sources compiled by the project's own builder into a .dom
// file, read back by the engine's domain loader.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "domain/domain_facade.h"

struct sqlite3;

namespace tir::testing {

// Compiles the sources (file name, .vex text) in `folder` into folder/domain.dom and returns
// its path. Throws std::runtime_error with the compiler's result document when the build
// reports an error.
std::filesystem::path compile_domain(
    const std::filesystem::path& folder,
    const std::vector<std::pair<std::string, std::string>>& sources);

std::shared_ptr<sqlite3> open_domain(const std::filesystem::path& dom);

// Every rule row: (name, attribute text), ordered by name.
std::vector<std::tuple<std::string, std::string>> rule_rows(const std::shared_ptr<sqlite3>& db);

// Damages the first rule row of the domain file the way flipped bits would, leaving a network
// that still reads: the first arc whose label's high byte is `kind` gets the label
// `label | its id`. Returns the row's name; std::runtime_error when no rule or arc fits.
std::string damage_rule_label(const std::filesystem::path& dom, unsigned kind, unsigned label);

// Sets the load facts (the rule row's attribute pair "lf") of every rule row whose name holds
// `part` (every row when empty) to what `change` makes of them (given "" when a row has none;
// an empty result drops the pair: the row then reads as one of a build that stored no facts).
// Returns the number of rows changed.
int change_load_facts(const std::filesystem::path& dom, const std::string& part,
                      const std::function<std::string(const std::string&)>& change);

// Reads every rule of the facade whole, as its first run would: rules loaded with their stored
// facts read their networks now, and a damaged one throws what its first run would throw.
void read_every_rule(const DomainFacade& facade);

// A facade loaded from the domain file by the domain loader (rules, concept tables, token
// encoder); std::runtime_error when the file cannot be found or opened.
std::shared_ptr<DomainFacade> load_test_domain(const std::filesystem::path& dom);
// The same; the name the matcher tests know it by.
inline std::shared_ptr<DomainFacade> load_test_domain_tables(const std::filesystem::path& dom) {
  return load_test_domain(dom);
}

}  // namespace tir::testing

// Compiled domains for rule-matching tests: .vex sources compiled by the project's own builder
// into a .dom file, and a loader that reads back what the builder wrote (concept tables, token
// encoder, rule rows) into a domain facade. The engine's own domain loader replaces the loading
// half once it exists.
#pragma once

#include <filesystem>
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

// A facade with the domain's concept tables (both directions) and token encoder; no rules.
std::shared_ptr<DomainFacade> load_test_domain_tables(const std::filesystem::path& dom);

}  // namespace tir::testing

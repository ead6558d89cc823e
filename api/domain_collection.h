// Several domains loaded by name in one call, for callers that need, for example, every domain a
// rule test depends on. Uses only the object layer, so it runs against the C interface like any
// host.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/vexlan_domain.h"
#include "api/vexlan_engine.h"

namespace tir {

// The pieces of a comma-separated list, empty ones included ("a,,b" is three pieces, "a," two);
// the empty text has none. Spaces around pieces stay.
inline std::vector<std::string> split_domain_names(const std::string& names) {
  std::vector<std::string> pieces;
  if (names.empty()) return pieces;
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type comma = names.find(',', from);
    if (comma == std::string::npos) {
      pieces.push_back(names.substr(from));
      return pieces;
    }
    pieces.push_back(names.substr(from, comma - from));
    from = comma + 1;
  }
}

// One domain per name, in name order, each loaded with the same options. Names are used as
// given: a name twice loads it twice, an empty name is passed on. The first load that fails
// throws its exception; the domains loaded before it are released again.
inline std::vector<vexlan::domain::Domain> make_domain_collection(
    const vexlan::engine::Engine& engine, const std::vector<std::string>& names,
    std::map<std::string, std::string> options) {
  std::vector<vexlan::domain::Domain> domains;
  for (const std::string& name : names) {
    const std::map<std::string, std::string> copy = options;
    tir_object* handle = vexlan::domain::wrapper_tir_api_load_domain(engine, name, copy);
    const vexlan::domain::Domain domain(handle, engine, name, copy);
    domains.push_back(domain);
  }
  return domains;
}

// The names separated by commas, split as `split_domain_names` does.
inline std::vector<vexlan::domain::Domain> make_domain_collection(
    const vexlan::engine::Engine& engine, const std::string& names,
    std::map<std::string, std::string> options) {
  return make_domain_collection(engine, split_domain_names(names), options);
}

}  // namespace tir

// Rows of a compiled domain read by their exact URI. Rule names carry LIKE wildcards: '_' joins
// their parts and '%' comes with the unordered-group operators of the rule text, so a pattern
// read of one rule's row may return the row of another rule whose name the pattern also fits.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <fst/vector-fst.h>

struct sqlite3;

namespace tir {

// (ATTRIBUTES, network) of the row whose URI is exactly `uri`; a null network when there is no
// such row or its data is no network.
std::pair<std::string, std::shared_ptr<fst::VectorFst<fst::StdArc>>> get_rule_network_row(
    const std::shared_ptr<sqlite3>& database, const std::string& uri);

}  // namespace tir

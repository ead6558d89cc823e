// The tables a compiled domain file keeps as rows of its FILES container, read back into what a
// domain facade holds: the version of the builder that wrote the file, the concept and capture
// names with their ids, and the concept definitions of the domain's `on` statements.
//
// A domain file is input: a row whose text is not the record it should be raises a
// tir::Exception that names the row. A missing row reads as an empty table.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/concept_definition.h"
#include "domain/domain_facade.h"

namespace tir::core {

// The first whitespace-delimited word of the row "sdk_version"; empty without the row.
std::string load_sdk_version(const std::shared_ptr<sqlite3>& db);

// Files of the builder's own major version, up to the builder linked with this engine
// (tir::compiler::rows::sdk_version_value), are readable: a newer builder may write rows this
// engine reads wrongly, another major version rows it cannot read at all.
inline constexpr char oldest_readable_sdk_version[] = "3.0.0";
// True for a version text of up to three numbers in that range; false for anything else.
bool is_readable_sdk_version(const std::string& version);

// Id to name from "uniq_concept_map" / "uniq_capture_map". Without `all`, names beginning with
// '$' (generated ones) are left out. Ids are taken modulo 2^32; when two names share an id the
// name that sorts first keeps it.
std::map<std::uint32_t, std::string> load_concept_groups_pairs(const std::shared_ptr<sqlite3>& db,
                                                               bool all);
std::map<std::uint32_t, std::string> load_capture_groups_pairs(const std::shared_ptr<sqlite3>& db,
                                                               bool all);

// The capture names that do not begin with '$', in id order; empty for a null database.
std::vector<std::string> get_dom_db_annotations(const std::shared_ptr<sqlite3>& db);

// Name to id; a name under several ids keeps the smallest.
std::map<std::string, std::uint32_t> reverse_map(const std::map<std::uint32_t, std::string>& ids);

// Concept name to its definition from "uniq_concept_definitions": text values become attributes
// under their key, calls become functions, attribute collections become attributes (values
// without their quotes); lists of calls are not part of a stored record and are skipped.
std::map<std::string, ConceptDefinition> load_concept_definitions(
    const std::shared_ptr<sqlite3>& db);

// Takes every "scope" attribute out of the definitions and files the concept under that scope:
// scope name to the concepts removed when the rule cluster of that name ends.
std::map<std::string, NamespaceAction> dispatch_concept_definitions(
    std::map<std::string, ConceptDefinition>& definitions);

}  // namespace tir::core

/*
 * Decodes the rows of an opened domain file into maps keyed by id or by concept name. Nothing is
 * cached: each call reads the database handle it is given, so the results are independent copies.
 * The id tables and the definitions go through read_record, which ties a JSON failure to its row,
 * while the version is read directly. Definitions are built and checked for nesting depth by
 * load_concept_definitions; dispatch_concept_definitions then edits that map in place, so it has
 * to run afterwards.
 */
#include "domain/domain_tables.h"

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/static_visitor.hpp>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/builder/domain_database.h"
#include "compiler/builder/result_store.h"
#include "compiler/builder/stream_object_info.h"
#include "core-afst/serialization.h"
#include "domain/definition_chains.h"
#include "domain/stored_types.h"
#include "foundation/exception.h"
#include "foundation/string_utils.h"
#include "foundation/version.h"

namespace tir {

namespace {

namespace serialization = tir::afst::serialization;
namespace rows = tir::compiler::rows;

// The record of one row; a text that is not that record is reported with the row's name, since
// the JSON library's own message says nothing of where the text came from.
template <typename Record>
Record read_record(const std::shared_ptr<sqlite3>& db, const char* row) {
  // Only JSON errors are reworded here. Other exceptions pass unchanged, which
  // get_dom_db_annotations needs to recognise a FileFormatException.
  try {
    return serialization::get_object_exact<Record>(db.get(), row);
  } catch (const nlohmann::json::exception& error) {
    throw tir::Exception("The row [" + std::string(row) +
                         "] of the domain file does not hold a valid record: " + error.what());
  }
}

std::map<std::uint32_t, std::string> load_id_pairs(const std::shared_ptr<sqlite3>& db,
                                                   const char* row, bool all) {
  std::map<std::uint32_t, std::string> pairs;
  for (const auto& [name, id] : read_record<tir::compiler::Id2Info>(db, row)) {
    // The empty test guards front(); an empty name is therefore kept even when generated names are
    // left out.
    if (!all && !name.empty() && name.front() == '$') continue;
    // Labels carry 32-bit ids; names come in byte order, so the first one keeps a shared id.
    pairs.emplace(static_cast<std::uint32_t>(id & 0xffffffffu), name);
  }
  return pairs;
}

// Files one stored value into the definition being built. Both pointers are borrowed from the
// caller's loop, so a visitor must not outlive the value it was made for.
struct AddToDefinition : boost::static_visitor<void> {
  const std::string* key;
  ConceptDefinition* definition;

  void operator()(const std::string& text) const { definition->attributes.add(*key, text); }
  void operator()(const tir::compiler::ast::node::AssignCaptureGroup& call) const {
    definition->functions.emplace_back(call.uri(), call.attributes());
  }
  void operator()(const std::vector<tir::compiler::ast::node::AssignCaptureGroup>&) const {}
  // The entry's own key is not used: the pairs of the collection bring their own.
  void operator()(const tir::compiler::ast::node::PairList& collection) const {
    definition->attributes.add(convert_attributes(collection));
  }
};

}  // namespace

namespace core {

std::string load_sdk_version(const std::shared_ptr<sqlite3>& db) {
  if (!serialization::has_binary_data_exact(db.get(), tir::compiler::rows::sdk_version)) return {};
  return serialization::get_object_exact<tir::compiler::StreamObjectInfo<std::string>>(
             db.get(), tir::compiler::rows::sdk_version)
      .value;
}

bool is_readable_sdk_version(const std::string& text) {
  // "dev" and "latest" read as 0.0.0, below every readable version.
  const std::vector<unsigned int> numbers = version::parse_version_format(text);
  const std::vector<unsigned int> oldest =
      version::parse_version_format(oldest_readable_sdk_version);
  const std::vector<unsigned int> newest =
      version::parse_version_format(tir::compiler::rows::sdk_version_value);
  // Vectors compare number by number from the left, so {3, 10, 0} ranks above {3, 9, 0}, although
  // the text "3.10.0" sorts before "3.9.0". Both bounds are included.
  return !numbers.empty() && oldest <= numbers && numbers <= newest;
}

std::map<std::uint32_t, std::string> load_concept_groups_pairs(const std::shared_ptr<sqlite3>& db,
                                                               bool all) {
  return load_id_pairs(db, rows::concept_map, all);
}

std::map<std::uint32_t, std::string> load_capture_groups_pairs(const std::shared_ptr<sqlite3>& db,
                                                               bool all) {
  return load_id_pairs(db, rows::capture_map, all);
}

std::vector<std::string> get_dom_db_annotations(const std::shared_ptr<sqlite3>& db) {
  std::vector<std::string> names;
  if (!db) return names;
  try {
    // Loading all names and filtering afterwards differs from passing false when ids collide: if
    // "$a" and "b" share id 7, "$a" keeps the id and is then left out, so "b" is not listed
    // either.
    for (const auto& [id, name] : load_capture_groups_pairs(db, true)) {
      if (name.empty() || name.front() != '$') names.push_back(name);
    }
  } catch (const tir::afst::serialization::FileFormatException&) {
    // A file that is no container has no capture names to list.
  }
  return names;
}

std::map<std::string, std::uint32_t> reverse_map(const std::map<std::uint32_t, std::string>& ids) {
  std::map<std::string, std::uint32_t> names;
  // Ids ascend and emplace ignores a name already present, so {3: "a", 9: "a"} gives "a" the id 3.
  for (const auto& [id, name] : ids) names.emplace(name, id);
  return names;
}

std::map<std::string, ConceptDefinition> load_concept_definitions(
    const std::shared_ptr<sqlite3>& db) {
  std::map<std::string, ConceptDefinition> definitions;
  for (const auto& [name, pairs] :
       read_record<tir::compiler::AttributeCollectionMap>(db, rows::concept_definitions)) {
    ConceptDefinition definition;
    for (const auto& [key, value] : pairs) {
      // The leading empty braces initialise the static_visitor base of the aggregate.
      boost::apply_visitor(AddToDefinition{{}, &key, &definition}, value);
    }
    // The hint only saves a search when names arrive in ascending order; it does not affect the
    // result.
    definitions.emplace_hint(definitions.end(), name, std::move(definition));
  }
  // Definitions run nested inside the insertion of their concept: a file that lets them nest
  // deeper than any built domain may would run the analysing thread out of stack.
  tir::compiler::DefinitionActions actions;
  for (const auto& [name, definition] : definitions) {
    std::vector<std::string>& names = actions[name];
    for (const auto& function : definition.functions) names.push_back(function.name);
  }
  // Checked before anything is returned, so no caller receives definitions that nest too deeply.
  if (const auto error = tir::compiler::definition_depth_error(actions)) {
    throw tir::Exception("The row [" + std::string(rows::concept_definitions) +
                         "] of the domain file is refused: its " + *error);
  }
  return definitions;
}

std::map<std::string, NamespaceAction> dispatch_concept_definitions(
    std::map<std::string, ConceptDefinition>& definitions) {
  std::map<std::string, NamespaceAction> actions;
  for (auto& [name, definition] : definitions) {
    Attributes& attributes = definition.attributes;
    // The iterator advances either by ++ or by the result of erase, never both, so neighbouring
    // "scope" entries are all seen.
    for (auto entry = attributes.begin(); entry != attributes.end();) {
      if (entry->first != "scope") {
        ++entry;
        continue;
      }
      // A concept "City" with scope "x" is added to actions["x"].names and loses that attribute. A
      // second call on the same definitions would find no scopes and return an empty map.
      actions[to_string(entry->second)].names.insert(name);
      entry = attributes.erase(entry);
    }
  }
  return actions;
}

}  // namespace core

}  // namespace tir

#include "compiler/builder/result_store.h"

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/static_visitor.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include "compiler/builder/domain_database.h"
#include "compiler/builder/file_guards.h"
#include "compiler/builder/lexicon_network.h"
#include "compiler/builder/rule_network.h"
#include "compiler/builder/rule_text.h"
#include "compiler/checks/style_warnings.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/capture_groups.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/entry_list_chunks.h"
#include "compiler/frontend/lexicon_entry.h"
#include "compiler/frontend/multi_token.h"
#include "compiler/frontend/parse_context.h"
#include "core-afst/serialization.h"
#include "document/text_streams.h"
#include "domain/definition_chains.h"
#include "foundation/attribute_text.h"
#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "foundation/string_utils.h"

namespace tir::compiler {

namespace node = ast::node;
namespace serialization = tir::afst::serialization;

namespace {

// Shared by every store of the process and never reset, so that rules of two priority groups,
// in one build or in two, never share an identifier.
std::atomic<std::int32_t> group_counter{0};

const std::shared_ptr<DomainDatabase>& require_database(Blackboard& bb) {
  if (!bb.database) {
    throw tir::Exception("The build pass needs an open domain database");
  }
  return bb.database;
}

// The definitions of the source in hand are filed under its file key (file_id without its
// closing "_"); statements met outside any source under the empty key.
std::string definitions_key(const std::string& file_id) {
  return file_id.empty() ? std::string() : file_id.substr(0, file_id.size() - 1);
}

// The number at the head of a file key; keys of another form come after every number.
std::uint64_t key_number(const std::string& key) {
  const auto separator = key.find('_');
  if (separator == 0 || separator == std::string::npos || separator > 8) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  std::uint64_t number = 0;
  for (std::size_t k = 0; k < separator; ++k) {
    const char c = key[k];
    if (c >= '0' && c <= '9') {
      number = number * 16 + static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      number = number * 16 + static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::numeric_limits<std::uint64_t>::max();
    }
  }
  return number;
}

bool is_blank(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 13 || byte == ' ';
}

// The names of an `on` statement: split at ',', empty parts dropped, each part trimmed of
// blanks and control bytes.
std::vector<std::string> definition_names(const std::string& names) {
  std::vector<std::string> result;
  std::size_t begin = 0;
  while (begin <= names.size()) {
    std::size_t end = names.find(',', begin);
    if (end == std::string::npos) end = names.size();
    if (end > begin) {
      std::size_t first = begin;
      std::size_t last = end;
      while (first < last && is_blank(names[first])) ++first;
      while (last > first && is_blank(names[last - 1])) --last;
      result.emplace_back(names, first, last - first);
    }
    begin = end + 1;
  }
  return result;
}

const char* const scope_key = "scope";

// Appends each pair unless the list holds an equal one already. Keys collect every distinct
// value, except "scope", which keeps its first value: a second, different one goes to
// `conflict` (the kept value, the refused one) and is dropped.
template <typename Conflict>
void merge_pairs(DefinitionPairs& target, const DefinitionPairs& pairs, Conflict&& conflict) {
  for (const auto& pair : pairs) {
    bool take = true;
    for (const auto& existing : target) {
      if (existing.first != pair.first) continue;
      if (same_value(existing.second, pair.second)) {
        take = false;
        break;
      }
      if (pair.first == scope_key) {
        conflict(existing.second, pair.second);
        take = false;
        break;
      }
    }
    if (take) target.push_back(pair);
  }
}

bool has_scope(const DefinitionPairs& pairs) {
  return std::any_of(pairs.begin(), pairs.end(),
                     [](const DefinitionPair& pair) { return pair.first == scope_key; });
}

// The number a file key carries when it is the key of `path` (hex digits, "_", the file name
// of `path`); -1 otherwise.
std::int64_t number_of_key(const std::string& key, const std::string& path) {
  const auto separator = key.find('_');
  if (separator == 0 || separator == std::string::npos || separator > 8) return -1;
  if (key.compare(separator + 1, std::string::npos,
                  std::filesystem::path(path).filename().string()) != 0) {
    return -1;
  }
  std::uint32_t number = 0;
  for (std::size_t k = 0; k < separator; ++k) {
    const char c = key[k];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return -1;
    }
    number = number * 16 + digit;
  }
  // Keys are written without leading zeros; another spelling names no source.
  if (key != file_key(number, path)) return -1;
  return number;
}

class StatementVisitor : public boost::static_visitor<void> {
 public:
  // With `take`, the tree was handed over by consume and is not read again.
  StatementVisitor(ResultStore& store, bool take) : store_(store), take_(take) {}

  void operator()(const node::Lexicon& lexicon) const { store_.add_lexicon(lexicon); }
  void operator()(const node::Rule& rule) const {
    if (!take_) {
      node::Rule copy = rule;
      store_.build_rule(copy);
      return;
    }
    // The rule leaves the tree and its nodes go once it is built: a source of many rules then
    // never holds its whole tree beside everything the build made of it.
    node::Rule taken = std::move(const_cast<node::Rule&>(rule));
    store_.build_rule(taken);
  }
  void operator()(const node::Namespace& space) const {
    store_.push_namespace(space.name);
    for (const auto& statement : space.statements) boost::apply_visitor(*this, statement);
    store_.pop_namespace();
  }
  // A nested group does not restore the enclosing group's identifier: the rules after it carry
  // no group part.
  void operator()(const node::PriorityGroup& group) const {
    store_.set_group_id();
    for (const auto& statement : group.statements) boost::apply_visitor(*this, statement);
    store_.clear_group_id();
  }
  void operator()(const node::AnnotationDefinition& definition) const {
    store_.add_concept_definition(definition);
  }
  void operator()(const node::Instance&) const {}
  void operator()(const node::Variable&) const {}
  void operator()(const node::StatementDecorator&) const {}

 private:
  ResultStore& store_;
  bool take_;
};

struct DefinitionCaptures : boost::static_visitor<void> {
  ResultStore* store;

  void operator()(const std::string& text) const { store->add_capture(text); }
  void operator()(const node::AssignCaptureGroup& call) const { store->add_capture(call.uri()); }
  void operator()(const std::vector<node::AssignCaptureGroup>& calls) const {
    for (const auto& call : calls) store->add_capture(call.uri());
  }
  void operator()(const node::PairList&) const {}
};

}  // namespace

std::string get_debug_id(const std::string& path) {
  return std::filesystem::chop_filename(path, 3);
}

std::string file_key(std::uint32_t number, const std::string& path) {
  std::ostringstream key;
  key << std::hex << number << '_' << std::filesystem::path(path).filename().string();
  return key.str();
}

ResultStore::ResultStore(Blackboard& bb)
    : blackboard(bb),
      database(require_database(bb)),
      maps_{token_ids, concept_ids, capture_ids,
            [this](const node::RuleToken& token, IdInfo id) {
              // A token's path is built like a rule's networks, away from what the build keeps.
              network_thread_.run([&] { token_encoder.add(id, token); });
            }} {
  const std::string update =
      bb.options ? bb.options->get("update_lexicons", "all") : std::string("all");
  if (update == "all") {
    for (const auto& stream : tir::stream_types()) update_streams.insert(stream.first);
  } else if (update != "none") {
    tir::string::split_set(update_streams, update, ';');
    // A stream named by another of its names is rebuilt under the name its lexicons now carry;
    // the name given stays, so a row an earlier build wrote under it is still replaced.
    for (const auto& name : std::set<std::string>(update_streams)) {
      update_streams.insert(canonical_stream_name(name));
    }
  }

  token_encoder.load(database->domain_db);
  sqlite3* domain = database->domain_db.get();
  token_ids = serialization::get_object_exact<Id2Info>(domain, rows::token_map);
  concept_ids = serialization::get_object_exact<Id2Info>(domain, rows::concept_map);
  capture_ids = serialization::get_object_exact<Id2Info>(domain, rows::capture_map);
  id_to_filename = serialization::get_object_exact<StringStringMap>(database->inc_db.get(),
                                                                    rows::id_to_filename);
  // The domain's merged "uniq_concept_definitions" is not read back: it is made anew from the
  // per-source records at the end of the build.
  try {
    definitions_by_file = serialization::get_object_exact<ConceptDefinitionsByFile>(
        database->inc_db.get(), rows::concept_definitions_by_file);
  } catch (const nlohmann::json::exception& error) {
    // A runtime error, so that an incremental build asked to retry falls back to a full one.
    throw tir::Exception("The companion row [" + std::string(rows::concept_definitions_by_file) +
                         "] of the domain file is damaged: " + error.what());
  }
  load_file_numbers();
}

void ResultStore::load_file_numbers() {
  // Only the sources that changed are opened in an incremental build, so numbering them in
  // opening order would give a source the number of another one, and its old rows would stay
  // next to its new ones. Each source keeps the number of its key in the file map; new sources
  // get numbers above all of them.
  for (const auto& [key, path] : id_to_filename) {
    const auto number = number_of_key(key, path);
    if (number < 0) continue;
    file_numbers.emplace(path, static_cast<std::uint32_t>(number));
    built_before_.insert(path);
    next_file_number_ = std::max(next_file_number_, static_cast<std::uint64_t>(number) + 1);
  }
}

void ResultStore::open(const std::string& file) {
  file_name = file;
  auto known = file_numbers.find(file);
  if (known == file_numbers.end()) {
    if (next_file_number_ > std::numeric_limits<std::uint32_t>::max()) {
      throw tir::Exception("Too many source files in one domain");
    }
    known = file_numbers.emplace(file, static_cast<std::uint32_t>(next_file_number_++)).first;
  }
  const std::string key = file_key(known->second, file);
  id_to_filename.emplace(key, file);
  file_id = key + "_";
  debug_id = get_debug_id(file);
  id_to_filename.emplace(debug_id, file);
}

void ResultStore::collect(const node::Root& root) { visit(root, false); }

void ResultStore::consume(node::Root& root) { visit(root, true); }

void ResultStore::visit(const node::Root& root, bool take) {
  if (dropped_.insert(file_name).second) {
    // Only a source that an earlier build numbered can have rows to drop; the delete scans the
    // whole table, which a full build would otherwise pay once per source.
    if (built_before_.count(file_name) != 0) drop_old_rules();
    // The source's earlier definitions go with its earlier rules: what it says now replaces
    // them, also when it no longer says anything.
    definitions_by_file.erase(definitions_key(file_id));
  }
  if (root.statements.empty()) {
    compiler_warning("The source holds no statement, so it adds nothing to the domain.", -1, 0,
                     diagnostic_id::empty_source);
  }
  const StatementVisitor visitor(*this, take);
  for (const auto& statement : root.statements) boost::apply_visitor(visitor, statement);
}

void ResultStore::close(const std::string& /*file*/) { file_id.clear(); }

void ResultStore::drop_old_rules() {
  // Anchored at the marker before the file identifier and at the line part after it, with the
  // identifier escaped: "%0_a.vex_%" would also take the rows of "10_a.vex" and, through the
  // wildcard "_", of other names.
  const std::string pattern = "%$MCF:" + serialization::escape_like(file_id + "_l") + "%rule:%";
  if (!serialization::delete_binary_data_escaped(database->domain_db.get(), pattern)) {
    // Rows that stay would still fire next to the source's new ones.
    throw tir::Exception("Could not delete the earlier rules of " + file_name + " from " +
                         database->filename + ": " + sqlite3_errmsg(database->domain_db.get()));
  }
}

void ResultStore::set_group_id() { group_id = generate_uniq_name("", ""); }

IdInfo ResultStore::add_capture(const std::string& uri) {
  if (uri.rfind("vex::", 0) == 0) return std::numeric_limits<IdInfo>::max();
  node::RuleCapture capture;
  capture.annotation.uri() = uri;
  capture.id = -1;
  return add_capture(capture);
}

void ResultStore::build_rule(node::Rule& rule) {
  checks::check_rule_properties(rule, blackboard.language_properties);
  checks::check_rule_token_conditions(rule, blackboard.language_properties);
  checks::check_rule_fstrings(rule, blackboard.disable_plugin_calls);
  concept_references.add_rule(file_name, rule);
  rename_capture_groups(rule);
  detail::expand_multi_tokens(rule);
  collect_ids(maps_, rule);
  // A number past the arc label's range has been reported; the rule's labels would be wrong.
  if (!assign_ids(maps_, rule)) return;
  add_rule(rule);
}

std::string ResultStore::rule_id(const node::Rule& rule) const {
  const RuleMakeID parts{file_id, group_id, namespaces, static_cast<std::uint32_t>(rule.line)};
  std::ostringstream id;
  for (const auto& name : parts.namespaces) id << name << '_';
  id << "$MCF:" << parts.file_id << "_l" << std::setw(3) << std::setfill('0') << parts.line << '_';
  if (!parts.group_id.empty()) {
    id << "$GRUUID:" << parts.group_id << '-' << group_counter.fetch_add(1) << '_';
  }
  id << make_id(rule);
  return id.str();
}

void ResultStore::add_rule(node::Rule& rule) {
  const std::string id = rule_id(rule);
  if (rule_ids.count(id) != 0) return;
  rule_ids.emplace(id, rule_ids.size() + 1);
  compile_rule(network_thread_, RuleRowTarget{database->domain_db, debug_id}, id, rule);
  warnings::check_for_warning(rule, namespaces);
}

void ResultStore::add_lexicon(const node::Lexicon& lexicon) {
  concept_references.produce(lexicon.annotation.uri());
  warn_lexicon_complexity(lexicon);
  if (results::has_errors() || update_streams.empty()) return;
  // Quotes around option values are no part of them: the stream's row carries the bare values.
  node::PairList options = lexicon.options;
  for (auto& option : options) {
    std::string& value = option.second;
    if (!value.empty() && value.front() == '"') {
      value = value.size() < 2 ? std::string() : value.substr(1, value.size() - 2);
    }
  }
  wlog::log_compiler(wlog::debug, [&lexicon, &options](std::ostream& out) {
    out << "add_lexicon(" << options << " ) " << lexicon.annotation.uri() << "@("
        << lexicon.annotation.attributes() << ")";
  });
  if (!check_valid_attribute(lexicon)) return;
  const std::string stream = lexicon_input(lexicon);
  if (update_streams.count(stream) == 0) return;
  add_capture(lexicon.annotation.uri());
  const std::string table = make_lexicon_table_name(stream);
  EntryCache& cache = entry_cache[table];
  cache.options = std::move(options);
  cache.reserve(lexicon.entries.size());
  add_checked_entries(cache, lexicon, get_concurrency_number(*blackboard.options),
                      [](const std::string& message, int line) {
                        compiler_error(message, line, 0, "", 0);
                      });
  // The build pass is the last to read the tree's entries and the cache now holds them: a large
  // statement must not keep a second copy of every entry beside its network while it is built.
  std::vector<node::LexiconEntry>().swap(const_cast<node::Lexicon&>(lexicon).entries);
}

void ResultStore::store_entity(const std::string& table, const std::string& text,
                               const node::AssignCaptureGroup& capture, const std::string& stem,
                               int line) {
  add_entry_to_cache(entry_cache, table, text, capture, stem, line);
}

void ResultStore::add_concept_definition(const node::AnnotationDefinition& definition) {
  checks::check_definition_fstrings(definition, blackboard.disable_plugin_calls);
  AttributeCollectionMap& definitions = definitions_by_file[definitions_key(file_id)];
  const DefinitionPairs& pairs = definition.attributes();
  for (const auto& name : definition_names(definition.names)) {
    if (name.find(' ') != std::string::npos || name.size() < 2) {
      compiler_error(
          "Invalid annotation name, spaces are not allowed in the uri name or should be bigger "
          "then 1 in the on statement. Did you forgot a ',' ? ",
          definition.line, 0, "", 0);
    }
    const auto [entry, inserted] = definitions.emplace(name, pairs);
    if (inserted) continue;
    wlog::log_compiler(wlog::debug, [&name](std::ostream& out) {
      out << "Redefinition off on statement, Merging 'on " << name << " { ... }";
    });
    // A clash inside one source is the source's own mistake, reported where it stands; the
    // build goes on so that every such mistake is reported at once.
    merge_pairs(entry->second, pairs, [&](const AttributeValue&, const AttributeValue&) {
      compiler_error("The  'on " + name + " {" + scope_key +
                         "= ...} statement has multiple different scope definitions.",
                     definition.line, 0, "", 0);
    });
  }
}

void ResultStore::merge_concept_definitions() {
  std::vector<const ConceptDefinitionsByFile::value_type*> sources;
  sources.reserve(definitions_by_file.size());
  for (const auto& source : definitions_by_file) sources.push_back(&source);
  // File-number order is the order in which a full build first met the sources, so a full and
  // an incremental build give the same lists.
  std::stable_sort(sources.begin(), sources.end(), [](const auto* left, const auto* right) {
    return key_number(left->first) < key_number(right->first);
  });

  const auto source_path = [this](const std::string& key) {
    const auto found = id_to_filename.find(key);
    return found == id_to_filename.end() ? key : found->second;
  };

  AttributeCollectionMap merged;
  // The source whose scope a name keeps, for the report of a clash.
  std::map<std::string, std::string> scope_sources;
  for (const auto* source : sources) {
    for (const auto& definition : source->second) {
      // Lambdas cannot capture structured bindings in C++17.
      const std::string& name = definition.first;
      const DefinitionPairs& pairs = definition.second;
      const auto [entry, inserted] = merged.emplace(name, pairs);
      if (!inserted) {
        merge_pairs(entry->second, pairs,
                    [&](const AttributeValue& kept, const AttributeValue& refused) {
                      const std::string earlier = source_path(scope_sources[name]);
                      const std::string later = source_path(source->first);
                      const std::string reported = blackboard.source_filename();
                      blackboard.set_source_filename(later);
                      compiler_error("The 'on " + name +
                                         "' statements of two sources give different scopes: \"" +
                                         to_variant_string(kept) + "\" in " + earlier + " and \"" +
                                         to_variant_string(refused) + "\" in " + later + ".",
                                     -1, 0, "", 0);
                      blackboard.set_source_filename(reported);
                    });
      }
      if (scope_sources.count(name) == 0 && has_scope(entry->second)) {
        scope_sources.emplace(name, source->first);
      }
    }
  }
  concept_definitions.swap(merged);
}

void ResultStore::build_lexicons() {
  const int concurrency = get_concurrency_number(*blackboard.options);
  threads = static_cast<std::uint32_t>(concurrency);
  LexiconBuildOptions options;
  options.threads = concurrency;
  LexiconRows rows(database->domain_db);
  const nlohmann::json info =
      build_lexicon_networks(entry_cache, update_streams, rows, options, &blackboard);
  // The stream tasks pointed their own threads at the blackboard; this one may have been one.
  get_ctx().set_blackboard(&blackboard);
  if (info.is_null()) return;
  const std::string text = info.dump();
  wlog::write(wlog::compiler_channel, wlog::info,
              [&text](std::ostream& out) { out << "lexicon_info: " << text; });
  rows.store("lexicon_info", "", text);
}

void ResultStore::finalize() {
  if (!update_streams.empty()) build_lexicons();
  sqlite3* domain = database->domain_db.get();
  token_encoder.store(database->domain_db);
  serialization::store_object(domain, rows::token_map, token_ids, "");
  merge_concept_definitions();
  if (const auto error = definition_depth_error(definition_actions(concept_definitions))) {
    compiler_error("The domain's " + *error + ".", -1, 0, "", 0);
  }
  serialization::store_object(domain, rows::concept_definitions, concept_definitions, "");
  serialization::store_object(database->inc_db.get(), rows::concept_definitions_by_file,
                              definitions_by_file, "");
  add_concept_definition_to_capture_groups(this, concept_definitions);
  // Earlier builds' producers stay in the capture map; sources this build did not open keep
  // theirs there.
  std::set<std::string> produced;
  for (const auto& entry : capture_ids) produced.insert(entry.first);
  for (const auto& entry : concept_definitions) produced.insert(entry.first);
  concept_references.report(produced);
  serialization::store_object(domain, rows::concept_map, concept_ids, "");
  serialization::store_object(domain, rows::capture_map, capture_ids, "");
  serialization::store_object(database->inc_db.get(), rows::id_to_filename, id_to_filename, "");
}

const std::string& ResultStore::filename() const { return database->filename; }

std::int64_t ResultStore::timestamp() const { return database->timestamp; }

void ConceptDefinitionsByFile::ostream(std::ostream& stream) const {
  nlohmann::json value = nlohmann::json::object();
  for (const auto& [key, definitions] : *this) to_json(value[key], definitions);
  stream << value;
}

void ConceptDefinitionsByFile::istream(std::istream& stream) {
  nlohmann::json value;
  stream >> value;
  if (!value.is_object()) {
    throw nlohmann::json::type_error::create(
        302, std::string("type must be object, but is ") + value.type_name(), &value);
  }
  ConceptDefinitionsByFile fresh;
  for (const auto& [key, definitions] : value.items()) from_json(definitions, fresh[key]);
  swap(fresh);
}

std::shared_ptr<DomainBuilderInterface> get_visitor_builder(Blackboard& bb) {
  return std::make_shared<ResultStore>(bb);
}

void add_concept_definition_to_capture_groups(ResultStore* store,
                                              const AttributeCollectionMap& definitions) {
  DefinitionCaptures visitor;
  visitor.store = store;
  for (const auto& definition : definitions) {
    for (const auto& attribute : definition.second) boost::apply_visitor(visitor, attribute.second);
  }
}

}  // namespace tir::compiler

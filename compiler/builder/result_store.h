// The build pass that produces the compiled domain. It numbers the tokens, concept names and
// capture uris of every rule, feeds each new token into the token encoder, gives every rule a
// text identifier and has each new identifier compiled into its rule and candidate rows; at the
// end it writes its maps and the encoder back. A store made over a domain file that already
// holds a build starts from that build's maps, encoder and file map, so an incremental build
// keeps every number the earlier build gave.
//
// A store belongs to the build thread and lives for one pass: for each source open, collect and
// close, then finalize once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/builder/domain_builder_interface.h"
#include "compiler/builder/lexicon_entries.h"
#include "compiler/builder/network_thread.h"
#include "compiler/builder/rule_ids.h"
#include "compiler/builder/token_encoder.h"
#include "compiler/checks/silent_rules.h"
#include "compiler/frontend/ast.h"
#include "domain/stored_types.h"

namespace tir::compiler {

class Blackboard;
class DomainDatabase;

namespace rows {
inline constexpr const char* token_map = "uniq_token_map";
inline constexpr const char* concept_map = "uniq_concept_map";
inline constexpr const char* capture_map = "uniq_capture_map";
inline constexpr const char* concept_definitions = "uniq_concept_definitions";
// In the companion file.
inline constexpr const char* id_to_filename = "uniq_id_2_filename_map";
inline constexpr const char* concept_definitions_by_file = "uniq_concept_definitions_by_file";
}  // namespace rows

// The definitions of each source on its own, by the source's key in the file map; the row
// "uniq_concept_definitions_by_file" of the companion file, {"<file key>":<definitions record>}.
//
// An incremental build parses only the sources that changed, so the domain's definitions cannot
// be carried over as one merged map: a trigger removed from a source would stay, and a scope
// changed in a source would clash with its own earlier value. Instead each source's record is
// replaced when the source is built again, and the domain's map is merged anew from all records
// at the end of every build.
class ConceptDefinitionsByFile : public std::map<std::string, AttributeCollectionMap> {
 public:
  using std::map<std::string, AttributeCollectionMap>::map;

  void ostream(std::ostream& stream) const;
  void istream(std::istream& stream);
};

// What a rule identifier is made from.
struct RuleMakeID {
  std::string file_id;
  std::string group_id;
  const std::vector<std::string>& namespaces;
  std::uint32_t line = 0;
};

class ResultStore : public DomainBuilderInterface {
 public:
  // Takes the domain database from the blackboard, which must hold it (tir::Exception
  // otherwise), and loads the records of an earlier build from it.
  explicit ResultStore(Blackboard& bb);
  ResultStore(const ResultStore&) = delete;
  ResultStore& operator=(const ResultStore&) = delete;

  void open(const std::string& file) override;
  void collect(const ast::node::Root& root) override;
  // As collect, taking each rule out of the tree instead of copying it.
  void consume(ast::node::Root& root) override;
  void close(const std::string& file) override;
  void finalize() override;

  void push_namespace(const std::string& name) { namespaces.push_back(name); }
  void pop_namespace() { namespaces.pop_back(); }
  // A fresh random identifier for the rules of one priority group.
  void set_group_id();
  void clear_group_id() { group_id.clear(); }

  IdInfo add_token(const ast::node::RuleToken& token) { return maps_.add_token(token); }
  IdInfo add_concept(const ast::node::RuleConcept& reference) {
    return maps_.add_concept(reference);
  }
  IdInfo add_capture(const ast::node::RuleCapture& capture) { return maps_.add_capture(capture); }
  // All ones for a "vex::" uri, which enters nothing.
  IdInfo add_capture(const std::string& uri);
  IdInfo get_id(const ast::node::RuleToken& token) const { return maps_.get_id(token); }
  IdInfo get_id(const ast::node::RuleConcept& reference) const { return maps_.get_id(reference); }
  IdInfo get_id(const ast::node::RuleCapture& capture) const { return maps_.get_id(capture); }

  // One rule statement as the build runs it: capture renaming, multi-word splitting, numbering
  // and, when every number fits into an arc label, add_rule. The rule is the store's copy.
  void build_rule(ast::node::Rule& rule);
  // Compiles the rule unless its identifier has been compiled in this store already.
  void add_rule(ast::node::Rule& rule);
  // The identifier text of a rule; takes a group counter value when inside a group.
  std::string rule_id(const ast::node::Rule& rule) const;

  // Removes the rule and candidate rows that an earlier build stored for the current source;
  // collect calls it once per source that the file map of the earlier builds holds.
  void drop_old_rules();

  // Checks one lexicon statement and caches its entries under its stream when the stream is
  // rebuilt in this build. Entries that cannot become a network are compiler errors at their
  // line and are left out. Once cached, the statement's entries are released from the tree.
  void add_lexicon(const ast::node::Lexicon& lexicon);
  // Appends to the statement's entries one entry per line of each file its "file" options
  // name (a name that is not found as given is looked for beside the current source), with the
  // line's blanks and control bytes trimmed off both ends, no stem and line 1. tir::Exception
  // when a file is found in neither place. Not part of a build: a statement with a "file"
  // option fails the option check there.
  void import_lexicon_file(const ast::node::Lexicon& lexicon) const;
  void store_entity(const std::string& table, const std::string& text,
                    const ast::node::AssignCaptureGroup& capture, const std::string& stem,
                    int line);
  // Merges one `on` statement into the current source's definitions. A name that is no single
  // word of two bytes or more, and a second, different scope for a name, are compiler errors at
  // the statement's line; the first scope stays.
  void add_concept_definition(const ast::node::AnnotationDefinition& definition);
  // The domain's definitions from every source's record, sources in file-number order, into
  // concept_definitions. Two sources that give one name different scopes are a compiler error
  // filed under the later source.
  void merge_concept_definitions();
  // The networks of the streams in update_streams from the cached entries, and the
  // "lexicon_info" row when any entry was built.
  void build_lexicons();

  const std::string& filename() const;
  std::int64_t timestamp() const;

  // State of the pass, in the order the build reads it.
  Blackboard& blackboard;
  std::shared_ptr<DomainDatabase> database;
  std::string group_id;
  TokenEncoder token_encoder;
  Id2Info token_ids;
  Id2Info concept_ids;
  Id2Info rule_ids;
  Id2Info capture_ids;
  std::string file_id;
  std::string file_name;
  std::string debug_id;
  std::vector<std::string> namespaces;
  std::map<std::string, std::uint32_t, std::less<>> file_numbers;
  StringStringMap id_to_filename;
  // The domain's definitions; merged from definitions_by_file when the store finalizes.
  AttributeCollectionMap concept_definitions;
  ConceptDefinitionsByFile definitions_by_file;
  EntryCaches entry_cache;
  std::set<std::string> update_streams;
  std::uint32_t threads = 4;
  // The concept references of the rules built, checked against every producer at the end.
  checks::ConceptReferences concept_references;

 private:
  // The statements of one source; `take` moves each rule out of the tree.
  void visit(const ast::node::Root& root, bool take);
  // Fills file_numbers from the file map of the earlier builds.
  void load_file_numbers();

  // Above every number the domain has given.
  std::uint64_t next_file_number_ = 0;
  RuleIdMaps maps_;
  // Sources whose earlier rows are gone already: a source given twice keeps the rows its first
  // collect wrote.
  std::set<std::string> dropped_;
  // Where the networks of the rules and of new tokens' paths are built.
  NetworkThread network_thread_;
  // The sources of the file map of the earlier builds.
  std::set<std::string> built_before_;
};

std::shared_ptr<DomainBuilderInterface> get_visitor_builder(Blackboard& bb);

// The last three components of a source path.
std::string get_debug_id(const std::string& path);

// The source's key in the file map: its number in lower-case hexadecimal, "_", its file name.
std::string file_key(std::uint32_t number, const std::string& path);

// Enters every value of the definitions that names an annotation as a capture uri (and so a
// concept name); "vex::" calls and attribute lists enter nothing.
void add_concept_definition_to_capture_groups(ResultStore* store,
                                              const AttributeCollectionMap& definitions);

}  // namespace tir::compiler

// A loaded compiled domain as documents see it: its name, the path of its .dom container, the
// namespace actions (concepts deleted when a rule cluster ends), its lexicons and information
// document. Shared by shared_ptr between domain handles and documents; read-only while
// documents run over it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "document/blackboard.h"
#include "document/concept_definition.h"
#include "document/pooled_name.h"
#include "document/text_streams.h"
#include "foundation/file_time.h"
#include "language/lexicon_facade.h"
#include "rules/rule_collection.h"

namespace tir {

namespace core {
class LexiconFacade;
}

class DomainInterface {
 public:
  virtual const std::string& get_sqlite_filename() const = 0;
  virtual const std::string& name() const = 0;
  // Inline, so that every library that checks a domain's dynamic type (the document's, under the
  // undefined-behaviour sanitizer) carries the interface's type information itself.
  virtual ~DomainInterface() = default;
};

// The concept names that declared one scope.
struct NamespaceAction {
  std::set<std::string> names;
};

class DomainFacade : public DomainInterface {
 public:
  explicit DomainFacade(const std::string& name);

  const std::string& get_sqlite_filename() const override { return sqlite_filename; }
  const std::string& name() const override { return domain_name; }

  // Records a use now (seconds since the epoch).
  void touch();
  // The time of the last touch(); -1 before the first.
  std::int64_t last_access() const { return last_access_time.load(); }
  // Records the .dom file as it is now: file_stamp, and build_time as its last-write time in
  // whole seconds since the epoch (-1 when it is missing).
  void update_build_time();

  // Flags: the domain resolves instances; it has anaphora rules.
  static constexpr std::uint64_t domain_flag_instances = 1;
  static constexpr std::uint64_t domain_flag_anaphora = 2;

  std::string domain_name;
  // The domain lexicons, at most one per text stream, filed under the stream of their row.
  std::map<text_stream_type, std::shared_ptr<core::LexiconFacade>> lexicons;
  // Concept id to concept uri ("uniq_concept_map", '$' names included), and the reverse.
  std::map<unsigned, std::string> concept_groups;
  std::map<std::string, unsigned> concept_group_ids;
  // concept_group_ids hashed, for the lookup that every new concept of a document makes; made
  // by index_concept_ids (the loader calls it once the table stands), empty until then.
  std::unordered_map<std::string, unsigned> concept_id_index;

 private:
  // concept_id_index by the pool's words of the names, made with it; complete when the pool took
  // every name. The names are held for the life of the index.
  std::unordered_map<std::uintptr_t, unsigned> concept_id_words_;
  std::vector<PooledName> concept_words_;
  bool concept_words_complete_ = false;

 public:
  // Makes concept_id_index anew from concept_group_ids.
  void index_concept_ids();
  // The id of `uri` in concept_group_ids, through the index once it is made; null when the
  // table lacks the uri. Whoever changes the table after indexing it indexes it again.
  const unsigned* concept_id(const std::string& uri) const {
    if (!concept_id_index.empty()) {
      const auto found = concept_id_index.find(uri);
      return found == concept_id_index.end() ? nullptr : &found->second;
    }
    const auto found = concept_group_ids.find(uri);
    return found == concept_group_ids.end() ? nullptr : &found->second;
  }
  // The same for a concept's name: by the pool's word for it when the pool holds the name and
  // every name of the table (the pool keeps one word per name, so the word is found exactly when
  // the text would be), else by its text. Every concept of a document is looked up so.
  const unsigned* concept_id(const PooledName& uri) const {
    const std::uintptr_t word = uri.pooled_entry();
    if (word == 0 || !concept_words_complete_ || concept_id_index.empty()) {
      return concept_id(uri.str());
    }
    const auto found = concept_id_words_.find(word);
    return found == concept_id_words_.end() ? nullptr : &found->second;
  }
  std::map<std::string, ConceptDefinition> concept_definitions;
  // Scope name to the concepts that are flagged deleted when the rule cluster of that name (or
  // the whole run, "last") ends.
  std::map<std::string, NamespaceAction> namespace_actions;
  // The network of the "token_encoder" row; null when the domain has none.
  std::unique_ptr<EncoderFacade> token_encoder;
  // The rule collections in run order, each with its cluster name.
  RuleCollections rule_collections;
  std::atomic<std::int64_t> build_time{-1};
  // The .dom file as the load found it; the engine reloads the domain once the file differs.
  // Written by the load and read by the engine's freshness check, both under the engine mutex.
  FileStamp file_stamp;
  // The build stamp of the loaded file (empty for files of older builds): file times are set by
  // the builder in whole seconds and inodes are reused, so equal metadata can hide a rebuild.
  std::string build_stamp;
  std::atomic<std::int64_t> last_access_time{-1};
  std::string sqlite_filename;  // path of the .dom file; empty until loaded
  // The facade's information document; null until a load creates it.
  std::shared_ptr<nlohmann::json> info;
  // The concepts the domain declares as its output; null when it declares none.
  std::shared_ptr<OutputFilter> concept_filter;
  // Concept names whose matches must not cross a line break.
  std::set<std::string> no_crlf;
  std::uint64_t flags = 0;
};

}  // namespace tir

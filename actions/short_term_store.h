// The short-term instance store: links the mentions of one entity within one document under a
// common short-term id (from 1) and a shared attribute set. Persons are matched by full name,
// lone family name, lone given name and abbreviated given names; other tracked uris by their
// normalised text. Ids, instances and index entries are only ever added. One per document.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "actions/instances.h"

namespace tir::instances {

// The key a concept is indexed and looked up by: its person canonical text, normalised.
std::string get_normalized_index_string(const Concept* concept);

// Whether `short_form` can abbreviate `full`, word by word and byte by byte: each short word
// starts with the full word's first byte; its lower-case letters must continue the full word;
// "-", "." and an upper-case letter end it. "J.", "Jo" and "John" abbreviate "John"; "J.P."
// and "JP" abbreviate "John Paul", "J. P." and "J." do not.
bool compare_abbreviation_name(const std::string& full, const std::string& short_form);

// The sharing filter for mentions that wait for their person: everything but "gender".
bool NoGender(const std::string& name);

namespace short_term {

class Store : public IStore {
 public:
  // Tracks `uris`; "Person" brings "GivenName" with it. `long_term_store` may be null.
  Store(std::set<std::string> uris, std::shared_ptr<IStore> long_term_store);

  bool is_instance(Concept* concept) override;
  void check_concept(Blackboard& blackboard, Concept* concept) override;
  std::shared_ptr<Instance> get_instance(Blackboard& blackboard, const Concept* concept) override;
  // Gives the held-back lone given names whose key is now known their person; the others stay
  // for the next pass.
  void close() override;
  // Drops the waiting mentions that are about to be destroyed.
  void forget(const std::unordered_set<const Concept*>& gone) override;

  void check_person(Blackboard& blackboard, Concept* concept);
  void check_any(Blackboard& blackboard, Concept* concept);
  // Records `id` under `key` (once when it is already the key's last id); the id's instance, or
  // null when it has none.
  std::shared_ptr<Instance> add_2_index(const std::string& key, std::int64_t id);

  const std::set<std::string>& tracked() const { return uris_; }

 private:
  // The instance of an id, made empty when it has none yet.
  std::shared_ptr<Instance>& instance_of(std::int64_t id);
  // Records the id on the concept and makes it share the id's instance.
  void assign(Concept* concept, std::int64_t id);
  // The texts a person mention is indexed and compared by.
  struct PersonKeys {
    Concept* family = nullptr;
    std::string family_key;
    std::string given_key;        // empty when the given name was dropped
    std::string given_canonical;  // likewise
    std::string full_key;
    bool has_given = true;
  };
  // A known person: its family keys are (re)recorded and the mention joins it.
  void assign_person(Blackboard& blackboard, Concept* concept, const PersonKeys& keys,
                     std::int64_t id);
  // A person not seen before: a new id indexed under every form of the name; the mentions
  // waiting for its family name join it.
  void new_person(Blackboard& blackboard, Concept* concept, const PersonKeys& keys);

  std::set<std::string> uris_;
  std::int64_t last_id_ = 0;
  std::map<std::int64_t, std::shared_ptr<Instance>> instances_;
  std::unordered_map<std::string, std::vector<std::int64_t>> index_;
  std::multimap<std::string, Concept*> waiting_;
  std::vector<std::pair<std::string, Concept*>> unresolved_given_;
  std::shared_ptr<IStore> long_term_store_;
};

}  // namespace short_term

}  // namespace tir::instances

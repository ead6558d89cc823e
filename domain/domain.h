// A domain handle and its run over a document: the dependency-ordered domains to run, the
// concepts they mark as output, and the passes of one run (lexicons, rules, rule functions,
// clean-up of intermediate and deleted concepts).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tir {

class Blackboard;
class DomainFacade;
class EngineInterface;
class IOptions;
class OutputFilter;
struct NamespaceAction;

// One compiled domain as a host loaded it: its facade and those of its dependencies, in run
// order (dependencies first), and the filter of the concepts it outputs. Never changes after
// construction, so documents on several threads may be processed with one handle at once.
class Domain {
 public:
  // Resolves the name through the engine and fetches the domain collection (option "cache",
  // default true). The output filter comes from option "annotation_filter" ('|'-separated
  // names, ".*" for all), else the description's "concepts", else the facade's concept filter,
  // with "Sentence" added. tir::Exception when the collection lacks the domain itself.
  Domain(const std::shared_ptr<EngineInterface>& engine, const char* name,
         const std::shared_ptr<IOptions>& options);
  virtual ~Domain();

  // Runs every domain of the collection not yet run on the document, then marks the output
  // concepts as imported. Running the same document again only marks.
  void process(Blackboard& blackboard) const;
  // The facade's information document with its "run_order", as compact JSON; valid until the
  // next call on this handle.
  const char* info() const;

  std::string filename;
  std::shared_ptr<DomainFacade> facade;
  mutable std::string info_text;
  std::shared_ptr<IOptions> options;
  std::vector<std::pair<std::string, std::shared_ptr<DomainFacade>>> collection;
  std::shared_ptr<OutputFilter> output_filter;  // null: every concept is output
};

// A new, unbuilt filter holding the names of `names` split at every '|'. The facade is unused.
std::shared_ptr<OutputFilter> make_output_filter(const std::shared_ptr<DomainFacade>& facade,
                                                 const std::string& names);

// Matches the domain's rules over the document: encodes the token stream, runs the
// "conjecture" collections into the document's conjecture collector (made on first use),
// spreads the conjectures, then runs every other cluster. Returns true.
bool domain_match_rules(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain);

// Whether the domain's file has not yet run on the document, and the record that it has.
bool needs_to_run_domain(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain);
void domain_done_processing(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain);

// Sets the imported flag on every concept the filter accepts (all of them for a null filter).
void mark_output_concepts_as_import(Blackboard& blackboard,
                                    const std::shared_ptr<OutputFilter>& filter);
// Drops deleted and to-be-deleted parents from parent lists, then destroys the to-be-deleted
// concepts of the sentences, after taking them out of the end annotations, the queued rule
// functions and the document's anaphora, instance and conjecture stores.
void purge_deleted_concepts(Blackboard& blackboard);
// Marks the concepts whose names begin with '$' to be deleted and takes them out of the parent
// lists of later concepts and out of the end annotations.
void remove_intermediate_concepts(Blackboard& blackboard);

// A namespace-action map as [[scope, [names...]], ...] in key order.
nlohmann::json to_json(const std::map<std::string, NamespaceAction>& actions);

// The path of a domain file for a name: the name itself, the name with ".dom", or the first data
// folder holding the latter; the name with ".dom" when none exists.
std::string get_domain_filename(const char* name);

}  // namespace tir

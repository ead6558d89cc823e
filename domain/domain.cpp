#include "domain/domain.h"

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "actions/action_state.h"
#include "actions/anaphora.h"
#include "actions/conjecture.h"
#include "actions/instances.h"
#include "actions/rule_functions.h"
#include "document/blackboard.h"
#include "document/engine_interface.h"
#include "document/raw_printer.h"
#include "domain/domain_facade.h"
#include "domain/lexicon_lookup.h"
#include "foundation/data_roots.h"
#include "foundation/exception.h"
#include "foundation/log_lines.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "foundation/string_utils.h"
#include "rules/match_driver.h"
#include "rules/token_stream_encoder.h"

namespace tir {

namespace {

// With `clear`, what an earlier domain's encoding left goes in the same walk that encodes anew.
bool match_rules(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain,
                 bool clear) {
  if (domain == nullptr) {
    throw Exception("match rules: no domain");
  }
  wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
    out << "Component : domain match_rules" << domain->get_sqlite_filename();
  });
  if (clear) {
    clear_and_encode_stream(blackboard, domain);
  } else {
    encode_stream(blackboard, domain);
  }

  for (const auto& [cluster, collection] : domain->rule_collections) {
    if (cluster != "conjecture") continue;
    // Made for the first domain that has conjecture rules, not for every document: the store
    // outlives this domain, and later domains of the same run add to it.
    if (action_state(blackboard).conjecture_collector == nullptr) {
      action_state(blackboard).conjecture_collector = create_conjecture_collector(blackboard);
    }
    match_ids(blackboard, domain, collection, *action_state(blackboard).conjecture_collector);
  }
  apply_conjecture(blackboard);

  match_ids(blackboard, domain, all_namespace_except_conjecture);
  return true;
}

}  // namespace

bool domain_match_rules(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain) {
  return match_rules(blackboard, domain, false);
}

}  // namespace tir

namespace tir {

namespace {

const char* const kNullText = "basic_string::_S_construct null not valid";

std::string text_of(const char* text) {
  if (text == nullptr) throw std::logic_error(kNullText);
  return text;
}

void require(const std::shared_ptr<DomainFacade>& domain, const char* what) {
  if (domain != nullptr) return;
  throw Exception(std::string(what) + ": no domain");
}

bool is_intermediate(const Concept& concept_) {
  return !concept_.uri.empty() && concept_.uri.str().front() == '$';
}

// Calls f(sentence) for every sentence of the document.
template <typename F>
void for_each_sentence(const Blackboard& blackboard, F f) {
  if (!blackboard.annotations) return;
  for (Annotation* at = blackboard.annotations->front(); at != nullptr; at = at->next) {
    if (at->type == Sentence::type_id) f(*static_cast<Sentence*>(at));
  }
}

// Calls f(concept) for every concept of the document: inside its sentences and at top level.
template <typename F>
void for_each_concept(const Blackboard& blackboard, F f) {
  if (!blackboard.annotations) return;
  for (Annotation* at = blackboard.annotations->front(); at != nullptr; at = at->next) {
    if (at->type == Concept::type_id) {
      f(*static_cast<Concept*>(at));
    } else if (at->type == Sentence::type_id) {
      for (Annotation* inner = static_cast<Sentence*>(at)->annotations.front(); inner != nullptr;
           inner = inner->next) {
        if (inner->type == Concept::type_id) f(*static_cast<Concept*>(inner));
      }
    }
  }
}

// The ids and labels that matching encoded are read by nothing once the run is over, and the
// next run encodes anew (clear_encoded_stream): their blocks, kept for reuse between the domains
// of one run, go back once it is over: most tokens a domain matched over hold one, a document
// held after its run would keep them all.
void release_encoded_stream(Blackboard& blackboard) {
  for_each_sentence(blackboard, [](Sentence& sentence) {
    sentence.labels = LabelSet();
    for (Annotation* at = sentence.annotations.front(); at != nullptr; at = at->next) {
      if (at->type == Token::type_id) static_cast<Token*>(at)->ids = CompactIds();
    }
  });
  release_id_room(blackboard);
}

// Documents of at least this many bytes of text give the pages their run freed back to the
// system once it is over.
constexpr std::uint64_t kLargeDocumentBytes = std::uint64_t{1} << 20;

// A run over a large document frees megabytes of short-lived blocks (stream positions, encoded
// ids, sentence labels, matching scratch) that the allocator keeps in its heap, resident: beside
// a document held after its run and the result text then written, that is a few percent of its
// peak (8 MB for 3 MB of English text under 1,000 rules). Trimming costs about 1% of such a run
// and scales with the heap, not the document, so small documents, where it would weigh, skip it.
void give_back_freed_pages(const Blackboard& blackboard) {
  if (blackboard.text_length >= kLargeDocumentBytes) malloc_trim(0);
}

// Takes the first occurrence of each listed parent out of the parent list, the way
// remove_parent does it one parent at a time, in one pass over the list.
void remove_listed_parents(Concept& child, const std::unordered_set<const Concept*>& listed) {
  std::vector<Concept*>& parents = *child.edit_parents();
  // A parent list names a parent once (add_parent); a list written otherwise loses only the
  // first occurrence of each, as remove_parent would.
  std::vector<const Concept*> removed;
  const auto kept = std::remove_if(parents.begin(), parents.end(), [&](const Concept* parent) {
    if (listed.count(parent) == 0) return false;
    if (std::find(removed.begin(), removed.end(), parent) != removed.end()) return false;
    removed.push_back(parent);
    return true;
  });
  parents.erase(kept, parents.end());
}

// Every place of the document, other than the sentence lists, that may still hold the concepts
// about to be destroyed lets go of them: the rule-function calls waiting for the next run, the
// anaphora and instance stores and the conjecture store, all of which the following domains of
// the same run read again.
void forget_concepts(Blackboard& blackboard, const std::unordered_set<const Concept*>& gone) {
  auto& queue = blackboard.delayed_functions;
  queue.erase(
      std::remove_if(queue.begin(), queue.end(),
                     [&](const auto& call) { return gone.count(call.second.concept) != 0; }),
      queue.end());
  for (auto& call : queue) {
    if (gone.count(call.second.capture) != 0) call.second.capture = nullptr;
  }
  ActionState& actions = action_state(blackboard);
  if (actions.anaphora_store) actions.anaphora_store->forget(gone);
  if (actions.short_term_store) actions.short_term_store->forget(gone);
  if (actions.conjecture_collector) {
    // Compared by identity on a merge: a new concept at the address of a destroyed one must not
    // pass for it.
    for (auto& entry : actions.conjecture_collector->entries) {
      if (entry.second && gone.count(entry.second->concept_) != 0) entry.second->concept_ = nullptr;
    }
  }
}

}  // namespace

Domain::Domain(const std::shared_ptr<EngineInterface>& engine, const char* name,
               const std::shared_ptr<IOptions>& options)
    : options(options ? options : std::make_shared<Options>()),
      output_filter(std::make_shared<OutputFilter>()) {
  if (engine == nullptr) {
    throw Exception("load domain: no engine");
  }
  filename = engine->get_domain_filename(text_of(name));
  wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
    out << "load domain:" << filename << " options: " << this->options;
  });
  collection = engine->get_domains(filename, this->options->get_bool("cache", true));
  for (const auto& entry : collection) {
    if (entry.first == filename) {
      facade = entry.second;
      break;
    }
  }
  if (facade == nullptr) {
    throw Exception("Cannot find domain file " + filename);
  }

  const std::string annotation_filter = this->options->get("annotation_filter");
  output_filter->add("Sentence");
  const nlohmann::json* description = nullptr;
  if (facade->info && facade->info->is_object()) {
    const auto found = facade->info->find("dom_info");
    if (found != facade->info->end() && found->is_object() && found->contains("concepts")) {
      description = &*found;
    }
  }
  if (this->options->has("annotation_filter")) {
    output_filter = make_output_filter(facade, annotation_filter);
  } else if (description != nullptr) {
    const nlohmann::json& concepts = description->at("concepts");
    if (concepts.is_string()) {
      // One name, not split: the description's text is a single pattern.
      const auto& text = concepts.get_ref<const std::string&>();
      if (text == ".*") {
        output_filter = nullptr;
      } else {
        output_filter->add(text);
      }
    } else {
      for (const auto& element : concepts) output_filter->add(element.get<std::string>());
    }
  } else if (facade->concept_filter) {
    for (const std::string& concept_name : *facade->concept_filter)
      output_filter->add(concept_name);
  }
  if (annotation_filter == ".*") output_filter = nullptr;
  if (output_filter) output_filter->build();
}

Domain::~Domain() = default;

// A facade loaded under an empty name has no information document and no token encoder: it
// runs like a domain without rules (no lexicons, tokens get no ids, nothing matches) and is
// recorded under its empty file name, so it runs at most once per document too.
void Domain::process(Blackboard& blackboard) const {
  if (needs_to_run_domain(blackboard, facade)) {
    blackboard.domains = collection;
    all_domains_lexicon_lookup(blackboard);
    // The lexicons are done with their streams: the room goes to the rules' encodings instead of
    // standing beside them. Conjecture propagation, the one later reader of positions, builds
    // the literal stream again from the tokens when it needs it; so does the internal view.
    release_lexicon_streams(blackboard);
    for (const auto& entry : collection) {
      const auto& file = entry.first;
      const auto& domain = entry.second;
      if (!needs_to_run_domain(blackboard, domain)) continue;
      domain->touch();
      // Setting the domain reads no ids: the earlier domain's go while this one's are made.
      blackboard.set_current_domain(domain);
      match_rules(blackboard, domain, true);
      apply_delayed_functions(blackboard);
      if (blackboard.debug_options["print_annotations"]) {
        wlog::write_lines(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
          out << "Domain: " << file << '\n' << std::string(58, '-') << '\n';
          RawAnnotationPrinter printer(out);
          if (blackboard.annotations) {
            for (Annotation* at = blackboard.annotations->front(); at != nullptr; at = at->next) {
              printer.visit(at);
            }
          }
        });
      }
      remove_intermediate_concepts(blackboard);
      purge_deleted_concepts(blackboard);
      domain_done_processing(blackboard, domain);
    }
    // The run is over: its stream positions would otherwise stand beside the result text.
    release_stream_positions(blackboard);
    release_encoded_stream(blackboard);
    give_back_freed_pages(blackboard);
    mark_output_concepts_as_import(blackboard, output_filter);
    blackboard.result_json.clear();
  } else {
    mark_output_concepts_as_import(blackboard, output_filter);
  }
  domain_done_processing(blackboard, facade);
}

// A facade without an information document reports its run order over an empty object.
const char* Domain::info() const {
  nlohmann::json copy =
      facade && facade->info ? *facade->info : nlohmann::json(nlohmann::json::object());
  if (!collection.empty()) {
    nlohmann::json order = nlohmann::json::array();
    for (const auto& [file, domain] : collection) {
      order.push_back(domain ? domain->get_sqlite_filename() : file);
    }
    copy["dom"]["run_order"] = std::move(order);
  }
  info_text = copy.dump();
  return info_text.c_str();
}

std::shared_ptr<OutputFilter> make_output_filter(const std::shared_ptr<DomainFacade>& /*facade*/,
                                                 const std::string& names) {
  auto filter = std::make_shared<OutputFilter>();
  string::split_set(filter->names, names, '|');
  return filter;
}

bool needs_to_run_domain(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain) {
  require(domain, "needs_to_run_domain");
  return blackboard.processed_domains.count(domain->get_sqlite_filename()) == 0;
}

void domain_done_processing(Blackboard& blackboard, const std::shared_ptr<DomainFacade>& domain) {
  require(domain, "domain_done_processing");
  blackboard.processed_domains.insert(domain->get_sqlite_filename());
}

void mark_output_concepts_as_import(Blackboard& blackboard,
                                    const std::shared_ptr<OutputFilter>& filter) {
  // A document repeats few names many times: each distinct name goes through the pattern once.
  std::unordered_map<std::string_view, bool> accepted;
  for_each_concept(blackboard, [&](Concept& concept_) {
    if ((concept_.flags & Concept::import) != 0) return;
    if (filter) {
      const std::string_view name = concept_.uri.str();
      auto found = accepted.find(name);
      if (found == accepted.end()) found = accepted.emplace(name, filter->has(concept_.uri)).first;
      if (!found->second) return;
    }
    concept_.flags |= Concept::import;
  });
}

// Linear in the sentence: the intermediate concepts seen so far are a set, so a concept or end
// annotation costs its own parent or concept list, not the number of intermediates before it.
void remove_intermediate_concepts(Blackboard& blackboard) {
  std::unordered_set<const Concept*> seen;
  std::vector<const Concept*> seen_here;
  for_each_sentence(blackboard, [&](Sentence& sentence) {
    // Emptied element by element: clear() would cost the buckets that the largest sentence so
    // far left behind, again for every sentence.
    for (const Concept* intermediate : seen_here) seen.erase(intermediate);
    seen_here.clear();
    AnnotationCollection& list = sentence.annotations;
    for (Annotation* at = list.front(); at != nullptr;) {
      Annotation* const next = at->next;
      if (at->type == Concept::type_id) {
        auto& concept_ = static_cast<Concept&>(*at);
        if (is_intermediate(concept_)) {
          seen.insert(&concept_);
          seen_here.push_back(&concept_);
          concept_.flags |= Concept::to_delete;
        } else if (!seen.empty() && concept_.parents()) {
          remove_listed_parents(concept_, seen);
        }
      } else if (at->type == EndAnnotation::type_id) {
        auto& ends = static_cast<EndAnnotation&>(*at).concepts;
        if (!seen.empty()) {
          ends.erase(std::remove_if(ends.begin(), ends.end(),
                                    [&](const Concept* ended) { return seen.count(ended) != 0; }),
                     ends.end());
        }
        if (ends.empty()) list.erase(at);
      }
      at = next;
    }
  });
}

void purge_deleted_concepts(Blackboard& blackboard) {
  // One walk drops the gone parents and finds the concepts to destroy (the flags it reads do not
  // change meanwhile); a second one visits only the sentences that hold such concepts.
  constexpr std::uint64_t gone_flags = Concept::deleted | Concept::to_delete;
  auto drop_gone_parents = [](Concept& concept_) {
    if (!concept_.parents()) return;
    std::vector<Concept*>& parents = *concept_.edit_parents();
    parents.erase(
        std::remove_if(parents.begin(), parents.end(),
                       [](const Concept* parent) { return (parent->flags & gone_flags) != 0; }),
        parents.end());
  };
  std::unordered_set<const Concept*> gone;
  std::vector<Sentence*> holding;
  if (!blackboard.annotations) return;
  for (Annotation* at = blackboard.annotations->front(); at != nullptr; at = at->next) {
    if (at->type == Concept::type_id) {
      drop_gone_parents(*static_cast<Concept*>(at));
      continue;
    }
    if (at->type != Sentence::type_id) continue;
    auto& sentence = *static_cast<Sentence*>(at);
    bool holds = false;
    for (Annotation* inner = sentence.annotations.front(); inner != nullptr; inner = inner->next) {
      if (inner->type != Concept::type_id) continue;
      auto& concept_ = *static_cast<Concept*>(inner);
      drop_gone_parents(concept_);
      if ((concept_.flags & Concept::to_delete) != 0) {
        gone.insert(&concept_);
        holds = true;
      }
    }
    if (holds) holding.push_back(&sentence);
  }
  if (gone.empty()) return;
  forget_concepts(blackboard, gone);
  for (Sentence* sentence : holding) {
    AnnotationCollection& list = sentence->annotations;
    for (Annotation* at = list.front(); at != nullptr;) {
      Annotation* const next = at->next;
      if (at->type == Concept::type_id) {
        if ((static_cast<const Concept*>(at)->flags & Concept::to_delete) != 0) list.erase(at);
      } else if (at->type == EndAnnotation::type_id) {
        // After remove_intermediate_concepts nothing is left to do here; a concept flagged by
        // other means may still be named by its end annotation, which goes with its last
        // concept.
        auto& ends = static_cast<EndAnnotation&>(*at).concepts;
        const auto kept = std::remove_if(
            ends.begin(), ends.end(), [&](const Concept* ended) { return gone.count(ended) != 0; });
        if (kept != ends.end()) {
          ends.erase(kept, ends.end());
          if (ends.empty()) list.erase(at);
        }
      }
      at = next;
    }
  }
}

nlohmann::json to_json(const std::map<std::string, NamespaceAction>& actions) {
  nlohmann::json result = nlohmann::json::array();
  for (const auto& [scope, action] : actions) {
    nlohmann::json names = nlohmann::json::array();
    for (const std::string& name : action.names) names.push_back(name);
    result.push_back(nlohmann::json::array({scope, std::move(names)}));
  }
  return result;
}

std::string get_domain_filename(const char* name) {
  namespace fs = std::filesystem;
  std::string file = text_of(name);
  std::error_code error;
  if (fs::exists(file, error)) return file;
  const std::string_view extension = ".dom";
  if (file.size() < extension.size() ||
      file.compare(file.size() - extension.size(), extension.size(), extension) != 0) {
    file += extension;
  }
  if (fs::exists(file, error)) return file;
  const std::shared_ptr<IOptions> options = std::make_shared<Options>();
  try {
    fill_in_sdk_paths(options);
  } catch (const Exception&) {
    // No installation to search: what discovery settled before failing is still worth a look,
    // and a resolver reports a missing file by its answer, not by raising.
  }
  if (options->has("trimel")) {
    for (const std::string& folder : string::split_vector(options->get("trimel"), ':')) {
      const fs::path candidate = fs::path(folder) / file;
      if (fs::exists(candidate, error)) return candidate.string();
    }
  }
  return file;
}

}  // namespace tir

// The state of one document while it is analysed and processed: options and their views, the
// annotations, the language module, domains, metadata, named extension objects and, opaque to
// this library, the parts the stages above keep per document (stage_states.h: lookups, stores,
// the tagger's and the profiler's state). Created with new, owned by shared_ptr and
// kept at one address (its option views refer back to it). One thread at a time; no locks.
// The text is the caller's buffer, not a copy: it must outlive the blackboard.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/function.hpp>
#include <nlohmann/json_fwd.hpp>

#include "document/analyzer_settings.h"
#include "document/annotation.h"
#include "document/call_context.h"
#include "document/filter.h"
#include "document/handle_interfaces.h"
#include "document/option_views.h"
#include "document/sentence_info.h"
#include "document/stage_states.h"
#include "document/token_span.h"
#include "foundation/options.h"
#include "foundation/regex.h"

namespace tir {

class DomainFacade;
struct DocumentServices;
class EngineInterface;
class IAddConcept;
class LanguageModule;
class TokenizerFacade;
class OffsetTable;

// The concept names (or patterns) that a domain outputs, compiled into one expression.
class OutputFilter {
 public:
  void add(const std::string& name) { names.insert(name); }
  // Compiles the names, joined with "|", into `filter`; an invalid pattern throws and keeps the
  // earlier filter.
  void build();
  // True until the first build; afterwards whether the whole name matches.
  bool has(const std::string& name) const;
  std::set<std::string>::const_iterator begin() const { return names.begin(); }
  std::set<std::string>::const_iterator end() const { return names.end(); }

  std::set<std::string> names;
  std::shared_ptr<RegexFilter> filter;
};

class Blackboard : public api::BlackboardInterface {
 public:
  // A document of `analyzer` (tir::Exception when it is null), which it keeps alive; the
  // analyzer attaches the text later. Opens the document through the analyzer's services.
  Blackboard(std::shared_ptr<const AnalyzerSettings> analyzer,
             const std::shared_ptr<IOptions>& options);
  // Tells the plug-ins to forget the document first; never throws (what they report is logged).
  ~Blackboard() override;
  Blackboard(const Blackboard&) = delete;
  Blackboard& operator=(const Blackboard&) = delete;

  // The setters below change nothing when they throw, so that a call may be repeated.

  // Binds the analyzer, its engine and its language module.
  void set_analyzer(std::shared_ptr<const AnalyzerSettings> analyzer);
  // Unbinds the analyzer; the one the document was built with stays alive in built_with.
  void release_analyzer();
  // Installs a module and rebuilds the per-document lookups; an empty module only clears the
  // tokenizer and the three expressions. A module needs a bound analyzer (tir::Exception).
  void set_languge_module(const std::shared_ptr<LanguageModule>& module);
  // Switches the document's language (and its "language" option) through the engine; needs a
  // bound engine, and a bound analyzer for the module it gives (tir::Exception).
  void set_language(const std::string& language);
  // With rule information wanted, also merges the rule-file map of the domain's .dom_inc.
  void set_current_domain(const std::shared_ptr<DomainFacade>& domain);
  // True the first time a name is asked for on this document.
  bool can_run_lexicon(const std::string& name) const;
  // "file:/" + source file + ":line" for an "id:line" rule name whose file is known.
  std::string full_rule_name(const std::string& name);
  // Option "id", else a hash of the text's bytes (of the empty text when none is attached).
  std::string id() const;
  // Throws tir::Exception when the document has no offset table.
  unsigned int get_byte_offset(unsigned int offset) const;
  // Appends a copy of `value` to the array of the key.
  void set_metadata(const std::string& key, const nlohmann::json& value);
  bool allow_plugins() const;
  EngineInterface* engine() const { return shared_engine.get(); }

  std::shared_ptr<EngineInterface> shared_engine;
  // The bound analyzer, as far as the document reads it; null while none is bound.
  std::shared_ptr<const AnalyzerSettings> analyzer;
  // The same object as `analyzer`, for the stages' reads.
  const AnalyzerSettings* bound_settings = nullptr;
  // The analyzer the document was built with, alive for as long as the document.
  std::shared_ptr<const AnalyzerSettings> built_with;
  // What the stages read of built_with; never null.
  const AnalyzerSettings* settings;
  // The analyzer's table of what the libraries above give a document; outlives the document.
  const DocumentServices* services;
  std::shared_ptr<IOptions> options;
  std::shared_ptr<IOptions> option_view;
  dbg_options_wrapper debug_options;
  BlackboardOptions blackboard_options;
  // Slots of the tokens made while the document is analysed; declared before the annotations,
  // so that it outlives the tokens the document alone holds.
  SlotPool token_pool{sizeof(Token)};
  std::shared_ptr<AnnotationCollection> annotations;
  std::string language;
  std::shared_ptr<LanguageModule> language_module;
  std::vector<std::pair<std::string, std::shared_ptr<DomainFacade>>> domains;
  std::shared_ptr<DomainFacade> current_domain;
  std::shared_ptr<TokenizerFacade> tokenizer;
  std::shared_ptr<IAddConcept> collector;
  // What each floor above keeps of this document (stores, profiler, lookups, tagger), reached
  // through that floor's accessor. Declared after the collector, which outlives them.
  StageStates stages;
  std::vector<std::pair<unsigned int, SentenceInfo>> sentences;  // (begin offset, sentence)
  std::string result_json;
  std::string result_metadata_json;
  std::vector<std::pair<boost::function<std::string(const runtime::Context&)>, runtime::Context>>
      delayed_functions;
  Regex abbreviations;
  Regex apostrophes;
  Regex measures;
  std::deque<TokenSpan> sections;
  std::string genitive;
  std::shared_ptr<OffsetTable> offset_table;
  std::map<std::string, std::string> document_properties;
  std::set<std::string> processed_domains;
  mutable std::set<std::string> run_lexicons;
  const char* text = nullptr;
  bool open_doc_called = false;
  std::set<std::string> passed_arguments;
  std::uint64_t text_length = 0;
  std::map<std::string, std::string> rule_files;  // source-file id to source-file name
  std::shared_ptr<nlohmann::json> metadata;
  // Objects other stages attach to the document; "asi" holds its text-stream collection.
  std::map<std::string, std::shared_ptr<void>> extensions;
};

}  // namespace tir

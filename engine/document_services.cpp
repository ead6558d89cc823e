/*
 * Supplies the functions through which a document obtains its per-document state, the parts of a
 * language module and the names of its rule files, gathered in one constant table. Opening a
 * document installs fresh language, action and rule states. Module parts are then built in one
 * step and moved into the language state in another, so the document has to be opened before
 * lookups are installed.
 */
#include "engine/document_services.h"

#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "actions/action_state.h"
#include "actions/instances.h"
#include "core-afst/serialization.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "domain/stored_types.h"
#include "foundation/exception.h"
#include "language/language_module.h"
#include "language/language_state.h"
#include "language/lookup_chain.h"
#include "plugins/plugin_calls.h"
#include "rules/add_concept.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"

namespace tir {

namespace {

void open_document(Blackboard& document) {
  // An explicit "detect_headers" option wins; the module's own setting is used just when the
  // option is absent.
  if (!document.option_view->has("detect_headers")) {
    const auto& module = document.settings->language_module;
    if (module && module->data) {
      document.blackboard_options.detect_headers = module->data->detect_headers;
    }
  }
  auto actions = std::make_shared<ActionState>();
  actions->short_term_store = instances::short_term::create_store(document);
  auto language = std::make_shared<LanguageState>();
  language->lookup_cache = std::make_shared<LookupCache>();
  auto rules = std::make_shared<RuleState>();
  if (document.option_view->get_bool("profiler", false)) {
    rules->profiler = std::make_shared<profiler::Profiler>();
  }
  document.stages.install(std::move(language));
  document.stages.install(std::move(actions));
  document.stages.install(std::move(rules));
  document.collector = create_collector(document);
}

// Builds the parts without installing them; install_lookups later moves the lookups into the
// document. A null analyzer throws. A module without data still yields a MorphData object, with no
// lookups, guessers or postagger set here.
ModuleParts make_module_parts(Blackboard& document, const LanguageModule& module,
                              const AnalyzerSettings* analyzer) {
  if (analyzer == nullptr) {
    throw Exception("No analyzer bound to the document, cannot set language module [" +
                    module.name + "]");
  }
  ModuleParts parts;
  parts.morph_data = std::make_shared<core::MorphData>();
  if (const LanguageModuleData* data = module.data.get()) {
    parts.morph_data->lookups = create_lookup_chain_from_descriptors(data->morph_chain, &document);
    parts.named_lookups = create_named_lookup_from_descriptors(data->property_chain, &document);
    // Guessers are on by default: missing analyzer options count the same as "guesser" being true.
    if (!analyzer->options || analyzer->options->get_bool("guesser", true)) {
      parts.morph_data->guessers = create_lookup_chain_from_descriptors(data->not_found, &document);
    }
    parts.morph_data->postagger = data->postagger;
  }
  parts.tokenizer = module.get_tokenizer();
  parts.abbreviations = module.get_abbreviations();
  parts.apostrophes = module.get_apostrophes();
  parts.measures = module.get_measures();
  parts.module_name = module.name;
  return parts;
}

// Moves from `parts`, so its morph data and named lookups are used up afterwards, while the
// tokenizer and the other members stay with the caller.
void install_lookups(Blackboard& document, ModuleParts& parts) {
  LanguageState& language = language_state(document);
  language.morph_data = std::move(parts.morph_data);
  language.named_lookups = std::move(parts.named_lookups);
}

// Looks beside the domain file for its companion, "a/b.dom" giving "a/b.dom_inc", and returns an
// empty map when there is none.
std::map<std::string, std::string> read_rule_files(const DomainFacade& domain) {
  const std::filesystem::path companion =
      std::filesystem::path(domain.get_sqlite_filename()).replace_extension(".dom_inc");
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as existing and goes on to the
  // open. A failed status query counts as absent.
  if (!std::filesystem::exists(std::filesystem::symlink_status(companion, error))) return {};
  // Read-only: a default open would create the file a dangling link points to.
  const auto db = afst::serialization::open_shared_db(companion.c_str(), SQLITE_OPEN_READONLY);
  return afst::serialization::get_object<compiler::StringStringMap>(db.get(),
                                                                    "uniq_id_2_filename_map");
}

void release_document(Blackboard& document) { plugins::release_document(document); }

// The initializers are positional, so their order has to match the members of DocumentServices.
constexpr DocumentServices kRuntimeServices{open_document, make_module_parts, install_lookups,
                                            read_rule_files, release_document};

}  // namespace

const DocumentServices& runtime_document_services() { return kRuntimeServices; }

}  // namespace tir

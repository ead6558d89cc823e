#include "engine/document_services.h"

#include <memory>

#include "actions/instances.h"
#include "analyzer/analyzer.h"
#include "document/blackboard.h"
#include "language/language_module.h"
#include "language/lookup_chain.h"
#include "plugins/plugin_calls.h"
#include "rules/add_concept.h"
#include "rules/profiler.h"

namespace tir {

namespace {

void open_document(Blackboard& document) {
  document.short_term_store = instances::short_term::create_store(document);
  document.lookup_cache = std::make_shared<LookupCache>();
  if (document.option_view->get_bool("profiler", false)) {
    document.profiler = std::make_shared<profiler::Profiler>();
  }
  document.collector = create_collector(document);
}

ModuleParts make_module_parts(Blackboard& document, const LanguageModule& module,
                              const Analyzer& analyzer) {
  ModuleParts parts;
  parts.morph_data = std::make_shared<core::MorphData>();
  if (const LanguageModuleData* data = module.data.get()) {
    parts.morph_data->lookups = create_lookup_chain_from_descriptors(data->morph_chain, &document);
    parts.named_lookups = create_named_lookup_from_descriptors(data->property_chain, &document);
    if (!analyzer.options || analyzer.options->get_bool("guesser", true)) {
      parts.morph_data->guessers = create_lookup_chain_from_descriptors(data->not_found, &document);
    }
    parts.morph_data->postagger = data->postagger;
  }
  parts.tokenizer = module.get_tokenizer();
  parts.abbreviations = module.get_abbreviations();
  parts.apostrophes = module.get_apostrophes();
  parts.measures = module.get_measures();
  return parts;
}

void release_document(Blackboard& document) { plugins::release_document(document); }

constexpr DocumentServices kRuntimeServices{open_document, make_module_parts, release_document};

}  // namespace

const DocumentServices& runtime_document_services() { return kRuntimeServices; }

}  // namespace tir

/*
 * Makes the engine, analyzer and analysis function with which the compiler's checks read a
 * language, and registers their maker with the compiler. The engine comes first, the analyzer is
 * built on it, and the analysis function wraps that analyzer. Property names are then gathered
 * from the engine's language module. Registration also runs during static initialisation, so it
 * stores the maker without calling it.
 */
#include "api/build_language.h"

#include <memory>
#include <string>
#include <vector>

#include "api/engine_handle.h"
#include "api/rule_test_host.h"
#include "api/vexlan_analyzer.h"
#include "api/vexlan_engine.h"
#include "compiler/builder/build_driver.h"
#include "compiler/checks/silent_rules.h"
#include "domain/compile_check.h"
#include "language/language_module.h"

namespace tir::compiler::analytics {

StemAnalysis object_layer_analysis(const vexlan::analyzer::Analyzer& analyzer) {
  // The returned function holds only a reference, so the analyzer must outlive every copy of it.
  return [&analyzer](const std::string& text) {
    namespace common = vexlan::common;
    std::vector<AnalysedToken> tokens;
    const vexlan::analyzer::Results results = analyzer(text, {});
    // A result without a document gives an empty list, not an error.
    if (results.document() == nullptr) return tokens;
    const auto add = [&tokens](const common::Token& token) {
      AnalysedToken& out = tokens.emplace_back();
      out.literal = token.literal;
      out.not_found = token.properties.count("nf") != 0;
      // A negative begin cast to size_t would become a huge offset, so a token with such a begin
      // or an empty span keeps the default offsets.
      if (token.begin >= 0 && token.end > token.begin) {
        out.begin = static_cast<std::size_t>(token.begin);
        out.end = static_cast<std::size_t>(token.end);
      }
      out.stems.reserve(token.readings.size());
      // One stem per reading, in reading order, with duplicates kept.
      for (const auto& reading : token.readings) out.stems.push_back(reading.stem);
    };
    // Tokens may stand at the top level or inside a sentence; both are taken in order, and other
    // annotation types are skipped.
    for (const common::Annotation& annotation : *results.parse_results()) {
      if (annotation.type == common::kTokenType) {
        add(static_cast<const common::Token&>(annotation));
      } else if (annotation.type == common::kSentenceType) {
        for (const common::Annotation& member :
             static_cast<const common::Sentence&>(annotation).members) {
          if (member.type == common::kTokenType) add(static_cast<const common::Token&>(member));
        }
      }
    }
    return tokens;
  };
}

}  // namespace tir::compiler::analytics

namespace tir::api {

namespace {

compiler::BuildLanguage make_build_language(const std::string& language,
                                            const std::string& trimel) {
  compiler::BuildLanguage made;
  vexlan::common::Options engine_options;
  // An empty trimel leaves the key out of the options instead of passing an empty value.
  if (!trimel.empty()) engine_options["trimel"] = trimel;
  made.engine = std::make_shared<vexlan::engine::Engine>(engine_options);
  const vexlan::common::Options analyzer_options = {{"language", language},
                                                    {"disambiguate", "false"},
                                                    {"hmm", "false"},
                                                    {"guesser", "false"},
                                                    {"initial_lower_casing", "false"}};
  made.analyzer = std::make_shared<vexlan::analyzer::Analyzer>(*made.engine, analyzer_options);
  // The function refers to the analyzer object itself, not to the pointer in `made`, so returning
  // `made` does not invalidate it.
  made.analysis = compiler::analytics::object_layer_analysis(*made.analyzer);
  // The module the analyzer reads (loaded here if the analyzer has not loaded it yet).
  if (const tir::Engine* engine = get_engine(made.engine->handle())) {
    const std::shared_ptr<tir::LanguageModule> module = engine->get_language_module(language);
    if (module != nullptr && module->data != nullptr) {
      for (const auto& entry : module->data->token_map) {
        // The test is on the mapped value, not the key, so two entries with the same accepted
        // value add it twice.
        if (compiler::checks::is_token_map_property(entry.second)) {
          made.token_properties.push_back(entry.second);
        }
      }
    }
  }
  return made;
}

}  // namespace

void install_build_language() {
  compiler::install_build_language_factory(&make_build_language);
  compiler::install_rule_test_host_factory(rule_test_host());
  install_domain_builder(&compiler::build_domain);
}

namespace {

// A program that links the C interface also calls the compiler directly (tools, tests) before it
// makes any engine: it compiles with the same build language.
[[maybe_unused]] const bool installed_at_start = (install_build_language(), true);

}  // namespace

}  // namespace tir::api

#include "examples/sample_package/sample_analysis.h"

#include <nlohmann/json.hpp>

#include "analyzer/analyzer.h"
#include "api/analyzer_handle.h"
#include "api/raw_printer.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "foundation/options.h"
#include "language/language_module.h"
#include "language/lookup_chain.h"

namespace tir::sample {

std::shared_ptr<Engine> make_engine(const std::filesystem::path& data_folder) {
  nlohmann::json options = nlohmann::json::object();
  options["trimel"] = data_folder.string();
  return std::shared_ptr<Engine>(new Engine(convert_string_to_api_options(options.dump())));
}

std::unique_ptr<api::Analyzer> make_analyzer(const std::shared_ptr<Engine>& engine,
                                             const std::string& language) {
  nlohmann::json options = nlohmann::json::object();
  options["language"] = language;
  const auto analyzer_options = convert_string_to_api_options(options.dump());
  auto module = engine->get_language_module(analyzer_options);
  return std::make_unique<api::Analyzer>(engine, std::move(module), analyzer_options);
}

std::shared_ptr<Blackboard> make_document(api::Analyzer& analyzer) {
  auto document =
      std::make_shared<Blackboard>(&analyzer, convert_string_to_api_options("{}"), nullptr, 0);
  document->set_analyzer(analyzer.analyzer);
  return document;
}

void analyse(Blackboard& document, const char* text, std::size_t length) {
  document.analyzer->generate(document, text, length);
}

void print_annotations(const Blackboard& document, std::ostream& out) {
  RawAnnotationPrinter printer(out);
  for (const Annotation& annotation : *document.annotations) printer.visit(&annotation);
}

DocumentCounts count(const Blackboard& document) {
  DocumentCounts counts;
  for (const Annotation& annotation : *document.annotations) {
    if (annotation.type != Sentence::type_id) continue;
    ++counts.sentences;
    for (const Annotation& member : static_cast<const Sentence&>(annotation).annotations) {
      if (member.type != Token::type_id) continue;
      const auto& token = static_cast<const Token&>(member);
      ++counts.tokens;
      counts.readings += token.readings.size();
      if (token.properties.count("nf") != 0) ++counts.unknown;
    }
  }
  return counts;
}

}  // namespace tir::sample

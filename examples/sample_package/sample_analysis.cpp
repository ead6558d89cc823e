/*
 * Wraps the engine's own classes into the steps of one analysis and reports on the outcome. An
 * engine yields an analyzer, the analyzer a document, and analyse fills that document from the
 * text; a domain compiled to a file and loaded from it can then be run over the same document. The
 * document carries the state between the steps, so the rules need an analysed document, and the
 * describing, printing and counting functions only read what the earlier steps left in it.
 */
#include "examples/sample_package/sample_analysis.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "actions/rule_functions.h"
#include "compiler/builder/build_driver.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "domain/domain_loader.h"
#include "rules/token_stream_encoder.h"

#include "analyzer/analyzer.h"
#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "document/raw_printer.h"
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
  // The same options choose the language module and configure the analyzer, so the two cannot
  // disagree on the language.
  auto module = engine->get_language_module(analyzer_options);
  return std::make_unique<api::Analyzer>(engine, std::move(module), analyzer_options);
}

std::shared_ptr<Blackboard> make_document(api::Analyzer& analyzer) {
  auto document =
      std::make_shared<Blackboard>(analyzer.analyzer, convert_string_to_api_options("{}"));
  // analyse takes its analyzer from the document, so this binding decides which one later runs.
  document->set_analyzer(analyzer.analyzer);
  return document;
}

void analyse(Blackboard& document, const char* text, std::size_t length) {
  // The document holds its analyzer as the settings it reads; every analyzer is a tir::Analyzer,
  // and one that drives a document is not changed by it.
  auto& analyzer = const_cast<Analyzer&>(static_cast<const Analyzer&>(*document.analyzer));
  analyzer.generate(document, text, length);
}

void compile_domain(const std::vector<std::filesystem::path>& sources,
                    const std::filesystem::path& output) {
  std::string files;
  for (const auto& source : sources) {
    // The compiler takes its sources as one comma-separated string: a.vex and b.vex become
    // "a.vex,b.vex".
    if (!files.empty()) files += ',';
    files += source.string();
  }
  nlohmann::json options = nlohmann::json::object();
  options["input_files"] = files;
  options["output_file"] = output.string();
  options["force"] = "true";
  const std::string result = compiler::build_domain(options.dump());
  // With exceptions turned off, malformed JSON gives a discarded value instead of a throw, so the
  // error below can still show the raw result. The object test must come before value(), which
  // throws on anything but an object; a missing "return" counts as failure.
  const auto parsed = nlohmann::json::parse(result, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.value("return", false)) {
    throw std::runtime_error("the domain build failed: " + result);
  }
}

std::shared_ptr<DomainFacade> load_domain(const std::filesystem::path& domain_file) {
  auto facade = std::make_shared<DomainFacade>(domain_file.string());
  // The file's own folder is the only search path handed to the loader.
  if (!load_domain_with_paths(*facade, {domain_file.parent_path()}, domain_file.string())) {
    throw std::runtime_error("cannot load the domain file " + domain_file.string());
  }
  return facade;
}

void run_rules(Blackboard& document, const std::shared_ptr<DomainFacade>& domain) {
  // The order matters: the old encoded stream goes before matching, the domain is set on the
  // document before its rules run, and the delayed functions come last because matching is what
  // queues them.
  clear_encoded_stream(document);
  document.set_current_domain(domain);
  domain_match_rules(document, domain);
  apply_delayed_functions(document);
}

std::vector<std::string> describe_concepts(const Blackboard& document, const std::string& text) {
  std::vector<std::string> lines;
  // Offsets index the bytes of the text. An end before the begin is raised to it, so 5 and 3 give
  // an empty text; a begin at or past the end of the text also gives one, where substr would throw
  // beyond the size. An end past the text is cut off by substr.
  auto covered = [&text](const Concept& concept_) {
    const auto begin = static_cast<std::size_t>(std::max(concept_.begin, 0));
    const auto end = static_cast<std::size_t>(std::max(concept_.end, concept_.begin));
    std::string shown;
    if (begin >= text.size()) return shown;
    for (const char c : text.substr(begin, end - begin)) {
      if (c == '\n') {
        shown += "\\n";
      } else if (c == '\r') {
        shown += "\\r";
      } else if (c == '\t') {
        shown += "\\t";
      } else {
        shown += c;
      }
    }
    return shown;
  };
  for (const Annotation& top : *document.annotations) {
    // The type check is what makes the static_cast below valid, since the cast itself checks
    // nothing; the same holds for the concepts inside the sentence.
    if (top.type != Sentence::type_id) continue;
    for (const Annotation& member : static_cast<const Sentence&>(top).annotations) {
      if (member.type != Concept::type_id) continue;
      const auto& concept_ = static_cast<const Concept&>(member);
      // Searching backwards from position 0 can match only at the start: "$x" is left out, "a$x"
      // stays.
      if (concept_.uri == "Sentence" || concept_.uri.str().rfind('$', 0) == 0) continue;
      std::ostringstream line;
      line << concept_.uri << " [" << covered(concept_) << "]";
      for (const auto& entry : concept_.attributes().own) {
        line << ' ' << entry.first << '=' << to_string(entry.second);
      }
      // The shared attributes may be absent, hence the test before the dereference. A key present
      // in both sets is printed twice, the own value first.
      if (concept_.attributes().shared) {
        for (const auto& entry : *concept_.attributes().shared) {
          line << ' ' << entry.first << '=' << to_string(entry.second);
        }
      }
      if (concept_.is_deleted()) line << " deleted";
      lines.push_back(line.str());
    }
  }
  return lines;
}

void print_annotations(const Blackboard& document, std::ostream& out) {
  RawAnnotationPrinter printer(out);
  // Every top-level annotation goes to the printer, whereas describe_concepts and count look at
  // sentences only.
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
      // A token with no readings still counts as a token, so readings may be fewer than tokens,
      // and a token with several adds them all.
      counts.readings += token.readings.size();
      if (token.properties.count("nf") != 0) ++counts.unknown;
    }
  }
  return counts;
}

}  // namespace tir::sample

// Analysing a text with the sample package from a host program: an engine over a data folder,
// the "english" analyzer, and one call that turns a text into an analysed document (sentences,
// tokens, readings, tags). A document belongs to one thread; the analyzer may be shared.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tir {
class Blackboard;
class DomainFacade;
class Engine;
namespace api {
class Analyzer;
}
}  // namespace tir

namespace tir::sample {

// The engine over one data folder (option "trimel").
std::shared_ptr<Engine> make_engine(const std::filesystem::path& data_folder);

// The analyzer handle of a language the engine finds in its data folder.
std::unique_ptr<api::Analyzer> make_analyzer(const std::shared_ptr<Engine>& engine,
                                             const std::string& language = "english");

// A new document of the analyzer, bound to it.
std::shared_ptr<Blackboard> make_document(api::Analyzer& analyzer);

// The whole analysis of `text` (which must outlive the document): sentences and tokens,
// readings from the lookup chains, disambiguation with the postagger network, HMM tagging.
void analyse(Blackboard& document, const char* text, std::size_t length);

// Compiles the rule-language sources into the domain file `output` with the project's
// builder; std::runtime_error with the compiler's result document when the build fails.
void compile_domain(const std::vector<std::filesystem::path>& sources,
                    const std::filesystem::path& output);

// A compiled domain file, loaded; std::runtime_error when it cannot be.
std::shared_ptr<DomainFacade> load_domain(const std::filesystem::path& domain_file);

// Runs the domain's rules over an analysed document: the token stream is encoded afresh, the
// rule clusters run in order and the rule functions they queued run last.
void run_rules(Blackboard& document, const std::shared_ptr<DomainFacade>& domain);

// One line per concept of the document's sentences (their own "Sentence" concepts and the
// intermediate concepts, whose names begin with '$', left out):
// uri, the covered text in brackets (line feeds, returns and tabs written as \n, \r, \t), the
// attributes as key=value (own ones, then shared ones), and "deleted" for a concept flagged
// deleted. `text` is the analysed text.
std::vector<std::string> describe_concepts(const Blackboard& document, const std::string& text);

// The document's annotations, one sentence after another, through the raw annotation printer.
void print_annotations(const Blackboard& document, std::ostream& out);

// Counts over a document's top-level sentences.
struct DocumentCounts {
  std::size_t sentences = 0;
  std::size_t tokens = 0;
  std::size_t readings = 0;
  std::size_t unknown = 0;  // tokens with the property "nf"
};
DocumentCounts count(const Blackboard& document);

}  // namespace tir::sample

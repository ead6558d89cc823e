// The language a build's checks analyse with (stem checks, rule tests). The compiler does not
// make it itself: the layer that hosts it, the C interface, installs the factory, so the
// compiler reaches no layer above it and the static libraries keep one link order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlan::engine {
class Engine;
}

namespace vexlan::analyzer {
class Analyzer;
}

namespace tir::compiler {

namespace analytics {

// One token of an analysis as the checks read it: its literal, the stems of its readings in
// result order (none when it has no reading), whether the analyzer marked it "nf" (not in the
// language's lexicon), and where it stands in the text.
struct AnalysedToken {
  std::string literal;
  std::vector<std::string> stems;
  bool not_found = false;
  // Its bytes in the analysed text; both 0 when the analysis does not say.
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Analyses a text as one document and gives its tokens in document order.
using StemAnalysis = std::function<std::vector<AnalysedToken>(const std::string& text)>;

}  // namespace analytics

// What the factory makes for the option "language": an engine, an analyzer of the language on
// it, and the analysis the stem checks run (empty when the host has no document exports).
struct BuildLanguage {
  std::shared_ptr<vexlan::engine::Engine> engine;
  std::shared_ptr<vexlan::analyzer::Analyzer> analyzer;
  analytics::StemAnalysis analysis;
  // The properties the language's token map gives tokens (its configuration may add to the
  // built-in map), for the checks of rule-token properties.
  std::vector<std::string> token_properties;
};

// Makes the build language of `language`, the engine finding its data through `trimel` when it
// is not empty; failures leave as the host's exceptions.
using BuildLanguageFactory = BuildLanguage (*)(const std::string& language,
                                               const std::string& trimel);

// The factory a Blackboard uses for the option "language"; null until a host installs one.
void install_build_language_factory(BuildLanguageFactory factory);
BuildLanguageFactory build_language_factory();

}  // namespace tir::compiler

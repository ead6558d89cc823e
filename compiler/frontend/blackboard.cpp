#include "compiler/frontend/blackboard.h"

#include <atomic>
#include <sstream>

#include "compiler/frontend/parse_context.h"
#include "foundation/exception.h"
#include "foundation/options.h"

namespace tir::compiler {

namespace {

std::atomic<BuildLanguageFactory>& installed_factory() {
  static std::atomic<BuildLanguageFactory> factory{nullptr};
  return factory;
}

}  // namespace

void install_build_language_factory(BuildLanguageFactory factory) {
  installed_factory().store(factory, std::memory_order_release);
}

BuildLanguageFactory build_language_factory() {
  return installed_factory().load(std::memory_order_acquire);
}

Blackboard::Blackboard() = default;

Blackboard::Blackboard(std::shared_ptr<tir::IOptions> options) : options(std::move(options)) {
  if (!this->options) {
    return;
  }
  const IOptions& given = *this->options;
  if (given.has("language")) {
    language = given.get("language");
    // The checks that need language data (stem checks, rule tests) analyse through the host's
    // interface, like any host: the engine finds its data through "trimel" when it is given.
    const BuildLanguageFactory factory = build_language_factory();
    if (factory == nullptr) {
      throw Exception("No host has installed a build language for the option \"language\" [" +
                      language + "]");
    }
    BuildLanguage made = factory(language, given.get("trimel"));
    engine = std::move(made.engine);
    analyzer = std::move(made.analyzer);
    stem_analysis = std::move(made.analysis);
    language_properties = std::move(made.token_properties);
  }
  diagnostics.strict = given.get_bool("strict", false);
  raw_lexicon_entries = given.get_bool("raw_lexicon_entries", false);
  diagnostics.configure(given);
}

Blackboard::~Blackboard() {
  // A thread that outlives its build (a test hook's Blackboard going out of scope) must not
  // report into freed memory: without a Blackboard the accessors fail loudly instead.
  ThreadLocalGrammarContext& ctx = get_ctx();
  if (ctx.blackboard == this) {
    ctx.set_blackboard(nullptr);
  }
  // The analyzer holds the engine; release it first.
  stem_analysis = nullptr;
  analyzer.reset();
  engine.reset();
}

}  // namespace tir::compiler

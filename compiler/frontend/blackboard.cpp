#include "compiler/frontend/blackboard.h"

#include "api/vexlan_analyzer.h"
#include "api/vexlan_engine.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/options.h"

namespace tir::compiler {

Blackboard::Blackboard() = default;

Blackboard::Blackboard(std::shared_ptr<tir::IOptions> options) : options(std::move(options)) {
  if (!this->options) {
    return;
  }
  const IOptions& given = *this->options;
  if (given.has("language")) {
    language = given.get("language");
    // The checks that need language data (stem checks, rule tests) analyse through the public
    // interface, like any host: the engine finds its data through "trimel" when it is given.
    vexlan::common::Options engine_options;
    const std::string trimel = given.get("trimel");
    if (!trimel.empty()) engine_options["trimel"] = trimel;
    engine = std::make_shared<vexlan::engine::Engine>(engine_options);
    const vexlan::common::Options analyzer_options = {{"language", language},
                                                      {"disambiguate", "false"},
                                                      {"hmm", "false"},
                                                      {"guesser", "false"},
                                                      {"initial_lower_casing", "false"}};
    analyzer = std::make_shared<vexlan::analyzer::Analyzer>(*engine, analyzer_options);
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
  analyzer.reset();
  engine.reset();
}

}  // namespace tir::compiler

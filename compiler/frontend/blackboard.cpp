#include "compiler/frontend/blackboard.h"

#include <sstream>

#include "compiler/frontend/parse_context.h"
#include "foundation/exception.h"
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
    // The checks that need language data run an engine and an analyzer through the C
    // interface; until this library has that interface, refuse rather than compile without them.
    std::ostringstream message;
    message << "The compiler option 'language' needs an engine and an analyzer from the C "
               "interface, which this build does not have yet ["
            << language << "]";
    throw tir::Exception(message);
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

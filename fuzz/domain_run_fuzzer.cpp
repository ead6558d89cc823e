// Text through a whole domain run: analysis with the test language, then the rules of a small
// compiled domain (captures, gaps, repetitions, priority groups, shortest matches, conjecture,
// concept definitions, mementos, filters, attribute copies, anaphora) over whatever the text
// became: encoding, matching, insertion, conjecture propagation and the queued rule functions.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "actions/rule_functions.h"
#include "analyzer/analyzer.h"
#include "document/blackboard.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "fuzz/fuzz_support.h"
#include "rules/token_stream_encoder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

const char* const kRules = R"(
on Pair :{ attributes = @(kind="pair"), triggers = [ Mark@(from="pair") ] };
namespace conjecture { rule:{ <"mr"> { <> }=Name }; }
namespace grammar {
  rule:{ <"a"> <"b"> }=Pair;
  rule:{ ( <"x"> | <"y"> )+ }=Run;
  rule:{ <"a"> .. <"c"> }=Gap@(match="shortest");
}
namespace entities {
  chain [
    rule:{ Pair <"c"> }=Triple;
    rule:{ { <> }=Head <"c"> }=Tail;
  ]
  rule:{ Name <> }=Named;
  rule:{ <"m"> }=vex::set_memento@(seen="m");
  rule:{ <"n"> }=vex::has_memento@(seen="m", concept="AfterM");
  rule:{ <"n"> }=vex::has_memento@(seen="m", concept="vex::has_memento");
  rule:{ <"n"> }=vex::set_metadata@(seen="n");
  rule:{ <"n"> }=vex::set_metadata@(seen="n", again="yes");
}
namespace anaphora { rule:{ <"he"> }=vex::anaphora@(concept="Name", scope="-2:0", relevancy="kind:pair:0.5"); }
rule:{ ( <"a"> %% <"b"> ) { Run }=Inner }=Outer;
rule:{ <"f"> { <> }=Target }=vex::filter@(concept="Run");
rule:{ <"p"> { Pair }=From }=vex::push_att@(from="From", to="Outer", attributes="kind");
)";

struct Domain {
  Domain() {
    const auto dom = tir::testing::compile_domain(folder.path(), {{"rules.vex", kRules}});
    facade = tir::testing::load_test_domain(dom);
  }
  tir::testing::TempDir folder;
  std::shared_ptr<tir::DomainFacade> facade;
};

Domain& domain() {
  static Domain instance;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tir::fuzz::test_language_documents();
  domain();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The document points into the text, which must stay put while the document lives.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<tir::Blackboard> bb = tir::fuzz::test_language_documents().make();
  try {
    tir::fuzz::test_language_documents().handle->analyzer->generate(*bb, text.data(), text.size());
    tir::clear_encoded_stream(*bb);
    bb->set_current_domain(domain().facade);
    tir::domain_match_rules(*bb, domain().facade);
    tir::apply_delayed_functions(*bb);
  } catch (const std::exception&) {
    // Refused input is reported by exception; only crashes, hangs and leaks are findings.
  }
  return 0;
}

// Text through the analyzer's whole text road with every optional sentence-end rule on (lower-case
// starts, closing marks, brackets, line layout, mail headers with closing formulas), with the
// test language of the unit tests.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "analyzer/analyzer.h"
#include "document/blackboard.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/test_language.h"

namespace {

tir::testing::BlackboardFactory& rule_documents() {
  static tir::testing::BlackboardFactory instance(
      R"({"sentence_ends": "lower_case,closing_marks,brackets,line_layout,mail_headers",)"
      R"( "closing_formulas": "regards sincerely"})",
      tir::testing::test_language_module());
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rule_documents();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The document points into the text, which must stay put while the document lives.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<tir::Blackboard> bb = rule_documents().make();
  try {
    rule_documents().handle->analyzer->generate(*bb, text.data(), text.size());
  } catch (const std::exception&) {
    // Refused input is reported by exception; only crashes, hangs and leaks are findings.
  }
  return 0;
}

// Text through the analyzer's whole text road (splitting, tokenizing, fix-ups, lookups) with the
// test language of the unit tests.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "analyzer/analyzer.h"
#include "document/blackboard.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tir::fuzz::test_language_documents();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The document points into the text, which must stay put while the document lives.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<tir::Blackboard> bb = tir::fuzz::test_language_documents().make();
  try {
    tir::fuzz::test_language_documents().handle->analyzer->generate(*bb, text.data(), text.size());
  } catch (const std::exception&) {
    // Refused input is reported by exception; only crashes, hangs and leaks are findings.
  }
  return 0;
}

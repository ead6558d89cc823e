// An earlier analysis result read back as JSON input into a document of the test language.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "analyzer/json_input.h"
#include "document/blackboard.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tir::fuzz::test_language_documents();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<tir::Blackboard> bb = tir::fuzz::test_language_documents().make_bound();
  try {
    tir::json_to_annotations_v2(*bb, text.data(), text.size());
  } catch (const std::exception&) {
  }
  return 0;
}

// A result text as a host reads it back through the object layer, then prints it both ways:
// every input must be read or refused with std::runtime_error, never read past.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "api/vexlan_results.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vexlan::common::RawPtrList<vexlan::common::Annotation> list;
  vexlan::common::JsonToResult reader(list);
  try {
    vexlan::common::json_to_tir_results_v2(reader, text.c_str());
  } catch (const std::runtime_error&) {
    // What was read before the error stays and is printed below.
  }
  std::ostringstream out;
  {
    vexlan::common::AnnotationPrinter plain(out, true);
    vexlan::common::AnnotationRichPrinter rich(out, false);
    for (const vexlan::common::Annotation& sentence : list) {
      plain.visit(&sentence);
      rich.visit(&sentence);
    }
  }
  vexlan::common::delete_annotations(list);
  return 0;
}

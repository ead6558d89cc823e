// Rule-language sources parsed twice: with every entry list whole, and with every list cut into
// pieces wherever the boundary scan allows. A list is taken from its pieces only when they parse
// cleanly, so the two parses must agree on the tree, on each entry's line and offset, and on
// every report; any difference is a fault of the scan or of the joining.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/frontend/entry_list_chunks.h"
#include "tests/support/parsed_source.h"

namespace compiler = tir::compiler;
using tir::testing::parse_source;
using tir::testing::ParsedSource;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  const std::string source(reinterpret_cast<const char*>(data), size);
  compiler::unit_test::set_entry_list_pieces(0, 0);
  const ParsedSource whole = parse_source(source, "fuzz.vex");
  // Three pieces from the smallest list on: cuts land next to every kind of boundary.
  compiler::unit_test::set_entry_list_pieces(3, 1);
  const ParsedSource pieces = parse_source(source, "fuzz.vex");
  compiler::unit_test::set_entry_list_pieces(0, 0);
  if (pieces != whole) __builtin_trap();
  return 0;
}

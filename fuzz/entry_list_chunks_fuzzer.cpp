// Rule-language sources parsed twice: with every entry list whole, and with every list cut into
// pieces wherever the boundary scan allows. A list is taken from its pieces only when they parse
// cleanly, so the two parses must agree on the tree, on each entry's line and offset, and on
// every report; any difference is a fault of the scan or of the joining.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/variant/get.hpp>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/entry_list_chunks.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "tests/support/ast_dump.h"

namespace {

namespace compiler = tir::compiler;

struct Parsed {
  std::string tree;
  std::vector<std::string> entries;
  std::vector<std::string> reports;

  bool operator==(const Parsed& other) const {
    return tree == other.tree && entries == other.entries && reports == other.reports;
  }
};

Parsed parse(const std::string& source) {
  compiler::Blackboard board;
  board.set_source_filename("fuzz.vex");
  const compiler::ParseResult result =
      compiler::parse_vexlan_source(board, source, "fuzz.vex", nullptr);
  compiler::get_ctx().set_blackboard(nullptr);
  Parsed parsed;
  parsed.tree = tir::testing::dump(result.root);
  const std::string& text = result.text ? *result.text : source;
  for (const auto& statement : result.root.statements) {
    const auto* lexicon = boost::get<compiler::ast::node::Lexicon>(&statement);
    if (lexicon == nullptr) continue;
    for (const auto& entry : lexicon->entries) {
      parsed.entries.push_back(std::to_string(boost::spirit::get_line(entry.location)) + ":" +
                               std::to_string(entry.location.base() - text.cbegin()) + " " +
                               entry.text + ":" + entry.canonical);
    }
  }
  for (const auto& info : board.sinks().sinks["fuzz.vex"]) {
    parsed.reports.push_back(compiler::diagnostic_type_to_string(info) + " " +
                             std::to_string(info.line) + ":" + std::to_string(info.column) + ": " +
                             info.message);
  }
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  const std::string source(reinterpret_cast<const char*>(data), size);
  compiler::unit_test::set_entry_list_pieces(0, 0);
  const Parsed whole = parse(source);
  // Three pieces from the smallest list on: cuts land next to every kind of boundary.
  compiler::unit_test::set_entry_list_pieces(3, 1);
  const Parsed pieces = parse(source);
  compiler::unit_test::set_entry_list_pieces(0, 0);
  if (!(pieces == whole)) __builtin_trap();
  return 0;
}

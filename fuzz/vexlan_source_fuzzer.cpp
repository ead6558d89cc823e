// Whole rule-language sources the way a build takes them: `define` statements collected, their
// references substituted, the text parsed by the source grammar. Syntax errors must come back as
// reports, never as exceptions (a second definition of a variable is the one error that is
// thrown), and the result document must always be writable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/define_variables.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace compiler = tir::compiler;
  if (size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  compiler::Blackboard board;
  board.set_source_filename("fuzz.vex");
  compiler::ast::node::VariableDefinitions variables;
  try {
    compiler::parse_define_data(board, text, variables, "fuzz.vex");
  } catch (const tir::Exception&) {
    // A variable defined twice.
  }
  const auto resolved = compiler::resolve_variables(text, variables);
  const std::string& source = resolved.reference_count != 0 ? resolved.text : text;
  compiler::parse_vexlan_source(board, source, "fuzz.vex", nullptr);
  try {
    compiler::unit_test::parse_data(text);
  } catch (const compiler::ParseException&) {
    // The test hook lets a parse that an action abandoned end this way, after its report.
  }
  compiler::get_ctx().set_blackboard(&board);
  compiler::results::to_string();
  compiler::get_ctx().set_blackboard(nullptr);
  return 0;
}

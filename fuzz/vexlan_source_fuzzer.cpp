// Whole rule-language sources the way a build takes them: `define` statements collected, their
// references substituted, the text parsed by the source grammar. Syntax errors must come back as
// reports, never as exceptions (a second definition of a variable is the one error that is
// thrown), and the result document must always be writable.
#include <cstddef>
#include <cstdint>
#include <memory>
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
  try {
    compiler::parse_define_data(board, text, board.variables, "fuzz.vex");
  } catch (const tir::Exception&) {
    // A variable defined twice.
  }
  // Substituted and parsed as the build does, reports placed in the text as written.
  compiler::parse_source_with_variables(board, std::make_shared<const std::string>(text),
                                        "fuzz.vex", nullptr);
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

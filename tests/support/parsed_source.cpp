/*
 * Parses a source against a blackboard that lives only for the call, then flattens the tree, the
 * lexicon entries and the reports under the file name into strings. Nothing in the result points
 * back into the parser's data.
 */
#include "tests/support/parsed_source.h"

#include <boost/variant/get.hpp>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "tests/support/ast_dump.h"

namespace tir::testing {

namespace compiler = tir::compiler;

ParsedSource parse_source(const std::string& source, const std::string& filename) {
  compiler::Blackboard board;
  board.set_source_filename(filename);
  const compiler::ParseResult result =
      compiler::parse_vexlan_source(board, source, filename, nullptr);
  // The board is a local, so the shared context must not keep a pointer to it after the return.
  compiler::get_ctx().set_blackboard(nullptr);
  ParsedSource parsed;
  parsed.tree = dump(result.root);
  // Entry offsets are iterator differences, so they must be taken against the string the parser
  // walked: its own text when it returns one, else the source.
  const std::string& text = result.text ? *result.text : source;
  for (const auto& statement : result.root.statements) {
    const auto* lexicon = boost::get<compiler::ast::node::Lexicon>(&statement);
    if (lexicon == nullptr) continue;
    for (const auto& entry : lexicon->entries) {
      parsed.entries.push_back(std::to_string(boost::spirit::get_line(entry.location)) + ":" +
                               std::to_string(entry.location.base() - text.cbegin()) + " " +
                               entry.text + (entry.canonical.empty() ? "" : ":" + entry.canonical));
    }
  }
  for (const auto& info : board.sinks().sinks[filename]) {
    parsed.reports.push_back(compiler::diagnostic_type_to_string(info) + " " +
                             std::to_string(info.line) + ":" + std::to_string(info.column) + ": " +
                             info.message);
  }
  return parsed;
}

}  // namespace tir::testing

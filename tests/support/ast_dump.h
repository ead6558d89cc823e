// A compact one-line text of a syntax tree, so tests can state a whole parsed source as one
// expected string. Statements are separated by "; ", elements by blanks; a rule shows its line,
// a token its items in the source's own notation, an operator its symbol.
#pragma once

#include <string>

#include "compiler/frontend/ast.h"

namespace tir::testing {

std::string dump(const tir::compiler::ast::node::Root& root);
std::string dump(const tir::compiler::ast::node::Statement& statement);
std::string dump(const tir::compiler::ast::node::Element& element);

}  // namespace tir::testing

// `define` variables: collecting the definitions of every input of a build into one table, then
// substituting "${name}" references in each source text before it is parsed. Substitution is
// textual; the parser never sees a reference. Everything here runs on the build thread.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include <boost/variant/variant.hpp>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/parse.h"

namespace tir::compiler {

class Blackboard;

using VariableTable = std::map<std::string, ast::node::VariableDefinition>;

// Substitution may make a text at most this many bytes longer than it was. Values can be built
// from one another, so a few short definitions could otherwise ask for any amount of memory.
inline constexpr std::size_t max_substitution_growth = std::size_t{64} << 20;
// The values of one table together may hold at most this many bytes.
inline constexpr std::size_t max_variable_table_bytes = std::size_t{256} << 20;

// Adds the definitions of `text` to `variables` and returns the define-only parse of it. Nothing
// is collected from an empty text, nor once any error has been reported in the build. Throws
// tir::Exception when a name is defined a second time.
ParseResult get_define_variables(Blackboard& blackboard, const std::string& text,
                                 VariableTable& variables, const std::string& file_name);
ParseResult parse_define_data(Blackboard& blackboard, const std::string& text,
                              VariableTable& variables, std::string file_name);

// Replaces every reference of `text` by its value. `text` of the result stays empty when `text`
// holds no reference, and the caller goes on with its own string. An undefined name or the
// "$(name)" form is reported at the reference's line and column in `text` and stops the
// substitution with `ok` false. (Inside a `define` value, which has no place of its own in the
// source, such a report names line 0, column 0.)
ast::node::ResolveLocationResult resolve_variables(const std::string& text,
                                                   const VariableTable& variables);

// The walk's client that defines each `define` statement it meets, namespaces and chains
// included, under its plain name.
class CollectVariables {
 public:
  CollectVariables(VariableTable& variables, const std::string& file_name)
      : variables_(variables), file_name_(file_name) {}

  void enter(const ast::node::Variable& variable);

 private:
  VariableTable& variables_;
  const std::string& file_name_;
};

std::ostream& operator<<(std::ostream& out, const boost::variant<int, std::string>& value);
// "name: (value);" for each variable in name order, nothing between them.
std::ostream& operator<<(std::ostream& out, const VariableTable& variables);

}  // namespace tir::compiler

// Passes over the captures of parsed rules. The attribute check reports through the calling
// thread's compile context and never throws for what a source holds; the renaming gives the
// unnamed captures of one rule a name that stays the same from build to build as long as the
// rule keeps its file name and line.
#pragma once

#include <string>

#include "compiler/frontend/ast.h"

namespace tir::compiler {

// Checks the named arguments of the built-in functions that take them (vex::anaphora,
// vex::filter, vex::push_att) on every capture of every rule of `root`, and rejects the old
// "tir::" prefix. Lexicon annotations are not checked. Errors make the parse of the source fail.
void check_function_attributes(ast::node::Root& root);

namespace detail {

// The walk of check_function_attributes. Every report carries the line of the rule in hand, so
// all reports about one rule point at the rule, whichever of its captures they concern.
struct CheckCaptureGroups {
  mutable int line = -1;

  bool enter(const ast::node::Rule& rule) const;
  // False stops the walk into this capture's elements (after an anaphora format error).
  bool enter(const ast::node::RuleCapture& capture) const;
};

// Reports an error at `line` when `pattern` does not compile; the compiled expression stays in
// the process-wide regex cache.
void check_pattern(int line, const std::string& pattern);

}  // namespace detail

// Names every capture of `rule` that has no annotation name (the rule's own capture included)
// "$" + the decimal std::hash of "<current source file>:<rule line>". The file name is the one
// the thread's compile context holds, the empty text when the thread has none.
void rename_capture_groups(ast::node::Rule& rule);

struct RenameCaptureGroups {
  mutable std::string name;

  // Computes `name` for the rule; always true.
  bool enter(const ast::node::Rule& rule) const;
  // Gives an unnamed capture `name`; always true, so nested captures are renamed too.
  bool enter(ast::node::RuleCapture& capture) const;
};

}  // namespace tir::compiler

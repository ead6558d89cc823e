// The parse entry points of the rule language. Syntax errors never leave them as exceptions:
// they are reported into the diagnostics of the thread's Blackboard, and `ok` says whether any
// error has been reported so far in the build. A parse runs on the calling thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/diagnostics.h"

namespace tir {
class IOptions;
}

namespace tir::compiler {

class Blackboard;
class SubstitutionMap;

struct ParseResult {
  bool ok = false;
  results::store sinks;  // the diagnostics as they stood at the end of the call
  ast::node::Root root;
  // The text the tree's positions point into, when the caller handed it over or the parse made
  // it: whoever keeps the tree keeps this too.
  std::shared_ptr<const std::string> text;
  // Set by parse_source_with_variables when it substituted references: the source as written
  // and the map from `text` back into it (see ASTRootDescrption).
  std::shared_ptr<const std::string> written;
  std::shared_ptr<const SubstitutionMap> substitution;
};

// One source file of a build; a text that is not UTF-8 is reported, not parsed. Reports go to
// the Blackboard's current source file, not to
// `file_name`. The tree's positions point into `text`, which must outlive it, or into the
// result's `text` when the call set it (a text with CR LF line ends is parsed with plain line
// feeds, so that lines are counted right).
ParseResult parse_vexlan_source(Blackboard& blackboard, const std::string& text,
                                const std::string& file_name, std::shared_ptr<IOptions> options);

// The same for a text the caller does not keep, such as a source after its `define` references
// were substituted: the result holds the text.
ParseResult parse_vexlan_source(Blackboard& blackboard, std::shared_ptr<const std::string> text,
                                const std::string& file_name, std::shared_ptr<IOptions> options);

// A source as written: its `define` references are substituted from the Blackboard's variables,
// then it is parsed. Reports give lines and columns in the text as written; the tree's positions
// point into the result's `text`. A reference that cannot be substituted is reported, and the
// result is not ok, with nothing parsed.
ParseResult parse_source_with_variables(Blackboard& blackboard,
                                        std::shared_ptr<const std::string> text,
                                        const std::string& file_name,
                                        std::shared_ptr<IOptions> options);

// The `define` statements of one input, wherever they stand outside comments.
ParseResult parse_variable_data(Blackboard& blackboard, const std::string& text,
                                const std::string& file_name);

// For the parse entry points: null when `text` can be parsed as it is, else a copy with plain
// line feeds. The position iterator takes "\n\r" for one line break, as it takes "\r\n", so in a
// text with CR LF line ends an empty line would count as none and every later line would be
// reported too high.
std::shared_ptr<const std::string> plain_line_feed_copy(const std::string& text);

namespace unit_test {

struct UnitTestParseResult {
  ast::node::Root root;
  std::vector<std::string> errors;  // formatted error lines of every file; empty without errors
  bool ok = false;
  // Set when the text was parsed from a copy (see plain_line_feed_copy): the tree points there.
  std::shared_ptr<const std::string> text;
};

// Parses a snippet with a strict Blackboard of its own, released before the call returns.
UnitTestParseResult parse_data(const std::string& text, const std::string& file_name);
UnitTestParseResult parse_data(const std::string& text);

}  // namespace unit_test
}  // namespace tir::compiler

// Style hints on compiled rules, and the one list of diagnostic ids. The hints only report: they
// never change a rule or make a build fail, and a hint whose id "ignore_codes" names is dropped
// by the reporter. Runs on the thread that compiles the rule, with its compile context.
#pragma once

#include <string>
#include <vector>

#include "compiler/frontend/ast.h"

namespace tir::compiler {

// Every report of the compiler carries one of these ids (one bit each; 0 for none), so that the
// build option "ignore_codes" can silence a kind of report by its bit.
namespace diagnostic_id {
inline constexpr long none = 0;
inline constexpr long stem_not_found = 0x1;
inline constexpr long slow_expression = 0x2;
inline constexpr long use_on_statement = 0x4;
inline constexpr long reduce_or_group = 0x8;
inline constexpr long any_closure_replaced = 0x10;
inline constexpr long wrong_normalized_stem = 0x20;
inline constexpr long text_cleaned = 0x40;
inline constexpr long entry_normalized = 0x80;
inline constexpr long test_disabled = 0x100;
inline constexpr long test_report = 0x200;
inline constexpr long test_passed = 0x400;
inline constexpr long unknown_concept = 0x800;
}  // namespace diagnostic_id

namespace warnings {

// Hints for one rule: a rule that only names one concept should be an `on` statement (not for
// rules inside a namespace), and an or-group of three or more plain literals or stems should be
// one token with an or-pattern. Captures whose name starts with '$' count as unnamed.
void check_for_warning(const ast::node::Rule& rule, const std::vector<std::string>& namespaces);

// The walk state of one rule.
struct Collector {
  Collector(int line, const std::vector<std::string>& namespaces)
      : line(line), namespaces(namespaces) {}

  void enter(const ast::node::RuleToken&) { ++other_count; }
  void enter(const ast::node::RuleOperator&) { ++other_count; }
  // The reference counts, its sub-pattern does not.
  bool enter(const ast::node::RuleConcept& reference);
  // Counts the group and gives its or-group hint; always descends.
  bool enter(const ast::node::RuleGroup& group);
  // Children first, so that the rule's own capture comes last.
  void leave(const ast::node::RuleCapture& capture);

  int concept_weight = 0;
  std::vector<const ast::node::RuleConcept*> concepts;
  std::vector<const ast::node::RuleCapture*> captures;
  int other_count = 0;
  int line;
  const std::vector<std::string>& namespaces;
};

// The count of one group's tokens and operators, at any depth below the group.
struct TokenCounter {
  static constexpr char no_quote = '\xff';

  void enter(const ast::node::RuleOperator&);
  void enter(const ast::node::RuleToken& token);
  // A group that can no longer qualify is not walked further.
  bool enter(const ast::node::RuleGroup&) const { return !settled(); }
  bool enter(const ast::node::RuleCapture&) const { return !settled(); }
  bool enter(const ast::node::RuleConcept&) const { return !settled(); }

  // True once no further element can make the group qualify: operators only grow, and a token
  // counts only while there are as many operators as tokens.
  bool settled() const {
    return complex || (tokens > 0 && (quote == no_quote || operators > tokens));
  }
  bool qualifies() const {
    return tokens >= 3 && !complex && quote != no_quote && operators == tokens - 1;
  }

  int tokens = 0;
  int operators = 0;
  char quote = no_quote;
  bool complex = false;
};

}  // namespace warnings
}  // namespace tir::compiler

// Style hints on compiled rules, and the one list of diagnostic ids. The hints only report: they
// never change a rule or make a build fail, and a hint whose id "ignore_codes" names is dropped
// by the reporter. Runs on the thread that compiles the rule, with its compile context.
#pragma once

#include <array>
#include <cstdint>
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
// Rule parts that compile but never match: checked in every build, each silenced on its own.
inline constexpr long unknown_concept_reference = 0x1000;
inline constexpr long unknown_property = 0x2000;
inline constexpr long stem_is_word_form = 0x4000;
inline constexpr long computed_attribute = 0x8000;
inline constexpr long misread_literal = 0x10000;
inline constexpr long impossible_token = 0x20000;
inline constexpr long empty_source = 0x40000;
}  // namespace diagnostic_id

namespace warnings {

// Hints for one rule: a rule that only names one concept should be an `on` statement (not for
// rules inside a namespace), and an or-group of three or more plain literals or stems should be
// one token with an or-pattern. Captures whose name starts with '$' count as unnamed.
void check_for_warning(const ast::node::Rule& rule, const std::vector<std::string>& namespaces);

// How a run of elements (tokens and operators at any depth, read in order) moves the or-group
// count of an enclosing group, for every state that count can be in when the run starts. Runs
// join end to end, so one walk of a rule gives every group's count from its children's, however
// deeply the groups nest. A count only has to tell whether its group gets the hint, so it keeps
// the few states that decide it: no token yet (with none, one, or more operators met), a count
// that can no longer qualify, or a qualifying one (one, two, or three and more tokens counted,
// as many operators as tokens or one fewer, literal or stem).
class TokenCounter {
 public:
  static constexpr char no_quote = '\xff';
  static constexpr int state_count = 16;

  // The empty run. Only a run that joins the count of an enclosing group needs to be `whole`;
  // the others only follow the count of a group that starts with them, at a fraction of the cost.
  explicit TokenCounter(bool whole);

  // Appends one element to the run: a token, or an operator of any kind.
  void add(const ast::node::RuleToken& token);
  void add(const ast::node::RuleOperator&);
  // Appends the run of `next`, which follows this one; `next` must be whole.
  void add(const TokenCounter& next);

  // For a group made of exactly this run: the quote of its or-group hint ('"' for literals,
  // '\'' for stems), or no_quote when it gets none.
  char hint_quote() const;

  bool whole() const { return whole_; }

 private:
  void apply(const std::array<std::uint8_t, state_count>& step);

  std::array<std::uint8_t, state_count> next_;
  bool whole_;
};

// The walk state of one rule.
struct Collector {
  Collector(int line, const std::vector<std::string>& namespaces)
      : line(line), namespaces(namespaces) {}

  // Walks the rule's elements (without recursion, so any depth the parser builds is walked) and
  // gives the or-group hints, outer groups before the groups inside them.
  void walk(const ast::node::RuleCapture& rule_capture);

  int concept_weight = 0;
  std::vector<const ast::node::RuleConcept*> concepts;
  // Children before their parent, the rule's own capture last.
  std::vector<const ast::node::RuleCapture*> captures;
  // Tokens, operators and groups outside concept sub-patterns.
  int other_count = 0;
  int line;
  const std::vector<std::string>& namespaces;
};

}  // namespace warnings
}  // namespace tir::compiler

#include "compiler/checks/style_warnings.h"

#include <boost/variant/apply_visitor.hpp>

#include "compiler/frontend/ast_visitor.h"
#include "compiler/frontend/diagnostics.h"

namespace tir::compiler::warnings {

namespace node = ast::node;

namespace {

bool is_named(const node::RuleCapture& capture) {
  const std::string& uri = capture.annotation.uri();
  return uri.empty() || uri[0] != '$';
}

// Anything beyond a literal or a stem makes a token unfit for an or-pattern.
bool is_plain(const node::RuleToken& token) {
  return !token.pos && token.properties.empty() && token.closure.empty() &&
         token.components.empty() && !token.head && !token.length;
}

std::string or_group_hint(char quote) {
  const std::string q(1, quote);
  return " Try reducing the or statement in the literal or stem. ex: " + q + "(w1|w2|w3)" + q +
         " instead of (" + q + "w1" + q + "|" + q + "w2" + q + "|" + q + "w3" + q + ")";
}

}  // namespace

bool Collector::enter(const node::RuleConcept& reference) {
  concepts.push_back(&reference);
  concept_weight += reference.elements.empty() ? 1 : 2;
  return false;
}

bool Collector::enter(const node::RuleGroup& group) {
  ++other_count;
  if (group.elements.size() >= 3) {
    TokenCounter counter;
    const ast::Visitor<TokenCounter> walk(counter);
    for (const auto& element : group.elements) {
      if (counter.settled()) break;
      boost::apply_visitor(walk, element);
    }
    if (counter.qualifies()) {
      compiler_warning(or_group_hint(counter.quote), line, 0, diagnostic_id::reduce_or_group);
    }
  }
  return true;
}

void Collector::leave(const node::RuleCapture& capture) {
  if (is_named(capture)) captures.push_back(&capture);
}

void TokenCounter::enter(const node::RuleOperator&) { ++operators; }

void TokenCounter::enter(const node::RuleToken& token) {
  if (tokens == 0) {
    if (token.literal) quote = '"';
    if (token.stem) quote = '\'';
    if (!is_plain(token)) complex = true;
    tokens = 1;
    return;
  }
  if (tokens != operators) return;
  if ((quote == '"' && token.stem) || (quote == '\'' && token.literal) || !is_plain(token)) {
    complex = true;
  }
  ++tokens;
}

void check_for_warning(const node::Rule& rule, const std::vector<std::string>& namespaces) {
  Collector collector(static_cast<int>(rule.line), namespaces);
  // The rule's own capture is walked like any other, so it is the last capture collected.
  ast::Visitor<Collector>{collector}(rule.capture);
  if (!namespaces.empty()) return;
  if (collector.concept_weight == 1 && collector.other_count == 0 &&
      collector.concepts.size() == 1 && collector.captures.size() == 1) {
    compiler_warning(" Use a 'on' statement:  'on " + collector.concepts.front()->name +
                         ":{ map = [ " + collector.captures.front()->annotation.uri() + " ]};'",
                     static_cast<int>(rule.line), 0, diagnostic_id::use_on_statement);
  }
}

}  // namespace tir::compiler::warnings

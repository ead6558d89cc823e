/*
 * Turns a rule-language syntax tree, or one statement or element of it, into compact text. A root
 * goes through statements(), which calls dump() on each statement; StatementText then picks the
 * form for that node kind and passes a rule's capture on to ElementText. Nested patterns and
 * statement blocks come back through elements() and statements() to dump(), so the recursion
 * follows the tree and ends at nodes without children. Each helper returns its own string and no
 * state is shared, so the calls can come in any order.
 */
#include "tests/support/ast_dump.h"

#include <boost/variant/apply_visitor.hpp>

namespace tir::testing {

namespace {

namespace node = tir::compiler::ast::node;

// The separator depends on `out` still being empty, which holds only before the first pair because
// each pair adds at least "=". Pairs {a,1} and {b,2} give a=1,b=2, in list order.
std::string pairs(const node::PairList& list) {
  std::string out;
  for (const auto& [key, value] : list) {
    out += (out.empty() ? "" : ",") + key + "=" + value;
  }
  return out;
}

// Uri x with the pair a=1 gives x@(a=1); without attributes just x is left.
std::string assignment(const node::AssignCaptureGroup& group) {
  std::string out = group.uri();
  if (!group.attributes().empty()) out += "@(" + pairs(group.attributes()) + ")";
  return out;
}

// The switch has no default, so a compiler can warn when a new operator type is not handled.
// `sequence` breaks out to the final return, which also keeps the function from running off its
// end.
std::string operator_text(node::RuleOperator::Type type) {
  switch (type) {
    case node::RuleOperator::skip:
      return "..";
    case node::RuleOperator::alternative:
      return "|";
    case node::RuleOperator::permutation:
      return "%";
    case node::RuleOperator::permutation_shortest:
      return "%%";
    case node::RuleOperator::permutation_longest:
      return "%%%";
    case node::RuleOperator::skip_shortest:
      return ".?";
    case node::RuleOperator::any_tokens:
      return "...";
    case node::RuleOperator::sequence:
      break;
  }
  return ">>";
}

// Calls back into dump(), which is how captures, groups and concepts nest to any depth.
std::string elements(const node::Elements& list) {
  std::string out;
  for (const auto& element : list) out += (out.empty() ? "" : " ") + dump(element);
  return out;
}

std::string statements(const node::Statements& list) {
  std::string out;
  for (const auto& statement : list) out += (out.empty() ? "" : "; ") + dump(statement);
  return out;
}

// Applied to the element variant, so it needs an overload for each alternative: a new element kind
// without one fails to compile.
struct ElementText : boost::static_visitor<std::string> {
  std::string operator()(const node::RuleCapture& capture) const {
    std::string out = "{" + elements(capture.elements) + "}";
    // Either half of the annotation is enough to print it, so a capture with attributes but no uri
    // still shows them, as in {<"a">}=@(k=1).
    if (!capture.annotation.uri().empty() || !capture.annotation.attributes().empty()) {
      out += "=" + assignment(capture.annotation);
    }
    return out;
  }
  // Constraints come out in a fixed order, whatever order they were set in, and each kind has its
  // own quoting or prefix to tell a stem from a head or a component. A token with no constraints
  // prints as <>.
  std::string operator()(const node::RuleToken& token) const {
    std::string items;
    const auto add = [&items](const std::string& item) {
      items += (items.empty() ? "" : ",") + item;
    };
    if (token.literal) add("\"" + *token.literal + "\"");
    if (token.stem) add("'" + *token.stem + "'");
    if (token.head) add("h'" + *token.head + "'");
    for (const auto& component : token.components) add("c'" + component + "'");
    for (const auto& property : token.properties) add("+" + property);
    // The second bound is optional: a first bound of 2 alone gives length(2), and 2 with 5 gives
    // length(2,5).
    if (token.length) {
      std::string length = "length(" + std::to_string(token.length->first);
      if (token.length->second) length += "," + std::to_string(*token.length->second);
      add(length + ")");
    }
    if (token.pos) add(*token.pos);
    std::string out = "<" + items + ">";
    // One-character closures such as + follow the token directly, while longer ones get braces, so
    // "1,3" becomes {1,3}. Groups use the same form.
    if (!token.closure.empty())
      out += token.closure.size() == 1 ? token.closure : "{" + token.closure + "}";
    return out;
  }
  std::string operator()(const node::RuleConcept& concept_ref) const {
    std::string out = concept_ref.name;
    if (!concept_ref.attributes.empty()) out += "@(" + pairs(concept_ref.attributes) + ")";
    // An anchor opens the brackets even when there is no sub-pattern: concept N with only a begin
    // anchor prints as N[^ ].
    if (!concept_ref.elements.empty() || concept_ref.begin_anchor || concept_ref.end_anchor) {
      out += "[";
      if (concept_ref.begin_anchor) out += "^ ";
      out += elements(concept_ref.elements);
      if (concept_ref.end_anchor) out += " ^";
      out += "]";
    }
    return out;
  }
  std::string operator()(const node::RuleGroup& group) const {
    std::string out = (group.negated ? "!(" : "(") + elements(group.elements) + ")";
    if (!group.closure.empty())
      out += group.closure.size() == 1 ? group.closure : "{" + group.closure + "}";
    return out;
  }
  std::string operator()(const node::RuleOperator& op) const { return operator_text(op.type); }
};

// Formats the value side of an annotation definition's property, where the variant holds one of
// four shapes.
struct PropertyText : boost::static_visitor<std::string> {
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(const node::AssignCaptureGroup& group) const { return assignment(group); }
  // The brackets stay even around one entry or none, so a list holding just x prints as [x] and
  // differs from a single assignment x.
  std::string operator()(const std::vector<node::AssignCaptureGroup>& list) const {
    std::string out;
    for (const auto& group : list) out += (out.empty() ? "" : ",") + assignment(group);
    return "[" + out + "]";
  }
  std::string operator()(const node::PairList& list) const { return "@(" + pairs(list) + ")"; }
};

struct StatementText : boost::static_visitor<std::string> {
  // Options are printed before the braces and annotation attributes after the "=", which keeps the
  // two pair lists apart. The "=" is always there, unlike for a capture, even when the annotation
  // is blank.
  std::string operator()(const node::Lexicon& lexicon) const {
    std::string out = "lexicon@" + std::to_string(lexicon.line);
    if (!lexicon.options.empty()) out += "(" + pairs(lexicon.options) + ")";
    std::string entries;
    for (const auto& entry : lexicon.entries) {
      entries += (entries.empty() ? "" : ",") + entry.text;
      // An entry a with canonical form b prints as a:b, and one without it as plain a.
      if (!entry.canonical.empty()) entries += ":" + entry.canonical;
    }
    return out + "{" + entries + "}=" + assignment(lexicon.annotation);
  }
  // The capture is a concrete node here and not a variant, so the visitor is called directly
  // without apply_visitor.
  std::string operator()(const node::Rule& rule) const {
    return "rule@" + std::to_string(rule.line) + " " + ElementText()(rule.capture);
  }
  std::string operator()(const node::Namespace& space) const {
    return "namespace " + space.name + "{" + statements(space.statements) + "}";
  }
  std::string operator()(const node::Instance& instance) const {
    return "instance " + instance.name;
  }
  std::string operator()(const node::PriorityGroup& chain) const {
    return "chain[" + statements(chain.statements) + "]";
  }
  std::string operator()(const node::Variable& variable) const {
    return "define " + variable.name + "=" + variable.value;
  }
  std::string operator()(const node::AnnotationDefinition& definition) const {
    std::string properties;
    // Values are variants of their own and need a second visitor; properties keep the order in
    // which the container yields them.
    for (const auto& [key, value] : definition.properties) {
      properties +=
          (properties.empty() ? "" : ",") + key + "=" + boost::apply_visitor(PropertyText(), value);
    }
    return "on@" + std::to_string(definition.line) + " " + definition.names + "{" + properties +
           "}";
  }
  std::string operator()(const node::StatementDecorator& decorator) const {
    return "@" + decorator.keyword + ":" + decorator.text;
  }
};

}  // namespace

// A root adds no text of its own, so one without statements gives an empty string.
std::string dump(const node::Root& root) { return statements(root.statements); }
std::string dump(const node::Statement& statement) {
  return boost::apply_visitor(StatementText(), statement);
}
std::string dump(const node::Element& element) {
  return boost::apply_visitor(ElementText(), element);
}

}  // namespace tir::testing

// The syntax tree of one Vexlanian source: plain data with value semantics. Positions point into
// the parsed text, so that text must outlive the tree and stay unchanged while the tree is used.
// The alternative order of `Statement` and `Element` is fixed: passes switch on `which()`.
#pragma once

#include <boost/spirit/include/support_line_pos_iterator.hpp>
#include <boost/variant/recursive_wrapper.hpp>
#include <boost/variant/variant.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tir {
class IInputProvider;
}

namespace tir::compiler::ast {

// The parser's iterator; a node's position is the iterator at its first byte, which also
// knows the 1-based line of that byte.
using Iterator = boost::spirit::line_pos_iterator<std::string::const_iterator>;
using Position = Iterator;

namespace node {

using PairList = std::vector<std::pair<std::string, std::string>>;
using StringSet = std::set<std::string>;
// Builders write ids before compiling; the parser leaves them at 0.
using Id = std::int32_t;
using Line = std::int32_t;

// The annotation a capture or a lexicon produces. Readers go through `uri()` and
// `attributes()`; the members stay public so the grammar can fill them as an attribute.
struct AssignCaptureGroup {
  std::string uri_;
  PairList attributes_;

  const std::string& uri() const { return uri_; }
  std::string& uri() { return uri_; }
  const PairList& attributes() const { return attributes_; }
  PairList& attributes() { return attributes_; }
  // The printed form: the uri, then "(" + the attribute text + ")" when there are attributes.
  // Defined by the domain builder, which owns the attribute text.
  std::string identifier() const;
};

struct RuleToken {
  // (minimum, maximum); the maximum is absent for "length(n)".
  using Length = std::pair<std::int16_t, std::optional<std::int16_t>>;

  std::optional<std::string> literal;
  std::optional<std::string> stem;
  std::optional<std::string> pos;
  StringSet properties;
  Id id = 0;
  // "*", "+", "?", or a braced count without its braces ("2" or "2,5"); empty when none.
  std::string closure;
  StringSet components;
  std::optional<std::string> head;
  std::optional<Length> length;
  Position location;

  // The domain builder's name for `location`.
  const Position& position() const { return location; }
};

struct RuleOperator {
  enum Type : std::int32_t {
    sequence = 0,              // nothing written; printed as ">>"
    skip = 1,                  // ".."
    alternative = 2,           // "|"
    permutation = 3,           // "%"
    permutation_shortest = 4,  // "%%"
    permutation_longest = 5,   // "%%%"
    skip_shortest = 6,         // ".?"
    any_tokens = 7,            // "..."
  };
  Type type = sequence;
};

struct RuleCapture;
struct RuleConcept;
struct RuleGroup;

// Alternative order: capture, token, concept, group, operator.
using Element = boost::variant<boost::recursive_wrapper<RuleCapture>, RuleToken, RuleConcept,
                               boost::recursive_wrapper<RuleGroup>, RuleOperator>;
using Elements = std::vector<Element>;

// Elements in braces, then optionally "=" and an annotation; the top of every rule is one.
struct RuleCapture {
  Elements elements;
  AssignCaptureGroup annotation;  // `uri()` empty when the source names none
  Id id = 0;
};

struct RuleConcept {
  std::string name;
  PairList attributes;
  // Engaged with "*" when "^" anchors the sub-pattern to the concept's first token.
  std::optional<std::string> begin_anchor;
  Elements elements;
  // Engaged with "*" when "^" anchors the sub-pattern to the concept's last token.
  std::optional<std::string> end_anchor;
  Id id = 0;
  Position location;  // the first byte of the name
};

// A group in parentheses, or a negation ("!(" ... ")"), which never has a closure.
struct RuleGroup {
  Elements elements;
  std::string closure;
  bool negated = false;
  Position location;  // the "(" or the "!" of a negation
};

struct Rule {
  RuleCapture capture;
  Line line = 0;
};

struct LexiconEntry {
  std::string text;
  std::string canonical;  // the part after ":"; empty when none
  Position location;
  // Written by the input-stream pass, which later copies it over `text`.
  std::optional<std::string> normalized;

  // The domain builder's names for `canonical` and `location`.
  const std::string& stem() const { return canonical; }
  const Position& position() const { return location; }
};

struct Lexicon {
  PairList options;
  std::vector<LexiconEntry> entries;
  AssignCaptureGroup annotation;
  Line line = 0;
};

struct Variable {
  std::string name;
  std::string value;
};

// Alternative order: scope text, one trigger, a bracketed trigger list, attributes.
using PropertyValue =
    boost::variant<std::string, AssignCaptureGroup, std::vector<AssignCaptureGroup>, PairList>;

struct AnnotationDefinition {
  std::string names;  // as written, "," between names
  std::vector<std::pair<std::string, PropertyValue>> properties;
  Line line = 0;

  // The domain builder's name for `properties`.
  const std::vector<std::pair<std::string, PropertyValue>>& attributes() const {
    return properties;
  }
};

struct StatementDecorator {
  std::string keyword;
  std::string text;
  Position location;

  // The domain builder's names: keyword, text and the line of `location`.
  const std::string& name() const { return keyword; }
  const std::string& value() const { return text; }
  Line line() const { return static_cast<Line>(location.position()); }
};

struct AttributeDefinition {
  std::string name;
  PairList attributes;
};

// No production makes one; every pass skips it.
struct Instance {
  std::string name;
  std::vector<AttributeDefinition> definitions;
};

struct Namespace;
struct PriorityGroup;

// Alternative order: lexicon, rule, namespace, instance, chain, define, on, decorator.
using Statement = boost::variant<Lexicon, Rule, boost::recursive_wrapper<Namespace>, Instance,
                                 boost::recursive_wrapper<PriorityGroup>, Variable,
                                 AnnotationDefinition, StatementDecorator>;
using Statements = std::vector<Statement>;

struct Namespace {
  std::string name;
  Statements statements;
};

// A "chain" block: its rules form one priority group.
struct PriorityGroup {
  Statements statements;
};

struct Root {
  Statements statements;
};

// One define variable as the define pass records it.
struct VariableDefinition {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // bytes of `value`
  std::string name;
  std::string value;
  std::string file_name;
};

using VariableDefinitions = std::map<std::string, VariableDefinition>;

struct ResolveLocationResult {
  using Location = std::pair<std::uint64_t, boost::variant<int, std::string>>;

  std::int32_t reference_count = 0;
  std::string text;  // empty when nothing was substituted
  std::vector<Location> locations;
  bool ok = false;
};

}  // namespace node
}  // namespace tir::compiler::ast

namespace tir::compiler {

class SubstitutionMap;

// One parsed source as the build keeps it: the provider stays beside the tree because the
// tree's positions point into the text the provider supplied, or into `text` when the source
// was rewritten (its `define` references substituted) before it was parsed.
struct ASTRootDescrption {
  ASTRootDescrption(std::shared_ptr<IInputProvider> provider, ast::node::Root root,
                    std::shared_ptr<const std::string> text = nullptr,
                    std::shared_ptr<const std::string> written = nullptr,
                    std::shared_ptr<const SubstitutionMap> substitution = nullptr)
      : provider(std::move(provider)),
        root(std::move(root)),
        text(std::move(text)),
        written(std::move(written)),
        substitution(std::move(substitution)) {}

  std::shared_ptr<IInputProvider> provider;
  ast::node::Root root;
  std::shared_ptr<const std::string> text;
  // Set when `text` had its `define` references substituted: the source as written and the map
  // from `text` back into it, so that the reports of every later pass name written columns.
  std::shared_ptr<const std::string> written;
  std::shared_ptr<const SubstitutionMap> substitution;
};

// Thrown by a parser action after it has reported the problem, to abandon the parse.
struct ParseException : std::exception {};

}  // namespace tir::compiler

/*
 * Builds element trees by hand, runs the multi-word token expansion over them and compares the
 * changed tree, printed as one compact string, with the expected text. A tree goes in through
 * expand_multi_tokens for a rule or visit for a bare list, and both change it in place. The
 * fixture opens a diagnostics scope on its own target, so errors raised on the way land there and
 * are read back as JSON. Nodes get a position made from a line number alone, which lets a report's
 * line be checked without parsing any source.
 */
#include <gtest/gtest.h>
#include <boost/variant/get.hpp>

#include <optional>
#include <string>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/multi_token.h"
#include "tests/support/source_ranges.h"

namespace {

namespace d = tir::compiler::detail;
namespace node = tir::compiler::ast::node;
namespace results = tir::compiler::results;
using tir::compiler::DiagnosticsScope;
using tir::compiler::DiagnosticsTarget;
using tir::compiler::ast::Position;

Position walk_at_line(int line) { return tir::testing::blank_line_start(line); }

// A field left out stays disengaged, which prints as "-", while an engaged empty string would
// print as nothing.
node::RuleToken token(std::optional<std::string> literal, std::optional<std::string> stem = {},
                      int line = 1) {
  node::RuleToken t;
  t.literal = std::move(literal);
  t.stem = std::move(stem);
  t.location = walk_at_line(line);
  return t;
}

node::Element op(node::RuleOperator::Type type) {
  node::RuleOperator o;
  o.type = type;
  return o;
}

// The list in a compact form: tokens as literal/stem ("-" when disengaged), nested lists in
// brackets, operators by number.
struct Printer : boost::static_visitor<std::string> {
  // Nested nodes call this again for their own elements and wrap the result, so both depth and
  // order show in the string.
  std::string list(const node::Elements& elements) const {
    std::string out;
    for (const auto& e : elements) {
      if (!out.empty()) out += " ";
      out += boost::apply_visitor(*this, e);
    }
    return out;
  }
  std::string operator()(const node::RuleToken& t) const {
    return t.literal.value_or("-") + "/" + t.stem.value_or("-");
  }
  std::string operator()(const node::RuleCapture& c) const { return "{" + list(c.elements) + "}"; }
  std::string operator()(const node::RuleConcept& c) const {
    return c.name + "<" + list(c.elements) + ">";
  }
  std::string operator()(const node::RuleGroup& g) const { return "(" + list(g.elements) + ")"; }
  std::string operator()(const node::RuleOperator& o) const { return std::to_string(o.type); }
};

// target_ is declared before scope_ because the scope is built on it; destruction runs the other
// way, so the scope closes while its target still exists.
class MultiTokenWalk : public ::testing::Test {
 protected:
  MultiTokenWalk() : scope_(target_) { target_.source_filename = "r.vex"; }
  // The error info is reached through static calls and not through the fixture, so it is cleared
  // here to keep one test's result out of the next.
  ~MultiTokenWalk() override { results::ApiErrorInfo::reset(); }

  DiagnosticsTarget target_;
  DiagnosticsScope scope_;
};

TEST_F(MultiTokenWalk, SplitsTokensAtAnyDepth) {
  // { "new york" | ( x "los angeles"/"a b" ) { inner <"go on"-stem> } "p q"+ }
  node::RuleConcept concept_ref;
  concept_ref.name = "City";
  concept_ref.elements.emplace_back(token(std::nullopt, std::string("go on")));
  node::RuleCapture inner;
  inner.elements.emplace_back(token(std::string("in ner")));
  // An lvalue is copied into the list, so a node must have all its children before it is added to
  // its parent.
  inner.elements.emplace_back(concept_ref);
  node::RuleGroup group;
  group.elements.emplace_back(token(std::string("x")));
  // The literal is split and the whole stem goes to both pieces: "los/a b" and "angeles/a b".
  group.elements.emplace_back(token(std::string("los angeles"), std::string("a b")));
  group.closure = "*";
  auto last = token(std::string("p q"));
  last.closure = "+";
  last.pos = "Noun";
  last.properties = {"plural"};

  node::Rule rule;
  auto& top = rule.capture.elements;
  top.emplace_back(token(std::string("new york")));
  top.emplace_back(op(node::RuleOperator::alternative));
  top.emplace_back(group);
  top.emplace_back(inner);
  top.emplace_back(last);
  // An empty concept reference (no sub-pattern) and a token with nothing to split stay.
  node::RuleConcept bare;
  bare.name = "Any";
  top.emplace_back(bare);
  top.emplace_back(token(std::string("word")));

  d::expand_multi_tokens(rule);
  EXPECT_EQ(Printer().list(top),
            "new/- york/- 2 (x/- los/a b angeles/a b) {in/- ner/- City<-/go -/on>} p/- q/- Any<> "
            "word/-");
  // Every copied field goes to each piece.
  for (std::size_t i : {5u, 6u}) {
    // "new york" became two elements, so the pieces of "p q" stand at 5 and 6, after new, york,
    // the operator, the group and the capture.
    const auto& piece = boost::get<node::RuleToken>(top.at(i));
    EXPECT_EQ(piece.closure, "+");
    EXPECT_EQ(piece.pos, std::optional<std::string>("Noun"));
    EXPECT_EQ(piece.properties, node::StringSet{"plural"});
  }
  EXPECT_EQ(boost::get<node::RuleGroup>(top.at(3)).closure, "*");
  EXPECT_STREQ(results::to_string(), R"({"return":true,"sink":null})");
}

// The double blank must give no empty piece, and the walk must step over the pieces it has just
// inserted to reach "d e": two elements become four, then five.
TEST_F(MultiTokenWalk, ManyWordsAndRepeatedBlanks) {
  node::Elements list;
  list.emplace_back(token(std::string("a  b c")));
  list.emplace_back(token(std::string("d e")));
  d::visit(list);
  EXPECT_EQ(Printer().list(list), "a/- b/- c/- d/- e/-");
}

// An error does not stop the walk: three bad tokens are reported in tree order, those in the group
// first, and "fine words" after them is still split.
TEST_F(MultiTokenWalk, MalformedTokenIsReportedAndKept) {
  node::RuleGroup group;
  group.elements.emplace_back(token(std::string("a (b c"), std::nullopt, 4));
  group.elements.emplace_back(token(std::nullopt, std::string("(x y"), 6));
  node::Rule rule;
  rule.capture.elements.emplace_back(group);
  // The literal is the field that decides, so its unclosed bracket at byte 4 also keeps the stem
  // "s t" from being split.
  rule.capture.elements.emplace_back(token(std::string("new [york"), std::string("s t"), 7));
  rule.capture.elements.emplace_back(token(std::string("fine words"), std::nullopt, 8));

  ASSERT_NO_THROW(d::expand_multi_tokens(rule));
  EXPECT_EQ(Printer().list(rule.capture.elements),
            "(a (b c/- -/(x y) new [york/s t fine/- words/-");
  EXPECT_STREQ(
      results::to_string(),
      "{\"return\":false,\"sink\":{\"r.vex\":["
      "{\"column\":0,\"line\":4,\"msg\":\"unclosed '(' in a multi-word token at byte 2: a (b "
      "c\",\"type\":\"error\"},"
      "{\"column\":0,\"line\":6,\"msg\":\"unclosed '(' in a multi-word token at byte 0: (x "
      "y\",\"type\":\"error\"},"
      "{\"column\":0,\"line\":7,\"msg\":\"unclosed '[' in a multi-word token at byte 4: new "
      "[york\",\"type\":\"error\"}]}}");
}

}  // namespace

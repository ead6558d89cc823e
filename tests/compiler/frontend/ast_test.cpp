/*
 * Checks what the syntax tree node types promise to their users: the state of value-initialised
 * nodes, the index of each variant alternative, the numbers behind the operators, and copies that
 * share nothing. Nodes are built by hand here, so no parser runs. nested_tree() builds a rule
 * inside a namespace and first_group() walks the same path back down with boost::get, so a change
 * to the shape of one needs the same change in the other.
 */
#include "compiler/frontend/ast.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/input_pool.h"

namespace {

namespace node = tir::compiler::ast::node;
using tir::compiler::ast::Iterator;

TEST(SyntaxTree, ValueInitialisedNodesAreEmpty) {
  // The empty braces matter: a plain int or bool member without a default of its own would be
  // indeterminate without them.
  const node::RuleToken token{};
  EXPECT_FALSE(token.literal || token.stem || token.pos || token.head || token.length);
  EXPECT_TRUE(token.properties.empty() && token.components.empty() && token.closure.empty());
  EXPECT_EQ(token.id, 0);

  const node::RuleCapture capture{};
  EXPECT_EQ(capture.id, 0);
  EXPECT_TRUE(capture.annotation.uri().empty() && capture.annotation.attributes().empty());

  const node::RuleConcept concept_ref{};
  EXPECT_FALSE(concept_ref.begin_anchor || concept_ref.end_anchor);
  EXPECT_EQ(concept_ref.id, 0);

  EXPECT_FALSE(node::RuleGroup{}.negated);
  EXPECT_EQ(node::RuleOperator{}.type, 0);
  EXPECT_EQ(node::Rule{}.line, 0);
  EXPECT_EQ(node::Lexicon{}.line, 0);
  EXPECT_EQ(node::AnnotationDefinition{}.line, 0);

  const node::LexiconEntry entry{};
  EXPECT_TRUE(entry.canonical.empty());
  EXPECT_FALSE(entry.normalized);

  const node::ResolveLocationResult resolved{};
  EXPECT_EQ(resolved.reference_count, 0);
  EXPECT_FALSE(resolved.ok);
  EXPECT_TRUE(resolved.text.empty() && resolved.locations.empty());

  const node::VariableDefinition definition{};
  EXPECT_EQ(definition.offset, 0u);
  EXPECT_EQ(definition.length, 0u);
}

// Passes switch on the alternative index, so the order is part of the tree's contract.
TEST(SyntaxTree, StatementAlternativeOrder) {
  // Inserting an alternative shifts those after it: a new type ahead of Rule would turn Rule's 1
  // into 2, and code that switches on which() would take the wrong branch without a compile error.
  const std::vector<std::pair<node::Statement, int>> cases = {
      {node::Lexicon{}, 0},
      {node::Rule{}, 1},
      {node::Namespace{}, 2},
      {node::Instance{}, 3},
      {node::PriorityGroup{}, 4},
      {node::Variable{}, 5},
      {node::AnnotationDefinition{}, 6},
      {node::StatementDecorator{}, 7},
  };
  for (const auto& [statement, index] : cases) EXPECT_EQ(statement.which(), index);
  // A default-constructed boost::variant holds its first alternative, here a Lexicon, so the first
  // type must stay default constructible.
  EXPECT_EQ(node::Statement{}.which(), 0);
}

TEST(SyntaxTree, ElementAndPropertyAlternativeOrder) {
  const std::vector<std::pair<node::Element, int>> elements = {
      {node::RuleCapture{}, 0}, {node::RuleToken{}, 1},    {node::RuleConcept{}, 2},
      {node::RuleGroup{}, 3},   {node::RuleOperator{}, 4},
  };
  for (const auto& [element, index] : elements) EXPECT_EQ(element.which(), index);

  // The text is wrapped in std::string so that the variant receives exactly its first alternative
  // and no conversion from a character pointer is involved.
  const std::vector<std::pair<node::PropertyValue, int>> values = {
      {std::string("Sentence"), 0},
      {node::AssignCaptureGroup{}, 1},
      {std::vector<node::AssignCaptureGroup>{}, 2},
      {node::PairList{}, 3},
  };
  for (const auto& [value, index] : values) EXPECT_EQ(value.which(), index);
}

TEST(SyntaxTree, OperatorValues) {
  const std::vector<std::pair<node::RuleOperator::Type, int>> cases = {
      {node::RuleOperator::sequence, 0},
      {node::RuleOperator::skip, 1},
      {node::RuleOperator::alternative, 2},
      {node::RuleOperator::permutation, 3},
      {node::RuleOperator::permutation_shortest, 4},
      {node::RuleOperator::permutation_longest, 5},
      {node::RuleOperator::skip_shortest, 6},
      {node::RuleOperator::any_tokens, 7},
  };
  for (const auto& [type, value] : cases) EXPECT_EQ(static_cast<int>(type), value);
  // Checked at compile time, so a changed underlying type stops the build.
  static_assert(sizeof(node::RuleOperator::Type) == 4);
}

TEST(SyntaxTree, PropertySetsKeepEachValueOnceInOrder) {
  node::RuleToken token;
  // "plural" goes in twice, and the expected set holds it once beside "capital".
  for (const char* property : {"plural", "capital", "plural"}) token.properties.insert(property);
  EXPECT_EQ(token.properties, (node::StringSet{"capital", "plural"}));
}

// The tree is root > namespace "geo" > rule, whose capture holds an inner capture "City" and a
// token; the inner capture holds the group york | york. The same rule appears again inside a
// priority group.
node::Root nested_tree() {
  node::RuleToken token;
  token.literal = "york";
  node::RuleGroup group;
  group.elements = {token, node::RuleOperator{node::RuleOperator::alternative}, token};
  node::RuleCapture inner;
  inner.elements = {group};
  inner.annotation.uri() = "City";
  node::Rule rule;
  // Brace lists copy their elements, so a node has to be complete before it is put into its
  // parent; a later change to rule would not reach space.statements.
  rule.capture.elements = {inner, token};
  rule.line = 3;
  node::Namespace space;
  space.name = "geo";
  space.statements = {rule, node::PriorityGroup{{rule}}};
  node::Root root;
  root.statements = {space};
  return root;
}

// The reference points into the root passed in, so it is valid while that root lives and its
// vectors are left alone. The reference form of boost::get throws bad_get when an index holds
// another type, so a changed shape shows up as an exception.
node::RuleGroup& first_group(node::Root& root) {
  auto& space = boost::get<node::Namespace>(root.statements[0]);
  auto& rule = boost::get<node::Rule>(space.statements[0]);
  auto& inner = boost::get<node::RuleCapture>(rule.capture.elements[0]);
  return boost::get<node::RuleGroup>(inner.elements[0]);
}

// The indirect alternatives live on the heap; a copy must not share them with the original.
TEST(SyntaxTree, CopiesAreDeep) {
  node::Root original = nested_tree();
  node::Root copy = original;
  auto& copied_token = boost::get<node::RuleToken>(first_group(copy).elements[0]);
  copied_token.literal = "paris";
  first_group(copy).negated = true;

  const auto& group = first_group(original);
  // With shared storage, the two writes to the copy would show here as "paris" and a negated
  // group.
  EXPECT_EQ(*boost::get<node::RuleToken>(group.elements[0]).literal, "york");
  EXPECT_FALSE(group.negated);
  EXPECT_EQ(boost::get<node::RuleOperator>(group.elements[1]).type,
            node::RuleOperator::alternative);
}

TEST(SyntaxTree, AnnotationIsReadAndWrittenThroughAccessors) {
  node::AssignCaptureGroup annotation;
  annotation.uri() = "vex::filter";
  annotation.attributes().emplace_back("scope", "\"-2:0\"");
  annotation.attributes().emplace_back("scope", "x");
  // Reading through a const reference picks the const overloads of the accessors, while the writes
  // above used the mutable ones.
  const auto& view = annotation;
  EXPECT_EQ(view.uri(), "vex::filter");
  EXPECT_EQ(view.attributes(), (node::PairList{{"scope", "\"-2:0\""}, {"scope", "x"}}));
}

TEST(SyntaxTree, BuilderNamesReadTheSameFields) {
  const std::string text = "rule\n\n  @test: a\n";
  Iterator at(text.cbegin());
  // Four steps pass "rule", two pass the line breaks and two pass the blanks. The iterator counts
  // lines as it is incremented, so it has to be stepped from the start of the text.
  for (int i = 0; i < 8; ++i) ++at;  // the "@" on line 3

  node::StatementDecorator decorator;
  decorator.keyword = "test";
  decorator.text = "a";
  decorator.location = at;
  EXPECT_EQ(decorator.name(), "test");
  EXPECT_EQ(decorator.value(), "a");
  EXPECT_EQ(decorator.line(), 3);

  node::LexiconEntry entry;
  entry.canonical = "go";
  entry.location = at;
  EXPECT_EQ(entry.stem(), "go");
  EXPECT_EQ(entry.position().position(), 3u);

  node::AnnotationDefinition definition;
  definition.properties.emplace_back("scope", std::string("Sentence"));
  EXPECT_EQ(boost::get<std::string>(definition.attributes().at(0).second), "Sentence");
}

TEST(SyntaxTree, RootDescriptionKeepsProviderBesideTree) {
  auto provider = std::make_shared<tir::StringProvider>("a.vex", "rule {<>};");
  node::Root root = nested_tree();
  // The root is moved into the description, so the checks below read description.root and leave
  // the local one alone.
  tir::compiler::ASTRootDescrption description(provider, std::move(root));
  EXPECT_EQ(description.provider, provider);
  ASSERT_EQ(description.root.statements.size(), 1u);
  EXPECT_EQ(boost::get<node::Namespace>(description.root.statements[0]).name, "geo");
}

TEST(SyntaxTree, ParseExceptionIsAPlainStandardException) {
  try {
    throw tir::compiler::ParseException();
  } catch (const std::exception& e) {
    // The default text of what() differs between standard libraries, so it is compared with a
    // fresh std::exception and not spelled out.
    EXPECT_EQ(std::string(e.what()), std::string(std::exception().what()));
    return;
  }
  FAIL() << "not caught as std::exception";
}

}  // namespace

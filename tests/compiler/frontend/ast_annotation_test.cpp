#include "compiler/frontend/ast_annotation.h"

#include <gtest/gtest.h>

#include <boost/phoenix/core.hpp>
#include <boost/phoenix/object/construct.hpp>
#include <boost/spirit/include/qi.hpp>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace node = tir::compiler::ast::node;
using tir::compiler::ast::Iterator;

TEST(NodeStartSkipping, BlanksAndComments) {
  struct Case {
    std::string text;
    std::ptrdiff_t offset;  // where the node starts
    std::size_t line;
  };
  const std::vector<Case> cases = {
      {"rule", 0, 1},
      {"", 0, 1},
      {" \t\v\f rule", 5, 1},
      {"\n\n  rule", 4, 3},
      // The parser's iterator takes "\n\r" as one break too, so CR LF blank lines undercount.
      {"\r\n\r\nrule", 4, 2},
      {"\n\nrule", 2, 3},
      {"\r\rrule", 2, 3},
      {"// note\nrule", 8, 2},
      {"// note\r\nrule", 9, 2},
      {"// note\rrule", 8, 2},
      {"/* a\n b */ rule", 11, 2},
      {"/* a */// b\n/**/\n rule", 18, 3},
      {"/* /* nested */ */", 16, 1},  // comments do not nest
      {"/*/ rule", 0, 1},             // "/*/" does not close the comment it opens
      {"/* never closed", 0, 1},
      {"  // no line break", 2, 1},
      {"/ rule", 0, 1},
      {"/", 0, 1},
      {"\xc2\xa0rule", 0, 1},  // no-break space is not ASCII white space
      {"  \n ", 4, 2},
  };
  for (const auto& c : cases) {
    const Iterator first(c.text.cbegin());
    const Iterator last(c.text.cend());
    const Iterator at = tir::compiler::skip_blanks_and_comments(first, last);
    EXPECT_EQ(std::distance(c.text.cbegin(), at.base()), c.offset) << c.text;
    EXPECT_EQ(at.position(), c.line) << c.text;
  }
}

TEST(NodeStartHooks, StoreStartAfterCommentsNotMatchStart) {
  const std::string text = "rule {<>};\n// a rule\n\n/* x */ rule {\"a\"};";
  Iterator start(text.cbegin());
  while (start.base() != text.cbegin() + 10) ++start;  // right after the first ";"
  const Iterator end(text.cend());

  node::Rule rule;
  tir::compiler::AnnotationOffset(rule, start, end);
  EXPECT_EQ(rule.line, 4);

  node::RuleToken token;
  tir::compiler::AnnotationLocation(token, start, end);
  EXPECT_EQ(token.location.base() - text.cbegin(), 30);
  EXPECT_EQ(token.location.position(), 4u);

  node::Lexicon lexicon;
  tir::compiler::AnnotationOffset(lexicon, Iterator(text.cbegin()), end);
  EXPECT_EQ(lexicon.line, 1);
}

}  // namespace

namespace {

namespace qi = boost::spirit::qi;
namespace phx = boost::phoenix;

// The hooks as a grammar attaches them: on success of a skipping rule whose match start lies
// before the skipped blanks and comments.
TEST(NodeStartHooks, AttachToGrammarRules) {
  using Skip = qi::rule<Iterator>;
  const Skip skipper = qi::space | ("/*" >> *(qi::char_ - "*/") >> "*/");

  qi::rule<Iterator, node::Rule(), Skip> rule_statement =
      qi::lit("rule") >> qi::lit('{') >> qi::lit('}');
  qi::on_success(rule_statement,
                 phx::construct<tir::compiler::AnnotationOffset>(qi::_val, qi::_1, qi::_3));
  qi::rule<Iterator, node::RuleToken(), Skip> token = qi::lit('<') >> qi::lit('>');
  qi::on_success(token,
                 phx::construct<tir::compiler::AnnotationLocation>(qi::_val, qi::_1, qi::_3));

  const std::string text = "\n/* one */\n  rule { }\n\n <>";
  Iterator first(text.cbegin());
  const Iterator last(text.cend());
  node::Rule rule;
  ASSERT_TRUE(qi::phrase_parse(first, last, rule_statement, skipper, rule));
  EXPECT_EQ(rule.line, 3);

  node::RuleToken any;
  ASSERT_TRUE(qi::phrase_parse(first, last, token, skipper, any));
  EXPECT_EQ(any.location.base() - text.cbegin(), 24);
  EXPECT_EQ(any.location.position(), 5u);
}

}  // namespace

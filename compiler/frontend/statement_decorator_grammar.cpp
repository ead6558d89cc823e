#include <boost/phoenix/bind.hpp>
#include <boost/phoenix/object/construct.hpp>
#include <boost/phoenix/operator.hpp>

#include "compiler/frontend/ast_annotation.h"
#include "compiler/frontend/statement_actions.h"
#include "compiler/frontend/statement_grammars.h"

namespace tir::compiler {

namespace {

// A malformed escape in the text is reported where the text starts, then ends the parse.
std::string decorator_value(const parser::SourceRange& range) {
  std::string text(range.begin(), range.end());
  const auto line = static_cast<int>(range.begin().position());
  int column = 0;
  // Only a context reset for this parse knows where the parsed text starts.
  const ThreadLocalGrammarContext* ctx = get_ctx_ptr();
  if (ctx != nullptr && ctx->blackboard != nullptr) {
    column = get_location(ctx->text_begin.base(), range.begin().base(), line).second;
  }
  return parser::action::on_decorator(text, line, column);
}

}  // namespace

template <typename Iterator>
StatementDecoratorGrammar<Iterator>::StatementDecoratorGrammar()
    : StatementDecoratorGrammar::base_type(statement_decorator, "StatementDecoratorGrammar") {
  using ast::node::StatementDecorator;
  using qi::eol;
  using qi::lit;
  using qi::standard::char_;

  for (const char* keyword :
       {"stem", "test", "dependency", "expected", "not_expected", "language"}) {
    add_keyword(keyword);
  }

  decorator_text = +(char_ - eol);

  // The line end belongs to the decorator, so a decorator needs one after its text.
  statement_decorator =
      lit('@') >
      (decorator_keywords[phx::bind(&StatementDecorator::keyword, qi::_val) = qi::_1] >> lit(':') >>
       qi::raw[decorator_text][phx::bind(&StatementDecorator::text, qi::_val) =
                                   phx::bind(&decorator_value, qi::_1)] >>
       eol);
  grammar::register_production(statement_decorator, "statement_decorator",
                               "Could not parse rule decorator. Available decorators "
                               "(@test:,@expected:,@dependency:@language)");
  qi::on_success(statement_decorator, phx::construct<AnnotationLocation>(qi::_val, qi::_1, qi::_3));
}

template <typename Iterator>
void StatementDecoratorGrammar<Iterator>::add_keyword(const std::string& keyword) {
  if (keyword.empty() || decorator_keywords.find(keyword) != nullptr) {
    return;
  }
  decorator_keywords.add(keyword, keyword);
}

template struct StatementDecoratorGrammar<GrammarIterator>;

}  // namespace tir::compiler

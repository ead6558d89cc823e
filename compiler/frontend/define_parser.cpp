#include "compiler/frontend/define_parser.h"

#include <string>

#include <utf8/checked.h>
#include <boost/phoenix/bind/bind_function.hpp>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"

namespace tir::compiler {

namespace {

void append_variable(ast::node::Root& root, const ast::node::Variable& variable) {
  root.statements.emplace_back(variable);
}

// The parse-error handler, except that invalid UTF-8 around the failure, which the handler's
// excerpt cannot show, gives the report without excerpt instead of an exception: the define pass
// may read inputs that no UTF-8 check has seen yet, and a bad input must end as a report.
class DefineFailureReport {
 public:
  using result_type = void;

  DefineFailureReport(const Diagnostics* table, std::string rule_name)
      : table_(table), rule_name_(std::move(rule_name)) {}

  void operator()(const GrammarIterator& first, const GrammarIterator& last,
                  const GrammarIterator& where, const boost::spirit::info& what) const {
    try {
      parser::ErrorHandlerImpl{}(*table_, rule_name_, first, last, where, what);
    } catch (const utf8::exception&) {
      compiler_error(invalid_utf8_message, static_cast<int>(boost::spirit::get_line(where)),
                     column_at(first.base(), where.base()), "", 0);
    }
  }

 private:
  const Diagnostics* table_;
  std::string rule_name_;
};

}  // namespace

template <typename Iterator>
DefineParser<Iterator>::DefineParser()
    : DefineParser::base_type(vexlanian, "define_vexlanian"), variable_grammar(false) {
  vexlanian = +(variable_grammar[phx::bind(&append_variable, qi::_val, qi::_1)] |
                qi::omit[qi::standard::char_]);

  vexlanian.name("vexlanian");
  const phx::function<DefineFailureReport> report(
      DefineFailureReport(&get_parser_diagnostics(), vexlanian.name()));
  qi::on_error<qi::fail>(vexlanian,
                         report(qi::labels::_1, qi::labels::_2, qi::labels::_3, qi::labels::_4));
}

template struct DefineParser<GrammarIterator>;

ParseResult parse_variable_data(Blackboard& blackboard, const std::string& text,
                                const std::string& /*file_name*/) {
  const DefineParser<GrammarIterator> parser;
  const Skipper<GrammarIterator> skipper;
  GrammarIterator first(text.cbegin());
  const GrammarIterator last(text.cend());

  ParseResult result;
  get_ctx().reset(first, &blackboard, nullptr);
  // Forgets only this thread's last result text: what earlier inputs reported must stay, or a
  // build would lose their errors and stop refusing the inputs that follow.
  results::ApiErrorInfo::reset();

  if (qi::phrase_parse(first, last, parser, skipper, result.root)) {
    qi::skip_over(first, last, skipper);
  }
  result.ok = !results::has_errors();
  result.sinks = results::sinks();
  return result;
}

}  // namespace tir::compiler

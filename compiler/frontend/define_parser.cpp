/*
 * Scans a whole text for variable definitions and returns them as a tree, passing over everything
 * else. At each position the grammar tries a definition first and otherwise drops one character.
 * The thread's parse context is pointed at the text before parsing starts, because reports made on
 * the way depend on it.
 */
#include "compiler/frontend/define_parser.h"

#include <string>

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

}  // namespace

template <typename Iterator>
DefineParser<Iterator>::DefineParser()
    : DefineParser::base_type(vexlanian, "define_vexlanian"), variable_grammar(false) {
  // The order of the alternatives matters: with the single character first, no definition would
  // ever be tried.
  vexlanian = +(variable_grammar[phx::bind(&append_variable, qi::_val, qi::_1)] |
                qi::omit[qi::standard::char_]);

  vexlanian.name("vexlanian");
  grammar::report_failures(vexlanian);
}

template struct DefineParser<GrammarIterator>;

ParseResult parse_variable_data(Blackboard& blackboard, const std::string& text_as_given,
                                const std::string& /*file_name*/) {
  ParseResult result;
  // When a copy is made, the result owns it, so the text that was really parsed lives on with the
  // tree.
  result.text = plain_line_feed_copy(text_as_given);
  const std::string& text = result.text ? *result.text : text_as_given;
  const DefineParser<GrammarIterator> parser;
  const Skipper<GrammarIterator> skipper;
  GrammarIterator first(text.cbegin());
  const GrammarIterator last(text.cend());

  get_ctx().reset(first, &blackboard, nullptr);
  get_ctx().set_parsed_text(text);
  // Forgets only this thread's last result text: what earlier inputs reported must stay, or a
  // build would lose their errors and stop refusing the inputs that follow.
  results::ApiErrorInfo::reset();

  if (qi::phrase_parse(first, last, parser, skipper, result.root)) {
    qi::skip_over(first, last, skipper);
  }
  // Success means that no error is on record, not that the parse matched. An error left by an
  // earlier input therefore makes this false too.
  result.ok = !results::has_errors();
  result.sinks = results::sinks();
  return result;
}

}  // namespace tir::compiler

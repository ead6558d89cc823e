// What every rule-language grammar is built from: the one iterator they are instantiated for,
// the skipper, and the naming of productions. A named production can register its message in
// the building thread's table and get the failure handler that reports an expectation failure
// it catches and then makes it fail softly. Grammars are built, used and destroyed on one thread.
#pragma once

#include <string>
#include <utility>

#include <boost/phoenix/bind.hpp>
#include <boost/phoenix/core.hpp>
#include <boost/phoenix/function.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/error_messages.h"
#include "compiler/frontend/parse_context.h"

namespace tir::compiler {

namespace qi = boost::spirit::qi;
namespace phx = boost::phoenix;

// Every grammar is compiled for this iterator only (one explicit instantiation per grammar).
using GrammarIterator = ast::Iterator;

// White space (tab, line feed, vertical tab, form feed, carriage return, blank; no byte at or
// above 0x80), "/* ... */" and "//" up to a line break. An unclosed block comment, or a line
// comment without a line break after it, is no comment and stays in the text.
template <typename Iterator>
struct Skipper : qi::grammar<Iterator> {
  Skipper();
  qi::rule<Iterator> skip;
};

namespace grammar {

// The failure handler as Spirit calls it: first, last, where, what.
class FailureReport {
 public:
  using result_type = void;

  FailureReport(const Diagnostics* table, std::string rule_name)
      : table_(table), rule_name_(std::move(rule_name)) {}

  void operator()(const GrammarIterator& first, const GrammarIterator& last,
                  const GrammarIterator& where, const boost::spirit::info& what) const {
    parser::ErrorHandlerImpl{}(*table_, rule_name_, first, last, where, what);
  }

 private:
  const Diagnostics* table_;
  std::string rule_name_;
};

// Installs the failure handler on `production`, bound to its run-time name and to the calling
// thread's message table: an expectation failure inside it is reported, then it fails softly.
template <typename Production>
void report_failures(Production& production) {
  const phx::function<FailureReport> report(
      FailureReport(&get_parser_diagnostics(), production.name()));
  qi::on_error<qi::fail>(production,
                         report(qi::labels::_1, qi::labels::_2, qi::labels::_3, qi::labels::_4));
}

// Gives `production` its run-time name, registers `message` under it in the calling thread's
// table and installs the failure handler.
template <typename Production>
void register_production(Production& production, const char* name, const char* message) {
  production.name(name);
  get_parser_diagnostics().add(name, message);
  report_failures(production);
}

}  // namespace grammar
}  // namespace tir::compiler

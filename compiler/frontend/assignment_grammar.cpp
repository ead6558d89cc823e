#include <boost/phoenix/bind.hpp>
#include <boost/phoenix/operator.hpp>

#include "compiler/frontend/attribute_grammars.h"

namespace tir::compiler {

template <typename Iterator>
AssignmentGrammar<Iterator>::AssignmentGrammar()
    : AssignmentGrammar::base_type(assignment, "AssignmentGrammar") {
  using ast::node::AssignCaptureGroup;
  using qi::lit;

  qr_addsign = lit('@');
  grammar::register_production(qr_addsign, "qr_addsign", "Missing @");

  // Blanks and comments may stand between "@" and "(", unlike in "attributes = @(...)".
  assignment = group_identifier[phx::bind(&AssignCaptureGroup::uri_, qi::_val) = qi::_1] >>
               -(qr_addsign > lit("(") >
                 attributes[phx::bind(&AssignCaptureGroup::attributes_, qi::_val) = qi::_1] > ')');
}

template struct AssignmentGrammar<GrammarIterator>;

}  // namespace tir::compiler

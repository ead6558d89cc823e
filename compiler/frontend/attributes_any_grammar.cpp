/*
 * Parses the property list of an annotation into key/value pairs, one pair per scope, attributes
 * or triggers property. Each pair rule stores its keyword in the first half of the pair and what
 * follows "=" in the second. The expectation operator after a keyword commits the parse: a missing
 * "=" or a bad value is then a failure, not a reason to try the next alternative.
 */
#include <boost/phoenix/bind.hpp>
#include <boost/phoenix/operator.hpp>

#include "compiler/frontend/attribute_grammars.h"

namespace tir::compiler {

template <typename Iterator>
AttributesAnyGrammar<Iterator>::AttributesAnyGrammar()
    : AttributesAnyGrammar::base_type(qr_on_annotation_attributes, "AttributesAnyGrammar") {
  using qi::lit;
  using qi::standard::char_;
  using Property = typename AttributesAnyGrammar::Property;
  // Both are lazy: they reach into the pair of whichever rule is running, so the three pair rules
  // below can share them.
  const auto key = phx::bind(&Property::first, qi::_val);
  const auto value = phx::bind(&Property::second, qi::_val);

  // Keywords are plain literals: no word boundary is required after them.
  scope_keyword = qi::string("scope");
  attributes_keyword = qi::string("attributes");
  // Either spelling yields the key "trigger", in the singular: "map=..." and "triggers=..." cannot
  // be told apart afterwards.
  triggers_keyword = (lit("triggers") | lit("map")) >> qi::attr(std::string("trigger"));
  property_name = +char_("A-Za-z0-9_");
  quoted_name = lit('"') >> property_name >> lit('"');

  qr_pair_scope = scope_keyword[key = qi::_1] > lit('=') > quoted_name[value = qi::_1];
  grammar::register_production(qr_pair_scope, "qr_pair_scope",
                               "The scope attribute should have a valid string object.");

  // "@(" is one literal: no blank may stand between "@" and "(" here.
  qr_pair_attributes = attributes_keyword[key = qi::_1] > lit('=') >
                       (lit("@(") >> attributes[value = qi::_1] >> lit(')'));
  grammar::register_production(qr_pair_attributes, "qr_pair_attributes",
                               "The attributes should have the same format as the Annotation "
                               "attributes: @( att=\"value\" )");

  // The form without brackets is tried first. Once "[" has been read, at least one assignment and
  // the closing "]" are required.
  qr_pair_triggers =
      triggers_keyword[key = qi::_1] > lit('=') >
      (assignment[value = qi::_1] | (lit('[') > (assignment % ',')[value = qi::_1] > lit(']')));
  grammar::register_production(
      qr_pair_triggers, "qr_pair_triggers",
      "The attributes should have the same format as the Annotation : "
      "::python::module::function@( att=\"value\" ) or a array [ ... ] of annotation functions");

  // A "," after the last property is taken as a trailing one.
  qr_on_annotation_attributes =
      (qr_pair_attributes | qr_pair_scope | qr_pair_triggers) % ',' >> -lit(',');
  grammar::register_production(
      qr_on_annotation_attributes, "qr_on_annotation_attributes",
      "Invalid attribute key, supported name are [scope, attributes, triggers] ");
}

template struct AttributesAnyGrammar<GrammarIterator>;

}  // namespace tir::compiler

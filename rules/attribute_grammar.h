// The two attribute texts of compiled rules, "@key=value;key=value": capture attributes given
// to the concepts that rules make, and attribute conditions that rule arcs test on concepts.
// Stateless; safe on any thread.
#pragma once

#include <string>

#include "document/attributes.h"

namespace tir {

// The Spirit grammars behind the two parsers; their definitions stay in their own translation
// units, which instantiate parse_attributes_with_grammer for them.
template <typename Iterator>
struct attribute_parser;
template <typename Iterator>
struct attribute_parser_matcher;

// Runs a grammar over the whole text. An empty text gives nothing. A text that does not parse
// to its end (white space after the last value aside) writes "ERROR:[text]" and a line end on
// standard output and gives the pairs read before the fault. The pairs come in key order
// (Attributes keeps its entries sorted), an entry equal to an earlier one in name and text
// once.
template <class Grammar>
Attributes parse_attributes_with_grammer(const std::string& text);

extern template Attributes
parse_attributes_with_grammer<attribute_parser<std::string::const_iterator>>(const std::string&);
extern template Attributes parse_attributes_with_grammer<
    attribute_parser_matcher<std::string::const_iterator>>(const std::string&);

// Capture attributes. No white space is skipped inside: only before the '@' and after the last
// value. A key is everything up to its '='. Values: double-quoted (may hold ';'; \" is a quote;
// at least one character), triple-quoted, f-strings (f"..." or f"""...""", kept unresolved as
// AttributeFormatValue) or raw (everything up to the next ';', spaces and quotes kept). Only an
// 'f' directly followed by '"' opens an f-string, so a word like "female" is a raw value; an
// f-string whose body is empty or whose closing quote is missing throws
// boost::spirit::qi::expectation_failure<std::string::const_iterator>.
Attributes parse_attributes(const std::string& text);

// Attribute conditions. White space is skipped between the parts of a pair, not inside a key or
// a value; a key keeps the spaces that stand before its '='. Every value is one of
//   "text"       kept with its opening quote: "\"text"; a backslash must be followed by a quote,
//                which the value then drops (the backslash stays), else
//                boost::spirit::qi::expectation_failure<std::string::const_iterator> is thrown;
//   /pattern/    kept with its opening slash: "/pattern";
//   """text"""   kept as the bare text.
// Any other value fails the whole text (no pairs).
Attributes parse_attributes_matcher(const std::string& text);

}  // namespace tir

// The condition grammar. White space between the parts of a pair is skipped; keys and values
// are lexemes (rules without a skipper skip only before they begin).
#include <string>

#include "rules/attribute_grammar.h"
#include "rules/attribute_grammar_driver.h"

namespace tir {

namespace qi = boost::spirit::qi;

// The text is read byte by byte; over single bytes ASCII white space is exactly Unicode's
// (bytes above 0x7F are no characters of their own and never white space).
template <typename Iterator>
struct attribute_parser_matcher
    : qi::grammar<Iterator, attribute_grammar_detail::Pairs(), qi::ascii::space_type> {
  attribute_parser_matcher() : attribute_parser_matcher::base_type(start) {
    using attribute_grammar_detail::set_key;
    using attribute_grammar_detail::set_text;
    using qi::_1;
    using qi::_val;
    using qi::char_;
    using qi::lit;

    // The first character tells the matchers how the value was written: '"' for a quoted
    // value, '/' for a pattern. Failed forms must leave nothing behind for the next one.
    quoted_string =
        qi::hold[char_('"') >> +((char_('\\') > lit('"')) | (char_ - '"')) >> lit('"')] |
        qi::hold[char_('/') >> +(char_ - '/') >> lit('/')] |
        (lit("\"\"\"") >> +(char_ - lit("\"\"\"")) >> lit("\"\"\""));
    name = +(char_ - '=');
    qr_pair = name[set_key(_val, _1)] >> lit('=') >> quoted_string[set_text(_val, _1)];
    start = lit('@') >> (qr_pair % ';');

    start.name("start");
    qr_pair.name("qr_pair");
    quoted_string.name("quoted_string");
    name.name("name");
  }

  qi::rule<Iterator, std::string()> quoted_string;
  qi::rule<Iterator, std::string()> name;
  qi::rule<Iterator, attribute_grammar_detail::Pair(), qi::ascii::space_type> qr_pair;
  qi::rule<Iterator, attribute_grammar_detail::Pairs(), qi::ascii::space_type> start;
};

template Attributes parse_attributes_with_grammer<
    attribute_parser_matcher<std::string::const_iterator>>(const std::string&);

Attributes parse_attributes_matcher(const std::string& text) {
  return parse_attributes_with_grammer<attribute_parser_matcher<std::string::const_iterator>>(text);
}

}  // namespace tir

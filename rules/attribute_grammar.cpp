// The capture grammar. Its rules take no skipper: white space inside a text is part of it.
#include "rules/attribute_grammar.h"

#include <string>

#include "rules/attribute_grammar_driver.h"

namespace tir {

namespace qi = boost::spirit::qi;

// With no skipper type given, the driver runs this grammar through qi::parse. The actions in
// qr_pair fill one pair and start collects them.
template <typename Iterator>
struct attribute_parser : qi::grammar<Iterator, attribute_grammar_detail::Pairs()> {
  attribute_parser() : attribute_parser::base_type(start) {
    using attribute_grammar_detail::set_format;
    using attribute_grammar_detail::set_key;
    using attribute_grammar_detail::set_text;
    using qi::_1;
    using qi::_val;
    using qi::char_;
    using qi::lit;

    quoted_string = lit('"') >> quoted_body >> lit('"');
    raw_value = +(char_ - ';');
    // A key runs to its '=' even across a ';': in "@a=1;b;c=2" the second key is "b;c".
    name = +(char_ - '=');
    escaped_quote = lit('\\') >> char_('"');
    // The escaped form is tried first; otherwise the backslash would count as plain text and the
    // quote after it would end the body. The text a\"b becomes a"b.
    quoted_body = +(escaped_quote | (char_ - '"'));
    triple_quoted = lit("\"\"\"") >> +(char_ - lit("\"\"\"")) >> lit("\"\"\"");
    quoted_format = lit('"') > quoted_body > lit('"');
    raw_formated_string = lit("\"\"\"") >> +(char_ - lit("\"\"\"")) >> lit("\"\"\"");
    // Only an 'f' right before a quote opens an f-string; from there on the f-string must be
    // complete.
    format = (lit('f') >> &lit('"')) > (qi::hold[raw_formated_string] | quoted_format);
    // The raw form stands last because it also accepts text that begins with a quote. An empty ""
    // fails both quoted forms, so it is kept raw as two quote characters.
    qr_pair = name[set_key(_val, _1)] >> lit('=') >>
              (quoted_string[set_text(_val, _1)] | triple_quoted[set_text(_val, _1)] |
               format[set_format(_val, _1)] | raw_value[set_text(_val, _1)]);
    // After a trailing ';' no pair follows, so the list stops before it; the driver then reports
    // the text but keeps the pairs read.
    start = lit('@') >> (qr_pair % ';');

    start.name("start");
    qr_pair.name("qr_pair");
    quoted_string.name("quoted_string");
    name.name("name");
    raw_formated_string.name("raw_formated_string");
  }

  qi::rule<Iterator, std::string()> quoted_string;
  qi::rule<Iterator, std::string()> raw_value;
  qi::rule<Iterator, std::string()> name;
  qi::rule<Iterator, char()> escaped_quote;
  qi::rule<Iterator, std::string()> quoted_body;
  qi::rule<Iterator, std::string()> triple_quoted;
  qi::rule<Iterator, std::string()> quoted_format;
  qi::rule<Iterator, std::string()> raw_formated_string;
  qi::rule<Iterator, std::string()> format;
  qi::rule<Iterator, attribute_grammar_detail::Pair()> qr_pair;
  qi::rule<Iterator, attribute_grammar_detail::Pairs()> start;
};

// The extern template declaration in the header relies on this definition at link time.
template Attributes parse_attributes_with_grammer<attribute_parser<std::string::const_iterator>>(
    const std::string&);

Attributes parse_attributes(const std::string& text) {
  return parse_attributes_with_grammer<attribute_parser<std::string::const_iterator>>(text);
}

}  // namespace tir

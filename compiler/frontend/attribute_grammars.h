// The grammars that give an annotation its name and attributes: formatted values (f-strings),
// attribute lists «key="value", ...», capture-group assignments «Person@(k="v")» and the body of
// an annotation definition. Enclosing grammars hold them by value and use their start productions;
// building one registers its messages in the calling thread's table, so build, use and destroy it
// on one thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "compiler/frontend/entry_grammars.h"
#include "compiler/frontend/grammar_support.h"

namespace tir::compiler {

// An attribute pair carrying a JSON text under the key "__json__".
std::pair<std::string, std::string> make_attribute_value(const std::string& text);

// f"..." or f"""...""", yielding the whole text as written; the placeholders inside are left to
// the f-string check, whose refusal makes the value fail softly.
template <typename Iterator>
struct FStringGrammar : qi::grammar<Iterator, std::string()> {
  FStringGrammar();

  RuleEntryGrammar<Iterator> entry;  // for its escape productions
  qi::rule<Iterator, std::string()> qr_fstring;
  qi::rule<Iterator, std::string()> quoted_char;
};

// One or more «key = value» pairs separated by ",". Once a key has matched, "=" and a value must
// follow.
template <typename Iterator>
struct AttributesGrammar : qi::grammar<Iterator, ast::node::PairList(), Skipper<Iterator>> {
  using Pair = std::pair<std::string, std::string>;

  AttributesGrammar();

  RuleEntryGrammar<Iterator> entry;  // for its escape productions
  FStringGrammar<Iterator> fstring;
  qi::rule<Iterator, ast::node::PairList(), Skipper<Iterator>> attribute_list;
  qi::rule<Iterator, Pair(), Skipper<Iterator>> attribute_pair;
  qi::rule<Iterator, std::string()> attribute_key;
  qi::rule<Iterator, std::string()> attribute_value;
  qi::rule<Iterator, std::string()> raw_string_value;
  qi::rule<Iterator, std::string()> quoted_char;
};

// A group name with an optional "@(" attribute list ")"; once "@" has matched the rest must
// follow.
template <typename Iterator>
struct AssignmentGrammar
    : qi::grammar<Iterator, ast::node::AssignCaptureGroup(), Skipper<Iterator>> {
  AssignmentGrammar();

  AttributesGrammar<Iterator> attributes;
  GroupIdentifier<Iterator> group_identifier;
  qi::rule<Iterator, ast::node::AssignCaptureGroup(), Skipper<Iterator>> assignment;
  qi::rule<Iterator> qr_addsign;
};

// The properties of an annotation definition: scope = "name", attributes = @(...), and
// triggers (or map) = one assignment or a bracketed list of them, stored under "trigger".
template <typename Iterator>
struct AttributesAnyGrammar
    : qi::grammar<Iterator, std::vector<std::pair<std::string, ast::node::PropertyValue>>(),
                  Skipper<Iterator>> {
  using Property = std::pair<std::string, ast::node::PropertyValue>;

  AttributesAnyGrammar();

  AssignmentGrammar<Iterator> assignment;
  AttributesGrammar<Iterator> attributes;
  qi::rule<Iterator, std::vector<Property>(), Skipper<Iterator>> qr_on_annotation_attributes;
  qi::rule<Iterator, Property(), Skipper<Iterator>> qr_pair_scope;
  qi::rule<Iterator, Property(), Skipper<Iterator>> qr_pair_attributes;
  qi::rule<Iterator, Property(), Skipper<Iterator>> qr_pair_triggers;
  qi::rule<Iterator, std::string()> scope_keyword;
  qi::rule<Iterator, std::string()> attributes_keyword;
  qi::rule<Iterator, std::string()> triggers_keyword;
  qi::rule<Iterator, std::string()> quoted_name;
  qi::rule<Iterator, std::string()> property_name;
};

}  // namespace tir::compiler

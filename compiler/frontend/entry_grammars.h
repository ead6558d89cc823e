// The small grammars rule elements are made of: the text of a rule entry (inside a token's
// quotes), the text of a lexicon entry, the repetition suffix of a token or group, and a group
// (concept) name. All are lexical: they read their characters back to back.
#pragma once

#include <string>

#include "compiler/frontend/grammar_support.h"

namespace tir::compiler {

// The productions a rule entry and a lexicon entry share; they differ in the characters a
// plain character refuses and in the check run on the finished text.
template <typename Iterator>
struct EntryProductions {
  using Text = qi::rule<Iterator, std::string()>;

  // `refused` lists the characters a plain character does not take (a character-set definition:
  // no ranges may appear in it); `entry_text_name` is the run-time name of the entry text, or
  // null to leave it unnamed.
  EntryProductions(const char* refused, const char* entry_text_name);

  Text entry_text;
  // "\Q", then text taken as written up to "\E" on the same line; the value escapes the text's
  // pattern characters. A "\Q" without its "\E" is reported, and the piece fails.
  Text literal_text;
  Text unicode_escape;  // "\u" and four hexadecimal digits; the value is the digits
  Text character_class;
  Text bracket_range;
  Text entry_group;
  Text group_closure;
  Text escaped_character;  // "\" and any one character; the value keeps both
  Text plain_character;
};

// The text between the quotes of a rule token's literal, stem, head stem or component stem.
template <typename Iterator>
struct RuleEntryGrammar : qi::grammar<Iterator, std::string()>, EntryProductions<Iterator> {
  RuleEntryGrammar();
  qi::rule<Iterator, std::string()> rule_grammar;
};

// The text of one lexicon entry: `main_text` selects the check for an entry's main text
// (before ":") over the one for its second text.
template <typename Iterator>
struct LexiconEntryGrammar : qi::grammar<Iterator, std::string()>, EntryProductions<Iterator> {
  explicit LexiconEntryGrammar(bool main_text);
  qi::rule<Iterator, std::string()> lexicon_grammar;
};

// "*", "+", "?", or a braced count given without its braces ("2,5").
template <typename Iterator>
struct ClosureGrammar : qi::grammar<Iterator, std::string()> {
  ClosureGrammar();
  qi::rule<Iterator, std::string()> r_closure;
};

// A concept name as written, "::" separating namespaces.
template <typename Iterator>
struct GroupIdentifier : qi::grammar<Iterator, std::string()> {
  GroupIdentifier();
  qi::rule<Iterator, std::string()> r_group_identifier;
  qi::rule<Iterator, std::string()> r_namespace_separator;
};

}  // namespace tir::compiler

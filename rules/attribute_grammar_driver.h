// The driver shared by the attribute grammars, for the translation units that define a grammar
// and instantiate it there. Everything else includes rules/attribute_grammar.h only, which keeps
// Spirit out of their compile times.
#pragma once

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/phoenix/core.hpp>
#include <boost/phoenix/function.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>

#include "foundation/logging.h"
#include "rules/attribute_grammar.h"

namespace tir {

namespace attribute_grammar_detail {

using Iterator = std::string::const_iterator;
using Pair = Attributes::value_type;
using Pairs = std::vector<Pair>;

inline bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline void skip_white(Iterator& at, const Iterator& end) {
  while (at != end && is_white(*at)) ++at;
}

// Semantic actions that fill a pair: its key, a text value, an f-string value.
struct SetKey {
  void operator()(Pair& pair, const std::string& key) const { pair.first = key; }
};
struct SetText {
  void operator()(Pair& pair, const std::string& text) const { pair.second = text; }
};
struct SetFormat {
  void operator()(Pair& pair, const std::string& format) const {
    pair.second = AttributeFormatValue{format, std::string()};
  }
};
inline const boost::phoenix::function<SetKey> set_key;
inline const boost::phoenix::function<SetText> set_text;
inline const boost::phoenix::function<SetFormat> set_format;

}  // namespace attribute_grammar_detail

template <class Grammar>
Attributes parse_attributes_with_grammer(const std::string& text) {
  namespace qi = boost::spirit::qi;
  namespace detail = attribute_grammar_detail;
  Attributes result;
  if (text.empty()) return result;

  // A grammar only reads itself while it parses, so one per process serves every call and
  // thread; building one per call would cost more than most parses.
  static const Grammar grammar;
  detail::Iterator at = text.begin();
  const detail::Iterator end = text.end();
  detail::Pairs pairs;
  bool parsed;
  if constexpr (std::is_same_v<typename Grammar::skipper_type, boost::spirit::unused_type>) {
    detail::skip_white(at, end);
    parsed = qi::parse(at, end, grammar, pairs);
  } else {
    parsed = qi::phrase_parse(at, end, grammar, typename Grammar::skipper_type(),
                              qi::skip_flag::dont_postskip, pairs);
  }
  if (parsed) detail::skip_white(at, end);
  if (!parsed || at != end) {
    wlog::write(wlog::general_channel, wlog::error,
                [&](std::ostream& out) { out << "ERROR:[" << text << "]"; });
  }
  for (const detail::Pair& pair : pairs) result.add(pair);
  return result;
}

}  // namespace tir

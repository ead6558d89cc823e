#include <algorithm>
#include <string>

#include "compiler/frontend/grammar_support.h"

namespace tir::compiler {

namespace {

// "/* ... */", or "//" up to and including a line end ("\r\n", "\r" or "\n"). A comment that
// never ends is no comment. Whether one ends depends only on the rest of the text, so once the
// search for an end has run out, every opening after that point fails at once: a parser that
// steps through an unterminated tail byte by byte would otherwise scan to the end of the text
// from each opening in it. The memo belongs to the text that ends at the last `last` seen, so a
// skipper reads one text at a time (every parse builds its own).
struct Comment : qi::primitive_parser<Comment> {
  template <typename Context, typename Iterator>
  struct attribute {
    using type = boost::spirit::unused_type;
  };

  template <typename Iterator, typename Context, typename Skip, typename Attribute>
  bool parse(Iterator& first, const Iterator& last, Context& /*context*/, const Skip& skipper,
             Attribute& /*attribute*/) const {
    qi::skip_over(first, last, skipper);
    const Base begin = first.base();
    const Base end = last.base();
    if (end - begin < 2 || begin[0] != '/' || (begin[1] != '*' && begin[1] != '/')) return false;
    if (!memo_valid_ || memo_end_ != end) {
      // Nothing can close at or after the end itself.
      memo_valid_ = true;
      memo_end_ = end;
      no_block_end_from_ = end;
      no_line_end_from_ = end;
    }

    const Base body = begin + 2;
    Base stop;
    if (begin[1] == '*') {
      if (body >= no_block_end_from_) return false;
      static const char close[] = {'*', '/'};
      const Base found = std::search(body, end, close, close + 2);
      if (found == end) {
        no_block_end_from_ = body;
        return false;
      }
      stop = found + 2;
    } else {
      if (body >= no_line_end_from_) return false;
      const Base found = std::find_if(body, end, [](char c) { return c == '\r' || c == '\n'; });
      if (found == end) {
        no_line_end_from_ = body;
        return false;
      }
      stop = found + 1;
      if (*found == '\r' && stop != end && *stop == '\n') ++stop;
    }
    // Step by step, so that the position keeps counting lines.
    while (first.base() != stop) ++first;
    return true;
  }

  template <typename Context>
  boost::spirit::info what(Context& /*context*/) const {
    return boost::spirit::info("comment");
  }

 private:
  using Base = std::string::const_iterator;

  mutable bool memo_valid_ = false;
  mutable Base memo_end_;
  mutable Base no_block_end_from_;  // no "*/" starts at or after it
  mutable Base no_line_end_from_;   // no line end at or after it
};

}  // namespace

template <typename Iterator>
Skipper<Iterator>::Skipper() : Skipper::base_type(skip) {
  using qi::standard::char_;
  // Only these six bytes: a no-break space or any other byte above 0x7F is text.
  skip = char_("\t\n\v\f\r ") | Comment();
}

template struct Skipper<GrammarIterator>;

}  // namespace tir::compiler

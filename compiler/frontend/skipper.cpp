#include "compiler/frontend/grammar_support.h"

namespace tir::compiler {

template <typename Iterator>
Skipper<Iterator>::Skipper() : Skipper::base_type(skip) {
  using qi::eol;
  using qi::lit;
  using qi::standard::char_;
  // Only these six bytes: a no-break space or any other byte above 0x7F is text.
  skip = char_("\t\n\v\f\r ")                                //
         | (lit("/*") >> *(char_ - lit("*/")) >> lit("*/"))  //
         | (lit("//") >> *(char_ - eol) >> eol);
}

template struct Skipper<GrammarIterator>;

}  // namespace tir::compiler

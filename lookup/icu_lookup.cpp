/*
 * Classifies a word in one pass over its code points by their ICU general category. The first
 * punctuation mark or currency sign decides at once and ends the pass, while letters and digits
 * only set flags that are weighed after it. A word that leaves both result flags unset gets no
 * reading.
 */
#include "lookup/icu_lookup.h"

#include <unicode/uchar.h>

#include "foundation/utf8.h"

namespace tir::afst {

ICULookup::ICULookup(std::shared_ptr<ILookupConverter> /*converter*/) {}

std::vector<std::string> ICULookup::up(const std::string& word) {
  std::vector<std::string> result;
  // The result text would hand the part after a '+' to the reading as its part of speech.
  if (word.empty() || word.find('+') != std::string::npos) return result;
  const char* pos = word.data();
  const char* const end = pos + word.size();
  bool upper_initial = false;
  bool proper = false;
  bool digits = false;
  for (int i = 0; pos != end; ++i) {
    const unsigned cp = tir::string::unicode::next(pos, end);
    switch (u_charType(static_cast<UChar32>(cp))) {
      case U_DASH_PUNCTUATION:
      case U_CONNECTOR_PUNCTUATION:
      case U_OTHER_PUNCTUATION:
        // "3,5" ends here at its comma, although a digit came before.
        result.push_back(escaped_result_stem(word) + "+Punct");
        return result;
      case U_START_PUNCTUATION:
      case U_INITIAL_PUNCTUATION:
        result.push_back(escaped_result_stem(word) + "+Punct-Open");
        return result;
      case U_END_PUNCTUATION:
      case U_FINAL_PUNCTUATION:
        result.push_back(escaped_result_stem(word) + "+Punct-Close");
        return result;
      case U_CURRENCY_SYMBOL:
        result.push_back(escaped_result_stem(word) + "+Nn-Sym+currency");
        return result;
      case U_UPPERCASE_LETTER:
        if (i == 0) upper_initial = true;
        break;
      case U_LOWERCASE_LETTER:
      case U_OTHER_LETTER:
        // A lone capital gets no reading, since this needs a further letter that is not upper
        // case.
        if (i > 0 && upper_initial) proper = true;
        break;
      case U_DECIMAL_DIGIT_NUMBER:
        digits = true;
        break;
      default:
        // A later letter can set the flag again: "Ab=" gets nothing, "Ab=c" gets "+Prop-Std".
        proper = false;
        break;
    }
  }
  // Digits win over a capitalised name: "Ab3" reads as "+Num-Std".
  if (digits) {
    result.push_back(escaped_result_stem(word) + "+Num-Std");
  } else if (proper) {
    result.push_back(escaped_result_stem(word) + "+Prop-Std");
  }
  return result;
}

int ICULookup::print_results(const std::string& word) {
  return print_result_lines(up(word), "  -g- ");
}

}  // namespace tir::afst

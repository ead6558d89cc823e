// tir::afst::ICULookup: a reading from the Unicode general categories of a word's characters
// (punctuation, currency, numbers, capitalised words), without any network. Holds no state:
// one object may serve several threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lookup/lookup_interface.h"

namespace tir::afst {

class ICULookup : public LookupInterface {
 public:
  // The converter is not kept: the word is always read as given.
  explicit ICULookup(std::shared_ptr<ILookupConverter> converter);

  int type() const override { return kind_icu; }
  // At most one reading: the word followed by "+Punct", "+Punct-Open", "+Punct-Close",
  // "+Nn-Sym+currency", "+Num-Std" or "+Prop-Std". A word holding '+' gets none, since a
  // result text cannot carry '+' in its stem. Malformed UTF-8 raises utfcpp's errors.
  std::vector<std::string> up(const std::string& word) override;
  // "  -g- text" per reading, no header line.
  int print_results(const std::string& word) override;
};

}  // namespace tir::afst

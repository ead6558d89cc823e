// tir::afst::WordLookup: the plain lookup. up(word) returns the readings a lexicon network gives
// for exactly the (converted) word; the text walk matches the network against running text.
// Both walks keep their state in the call: one WordLookup may serve several threads at once.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

#include "core-afst/afst.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_cache.h"

namespace tir::afst {

class WordLookup : public LookupInterface {
 public:
  // Selects the text walk overload of up().
  struct end_on_space {};

  // The network must not be null (tir::Exception otherwise); the converter and the cache may
  // be. A cache given here must serve only lookups of this network and converter.
  WordLookup(std::shared_ptr<AFst> afst, std::shared_ptr<ILookupConverter> converter,
             std::shared_ptr<WordCache> cache = nullptr);
  WordLookup(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
             std::shared_ptr<ILookupConverter> converter);

  int type() const override { return kind_word; }

  // Readings of the converted word: distinct, in byte order; empty when the network does not
  // know the word. Through the cache when there is one.
  std::vector<std::string> up(const std::string& word) override;
  SharedResultList shared_up(const std::string& word) override;
  SharedResultList shared_up_hashed(const std::string& word, std::uint64_t hash) override;
  // The same, for callers that hold the lookup as const.
  std::vector<std::string> lookup(const std::string& word) const;

  // Text walk over [begin, end), unconverted: every entry that matches from `begin` and stops
  // at `end` or right before a space, as (byte length, output text), in the order found, at
  // most 21. begin after end raises std::out_of_range "Invalid utf-8 iterator position".
  std::vector<std::pair<int, std::string>> up(const char* begin, const char* end,
                                              end_on_space) const;

  // The word as the walk sees it: converted when a converter is set.
  std::string convert(const std::string& word) const;

  std::shared_ptr<AFst> afst;
  std::shared_ptr<ILookupConverter> converter;
  std::shared_ptr<WordCache> cache;

 private:
  std::vector<std::string> walk(const std::string& word) const;
};

}  // namespace tir::afst

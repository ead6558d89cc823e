/*
 * Turns a word into its readings by walking the network over the bytes of the converted word. With
 * a cache, a lookup first asks for a held result, walks only on a miss and then stores what it
 * found; without one, each call walks. The cache is asked with the word as given, before
 * conversion, so a hit skips the converter as well as the walk.
 */
#include "lookup/word_lookup.h"

#include <sstream>

#include "foundation/exception.h"
#include "lookup/indexed_walk.h"

namespace tir::afst {

WordLookup::WordLookup(std::shared_ptr<AFst> network, std::shared_ptr<ILookupConverter> conv,
                       std::shared_ptr<WordCache> word_cache)
    : afst(checked(std::move(network), "WordLookup: no network")),
      converter(std::move(conv)),
      cache(std::move(word_cache)) {}

WordLookup::WordLookup(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
                       std::shared_ptr<ILookupConverter> conv)
    : afst(std::make_shared<AFst>(std::move(network))), converter(std::move(conv)) {}

std::string WordLookup::convert(const std::string& word) const {
  return converter ? (*converter)(word) : word;
}

std::vector<std::string> WordLookup::up(const std::string& word) { return lookup(word); }

SharedResultList WordLookup::shared_up(const std::string& word) {
  if (!cache) return std::make_shared<const ResultList>(walk(word));
  return shared_up_hashed(word, word_hash(word));
}

// The hash is handed to both find and keep unchecked, so it must be what word_hash gives for this
// same word, as in shared_up.
SharedResultList WordLookup::shared_up_hashed(const std::string& word, std::uint64_t hash) {
  if (!cache) return std::make_shared<const ResultList>(walk(word));
  if (WordCache::Readings held = cache->find(word, hash)) return held;
  WordCache::Readings readings = WordCache::make_readings(walk(word));
  cache->keep(word, hash, readings);
  return readings;
}

std::vector<std::string> WordLookup::lookup(const std::string& word) const {
  if (!cache) return walk(word);
  // A hit is copied out, because the caller gets a vector of its own; shared_up hands out the held
  // list itself.
  if (WordCache::Readings held = cache->find(word)) return *held;
  std::vector<std::string> readings = walk(word);
  cache->add(word, readings);
  return readings;
}

std::vector<std::string> WordLookup::walk(const std::string& word) const {
  DefaultResultCollector collector;
  if (converter) {
    // The walk gets raw pointers into this string, so it needs a name that outlives the call.
    const std::string converted = (*converter)(word);
    walk_word(*afst, converted.data(), converted.data() + converted.size(), collector);
  } else {
    walk_word(*afst, word.data(), word.data() + word.size(), collector);
  }
  return collector.take();
}

std::vector<std::pair<int, std::string>> WordLookup::up(const char* begin, const char* end,
                                                        end_on_space) const {
  std::vector<std::pair<int, std::string>> results;
  walk_text(*afst, begin, end, results);
  return results;
}

}  // namespace tir::afst

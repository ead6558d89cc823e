// Per-document lookups: the configured lookup descriptors of a language, the lookup interface
// and its per-document word cache, and the chain object that gives a word its readings. Chains,
// proxies and the cache belong to one document and are used by one thread; only the networks
// (and converters) behind them are shared. Reading descriptors from the configuration:
// language/lookup_chain_config.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "document/result_list.h"

namespace tir {
class Blackboard;
class EngineInterface;
}  // namespace tir

namespace tir::afst {
class AcceptedInputs;
class AFst;
class ILookupConverter;
class LookupInterface;
class WordCache;
}  // namespace tir::afst

namespace tir::core {

// One configured lookup of a language's chains. A value: copies share networks, converter and
// word cache.
struct MorphDataDescriptor {
  std::uint64_t type = 0;  // lookup kind number
  std::string filename;
  std::string guesser_filename;
  std::shared_ptr<afst::ILookupConverter> converter;
  std::shared_ptr<afst::AFst> fst;
  std::shared_ptr<afst::AFst> guesser_fst;
  // The descriptor's own copy of its entry, paths resolved: compound lookups read their
  // settings from it when a document sets up, long after the configuration was read.
  std::shared_ptr<const nlohmann::json> entry;
  std::string properties;  // suffix appended to every result
  // Plain lookups and suffix guessers: the readings by word, shared by the lookups of every
  // document.
  std::shared_ptr<afst::WordCache> word_cache;
  // Suffix guessers: the guesser network's readings by key, shared by the guessers of every
  // document.
  std::shared_ptr<afst::WordCache> key_cache;
  // Suffix guessers: the keys the guesser network knows, read once for every document.
  std::shared_ptr<const afst::AcceptedInputs> known_keys;
};

// A lookup's results as a list that is never changed once made; never null.
using SharedResults = afst::SharedResultList;

// One per-document lookup. Results are "stem+pos+props" texts; empty means not found.
class ILookup {
 public:
  // Through the document's cache.
  virtual std::vector<std::string> lookup(const std::string& word) const = 0;
  // lookup(word) without a copy of the list, for callers that only read it.
  virtual SharedResults shared_lookup(const std::string& word) const;
  virtual std::vector<std::string> lookup_no_cache(const std::string& word) const = 0;
  virtual ~ILookup();

  std::string suffix;  // appended to every result before it is stored
};

// Runs one lookup object for one document. The cache is keyed by the word text alone, so the
// first lookup of a document that finds a word fixes what every lookup of that document returns
// for it through lookup(); words that nothing finds are never stored.
class LookupProxy : public ILookup {
 public:
  // `blackboard` owns the proxy (through its chains); null means no cache.
  LookupProxy(std::shared_ptr<afst::LookupInterface> lookup_interface, Blackboard* blackboard);

  std::vector<std::string> lookup(const std::string& word) const override;
  SharedResults shared_lookup(const std::string& word) const override;
  std::vector<std::string> lookup_no_cache(const std::string& word) const override;
  // lookup_no_cache(word) as the lookup keeps it, copied only when a suffix is added.
  SharedResults shared_no_cache(const std::string& word) const;
  // The same with the word's hash (afst::word_hash) already known.
  SharedResults shared_no_cache(const std::string& word, std::uint64_t hash) const;

  std::shared_ptr<afst::LookupInterface> lookup_interface;
  Blackboard* blackboard;

 private:
  // The lookup's results with the suffix, as the cache keeps them; `hash` is the word's.
  SharedResults shared_results(const std::string& word, std::uint64_t hash) const;
};

class ILookupCache {
 public:
  // Null when the word is absent.
  virtual const std::vector<std::string>* lookup(const std::string& word) const = 0;
  // Leaves an existing entry unchanged.
  virtual void add(const std::string& word, const std::vector<std::string>& results) = 0;
  virtual void clear() = 0;
  virtual ~ILookupCache();
};

// The chain of one document: main lookups, guessers and the postagger network.
class MorphData {
 public:
  // A new lookup object of the descriptor's kind in a proxy bound to the document, with the
  // descriptor's properties as its suffix. Throws tir::Exception for a guesser without its
  // guesser network, a kind that builds no lookup, and (from the lookup) a missing network.
  static std::shared_ptr<ILookup> create(const MorphDataDescriptor& descriptor,
                                         Blackboard* blackboard);
  // One configuration entry as a descriptor; networks come from the engine's cache (read
  // directly, uncached, when `engine` is null). Defined in lookup_chain_config.cpp.
  static MorphDataDescriptor create_descriptor(const EngineInterface* engine,
                                               const nlohmann::json& entry);

  // The first lookup's result.
  std::vector<std::string> first(const std::string& word) const;
  SharedResults first_shared(const std::string& word) const;
  // The first non-empty result of the lookups after the first.
  std::vector<std::string> others(const std::string& word) const;
  // The first non-empty result of all lookups.
  std::vector<std::string> lookup(const std::string& word) const;
  // The first non-empty result of the guessers; read from the document's lookup cache, never
  // stored there.
  std::vector<std::string> guess(const std::string& word) const;
  // The same list without a copy (the empty list when no guesser knows the word).
  SharedResults guess_shared(const std::string& word) const;
  void add(const std::shared_ptr<ILookup>& lookup);
  std::vector<std::shared_ptr<ILookup>>::const_iterator begin() const { return lookups.begin(); }
  std::vector<std::shared_ptr<ILookup>>::const_iterator end() const { return lookups.end(); }

  std::shared_ptr<afst::AFst> postagger;
  std::vector<std::shared_ptr<ILookup>> lookups;
  std::vector<std::shared_ptr<ILookup>> guessers;
};

// The first non-empty result of the chain's elements, in order.
std::vector<std::string> lookup_chain(const std::vector<std::shared_ptr<ILookup>>& chain,
                                      const std::string& word);
std::vector<std::string> lookup_chain_no_cache(const std::vector<std::shared_ptr<ILookup>>& chain,
                                               const std::string& word);

}  // namespace tir::core

namespace tir {

// The per-document word cache that every lookup of a document shares, keyed by word text. The
// result lists are kept shared, never copied: they are the same lists the lookups' own word
// caches hold. Its table comes from the last cache that ended on the same thread, so a document
// of a few dozen words allocates nothing for it.
class LookupCache : public core::ILookupCache {
 public:
  using Results = afst::SharedResultList;

  LookupCache();
  ~LookupCache() override;
  LookupCache(const LookupCache&) = delete;
  LookupCache& operator=(const LookupCache&) = delete;

  const std::vector<std::string>* lookup(const std::string& word) const override;
  // `hash` is afst::word_hash(word).
  const Results* find(std::string_view word, std::uint64_t hash) const;
  void add(const std::string& word, const std::vector<std::string>& results) override;
  // Leaves an existing entry unchanged; a null list is not kept.
  void keep(const std::string& word, Results results);
  void keep(std::string_view word, std::uint64_t hash, Results results);
  void clear() override;

  // Open addressing, at most three quarters full (the slots are most of a long document's
  // cache, and half full they took twice the room of the words), never a single entry removed.
  // The word's place is kept in 32 bits: a word that would lie beyond them is not kept.
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t key = 0;  // the word: keys[key, key + size)
    std::uint32_t size = 0;
    Results results;  // null: free
  };
  static_assert(sizeof(Slot) <= 32, "a slot stays half a cache line");
  struct Table {
    std::vector<Slot> slots;
    std::string keys;
    std::size_t used = 0;
    // Where the used slots are: a table kept from a long document for the short ones after it
    // is emptied in the time of the words it held, not of all its slots.
    std::vector<std::uint32_t> filled;
  };

 private:
  std::size_t probe(std::string_view word, std::uint64_t hash) const;

  Table table_;
};

// One lookup per descriptor, in order, bound to the document.
std::vector<std::shared_ptr<core::ILookup>> create_lookup_chain_from_descriptors(
    const std::vector<core::MorphDataDescriptor>& descriptors, Blackboard* blackboard);
// The chain of each name.
std::map<std::string, std::vector<std::shared_ptr<core::ILookup>>>
create_named_lookup_from_descriptors(
    const std::map<std::string, std::vector<core::MorphDataDescriptor>>& descriptors,
    Blackboard* blackboard);

}  // namespace tir

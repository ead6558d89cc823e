// Per-document lookups: the configured lookup descriptors of a language, the lookup interface
// and its per-document word cache, and the chain object that gives a word its readings. Lookup
// objects belong to one document; only the networks behind them are shared.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tir {
class Blackboard;
}

namespace tir::afst {
class AFst;
class ILookupConverter;
}  // namespace tir::afst

namespace tir::core {

// One configured lookup of a language's chains. A value: copies share networks and converter.
struct MorphDataDescriptor {
  std::uint64_t type = 0;  // lookup kind number
  std::string filename;
  std::string guesser_filename;
  std::shared_ptr<afst::ILookupConverter> converter;
  std::shared_ptr<afst::AFst> fst;
  std::shared_ptr<afst::AFst> guesser_fst;
  const nlohmann::json* config = nullptr;  // the entry inside the language configuration
  std::string properties;                  // suffix appended to every result
};

// One per-document lookup. Results are "stem+pos+props" texts; empty means not found.
class ILookup {
 public:
  virtual std::vector<std::string> lookup(const std::string& word) const = 0;
  virtual std::vector<std::string> lookup_no_cache(const std::string& word) const = 0;
  virtual ~ILookup();

  std::string suffix;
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
  // A lookup of the descriptor's kind, bound to the document.
  static std::shared_ptr<ILookup> create(const MorphDataDescriptor& descriptor,
                                         Blackboard* blackboard);

  // The first lookup's result.
  std::vector<std::string> first(const std::string& word) const;
  // The first non-empty result of the lookups after the first.
  std::vector<std::string> others(const std::string& word) const;
  // The first non-empty result of all lookups.
  std::vector<std::string> lookup(const std::string& word) const;
  // The first non-empty result of the guessers.
  std::vector<std::string> guess(const std::string& word) const;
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

// The per-document word cache that every lookup of a document shares, keyed by word text.
class LookupCache : public core::ILookupCache {
 public:
  LookupCache();

  const std::vector<std::string>* lookup(const std::string& word) const override;
  void add(const std::string& word, const std::vector<std::string>& results) override;
  void clear() override;

 private:
  std::unordered_map<std::string, std::vector<std::string>> entries_;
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

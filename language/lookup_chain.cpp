#include "language/lookup_chain.h"

#include <utility>

#include "document/blackboard.h"
#include "lookup/lookup_interface.h"

namespace tir::core {

ILookup::~ILookup() = default;
ILookupCache::~ILookupCache() = default;

namespace {

std::vector<std::string> with_suffix(std::vector<std::string> results, const std::string& suffix) {
  if (!suffix.empty()) {
    for (std::string& result : results) result += suffix;
  }
  return results;
}

}  // namespace

LookupProxy::LookupProxy(std::shared_ptr<afst::LookupInterface> lookup, Blackboard* document)
    : lookup_interface(std::move(lookup)), blackboard(document) {}

std::vector<std::string> LookupProxy::lookup(const std::string& word) const {
  LookupCache* cache = blackboard != nullptr ? blackboard->lookup_cache.get() : nullptr;
  if (cache == nullptr) return lookup_no_cache(word);
  if (const std::vector<std::string>* cached = cache->lookup(word)) return *cached;
  std::shared_ptr<const std::vector<std::string>> results = shared_results(word);
  if (results->empty()) return {};
  cache->keep(word, results);
  return *results;
}

std::shared_ptr<const std::vector<std::string>> LookupProxy::shared_results(
    const std::string& word) const {
  auto results = lookup_interface->shared_up(word);
  if (suffix.empty() || results->empty()) return results;
  return std::make_shared<const std::vector<std::string>>(with_suffix(*results, suffix));
}

std::vector<std::string> LookupProxy::lookup_no_cache(const std::string& word) const {
  return with_suffix(lookup_interface->up(word), suffix);
}

std::vector<std::string> MorphData::first(const std::string& word) const {
  if (lookups.empty()) return {};
  return lookups.front()->lookup(word);
}

std::vector<std::string> MorphData::others(const std::string& word) const {
  for (std::size_t i = 1; i < lookups.size(); ++i) {
    auto results = lookups[i]->lookup(word);
    if (!results.empty()) return results;
  }
  return {};
}

std::vector<std::string> MorphData::lookup(const std::string& word) const {
  return lookup_chain(lookups, word);
}

std::vector<std::string> MorphData::guess(const std::string& word) const {
  // The guessers read the document's cache but never fill it: the cache is keyed by the word
  // alone and answers the main chain first, so a guess kept there would turn the word's next
  // occurrence into a known word.
  for (const auto& element : guessers) {
    const auto* proxy = dynamic_cast<const LookupProxy*>(element.get());
    const LookupCache* cache = proxy != nullptr && proxy->blackboard != nullptr
                                   ? proxy->blackboard->lookup_cache.get()
                                   : nullptr;
    if (cache != nullptr) {
      if (const std::vector<std::string>* cached = cache->lookup(word)) return *cached;
    }
    auto results = element->lookup_no_cache(word);
    if (!results.empty()) return results;
  }
  return {};
}

void MorphData::add(const std::shared_ptr<ILookup>& lookup) { lookups.push_back(lookup); }

std::vector<std::string> lookup_chain(const std::vector<std::shared_ptr<ILookup>>& chain,
                                      const std::string& word) {
  for (const auto& element : chain) {
    auto results = element->lookup(word);
    if (!results.empty()) return results;
  }
  return {};
}

std::vector<std::string> lookup_chain_no_cache(const std::vector<std::shared_ptr<ILookup>>& chain,
                                               const std::string& word) {
  for (const auto& element : chain) {
    auto results = element->lookup_no_cache(word);
    if (!results.empty()) return results;
  }
  return {};
}

}  // namespace tir::core

namespace tir {

LookupCache::LookupCache() { entries_.max_load_factor(1.0f); }

const std::vector<std::string>* LookupCache::lookup(const std::string& word) const {
  const auto it = entries_.find(word);
  return it == entries_.end() ? nullptr : it->second.get();
}

void LookupCache::add(const std::string& word, const std::vector<std::string>& results) {
  keep(word, std::make_shared<const std::vector<std::string>>(results));
}

void LookupCache::keep(const std::string& word, Results results) {
  if (results) entries_.emplace(word, std::move(results));
}

void LookupCache::clear() { entries_.clear(); }

std::vector<std::shared_ptr<core::ILookup>> create_lookup_chain_from_descriptors(
    const std::vector<core::MorphDataDescriptor>& descriptors, Blackboard* blackboard) {
  std::vector<std::shared_ptr<core::ILookup>> chain;
  chain.reserve(descriptors.size());
  for (const auto& descriptor : descriptors) {
    chain.push_back(core::MorphData::create(descriptor, blackboard));
  }
  return chain;
}

std::map<std::string, std::vector<std::shared_ptr<core::ILookup>>>
create_named_lookup_from_descriptors(
    const std::map<std::string, std::vector<core::MorphDataDescriptor>>& descriptors,
    Blackboard* blackboard) {
  std::map<std::string, std::vector<std::shared_ptr<core::ILookup>>> chains;
  for (const auto& [name, chain] : descriptors) {
    chains.emplace(name, create_lookup_chain_from_descriptors(chain, blackboard));
  }
  return chains;
}

}  // namespace tir

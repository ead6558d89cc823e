/*
 * Turns a word into its list of results by asking lookups in order until one gives a non-empty
 * list. A proxy bound to a document first asks that document's cache and, on a miss, the wrapped
 * lookup, then keeps what it found under the word alone. Lists travel as shared pointers, so a
 * repeated word costs a probe and a pointer copy on the shared path, while the vector-returning
 * calls copy the list. The cache is an open-addressing table whose storage passes from a finished
 * cache to the next one built on the same thread.
 */
#include "language/lookup_chain.h"

#include <limits>
#include <utility>

#include "document/blackboard.h"
#include "language/language_state.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_cache.h"

namespace tir::core {

ILookup::~ILookup() = default;
ILookupCache::~ILookupCache() = default;

namespace {

// Takes the list by value: a caller passing a shared list gets a copy to extend, and the shared
// one stays as it was. With suffix "+x", the list {"a", "b"} becomes {"a+x", "b+x"}.
std::vector<std::string> with_suffix(std::vector<std::string> results, const std::string& suffix) {
  if (!suffix.empty()) {
    for (std::string& result : results) result += suffix;
  }
  return results;
}

// One empty list stands for every miss reported through it, so callers can dereference the answer
// without a null check and a miss allocates nothing.
const SharedResults& no_results() {
  static const SharedResults empty = std::make_shared<const afst::ResultList>();
  return empty;
}

// The document's lookup cache a guesser reads, when it is one bound to a document.
const LookupCache* document_cache(const LookupProxy* proxy) {
  return proxy != nullptr && proxy->blackboard != nullptr
             ? language_state(*proxy->blackboard).lookup_cache.get()
             : nullptr;
}

}  // namespace

SharedResults ILookup::shared_lookup(const std::string& word) const {
  std::vector<std::string> results = lookup(word);
  if (results.empty()) return no_results();
  return std::make_shared<const afst::ResultList>(std::move(results));
}

LookupProxy::LookupProxy(std::shared_ptr<afst::LookupInterface> lookup, Blackboard* document)
    : lookup_interface(std::move(lookup)), blackboard(document) {}

// The cache test here must match the one in shared_lookup: with a cache this calls shared_lookup,
// and without one shared_lookup calls back here, so the direct path is what ends the recursion.
std::vector<std::string> LookupProxy::lookup(const std::string& word) const {
  LookupCache* cache =
      blackboard != nullptr ? language_state(*blackboard).lookup_cache.get() : nullptr;
  if (cache == nullptr) return lookup_no_cache(word);
  return *shared_lookup(word);
}

// One hash of the word serves the document's cache and the lookup's shared word cache.
SharedResults LookupProxy::shared_lookup(const std::string& word) const {
  LookupCache* cache =
      blackboard != nullptr ? language_state(*blackboard).lookup_cache.get() : nullptr;
  if (cache == nullptr) return ILookup::shared_lookup(word);
  const std::uint64_t hash = afst::word_hash(word);
  if (const LookupCache::Results* cached = cache->find(word, hash)) return *cached;
  SharedResults results = shared_results(word, hash);
  // A miss is not kept. The cache is keyed by the word alone, so an empty list stored here would
  // answer for the later proxies of the chain too and hide their results.
  if (results->empty()) return no_results();
  cache->keep(word, hash, results);
  return results;
}

// The suffix is added before the list reaches the document's cache, so a hit there already carries
// it. Without a suffix the wrapped lookup's own list is passed on uncopied.
SharedResults LookupProxy::shared_results(const std::string& word, std::uint64_t hash) const {
  auto results = lookup_interface->shared_up_hashed(word, hash);
  if (suffix.empty() || results->empty()) return results;
  return std::make_shared<const afst::ResultList>(with_suffix(*results, suffix));
}

SharedResults LookupProxy::shared_no_cache(const std::string& word) const {
  return shared_results(word, afst::word_hash(word));
}

SharedResults LookupProxy::shared_no_cache(const std::string& word, std::uint64_t hash) const {
  return shared_results(word, hash);
}

std::vector<std::string> LookupProxy::lookup_no_cache(const std::string& word) const {
  return with_suffix(lookup_interface->up(word), suffix);
}

std::vector<std::string> MorphData::first(const std::string& word) const {
  if (lookups.empty()) return {};
  return lookups.front()->lookup(word);
}

SharedResults MorphData::first_shared(const std::string& word) const {
  if (lookups.empty()) return no_results();
  return lookups.front()->shared_lookup(word);
}

// Starts at the second lookup, as first() covers the front one; with fewer than two lookups the
// answer is empty.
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
    // An element that is no LookupProxy gives null here, which document_cache accepts, so it is
    // asked directly with no cache read.
    const auto* proxy = dynamic_cast<const LookupProxy*>(element.get());
    if (const LookupCache* cache = document_cache(proxy)) {
      if (const std::vector<std::string>* cached = cache->lookup(word)) return *cached;
    }
    auto results = element->lookup_no_cache(word);
    if (!results.empty()) return results;
  }
  return {};
}

SharedResults MorphData::guess_shared(const std::string& word) const {
  // As guess(), reading the lists where the caches keep them.
  // One hash of the word serves the document's cache and every guesser's own.
  const std::uint64_t hash = afst::word_hash(word);
  for (const auto& element : guessers) {
    const auto* proxy = dynamic_cast<const LookupProxy*>(element.get());
    if (const LookupCache* cache = document_cache(proxy)) {
      if (const LookupCache::Results* cached = cache->find(word, hash)) return *cached;
    }
    SharedResults results =
        proxy != nullptr ? proxy->shared_no_cache(word, hash)
                         : std::make_shared<const afst::ResultList>(element->lookup_no_cache(word));
    if (!results->empty()) return results;
  }
  return no_results();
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

namespace {

// The table of the last document cache that ended on this thread, emptied, for the next one.
LookupCache::Table& spare_table() {
  thread_local LookupCache::Table spare;
  return spare;
}

// Resets just the slots listed in filled, so the cost follows the words held, not the table's
// size. A null results pointer alone marks a slot as free; its stale hash, key and size do no
// harm.
void empty(LookupCache::Table& table) {
  for (const std::uint32_t at : table.filled) table.slots[at].results.reset();
  table.filled.clear();
  table.used = 0;
  table.keys.clear();
}

}  // namespace

// Swapping leaves the spare without slots, so a second cache alive on the same thread starts with
// its own 64. The slot count must be a power of two, as probe masks with size - 1.
LookupCache::LookupCache() {
  LookupCache::Table& spare = spare_table();
  table_.slots.swap(spare.slots);
  table_.keys.swap(spare.keys);
  table_.filled.swap(spare.filled);
  if (table_.slots.empty()) table_.slots.resize(64);
}

LookupCache::~LookupCache() {
  empty(table_);
  // A huge table (a document of many distinct words) is not kept for the small ones.
  constexpr std::size_t kMaxKeptSlots = std::size_t{1} << 12;
  LookupCache::Table& spare = spare_table();
  // Of two tables the larger is kept, up to 4096 slots; the smaller one is freed with this cache.
  if (table_.slots.size() <= kMaxKeptSlots && table_.slots.size() > spare.slots.size()) {
    spare.slots.swap(table_.slots);
    spare.keys.swap(table_.keys);
    spare.filled.swap(table_.filled);
  }
}

// Gives the word's slot, or the free slot where it would go. With 64 slots, hash 70 starts at 70 &
// 63 = 6 and moves on to 7 if another word holds 6. The loop ends because keep leaves at least a
// quarter of the slots free.
std::size_t LookupCache::probe(std::string_view word, std::uint64_t hash) const {
  const std::size_t mask = table_.slots.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = table_.slots[at];
    if (!slot.results) return at;
    if (slot.hash == hash && slot.size == word.size() &&
        std::string_view(table_.keys).substr(slot.key, slot.size) == word) {
      return at;
    }
  }
}

// The pointer leads into the slot array, so it must not be used after a keep that grows the table,
// or after clear.
const LookupCache::Results* LookupCache::find(std::string_view word, std::uint64_t hash) const {
  const Slot& slot = table_.slots[probe(word, hash)];
  return slot.results ? &slot.results : nullptr;
}

const std::vector<std::string>* LookupCache::lookup(const std::string& word) const {
  const Results* found = find(word, afst::word_hash(word));
  return found != nullptr ? found->get() : nullptr;
}

void LookupCache::add(const std::string& word, const std::vector<std::string>& results) {
  keep(word, std::make_shared<const afst::ResultList>(results));
}

void LookupCache::keep(const std::string& word, Results results) {
  keep(word, afst::word_hash(word), std::move(results));
}

void LookupCache::keep(std::string_view word, std::uint64_t hash, Results results) {
  // A null list would read as a free slot, and slots store key offsets in 32 bits, so such words
  // simply go uncached.
  if (!results || table_.keys.size() + word.size() > std::numeric_limits<std::uint32_t>::max()) {
    return;
  }
  std::size_t at = probe(word, hash);
  // The first list kept for a word stays; later ones are dropped.
  if (table_.slots[at].results) return;
  // Grows beyond three quarters full: in 64 slots the 48th word still fits (192 > 192 is false),
  // and the 49th doubles the table to 128.
  if ((table_.used + 1) * 4 > table_.slots.size() * 3) {
    std::vector<Slot> held(table_.slots.size() * 2);
    held.swap(table_.slots);
    // Words land in new places under the wider mask, so filled is rebuilt. The key bytes do not
    // move, so the old offsets and stored hashes still serve.
    table_.filled.clear();
    for (Slot& old : held) {
      if (old.results) {
        const std::string_view key = std::string_view(table_.keys).substr(old.key, old.size);
        const std::size_t to = probe(key, old.hash);
        table_.slots[to] = std::move(old);
        table_.filled.push_back(static_cast<std::uint32_t>(to));
      }
    }
    // The place found before growing belongs to the old table.
    at = probe(word, hash);
  }
  Slot& slot = table_.slots[at];
  slot.hash = hash;
  // The offset must be read before the word is appended, as it is where the word's bytes will
  // begin.
  slot.key = static_cast<std::uint32_t>(table_.keys.size());
  slot.size = static_cast<std::uint32_t>(word.size());
  table_.keys.append(word);
  slot.results = std::move(results);
  table_.filled.push_back(static_cast<std::uint32_t>(at));
  ++table_.used;
}

void LookupCache::clear() { empty(table_); }

// Keeps the descriptors' order, which decides whose answer wins in lookup_chain.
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

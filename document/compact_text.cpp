#include "document/compact_text.h"

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace tir {

namespace {

using detail::StoredText;

StoredText* new_record(std::string_view text) {
  auto* record = static_cast<StoredText*>(::operator new(sizeof(StoredText) + text.size() + 1));
  record->size = static_cast<std::uint32_t>(text.size());
  std::memcpy(record->bytes(), text.data(), text.size());
  record->bytes()[text.size()] = '\0';
  return record;
}

// Stems come from the lexicon and the guessers, so the texts a process sees repeat; but a host
// can send any text, and the pool stops taking texts at its bounds rather than grow with it.
class TextPool {
 public:
  // The pooled record of `text`, or null when the pool does not take it.
  const StoredText* find_or_add(std::string_view text) {
    {
      std::shared_lock<std::shared_mutex> reading(mutex_);
      const auto found = texts_.find(text);
      if (found != texts_.end()) return found->second;
      if (texts_.size() >= CompactText::pool_capacity) return nullptr;
    }
    std::unique_lock<std::shared_mutex> writing(mutex_);
    const auto found = texts_.find(text);
    if (found != texts_.end()) return found->second;
    if (texts_.size() >= CompactText::pool_capacity) return nullptr;
    const StoredText* record = new_record(text);
    texts_.emplace(std::string_view(record->bytes(), record->size), record);
    return record;
  }

 private:
  std::shared_mutex mutex_;
  // Keys view the records' bytes, which are never freed.
  std::unordered_map<std::string_view, const StoredText*> texts_;
};

TextPool& pool() {
  // Never destroyed: texts in static storage may outlive any order of destruction.
  static TextPool* const texts = new TextPool;
  return *texts;
}

// The records a thread used last, by hash: a hit takes no lock, so threads analysing at once do
// not contend on the pool's lock for every reading. Pooled records live as long as the process,
// so an entry never dangles.
const StoredText* pooled(std::string_view text) {
  constexpr std::size_t kRecent = 1024;
  thread_local const StoredText* recent[kRecent] = {};
  const std::size_t slot = std::hash<std::string_view>()(text) % kRecent;
  const StoredText* cached = recent[slot];
  if (cached != nullptr && std::string_view(cached->bytes(), cached->size) == text) return cached;
  const StoredText* found = pool().find_or_add(text);
  if (found != nullptr) recent[slot] = found;
  return found;
}

}  // namespace

std::uintptr_t CompactText::store(std::string_view text) {
  if (text.size() >= UINT32_MAX - sizeof(Stored)) throw std::length_error("text too long");
  if (text.size() <= pooled_max_size) {
    if (const Stored* record = pooled(text)) return reinterpret_cast<std::uintptr_t>(record);
  }
  return reinterpret_cast<std::uintptr_t>(new_record(text)) | kOwned;
}

}  // namespace tir

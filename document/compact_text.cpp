/*
 * Turns a text into the one word that stands for it: the address of a pooled record shared by
 * equal texts or, when the pool yields none, of a record of its own, marked by kOwned.
 */
#include "document/compact_text.h"

#include "document/intern_pool.h"

namespace tir {

namespace {

using detail::StoredText;

// Header, bytes and closing zero share one allocation: a text of 5 bytes takes the header plus 6,
// while size stays 5.
StoredText* new_record(std::string_view text) {
  auto* record = static_cast<StoredText*>(::operator new(sizeof(StoredText) + text.size() + 1));
  record->size = static_cast<std::uint32_t>(text.size());
  std::memcpy(record->bytes(), text.data(), text.size());
  record->bytes()[text.size()] = '\0';
  return record;
}

// Stems come from the lexicon and the guessers, so the texts a process sees repeat.
struct StemPolicy {
  using Record = StoredText;
  static constexpr std::size_t capacity = CompactText::pool_capacity;
  static constexpr std::size_t max_size = CompactText::pooled_max_size;
  static constexpr std::size_t recent_slots = 1024;
  static StoredText* make(std::string_view text) { return new_record(text); }
  static std::string_view text_of(const StoredText& record) {
    return {record.bytes(), record.size};
  }
};

}  // namespace

std::uintptr_t CompactText::store(std::string_view text) {
  // Checked before any record is made, since new_record narrows the size to 32 bits.
  if (text.size() >= UINT32_MAX - sizeof(Stored)) throw std::length_error("text too long");
  if (const Stored* record = InternPool<StemPolicy>::instance().find_or_add(text)) {
    return reinterpret_cast<std::uintptr_t>(record);
  }
  return reinterpret_cast<std::uintptr_t>(new_record(text)) | kOwned;
}

}  // namespace tir

// The tables of ids by token key: the encoder's own and the network's shared, sharded cache;
// and writing a token's key out.
#include "rules/token_stream_keys.h"

#include <algorithm>
#include <mutex>

#include "rules/token_stream_encoder.h"

namespace tir::idstrm {

namespace keys {

namespace {

// Writes the fields into a buffer that keeps its length between tokens, so that a key costs
// copies into room that is already there, not a string growing append by append.
class FieldWriter {
 public:
  explicit FieldWriter(std::string& buffer) : buffer_(buffer) {}

  // A writer has no reason to stop early, so this and text() answer true and the field lists run
  // to their end.
  bool word(std::uint64_t value) {
    bytes(&value, sizeof value);
    return true;
  }
  bool text(std::string_view text) {
    // The length takes four bytes, the width FieldHasher counts and FieldComparer reads; the three
    // have to change together.
    const auto size = static_cast<std::uint32_t>(text.size());
    bytes(&size, sizeof size);
    bytes(text.data(), text.size());
    return true;
  }
  // The view points into the caller's buffer and holds until the next key is written there. It is
  // cut at size_, since bytes of a longer, earlier key may follow.
  std::string_view key() const { return {buffer_.data(), size_}; }

 private:
  void bytes(const void* from, std::size_t count) {
    // size_ never passes the buffer's length, so the subtraction cannot wrap. With 40 bytes of
    // room, 36 written and 8 to come, the buffer grows to 80 and keeps what is written.
    if (count > buffer_.size() - size_) buffer_.resize(std::max(2 * buffer_.size(), size_ + count));
    if (count != 0) std::memcpy(buffer_.data() + size_, from, count);
    size_ += count;
  }

  std::string& buffer_;
  std::size_t size_ = 0;
};

}  // namespace

std::string_view token_key(const Token& token, std::string& buffer) {
  FieldWriter writer(buffer);
  token_fields(writer, token);
  return writer.key();
}

std::string_view literal_key(std::string_view literal, std::uint64_t holders, std::string& buffer) {
  FieldWriter writer(buffer);
  literal_fields(writer, literal, holders);
  return writer.key();
}

// Every refusal comes before the first write to `key`, so a false answer leaves it as it was.
bool short_key(const Token& token, ShortKey& key) {
  const std::string_view text = token.text();
  if (text.size() > 16 || token.readings.size() > 1) return false;
  const std::uint64_t properties = token.properties.pooled_record();
  // A 0 word stands for no properties here. A set the pool did not take also gives 0 and must be
  // refused, or different sets would share a key.
  if (properties == 0 && !token.properties.empty()) return false;
  std::uint64_t pos = 0;
  std::uint64_t stem = 0;
  // 0 for no reading, else 1 + the stem's size when inline, 8 for a pooled stem.
  std::uint64_t stem_code = 0;
  if (!token.readings.empty()) {
    const MorphData& reading = token.readings.front();
    if (!reading.plain() && (!reading.extras().empty() || !reading.components().empty())) {
      return false;
    }
    pos = reading.pos.pooled_entry();
    if (pos == 0 && !reading.pos.empty()) return false;
    const std::string_view stem_text = reading.stem.view();
    if (stem_text.size() <= CompactText::inline_capacity) {
      std::uint64_t low;
      std::uint64_t high;
      short_text_words(stem_text.data(), stem_text.size(), low, high);
      // Both halves fit in 32 bits, as an inline stem is at most six bytes. "aaaa" and "aaaaa"
      // give the same word here; only their stem codes, 5 and 6, tell them apart.
      stem = low | (high << 32);
      stem_code = 1 + stem_text.size();
    } else if (reading.stem.in_pool()) {
      // The pool keeps one record per text for the life of the process.
      stem = reinterpret_cast<std::uintptr_t>(stem_text.data());
      stem_code = 8;
    } else {
      return false;
    }
  }
  static_assert(CompactText::inline_capacity < 7, "the stem's size and kind take four bits");
  // The marker fills the low 32 bits, the literal's size the next eight, and the stem code starts
  // at bit 40. A five-byte literal with a three-byte inline stem gives 0x405FFFFFFFF.
  key.words[0] =
      ShortKey::kMarker | (static_cast<std::uint64_t>(text.size()) << 32) | (stem_code << 40);
  short_text_words(text.data(), text.size(), key.words[1], key.words[2]);
  key.words[3] = properties;
  key.words[4] = pos;
  key.words[5] = stem;
  return true;
}

}  // namespace keys

// Gives other values than FieldHasher or ShortKey::hash for the same bytes, so a key must be
// looked up with the hash it was added under.
std::uint64_t TokenIdCache::hash(std::string_view key) {
  using keys::fold_multiply;
  using keys::kMix0;
  using keys::kMix1;
  using keys::kMix2;
  using keys::load_word;
  // Every token is hashed, and its key is tens of bytes: sixteen of them per multiplication
  // cost a third of the general-purpose string hash.
  const char* at = key.data();
  std::size_t left = key.size();
  std::uint64_t state = kMix0 ^ fold_multiply(left ^ kMix1, kMix2);
  for (; left >= 16; at += 16, left -= 16) {
    state = fold_multiply(load_word(at) ^ kMix1, load_word(at + 8) ^ state);
  }
  if (left >= 8) {
    state = fold_multiply(load_word(at) ^ kMix2, state ^ kMix1);
    at += 8;
    left -= 8;
  }
  if (left != 0) {
    // The last one to seven bytes are padded with zeros. The length mixed in at both ends sets
    // such a tail apart from one that really ends in zero bytes.
    std::uint64_t tail = 0;
    std::memcpy(&tail, at, left);
    state = fold_multiply(tail ^ kMix2, state ^ kMix0);
  }
  const std::uint64_t hash = fold_multiply(state ^ kMix0, key.size() ^ kMix1);
  // 0 marks a free slot in IdTable, so no key may hash to it.
  return hash != 0 ? hash : 1;
}

// Returns the key's slot, or the free one where it would go. The mask needs a power-of-two slot
// count, and the loop ends only because add() keeps at least a quarter of the slots free.
const IdTable::Slot& IdTable::probe(std::uint64_t hash, std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.hash == 0) return slot;
    if (slot.hash == hash && slot.key_size == key.size() &&
        std::memcmp(bytes_.data() + slot.at, key.data(), key.size()) == 0) {
      return slot;
    }
  }
}

const unsigned* IdTable::stored(std::uint64_t hash, std::string_view key,
                                std::size_t& count) const {
  // Also covers a table whose slots are not yet allocated, which probe() could not index.
  if (entries_ == 0) return nullptr;
  const Slot& slot = probe(hash, key);
  if (slot.hash == 0) return nullptr;
  count = slot.id_count;
  // Points into bytes_, so it holds only until the next add() or clear().
  return reinterpret_cast<const unsigned*>(bytes_.data() + ids_offset(slot.at, slot.key_size));
}

bool IdTable::find(std::uint64_t hash, std::string_view key, CompactIds& ids) const {
  std::size_t count = 0;
  const unsigned* const at = stored(hash, key, count);
  if (at == nullptr) return false;
  // Copied as bytes: the table's room is a byte array.
  ids.resize(count);
  if (count != 0) std::memcpy(ids.data(), at, count * sizeof(unsigned));
  return true;
}

bool IdTable::find(std::uint64_t hash, std::string_view key, IdRoom& room, CompactIds& ids) const {
  std::size_t count = 0;
  const unsigned* const at = stored(hash, key, count);
  if (at == nullptr) return false;
  ids = room.view(at, at + count);
  return true;
}

bool IdTable::full(std::size_t key_size, std::size_t id_count) const {
  const std::size_t end = ids_offset(bytes_.size(), key_size) + id_count * sizeof(unsigned);
  return entries_ >= max_entries_ || end > max_bytes_ || key_size > kMaxKeySize ||
         id_count > kMaxIdCount;
}

// The opposite of full() for an empty table: when both are true, clearing makes room for the
// entry.
bool IdTable::fits_when_empty(std::size_t key_size, std::size_t id_count) const {
  return max_entries_ != 0 && key_size <= kMaxKeySize && id_count <= kMaxIdCount &&
         ids_offset(0, key_size) + id_count * sizeof(unsigned) <= max_bytes_;
}

void IdTable::clear() {
  if (entries_ == 0) return;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  bytes_.clear();
  entries_ = 0;
}

// A full table or a key already present leaves everything as it was; the first ids stored for a
// key stay.
void IdTable::add(std::uint64_t hash, std::string_view key, const CompactIds& ids) {
  if (full(key.size(), ids.size())) return;
  if (slots_.empty()) slots_.resize(64);
  const Slot* free = &probe(hash, key);
  if (free->hash != 0) return;
  // Grows before the table is over three quarters full: 64 slots take 48 entries, and the 49th
  // doubles them. Slots hold offsets into bytes_, so only they move, and distinct keys need no
  // comparing.
  if (4 * (entries_ + 1) > 3 * slots_.size()) {
    std::vector<Slot> grown(2 * slots_.size());
    const std::size_t mask = grown.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.hash == 0) continue;
      std::size_t i = slot.hash & mask;
      while (grown[i].hash != 0) i = (i + 1) & mask;
      grown[i] = slot;
    }
    slots_.swap(grown);
    // Growing moved the slots.
    free = &probe(hash, key);
  }
  const std::size_t at = bytes_.size();
  const std::size_t end = ids_offset(at, key.size()) + ids.size() * sizeof(unsigned);
  // A quarter more room at a time, not twice as much: the bytes of a text's keys are most of the
  // table, and doubling left up to half of them unused.
  if (end > bytes_.capacity()) {
    bytes_.reserve(std::min(std::max(end, bytes_.capacity() + bytes_.capacity() / 4 + 4096),
                            std::max(end, max_bytes_)));
  }
  bytes_.resize(end);
  if (!key.empty()) std::memcpy(bytes_.data() + at, key.data(), key.size());
  if (!ids.empty()) {
    std::memcpy(bytes_.data() + ids_offset(at, key.size()), ids.data(),
                ids.size() * sizeof(unsigned));
  }
  // The slot is filled after all allocation, so one that throws leaves it free and entries_
  // unchanged.
  auto& slot = const_cast<Slot&>(*free);
  slot.hash = hash;
  slot.at = static_cast<std::uint32_t>(at);
  slot.key_size = static_cast<std::uint16_t>(key.size());
  slot.id_count = static_cast<std::uint16_t>(ids.size());
  ++entries_;
}

bool TokenIdCache::find(std::uint64_t hash, std::string_view key, CompactIds& ids) const {
  const Shard& part = shard(hash);
  // Held until the ids are copied out, as they are read straight from the table's bytes.
  const std::lock_guard<std::mutex> lock(part.mutex);
  return part.table.find(hash, key, ids);
}

bool TokenIdCache::find(std::uint64_t hash, std::string_view key, IdRoom& room,
                        CompactIds& ids) const {
  const Shard& part = shard(hash);
  const std::lock_guard<std::mutex> lock(part.mutex);
  return part.table.find(hash, key, room, ids);
}

std::size_t TokenIdCache::size() const {
  std::size_t total = 0;
  for (const Shard& part : shards_) {
    // Shards are locked one at a time, so the total may mix moments while other threads add.
    const std::lock_guard<std::mutex> lock(part.mutex);
    total += part.table.size();
  }
  return total;
}

}  // namespace tir::idstrm

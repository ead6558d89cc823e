#include "rules/token_stream_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "foundation/character_class.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/utf8.h"
#include "language/lexicon_facade.h"
#include "rules/rule_labels.h"

namespace tir {

namespace idstrm {

namespace {

// Input symbols of the encoder network, as the domain builder writes them:
//   U+EF00 + decimal id        emit the id
//   U+EF01 / U+EF02 / U+EF03   the literal / a stem / a part-of-speech text follows
//   U+EF04 + name              property test
//   U+EF05 / U+EF06            a compound part's / the head's stem follows
//   U+EF07                     end of a section
//   U+EF08 + c                 part-of-speech class bit >> 16 is c
//   U+EF09 + min [+ max]       byte length of the literal
//   "??"                       any one character
//   ":..."                     a character of the class
//   anything else              its first character
constexpr unsigned kFirstMarker = 0xEF00;
constexpr unsigned kLastMarker = 0xEF09;
constexpr std::uint32_t kMaxId = matcher::id_mask;

const std::string& eps_text() {
  static const std::string text = "eps";
  return text;
}

// The decimal id of an emit symbol; false unless it is all digits and fits 24 bits.
bool read_id(const char* at, const char* end, std::uint32_t& id) {
  if (at == end) return false;
  std::uint64_t value = 0;
  for (; at != end; ++at) {
    if (*at < '0' || *at > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(*at - '0');
    if (value > kMaxId) return false;
  }
  id = static_cast<std::uint32_t>(value);
  return true;
}

EncoderSymbol read_symbol(const std::string& text) {
  using Kind = EncoderSymbol::Kind;
  EncoderSymbol symbol;
  const char* at = text.data();
  const char* const end = at + text.size();
  try {
    const unsigned first = string::unicode::next(at, end);
    if (first >= kFirstMarker && first <= kLastMarker) {
      switch (first) {
        case 0xEF00:
          symbol.kind = read_id(at, end, symbol.value) ? Kind::emit : Kind::bad_id;
          break;
        case 0xEF01:
          symbol.kind = Kind::literal;
          break;
        case 0xEF02:
          symbol.kind = Kind::stem;
          break;
        case 0xEF03:
          symbol.kind = Kind::pos_text;
          break;
        case 0xEF04:
          symbol.kind = Kind::property;
          symbol.text.assign(at, end);
          return symbol;
        case 0xEF05:
          symbol.kind = Kind::compound;
          break;
        case 0xEF06:
          symbol.kind = Kind::head;
          break;
        case 0xEF07:
          symbol.kind = Kind::end_of_section;
          break;
        case 0xEF08:
          // Unsigned arithmetic: bits shifted past the top are dropped, as the class test does.
          symbol.value = string::unicode::next(at, end) << 16;
          symbol.kind = Kind::pos_class;
          break;
        default:
          symbol.value = string::unicode::next(at, end);
          if (at != end) {
            symbol.maximum = string::unicode::next(at, end);
            symbol.has_maximum = true;
          }
          symbol.kind = Kind::length;
          break;
      }
    } else if (text == "??") {
      symbol.kind = Kind::any_character;
    } else if (first == ':' && text.size() > 1) {
      symbol.kind = Kind::character_class;
      symbol.text = text;
      return symbol;
    } else {
      symbol.kind = Kind::character;
      symbol.value = first;
    }
  } catch (const utf8::exception&) {
    symbol.kind = Kind::malformed;
  }
  if (symbol.kind == Kind::malformed || symbol.kind == Kind::bad_id) symbol.text = text;
  return symbol;
}

std::vector<EncoderSymbol> input_symbols(const EncoderLabels::Network& network) {
  std::vector<EncoderSymbol> symbols;
  const fst::SymbolTable* table = network.InputSymbols();
  if (table == nullptr) return symbols;
  const auto count = static_cast<std::size_t>(table->NumSymbols());
  symbols.reserve(count);
  for (std::size_t label = 0; label < count; ++label) {
    symbols.push_back(read_symbol(table->Find(static_cast<std::int64_t>(label))));
  }
  return symbols;
}

std::vector<EncoderSymbol> output_symbols(const EncoderLabels::Network& network) {
  std::vector<EncoderSymbol> symbols;
  const fst::SymbolTable* table = network.OutputSymbols();
  if (table == nullptr) return symbols;
  const auto count = static_cast<std::size_t>(table->NumSymbols());
  symbols.resize(count);
  for (std::size_t label = 0; label < count; ++label) {
    symbols[label].text = table->Find(static_cast<std::int64_t>(label));
  }
  return symbols;
}

[[noreturn]] void throw_missing_symbol(const char* table, fst::StdArc::Label label,
                                       std::size_t count) {
  std::ostringstream message;
  message << "token encoder arc label " << label << " has no " << table << " symbol (the table has "
          << count << ")";
  throw std::out_of_range(message.str());
}

const EncoderSymbol& symbol_at(const std::vector<EncoderSymbol>& symbols, const char* table,
                               fst::StdArc::Label label) {
  if (label < 0 || static_cast<std::size_t>(label) >= symbols.size()) {
    throw_missing_symbol(table, label, symbols.size());
  }
  return symbols[static_cast<std::size_t>(label)];
}

// A symbol that cannot be used: decoding it again raises utfcpp's own error; an id that is no
// number is the network's fault.
[[noreturn]] void refuse_symbol(const EncoderSymbol& symbol) {
  if (symbol.kind == EncoderSymbol::Kind::malformed) {
    const char* at = symbol.text.data();
    const char* const end = at + symbol.text.size();
    while (true) string::unicode::next(at, end);
  }
  std::ostringstream message;
  message << "token encoder id symbol is not a number of at most 24 bits [" << symbol.text << "]";
  throw tir::Exception(message);
}

}  // namespace

EncoderLabels::EncoderLabels(std::shared_ptr<Network> network)
    : network_(std::move(network)),
      input_(network_ ? input_symbols(*network_) : std::vector<EncoderSymbol>()),
      output_(network_ ? output_symbols(*network_) : std::vector<EncoderSymbol>()) {
  // Giving an encoder back then never needs room.
  idle_.reserve(kIdleEncoders);
}

EncoderLabels::~EncoderLabels() = default;

std::shared_ptr<TokenEncoder> EncoderLabels::lend_encoder(
    std::shared_ptr<const EncoderLabels> labels) {
  std::unique_ptr<TokenEncoder> encoder;
  {
    const std::lock_guard<std::mutex> lock(labels->idle_mutex_);
    if (!labels->idle_.empty()) {
      encoder = std::move(labels->idle_.back());
      labels->idle_.pop_back();
    }
  }
  if (encoder) {
    encoder->labels_ = labels;
  } else {
    encoder = std::make_unique<TokenEncoder>(labels);
  }
  // The deleter holds the labels, so that the idle list it fills outlives the give-back.
  return std::shared_ptr<TokenEncoder>(
      encoder.release(), [labels = std::move(labels)](TokenEncoder* lent) {
        std::unique_ptr<TokenEncoder> back(lent);
        back->labels_.reset();
        back->room_ = nullptr;
        const std::lock_guard<std::mutex> lock(labels->idle_mutex_);
        if (labels->idle_.size() < kIdleEncoders) labels->idle_.push_back(std::move(back));
      });
}

std::shared_ptr<const EncoderLabels> prepared_labels(const EncoderFacade& facade) {
  if (!facade.network) return nullptr;
  std::shared_ptr<const EncoderLabels> labels = std::atomic_load(&facade.prepared_labels);
  if (labels && labels->network() == facade.network) return labels;
  // Two documents that come first at once may both make them; either result serves.
  labels = std::make_shared<const EncoderLabels>(facade.network);
  std::atomic_store(&facade.prepared_labels, labels);
  return labels;
}

TokenEncoder::TokenEncoder(std::shared_ptr<const EncoderLabels> labels, long step_budget)
    : IntrusiveMatcher(this, labels->network().get(), &labels->input(), &labels->output(),
                       &no_final_states_),
      labels_(std::move(labels)),
      step_budget_(step_budget) {
  // Ids past the network's largest, or past kMarkedIds, go in unmarked: the sort drops them
  // when they repeat.
  std::uint32_t largest = 0;
  bool any = false;
  for (const EncoderSymbol& symbol : labels_->input()) {
    if (symbol.kind != EncoderSymbol::Kind::emit) continue;
    largest = std::max(largest, symbol.value);
    any = true;
  }
  if (any) marks_.assign(std::min<std::size_t>(std::size_t{largest} + 1, kMarkedIds), 0u);
}

TokenIdCache::Shard& TokenIdCache::shard(std::uint64_t hash) const {
  // The slots take the low bits of the same hash: the shard takes high ones.
  return shards_[(hash >> 56) % kShards];
}

namespace {

// The high and low halves of the full product, folded: one multiplication mixes every input bit
// into every output bit.
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

constexpr std::uint64_t kMix0 = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kMix1 = 0xe7037ed1a0b428dbULL;
constexpr std::uint64_t kMix2 = 0x8ebc6af09c88c6e3ULL;

}  // namespace

std::uint64_t TokenIdCache::hash(std::string_view key) {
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
    std::uint64_t tail = 0;
    std::memcpy(&tail, at, left);
    state = fold_multiply(tail ^ kMix2, state ^ kMix0);
  }
  const std::uint64_t hash = fold_multiply(state ^ kMix0, key.size() ^ kMix1);
  return hash != 0 ? hash : 1;
}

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
  if (entries_ == 0) return nullptr;
  const Slot& slot = probe(hash, key);
  if (slot.hash == 0) return nullptr;
  count = slot.id_count;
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
  return entries_ >= max_entries_ || end > max_bytes_;
}

void IdTable::clear() {
  if (entries_ == 0) return;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  bytes_.clear();
  entries_ = 0;
}

void IdTable::add(std::uint64_t hash, std::string_view key, const CompactIds& ids) {
  if (full(key.size(), ids.size())) return;
  if (slots_.empty()) slots_.resize(64);
  if (probe(hash, key).hash != 0) return;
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
  }
  const std::size_t at = bytes_.size();
  bytes_.resize(ids_offset(at, key.size()) + ids.size() * sizeof(unsigned));
  if (!key.empty()) std::memcpy(bytes_.data() + at, key.data(), key.size());
  if (!ids.empty()) {
    std::memcpy(bytes_.data() + ids_offset(at, key.size()), ids.data(),
                ids.size() * sizeof(unsigned));
  }
  // The probe again: growing moved the slots.
  auto& slot = const_cast<Slot&>(probe(hash, key));
  slot.hash = hash;
  slot.at = static_cast<std::uint32_t>(at);
  slot.key_size = static_cast<std::uint32_t>(key.size());
  slot.id_count = static_cast<std::uint32_t>(ids.size());
  ++entries_;
}

bool TokenIdCache::find(std::uint64_t hash, std::string_view key, CompactIds& ids) const {
  const Shard& part = shard(hash);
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
    const std::lock_guard<std::mutex> lock(part.mutex);
    total += part.table.size();
  }
  return total;
}

void TokenIdCache::add(std::uint64_t hash, std::string_view key, const CompactIds& ids) {
  Shard& part = shard(hash);
  const std::lock_guard<std::mutex> lock(part.mutex);
  part.table.add(hash, key, ids);
}

namespace {

// A token's key holds all that a walk reads of it, field by field. Names the process pools
// (parts of speech, extras, property sets) stand as their pool word: equal words are equal
// names for the life of the process, so a word stands for the text at a fraction of its cost.
// A name the pool did not take stands as a 0 word and its text. Texts carry their length, so
// that no two tokens share a key. One function lists the fields for the three uses: hashing,
// comparing with a stored key, and writing one; each field answers false to stop early.
template <typename Fields>
[[gnu::always_inline]] inline bool name_field(Fields& fields, const PooledName& name) {
  if (const std::uintptr_t word = name.pooled_entry(); word != 0) return fields.word(word);
  return fields.word(0) && fields.text(name.str()) && fields.word(name.pos_id());
}

// A reading without parts gives the fields of empty lists without reading them.
template <typename Fields>
[[gnu::always_inline]] inline bool reading_fields(Fields& fields, const MorphData& reading) {
  if (!name_field(fields, reading.pos) || !fields.text(reading.stem.view())) return false;
  if (reading.plain()) return fields.word(0);
  if (!fields.word(reading.extras().size())) return false;
  for (const PooledName& extra : reading.extras()) {
    if (!name_field(fields, extra)) return false;
  }
  return true;
}

template <typename Fields>
[[gnu::always_inline]] inline bool token_fields(Fields& fields, const Token& token) {
  if (!fields.text(token.text())) return false;
  if (const std::uintptr_t word = token.properties.pooled_record(); word != 0) {
    if (!fields.word(word)) return false;
  } else {
    if (!fields.word(0) || !fields.word(token.properties.size())) return false;
    for (const std::string& property : token.properties) {
      if (!fields.text(property)) return false;
    }
  }
  if (!fields.word(token.readings.size())) return false;
  for (const MorphData& reading : token.readings) {
    if (!reading_fields(fields, reading)) return false;
    if (reading.plain()) {
      if (!fields.word(0)) return false;
      continue;
    }
    if (!fields.word(reading.components().size())) return false;
    for (const MorphData& part : reading.components()) {
      if (!reading_fields(fields, part)) return false;
    }
  }
  return true;
}

std::uint32_t load_half(const char* at) {
  std::uint32_t half;
  std::memcpy(&half, at, sizeof half);
  return half;
}

// A text of at most sixteen bytes as two words, from two loads that overlap: no loop and no
// call. Equal texts of one length give equal words, and unequal ones unequal words.
[[gnu::always_inline]] inline void short_text_words(const char* at, std::size_t size,
                                                    std::uint64_t& a, std::uint64_t& b) {
  if (size >= 8) {
    a = load_word(at);
    b = load_word(at + size - 8);
  } else if (size >= 4) {
    a = load_half(at);
    b = load_half(at + size - 4);
  } else {
    a = size == 0 ? 0
                  : (std::uint64_t{static_cast<unsigned char>(at[0])} << 16) |
                        (std::uint64_t{static_cast<unsigned char>(at[size / 2])} << 8) |
                        static_cast<unsigned char>(at[size - 1]);
    b = 0;
  }
}

// Hashes the fields as they come, with no key written: one multiplication per word or short
// text. Counts the bytes the key would take, so that a stored key of another size is passed
// over unread.
class FieldHasher {
 public:
  bool word(std::uint64_t value) {
    state_ = fold_multiply(value ^ kMix1, state_ ^ kMix2);
    size_ += sizeof value;
    return true;
  }
  bool text(std::string_view text) {
    const char* const at = text.data();
    const std::size_t size = text.size();
    std::uint64_t a;
    std::uint64_t b;
    if (size > 16) {
      const char* from = at;
      for (std::size_t left = size; left > 16; from += 16, left -= 16) {
        state_ = fold_multiply(load_word(from) ^ kMix1, load_word(from + 8) ^ state_);
      }
      a = load_word(at + size - 16);
      b = load_word(at + size - 8);
    } else {
      short_text_words(at, size, a, b);
    }
    state_ = fold_multiply(a ^ kMix1 ^ size, b ^ state_ ^ kMix0);
    size_ += sizeof(std::uint32_t) + size;
    return true;
  }
  std::uint64_t hash() const {
    const std::uint64_t hash = fold_multiply(state_ ^ kMix0, size_ ^ kMix1);
    return hash != 0 ? hash : 1;
  }
  std::size_t key_size() const { return size_; }

 private:
  std::uint64_t state_ = kMix0;
  std::size_t size_ = 0;
};

// Compares the fields with a stored key of the size the token's key would take, stopping at the
// first that differs. The sizes being equal, fields that agree so far end within the key.
class FieldComparer {
 public:
  explicit FieldComparer(const char* stored) : at_(stored) {}
  bool word(std::uint64_t value) {
    std::uint64_t stored;
    std::memcpy(&stored, at_, sizeof stored);
    at_ += sizeof stored;
    return stored == value;
  }
  bool text(std::string_view text) {
    std::uint32_t size;
    std::memcpy(&size, at_, sizeof size);
    at_ += sizeof size;
    if (size != text.size()) return false;
    const char* const stored = at_;
    at_ += size;
    if (size > 16) return std::memcmp(stored, text.data(), size) == 0;
    std::uint64_t a, b, c, d;
    short_text_words(stored, size, a, b);
    short_text_words(text.data(), size, c, d);
    return a == c && b == d;
  }

 private:
  const char* at_;
};

// Writes the fields into a buffer that keeps its length between tokens, so that a key costs
// copies into room that is already there, not a string growing append by append.
class FieldWriter {
 public:
  explicit FieldWriter(std::string& buffer) : buffer_(buffer) {}

  bool word(std::uint64_t value) {
    bytes(&value, sizeof value);
    return true;
  }
  bool text(std::string_view text) {
    const auto size = static_cast<std::uint32_t>(text.size());
    bytes(&size, sizeof size);
    bytes(text.data(), text.size());
    return true;
  }
  std::string_view key() const { return {buffer_.data(), size_}; }

 private:
  void bytes(const void* from, std::size_t count) {
    if (count > buffer_.size() - size_) buffer_.resize(std::max(2 * buffer_.size(), size_ + count));
    if (count != 0) std::memcpy(buffer_.data() + size_, from, count);
    size_ += count;
  }

  std::string& buffer_;
  std::size_t size_ = 0;
};

// The key stands at the front of `buffer`.
std::string_view token_key(const Token& token, std::string& buffer) {
  FieldWriter writer(buffer);
  token_fields(writer, token);
  return writer.key();
}

// The key of the common token, in six words: a literal of at most sixteen bytes, properties and
// a part of speech that the pools hold (or none), and at most one reading, without extras or
// parts, whose stem is inline or pooled. Each field then stands as words that tell its text
// exactly (a pooled text by its address), so the key is made, hashed and compared in a few
// instructions where the general form walks every field twice. Its first half-word is no
// literal's size, so it never equals a key of the general form.
struct ShortKey {
  static constexpr std::uint64_t kMarker = 0xFFFFFFFFu;
  static constexpr std::size_t kWords = 6;
  std::uint64_t words[kWords];

  std::string_view view() const { return {reinterpret_cast<const char*>(words), sizeof words}; }
  bool equals(std::string_view stored) const {
    if (stored.size() != sizeof words) return false;
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
      differ |= load_word(stored.data() + sizeof(std::uint64_t) * i) ^ words[i];
    }
    return differ == 0;
  }
  std::uint64_t hash() const {
    std::uint64_t state = fold_multiply(words[0] ^ kMix1, words[1] ^ kMix2);
    state = fold_multiply(words[2] ^ state, words[3] ^ kMix0);
    state = fold_multiply(words[4] ^ state, words[5] ^ kMix1);
    const std::uint64_t hash = fold_multiply(state ^ kMix0, sizeof words ^ kMix2);
    return hash != 0 ? hash : 1;
  }
};

// False when the token is not of the common kind.
bool short_key(const Token& token, ShortKey& key) {
  const std::string_view text = token.text();
  if (text.size() > 16 || token.readings.size() > 1) return false;
  const std::uint64_t properties = token.properties.pooled_record();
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
  key.words[0] =
      ShortKey::kMarker | (static_cast<std::uint64_t>(text.size()) << 32) | (stem_code << 40);
  short_text_words(text.data(), text.size(), key.words[1], key.words[2]);
  key.words[3] = properties;
  key.words[4] = pos;
  key.words[5] = stem;
  return true;
}

// Each distinct id of the sorted list as a token label of the sentence (none when null).
void add_labels(const CompactIds& ids, Sentence* sentence) {
  if (sentence == nullptr) return;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i == 0 || ids[i] != ids[i - 1]) sentence->insert_label(matcher::kind_token | ids[i]);
  }
}

// The ids of a common token that the encoder's own table holds, read in line: most tokens of a
// document end here, and the call, the shared cache and the walk are left for the others.
[[gnu::always_inline]] inline bool own_ids(const IdTable& table, IdRoom* room, Token& token) {
  ShortKey key;
  if (room == nullptr || !short_key(token, key)) return false;
  const auto same = [&key](std::string_view stored) { return key.equals(stored); };
  return table.find_if(key.hash(), same, *room, token.ids);
}

}  // namespace

void TokenEncoder::encode(Token& token, Sentence* sentence) {
  encode_ids(token);
  add_labels(token.ids, sentence);
}

void TokenEncoder::encode(Token& token, std::vector<unsigned>& labels) {
  // An encoder with a step limit of its own walks every token, so that its limit shows.
  if (step_budget_ != kTokenStepBudget || !own_ids(own_tokens_, room_, token)) encode_ids(token);
  // The same ids recur token after token within a sentence: each goes in once, so that the
  // sentence's labels are sorted once as few.
  const std::size_t marked = marks_.size();
  for (const unsigned id : token.ids) {
    if (id < marked) {
      if (marks_[id] == mark_) continue;
      marks_[id] = mark_;
    }
    labels.push_back(matcher::kind_token | id);
  }
}

void TokenEncoder::new_labels() {
  if (++mark_ != 0) return;
  std::fill(marks_.begin(), marks_.end(), 0u);
  mark_ = 1;
}

template <typename Same>
bool TokenEncoder::find_ids(std::uint64_t hash, const Same& same, std::string_view stored_key,
                            Token& token, TokenIdCache& known) {
  if (room_ != nullptr ? own_tokens_.find_if(hash, same, *room_, token.ids)
                       : own_tokens_.find_if(hash, same, token.ids)) {
    return true;
  }
  if (room_ != nullptr ? known.find_if(hash, same, *room_, token.ids)
                       : known.find_if(hash, same, token.ids)) {
    own_tokens_.add(hash, stored_key.empty() ? token_key(token, key_buffer_) : stored_key,
                    token.ids);
    return true;
  }
  return false;
}

void TokenEncoder::encode_ids(Token& token) {
  // An encoder with a step limit of its own walks every token, so that its limit shows.
  TokenIdCache* const known = step_budget_ == kTokenStepBudget ? &labels_->known_tokens() : nullptr;
  std::uint64_t hash = 0;
  ShortKey short_form;
  bool is_short = false;
  if (known != nullptr) {
    is_short = short_key(token, short_form);
    if (is_short) {
      hash = short_form.hash();
      const auto same = [&short_form](std::string_view stored) {
        return short_form.equals(stored);
      };
      if (find_ids(hash, same, short_form.view(), token, *known)) return;
    } else {
      // Most tokens are found: their key is written out only when it is stored.
      FieldHasher hasher;
      token_fields(hasher, token);
      hash = hasher.hash();
      const std::size_t key_size = hasher.key_size();
      const auto same = [&token, key_size](std::string_view stored) {
        if (stored.size() != key_size) return false;
        FieldComparer comparer(stored.data());
        return token_fields(comparer, token);
      };
      if (find_ids(hash, same, {}, token, *known)) return;
    }
  }
  token_ = &token;
  reading_ = nullptr;
  hyphen_ = false;
  stopped_ = false;
  steps_left_ = step_budget_;
  nesting_ = 0;
  token.ids.clear();
  stack_.clear();

  const StateId start = network_->Start();
  if (start == fst::kNoStateId) return;
  literal_.assign(token.text());
  const Position begin = literal_.data();
  const Position end = begin + literal_.size();
  // The literal is read only inside its section; at the root the input is used up.
  Input live(begin, end, end);
  found_.clear();
  push(start, live.current, &eps_text());
  sub_matcher(live);
  stack_.clear();

  // Sorting once gives what inserting each id at the upper bound of its equals gives, without
  // moving the ids found earlier on every insertion.
  std::sort(found_.begin(), found_.end());
  if (room_ != nullptr) {
    token.ids = room_->view(found_.data(), found_.data() + found_.size());
  } else {
    token.ids.assign(found_.begin(), found_.end());
  }
  if (!stopped_ && known != nullptr) {
    const std::string_view key = is_short ? short_form.view() : token_key(token, key_buffer_);
    known->add(hash, key, token.ids);
    own_tokens_.add(hash, key, token.ids);
  }

  if (stopped_) {
    wlog::write(wlog::general_channel, wlog::debug, [&](std::ostream& out) {
      out << "token encoder: walk over the token at " << token.begin << '-' << token.end
          << " stopped at its limit of " << step_budget_ << " steps, " << kTokenMaxDepth
          << " positions or " << kTokenMaxNesting << " nested sections; it keeps "
          << token.ids.size() << " ids";
    });
  }
  token_ = nullptr;
}

void TokenEncoder::sub_matcher(Input& input) {
  const std::size_t depth = stack_.size();
  while (!stack_.empty() && stack_.size() >= depth) {
    if (--steps_left_ < 0) {
      stop();
      return;
    }
    auto& top = stack_.top();
    if (top.state == -1 || top.done()) {
      input.current = top.position;
      stack_.pop();
    } else {
      check(top.state, top.value(), input);
    }
  }
}

void TokenEncoder::stop() {
  stopped_ = true;
  // Every walk below ends once the stack is empty.
  stack_.clear();
}

bool TokenEncoder::push(StateId state, Position position, const std::string* text) {
  if (stopped_) return false;
  if (stack_.size() >= kTokenMaxDepth) {
    stop();
    return false;
  }
  stack_.push(state, position, text);
  return true;
}

void TokenEncoder::nested_walk(StateId state, std::string_view text, const std::string* extra) {
  if (nesting_ >= kTokenMaxNesting) {
    stop();
    return;
  }
  const Position begin = text.data();
  Input local(begin, begin + text.size());
  if (!push(state, local.current, extra)) return;
  ++nesting_;
  sub_matcher(local);
  --nesting_;
}

// Within a section read from one reading, later tests of the path look at that reading; the
// reading that was current before comes back afterwards, so that a path sharing the start of
// this one still tests the reading its own stem matched.
void TokenEncoder::reading_walk(StateId state, const MorphData* reading, std::string_view text) {
  const MorphData* before = reading_;
  reading_ = reading;
  nested_walk(state, text, &eps_text());
  reading_ = before;
}

// A part-of-speech text also accepts tags that go on with '-' ("Aux-Fin" accepts
// "Aux-Fin-be"): while it is read, the ends of sections accept a '-' with text after it.
void TokenEncoder::pos_walk(StateId state, const std::string& text) {
  const bool before = hyphen_;
  hyphen_ = true;
  nested_walk(state, text, &eps_text());
  hyphen_ = before;
}

void TokenEncoder::check(const StateId& /*state*/, const fst::StdArc& arc, Input& input) {
  using Kind = EncoderSymbol::Kind;
  // Each arc is tried once; the arc itself lives in the network, not on the stack.
  stack_.top().next();
  const EncoderSymbol& symbol = symbol_at(labels_->input(), "input", arc.ilabel);
  const EncoderSymbol& output = symbol_at(labels_->output(), "output", arc.olabel);
  const StateId next = arc.nextstate;
  const bool consumed = input.consumed();

  switch (symbol.kind) {
    case Kind::emit:
    case Kind::bad_id:
      if (consumed || *input.current == '-') {
        if (symbol.kind == Kind::bad_id) refuse_symbol(symbol);
        found_.push_back(symbol.value);
      }
      return;
    case Kind::literal:
      if (consumed) nested_walk(next, literal_, &literal_);
      return;
    case Kind::stem:
      if (!consumed) return;
      for (const MorphData& reading : token_->readings) {
        reading_walk(next, &reading, reading.stem);
        if (stopped_) return;
      }
      return;
    case Kind::pos_text:
      if (!consumed) return;
      if (reading_ != nullptr) {
        pos_walk(next, reading_->pos);
        return;
      }
      for (const MorphData& reading : token_->readings) {
        pos_walk(next, reading.pos);
        if (stopped_) return;
      }
      return;
    case Kind::property:
      if (!consumed) return;
      // A property has no text, so the rest of the path goes on over the input that is used
      // up already: one continuation per holder of the property.
      if (token_->properties.count(symbol.text) != 0) {
        push(next, input.current, &eps_text());
        return;
      }
      for (const MorphData& reading : token_->readings) {
        for (const std::string& extra : reading.extras()) {
          if (extra == symbol.text && !push(next, input.current, &eps_text())) return;
        }
      }
      return;
    case Kind::compound:
      if (!consumed) return;
      for (const MorphData& reading : token_->readings) {
        reading_walk(next, &reading, reading.stem);
        for (const MorphData& part : reading.components()) {
          if (stopped_) return;
          reading_walk(next, &part, part.stem);
        }
        if (stopped_) return;
      }
      return;
    case Kind::head:
      if (!consumed) return;
      for (const MorphData& reading : token_->readings) {
        const CompactText& stem =
            reading.components().empty() ? reading.stem : reading.components().back().stem;
        reading_walk(next, &reading, stem);
        if (stopped_) return;
      }
      return;
    case Kind::end_of_section:
      if (consumed || (hyphen_ && *input.current == '-')) {
        if (push(next, input.current, &eps_text())) input.current = input.end;
      }
      return;
    case Kind::pos_class:
      if (!consumed) return;
      if (reading_ != nullptr) {
        if ((reading_->pos_id() & 0xFFFF0000u) == symbol.value) {
          push(next, input.current, &eps_text());
        }
        return;
      }
      for (const MorphData& reading : token_->readings) {
        if ((reading.pos_id() & 0xFFFF0000u) == symbol.value &&
            !push(next, input.current, &eps_text()))
          return;
      }
      return;
    case Kind::length: {
      const std::size_t length = literal_.size();
      const bool fits = symbol.has_maximum ? symbol.value <= length && length <= symbol.maximum
                                           : length == symbol.value;
      if (fits) push(next, input.current, &eps_text());
      return;
    }
    case Kind::any_character:
    case Kind::character_class:
    case Kind::character: {
      if (consumed) return;
      Position after = input.current;
      const unsigned code_point = string::unicode::next(after, input.end);
      bool accepted = true;
      const std::string* text = &literal_;
      if (symbol.kind == Kind::character_class) {
        accepted = string::check_character_class(static_cast<int>(code_point), symbol.text);
        text = &output.text;
      } else if (symbol.kind == Kind::character) {
        accepted = code_point == symbol.value;
        text = &output.text;
      }
      if (accepted && push(next, input.current, text)) input.current = after;
      return;
    }
    case Kind::malformed:
      refuse_symbol(symbol);
  }
}

void ConceptEncoder::encode(Concept& concept, Sentence* sentence) const {
  const unsigned* const id = encode(concept);
  if (id != nullptr && sentence != nullptr) sentence->insert_label(matcher::kind_concept | *id);
}

const unsigned* ConceptEncoder::encode(Concept& concept) const {
  const unsigned* const id = domain_->concept_id(concept.uri.str());
  if (id != nullptr) concept.push(*id);
  return id;
}

}  // namespace idstrm

namespace {

// The labels' room of the thread's last visitor: a document of a few sentences would otherwise
// grow it afresh. Room grown past kSpareLabels by a long sentence goes with its visitor.
constexpr std::size_t kSpareLabels = std::size_t{1} << 16;
thread_local std::vector<unsigned> spare_labels;

}  // namespace

DispatchVisitor::DispatchVisitor(std::shared_ptr<idstrm::TokenEncoder> tokens,
                                 const idstrm::ConceptEncoder* concepts, bool clear)
    : tokens_(std::move(tokens)), concepts_(concepts), clear_(clear) {
  labels_.swap(spare_labels);
  labels_.clear();
}

DispatchVisitor::~DispatchVisitor() {
  if (labels_.capacity() <= kSpareLabels && labels_.capacity() > spare_labels.capacity()) {
    labels_.swap(spare_labels);
  }
}

void DispatchVisitor::visit(AnnotationCollection& collection) {
  for (Annotation& annotation : collection) {
    switch (annotation.type) {
      case Sentence::type_id: {
        auto& sentence = static_cast<Sentence&>(annotation);
        Sentence* const outer = sentence_;
        // The labels gathered so far belong to the outer sentence: the inner one's go after
        // them and leave with it.
        const std::size_t outer_labels = labels_.size();
        sentence_ = &sentence;
        if (clear_) sentence.labels.clear();
        // Marks of the outer sentence's ids do not hold within this one, nor this one's after
        // it: its labels leave with it.
        if (tokens_) tokens_->new_labels();
        visit(sentence.annotations);
        add_labels(sentence, outer_labels);
        if (tokens_) tokens_->new_labels();
        sentence_ = outer;
        break;
      }
      case Token::type_id:
        // An encoder replaces every token's ids.
        if (!tokens_) {
          if (clear_) static_cast<Token&>(annotation).ids.clear();
          break;
        }
        // Outside a sentence a token keeps its ids but gives no label.
        if (sentence_ != nullptr) {
          tokens_->encode(static_cast<Token&>(annotation), labels_);
        } else {
          tokens_->encode(static_cast<Token&>(annotation), nullptr);
        }
        break;
      case Concept::type_id: {
        auto& concept = static_cast<Concept&>(annotation);
        const unsigned* const id = concepts_ != nullptr ? concepts_->encode(concept) : nullptr;
        if (id == nullptr) {
          if (clear_) concept.id = 0;
        } else if (sentence_ != nullptr) {
          labels_.push_back(matcher::kind_concept | *id);
        }
        break;
      }
      default:
        break;
    }
  }
}

// A sentence's labels are gathered while its tokens are encoded and put in once, in order:
// inserting them one by one into the sorted set moved the labels after each one, token after
// token.
void DispatchVisitor::add_labels(Sentence& sentence, std::size_t first) {
  const auto begin = labels_.begin() + static_cast<std::ptrdiff_t>(first);
  if (begin == labels_.end()) return;
  std::sort(begin, labels_.end());
  const auto end = std::unique(begin, labels_.end());
  sentence.labels.insert_sorted(&*begin, &*begin + (end - begin));
  // As inserting each label one by one would.
  sentence.changed = true;
  labels_.resize(first);
}

void ClearEncodedStreamVisitor::visit(AnnotationCollection& collection) {
  for (Annotation& annotation : collection) {
    switch (annotation.type) {
      case Sentence::type_id: {
        auto& sentence = static_cast<Sentence&>(annotation);
        sentence.labels.clear();
        visit(sentence.annotations);
        break;
      }
      case Token::type_id:
        static_cast<Token&>(annotation).ids.clear();
        break;
      case Concept::type_id:
        static_cast<Concept&>(annotation).id = 0;
        break;
      default:
        break;
    }
  }
}

namespace {

const char* const kIdRoomKey = "encoded ids";

// The document's tokens view their ids here: a heap block per token cost an allocation on
// encoding and a free on release, token after token.
IdRoom& id_room(Blackboard& document) {
  std::shared_ptr<void>& slot = document.extensions[kIdRoomKey];
  if (!slot) slot = std::make_shared<IdRoom>();
  return *static_cast<IdRoom*>(slot.get());
}

}  // namespace

namespace {

bool encode_document(Blackboard& document, const std::shared_ptr<DomainFacade>& domain,
                     bool clear) {
  if (!document.annotations) return true;
  if (!domain) {
    if (clear) clear_encoded_stream(document);
    return true;
  }
  std::shared_ptr<idstrm::TokenEncoder> tokens;
  if (domain->token_encoder) {
    if (auto labels = idstrm::prepared_labels(*domain->token_encoder)) {
      tokens = idstrm::EncoderLabels::lend_encoder(std::move(labels));
      tokens->set_room(&id_room(document));
    }
  }
  const idstrm::ConceptEncoder concepts(*domain);
  DispatchVisitor visitor(std::move(tokens),
                          domain->concept_group_ids.empty() ? nullptr : &concepts, clear);
  visitor.visit(*document.annotations);
  return true;
}

}  // namespace

bool encode_stream(Blackboard& document, const std::shared_ptr<DomainFacade>& domain) {
  return encode_document(document, domain, false);
}

bool clear_and_encode_stream(Blackboard& document, const std::shared_ptr<DomainFacade>& domain) {
  return encode_document(document, domain, true);
}

void release_id_room(Blackboard& document) { document.extensions.erase(kIdRoomKey); }

void clear_encoded_stream(Blackboard& document) {
  if (!document.annotations) return;
  ClearEncodedStreamVisitor visitor;
  visitor.visit(*document.annotations);
}

}  // namespace tir

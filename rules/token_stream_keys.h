// The key of a token in the encoder's ids tables: all that a walk of the token-encoder network
// reads of a token, field by field, hashed, compared with a stored key or written out, and the
// short form of the common token. Functions of the token alone, for any thread; the encoder
// hashes and compares keys in line, token after token, so those parts live here inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "document/annotation.h"

namespace tir::idstrm::keys {

// The high and low halves of the full product, folded: one multiplication mixes every input bit
// into every output bit.
inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

constexpr std::uint64_t kMix0 = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kMix1 = 0xe7037ed1a0b428dbULL;
constexpr std::uint64_t kMix2 = 0x8ebc6af09c88c6e3ULL;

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

inline std::uint32_t load_half(const char* at) {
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

// Writes the token's key at the front of `buffer`, which keeps its length from one key to the
// next, and returns it.
std::string_view token_key(const Token& token, std::string& buffer);

// The key of a token for a network whose walks read nothing of its readings but the extras its
// property tests name: the literal, then a byte per such property telling how many holders it
// has (the walk goes on once per holder). Tokens that differ only in stems, parts of speech or
// other extras share it, and with it the ids that one walk found. Its first field is a text's
// size, as the full key's, but the full key is longer by its readings' count: the two never
// meet.
template <typename Fields>
[[gnu::always_inline]] inline bool literal_fields(Fields& fields, std::string_view literal,
                                                  std::uint64_t holders) {
  return fields.text(literal) && fields.word(holders);
}

// literal_fields written out at the front of `buffer`, as token_key does.
std::string_view literal_key(std::string_view literal, std::uint64_t holders, std::string& buffer);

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

// The short key of the token; false when the token is not of the common kind.
bool short_key(const Token& token, ShortKey& key);

// The short form of literal_fields, for a literal of at most sixteen bytes: its stem code (15)
// is no reading's, so it never equals the short key of a token.
inline void literal_short_key(std::string_view literal, std::uint64_t holders, ShortKey& key) {
  constexpr std::uint64_t kLiteralCode = 15;
  key.words[0] =
      ShortKey::kMarker | (static_cast<std::uint64_t>(literal.size()) << 32) | (kLiteralCode << 40);
  short_text_words(literal.data(), literal.size(), key.words[1], key.words[2]);
  key.words[3] = holders;
  key.words[4] = 0;
  key.words[5] = 0;
}

}  // namespace tir::idstrm::keys

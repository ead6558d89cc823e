// Where the tokens of one sentence list stand by id, so that a rule whose runs can only begin
// at a token of one label visits those tokens instead of testing every annotation of the list.
// A sentence pass runs its candidate rules one after another over the same list; their matches
// add concepts and end annotations but never tokens, and token ids change only when a document
// is encoded, so one index serves every rule of the pass. Built on the first look-up after
// reset(); belongs to one thread.
//
// A pass's rules start at a handful of labels, few of its tokens' ids: labels named with want()
// before the first look-up are indexed alone, one byte read per id and no sort, where sorting
// every id cost a dozen steps each. A look-up of a label not named still gets its answer, from
// an index of every id built then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "document/annotation.h"

namespace tir::matcher {

class TokenStarts {
 public:
  // Indexes, at the first look-up, the tokens of the list that begins at `first`; forgets the
  // labels wanted before.
  void reset(Annotation* first) {
    first_ = first;
    built_ = false;
    built_all_ = false;
    for (const std::uint32_t label : wanted_) slot_[slot_of(label)] = 0;
    wanted_.clear();
  }

  // A label that look-ups of this list will ask for. Named after a look-up, it costs the
  // index built again.
  void want(std::uint32_t label);

  // Appends to `out` the list positions (token ordinals) of the tokens with an id such that
  // id | 0x10000000 equals `label`, ascending.
  void append(std::uint32_t label, std::vector<std::uint32_t>& out) const;
  Annotation* token(std::uint32_t ordinal) const { return tokens_[ordinal]; }
  // Whether a token of `label` (as append() gives them) has a next token in the list that holds
  // one of the ids [first, last), or a live concept before that token (or before the list's
  // end) with one of the ids [concepts, concepts_end): a concept there begins at the next
  // token. Looks at no more than `limit` tokens of `label`, and lowers it by those it looked
  // at: past the limit, and for a label not named with want(), the answer is true without
  // looking.
  bool followed_by(std::uint32_t label, const std::uint32_t* first, const std::uint32_t* last,
                   const std::uint32_t* concepts, const std::uint32_t* concepts_end,
                   std::size_t& limit) const;

  // Trades storage with `other` and resets both. The label slots are not traded: once both
  // are reset every slot is 0 on either side, and a byte-by-byte swap of them cost more than
  // the rest of an executor's start and end together.
  void swap(TokenStarts& other) noexcept {
    reset(nullptr);
    other.reset(nullptr);
    tokens_.swap(other.tokens_);
    found_.swap(other.found_);
    ordinals_.swap(other.ordinals_);
    offsets_.swap(other.offsets_);
    all_.swap(other.all_);
    wanted_.swap(other.wanted_);
  }
  // Entries the storage holds room for.
  std::size_t room() const {
    return tokens_.capacity() + found_.capacity() + ordinals_.capacity() + offsets_.capacity() +
           all_.capacity() + wanted_.capacity();
  }

 private:
  // Wanted labels by a byte of their hash: 0 for none, else the place among the wanted labels
  // plus one, or kShared when several wanted labels share the slot. Most ids of a token are
  // wanted by no rule of the pass, and one byte read turns them down.
  static constexpr std::uint8_t kShared = 0xFF;
  static constexpr std::size_t kMaxWanted = kShared - 1;
  static unsigned slot_of(std::uint32_t label) { return (label * 0x9E3779B1u) >> 24; }
  // The place of `label` among the wanted labels; wanted_.size() when it is not one.
  std::size_t wanted_at(std::uint32_t label) const {
    const std::uint8_t slot = slot_[slot_of(label)];
    if (slot == 0) return wanted_.size();
    if (slot != kShared) {
      const std::size_t place = slot - 1u;
      return wanted_[place] == label ? place : wanted_.size();
    }
    for (std::size_t place = 0; place < wanted_.size(); ++place) {
      if (wanted_[place] == label) return place;
    }
    return wanted_.size();
  }
  void build() const;
  void build_all() const;

  Annotation* first_ = nullptr;
  mutable bool built_ = false;
  mutable bool built_all_ = false;
  mutable std::vector<Annotation*> tokens_;
  // (place among the wanted labels) << 32 | ordinal, in list order, while the index is built.
  mutable std::vector<std::uint64_t> found_;
  // The ordinals of each wanted label's tokens, ascending, label after label: those of place p
  // stand from offsets_[p] to offsets_[p + 1].
  mutable std::vector<std::uint32_t> ordinals_;
  mutable std::vector<std::uint32_t> offsets_;
  // (id | 0x10000000) << 32 | ordinal for every id, sorted; built only for a label not wanted.
  mutable std::vector<std::uint64_t> all_;
  std::vector<std::uint32_t> wanted_;
  std::uint8_t slot_[256] = {};
};

}  // namespace tir::matcher

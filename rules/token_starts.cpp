/*
 * Indexes the tokens of one annotation list by label, so that a look-up yields list positions
 * without scanning the list. The first look-up walks the list once, numbers its tokens and groups
 * the positions of the wanted labels. An unnamed label makes append() sort an index of every id,
 * while followed_by() just answers true. Naming a new label marks the first index stale, and the
 * next look-up rebuilds it.
 */
#include "rules/token_starts.h"

#include <algorithm>

#include "rules/rule_labels.h"

namespace tir::matcher {

void TokenStarts::want(std::uint32_t label) {
  // Past the slot's range, a label is answered from the index of every id.
  if (wanted_.size() >= kMaxWanted || wanted_at(label) != wanted_.size()) return;
  std::uint8_t& slot = slot_[slot_of(label)];
  // The first label named stores 1, the third 3; a second label falling on a taken slot turns it
  // into kShared, and wanted_at() then searches the list of labels.
  slot = slot == 0 ? static_cast<std::uint8_t>(wanted_.size() + 1) : kShared;
  wanted_.push_back(label);
  // Named late, the label needs the index built again.
  built_ = false;
}

void TokenStarts::build() const {
  tokens_.clear();
  found_.clear();
  const std::size_t wanted = wanted_.size();
  for (Annotation* at = first_; at != nullptr; at = at->next) {
    if (at->type != Token::type_id) continue;
    const auto ordinal = static_cast<std::uint32_t>(tokens_.size());
    tokens_.push_back(at);
    if (wanted == 0) continue;
    for (const unsigned id : static_cast<const Token*>(at)->ids) {
      const std::size_t place = wanted_at(id | kind_token);
      // Place 2 and ordinal 5 give 0x0000000200000005.
      if (place != wanted) found_.push_back(std::uint64_t{place} << 32 | ordinal);
    }
  }
  // By place, keeping list order within each: counted, then laid out.
  offsets_.assign(wanted + 1, 0);
  // Two labels with 2 and 1 entries count to [0, 2, 1] and sum to [0, 2, 3]; laying out moves that
  // to [2, 3, 3], and the shift, run from the top so no value is overwritten early, restores [0,
  // 2, 3].
  for (const std::uint64_t entry : found_) ++offsets_[(entry >> 32) + 1];
  for (std::size_t place = 0; place < wanted; ++place) offsets_[place + 1] += offsets_[place];
  ordinals_.resize(found_.size());
  for (const std::uint64_t entry : found_) {
    ordinals_[offsets_[entry >> 32]++] = static_cast<std::uint32_t>(entry);
  }
  // Each offset moved to its successor's start: shifted back by one place.
  for (std::size_t place = wanted; place > 0; --place) offsets_[place] = offsets_[place - 1];
  offsets_[0] = 0;
  built_ = true;
}

// Numbers come from tokens_, so build() must have run first.
void TokenStarts::build_all() const {
  all_.clear();
  for (std::uint32_t ordinal = 0; ordinal < tokens_.size(); ++ordinal) {
    for (const unsigned id : static_cast<const Token*>(tokens_[ordinal])->ids) {
      all_.push_back(std::uint64_t{id | kind_token} << 32 | ordinal);
    }
  }
  std::sort(all_.begin(), all_.end());
  built_all_ = true;
}

void TokenStarts::append(std::uint32_t label, std::vector<std::uint32_t>& out) const {
  if (!built_) build();
  std::uint32_t last = 0;
  bool any = false;
  // A token that holds the id twice is one start.
  const auto add = [&out, &last, &any](std::uint32_t ordinal) {
    // The flag is needed because last starts at 0, which is also the first token's ordinal.
    if (any && ordinal == last) return;
    out.push_back(ordinal);
    last = ordinal;
    any = true;
  };
  const std::size_t place = wanted_at(label);
  if (place != wanted_.size()) {
    for (std::uint32_t k = offsets_[place]; k < offsets_[place + 1]; ++k) add(ordinals_[k]);
    return;
  }
  if (!built_all_) build_all();
  // With ordinal 0 in the low half, the key sorts no later than any entry of its label.
  const std::uint64_t key = std::uint64_t{label} << 32;
  for (auto at = std::lower_bound(all_.begin(), all_.end(), key);
       at != all_.end() && (*at >> 32) == label; ++at) {
    add(static_cast<std::uint32_t>(*at));
  }
}

bool TokenStarts::followed_by(std::uint32_t label, const std::uint32_t* first,
                              const std::uint32_t* last, const std::uint32_t* concepts,
                              const std::uint32_t* concepts_end, std::size_t& limit) const {
  if (!built_) build();
  const std::size_t place = wanted_at(label);
  if (place == wanted_.size()) return true;
  const std::size_t from = offsets_[place];
  const std::size_t to = offsets_[place + 1];
  // With a limit of 10, a label of 4 tokens leaves 6; one of 7 tokens then answers true and still
  // leaves 6.
  if (to - from > limit) return true;
  limit -= to - from;
  for (std::size_t k = from; k < to; ++k) {
    const std::size_t next = std::size_t{ordinals_[k]} + 1;
    const Annotation* const stop = next < tokens_.size() ? tokens_[next] : nullptr;
    if (concepts != concepts_end) {
      for (const Annotation* at = tokens_[next - 1]->next; at != stop; at = at->next) {
        if (at->type != Concept::type_id) continue;
        for (const std::uint32_t* id = concepts; id != concepts_end; ++id) {
          if (static_cast<const Concept*>(at)->has(*id)) return true;
        }
      }
    }
    // The last token has no successor to test, but concepts after it were tested above.
    if (stop == nullptr) continue;
    const auto* token = static_cast<const Token*>(stop);
    for (const std::uint32_t* id = first; id != last; ++id) {
      if (token->has(*id)) return true;
    }
  }
  return false;
}

}  // namespace tir::matcher

// The tagger's decoding: the lattice of a window of tokens, its columns weighed from the score
// tables, the best path (over tags, or over pairs of tags with a tag trigram model), and each
// token pruned to the readings of its chosen tag.
#include "language/hmm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "document/derived_readings.h"
#include "document/pos_table.h"
#include "document/token_flags.h"
#include "document/token_predicates.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "language/suffix_guesser.h"

namespace tir::core::hmm {

namespace {

constexpr unsigned kPunctClass = 0x8000000;
// What a table entry of +inf (or a number beyond float range) scores.
constexpr double kInfiniteScore = std::numeric_limits<double>::infinity();

constexpr std::size_t kLinearExtras = 32;

// Keeps the readings of the chosen id; later readings that share the first one's stem are
// merged into it.
void merge_chosen(tir::Readings& readings, std::uint32_t chosen) {
  readings.remove_if([chosen](const tir::MorphData& r) { return r.pos_id() != chosen; });
  if (readings.size() < 2) return;
  tir::MorphData& first = readings.front();
  // The extras F already has; made only once they are too many to search one by one, so that
  // merging many readings stays linear in their extras.
  std::unordered_set<std::string> seen;
  // One pass that closes the gaps as it goes: erasing one by one would move the rest each time.
  auto kept = std::next(readings.begin());
  for (auto it = kept; it != readings.end(); ++it) {
    if (it->stem != first.stem) {
      if (kept != it) *kept = std::move(*it);
      ++kept;
      continue;
    }
    for (auto& extra : it->extras()) {
      if (seen.empty() && first.extras().size() <= kLinearExtras) {
        if (std::find(first.extras().begin(), first.extras().end(), extra) ==
            first.extras().end()) {
          first.mutable_extras().push_back(extra);
        }
        continue;
      }
      if (seen.empty()) seen.insert(first.extras().begin(), first.extras().end());
      if (seen.insert(extra).second) first.mutable_extras().push_back(extra);
    }
  }
  readings.erase(kept, readings.end());
}

// Keeps the token's readings of the chosen id, merged. Tables whose scores overflow can leave
// the decoder choosing an id that none of the token's readings has: the token then keeps them
// all rather than losing every one.
void keep_chosen(Token& token, std::uint32_t chosen) {
  if (std::none_of(token.readings.begin(), token.readings.end(),
                   [chosen](const tir::MorphData& r) { return r.pos_id() == chosen; })) {
    return;
  }
  // One reading, of the chosen id: the token keeps the list it shares.
  if (token.readings.size() < 2) return;
  tir::change_by_key(token.readings, chosen,
                     [chosen](tir::Readings& readings) { merge_chosen(readings, chosen); });
}

}  // namespace

namespace detail {

// --- viterbi_element -----------------------------------------------------------------------

namespace {
struct IdLess {
  bool operator()(const std::pair<std::uint32_t, PosData>& cell, std::uint32_t id) const {
    return cell.first < id;
  }
};
}  // namespace

PosData* viterbi_element::find(std::uint32_t id) {
  auto it = std::lower_bound(cells.begin(), cells.end(), id, IdLess());
  return it != cells.end() && it->first == id ? &it->second : nullptr;
}

const PosData* viterbi_element::find(std::uint32_t id) const {
  auto it = std::lower_bound(cells.begin(), cells.end(), id, IdLess());
  return it != cells.end() && it->first == id ? &it->second : nullptr;
}

PosData& viterbi_element::insert(std::uint32_t id, const PosData& initial, bool& added) {
  auto it = std::lower_bound(cells.begin(), cells.end(), id, IdLess());
  added = it == cells.end() || it->first != id;
  if (added) it = cells.emplace(it, id, initial);
  return it->second;
}

// --- CalculatePermutation ------------------------------------------------------------------

CalculatePermutation::CalculatePermutation(const Resource& resource) : resource(&resource) {}

namespace {
const double* find_in(const EmissionRow* row, std::uint32_t id) {
  if (row == nullptr) return nullptr;
  for (const EmissionEntry& entry : *row) {
    if (entry.id == id) return &entry.score;
  }
  return nullptr;
}

// `word` with all but its first letter lowered, when it is two or more ASCII capitals.
bool capitalised_variant(std::string_view word, std::string& out) {
  if (word.size() < 2) return false;
  for (const char c : word) {
    if (c < 'A' || c > 'Z') return false;
  }
  out.assign(word);
  for (std::size_t i = 1; i < out.size(); ++i) out[i] = static_cast<char>(out[i] - 'A' + 'a');
  return true;
}
}  // namespace

const EmissionRow* CalculatePermutation::row_of(std::string_view key) const {
  return resource->scores.row(key);
}

void CalculatePermutation::select_token(const Token& token) {
  lowered_row_ = nullptr;
  use_lowered_ = false;
  const ScoreTables& scores = resource->scores;
  if (!scores.has_rows()) return;
  const std::string_view literal = token.text();
  if (literal_rows_.size() >= kMaxCachedLiterals) {
    literal_index_.clear();
    literal_rows_.clear();
    suffix_rows_.clear();
  }
  const auto found = literal_index_.insert(literal);
  if (found.second) {
    literal_rows_.emplace_back();
    literal_rows_.back().word = row_of(literal);
    // A word in capitals is mostly a capitalised word shouted or set as a heading ("FOOD"):
    // without a row of its own it weighs as the capitalised form does, not as an unknown word.
    if (literal_rows_.back().word == nullptr && resource->lowered_initials &&
        capitalised_variant(literal, key_)) {
      literal_rows_.back().word = row_of(key_);
    }
  }
  rows_ = &literal_rows_[found.first];
  if (!resource->lowered_initials || literal.size() < 2 || literal[0] < 'A' || literal[0] > 'Z' ||
      (!title && token.properties.count("init-token") == 0)) {
    return;
  }
  use_lowered_ = true;
  if (!rows_->lowered_valid) {
    key_.assign(literal.data(), literal.size());
    key_[0] = static_cast<char>(literal[0] - 'A' + 'a');
    rows_->lowered = row_of(key_);
    rows_->lowered_valid = true;
  }
  lowered_row_ = rows_->lowered;
}

double CalculatePermutation::emission(std::string_view literal, std::string_view pos,
                                      std::uint32_t id) {
  const ScoreTables& scores = resource->scores;
  if (id == 0 || !scores.has_rows()) return emission_by_key(literal, pos);
  for (const EmissionEntry& entry : rows_->known) {
    if (entry.id == id) return entry.score;
  }
  const double score = row_emission(literal, id);
  rows_->known.push_back(EmissionEntry{id, score});
  return score;
}

double CalculatePermutation::row_emission(std::string_view literal, std::uint32_t id) {
  const ScoreTables& scores = resource->scores;
  if (const double* p = find_in(rows_->word, id)) return *p;
  if (resource->suffix_emissions && rows_->word == nullptr) {
    if (!rows_->suffixes_valid) {
      rows_->suffix_at = static_cast<std::uint32_t>(suffix_rows_.size());
      add_suffix_rows(literal);
      rows_->suffix_count = static_cast<std::uint32_t>(suffix_rows_.size() - rows_->suffix_at);
      rows_->suffixes_valid = true;
    }
    for (std::uint32_t i = 0; i < rows_->suffix_count; ++i) {
      if (const double* p = find_in(suffix_rows_[rows_->suffix_at + i], id)) return *p;
    }
  }
  if (dummy_row_ == nullptr && scores.dummy != ScoreTables::kNoWord) {
    dummy_row_ = &scores.rows[scores.dummy];
  }
  if (const double* p = find_in(dummy_row_, id)) return *p;
  return scores.floor;
}

void CalculatePermutation::add_suffix_rows(std::string_view literal) {
  const ScoreTables& scores = resource->scores;
  const bool ascii = std::all_of(literal.begin(), literal.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii || literal.empty() || literal.size() > kSuffixGuesserMaxWordBytes) {
    suffix_guesser_keys(literal, row_keys_);
    for (const std::string& key : row_keys_) {
      if (const EmissionRow* row = scores.row(key)) suffix_rows_.push_back(row);
    }
    return;
  }
  // The keys of suffix_guesser_keys() for an ASCII word, longest first, made in one buffer: the
  // lowered tail stands at its end, and each shorter key writes its head over the letter the
  // key before began with.
  const bool upper = literal[0] >= 'A' && literal[0] <= 'Z';
  const std::size_t head = upper ? 2 : 1;
  const std::size_t longest = std::min(kSuffixGuesserMaxLength, literal.size() - 1);
  char buffer[2 + kSuffixGuesserMaxLength];
  char* const tail = buffer + 2;
  for (std::size_t i = 0; i < longest; ++i) {
    const char c = literal[literal.size() - longest + i];
    tail[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (std::size_t i = 0; i <= longest; ++i) {
    char* const key = tail + i - head;
    if (upper) key[0] = '^';
    key[head - 1] = '~';
    if (const EmissionRow* row = scores.row(std::string_view(key, head + longest - i))) {
      suffix_rows_.push_back(row);
    }
  }
}

double CalculatePermutation::token_emission(const Token& token, std::string_view pos,
                                            std::uint32_t id) {
  const double own = emission(token.text(), pos, id);
  if (!use_lowered_ || id == 0) return own;
  const double* lowered = find_in(lowered_row_, id);
  if (title && lowered_row_ != nullptr && lowered == nullptr) {
    return own + std::log(kTitleNameShare);
  }
  return lowered != nullptr ? std::max(own, *lowered) : own;
}

void CalculatePermutation::weigh_readings(const Token& token) {
  readings_.clear();
  std::size_t position = 0;
  for (const tir::MorphData& r : token.readings)
    readings_.push_back({r.pos_id(), position++, &r.pos.str(), 0});
  if (readings_.size() > 1) {
    std::sort(readings_.begin(), readings_.end(),
              [](const TokenReading& a, const TokenReading& b) {
                return a.id != b.id ? a.id < b.id : a.index < b.index;
              });
  }
  select_token(token);
  for (std::size_t i = 0; i < readings_.size(); ++i) {
    TokenReading& r = readings_[i];
    // An id other than 0 names one tag text; texts the table does not know all have id 0.
    const bool same =
        i > 0 && readings_[i - 1].id == r.id && (r.id != 0 || *readings_[i - 1].pos == *r.pos);
    r.emission = same ? readings_[i - 1].emission : token_emission(token, *r.pos, r.id);
  }
}

double CalculatePermutation::emission_by_key(std::string_view literal, std::string_view pos) {
  const auto& table = resource->emission;
  if (!table.empty()) {
    key_.assign(literal).append("^^").append(pos);
    auto it = table.find(key_);
    if (it != table.end()) return log_probability(it->second);
    if (resource->suffix_emissions) {
      if (suffix_literal_ != literal) {
        suffix_literal_.assign(literal.data(), literal.size());
        suffix_guesser_keys(suffix_literal_, suffix_keys_);
      }
      for (const std::string& suffix : suffix_keys_) {
        key_.assign(suffix).append("^^").append(pos);
        it = table.find(key_);
        if (it != table.end()) return log_probability(it->second);
      }
    }
    key_.assign("dummy^^").append(pos);
    it = table.find(key_);
    if (it != table.end()) return log_probability(it->second);
  }
  return log_probability(resource->floor);
}

std::size_t CalculatePermutation::slot(std::uint32_t id) const {
  if (id == 0) return 0;
  const std::size_t place = tag_place(id);
  return place != kNoPlace ? resource->scores.slots[place] : 1;
}

std::size_t CalculatePermutation::dense_slot(std::uint32_t id) const {
  if (resource->scores.slot_count == 0) return kNoDenseSlot;
  if (id == 0) return 0;
  const std::size_t place = tag_place(id);
  return place != kNoPlace ? resource->scores.slots[place] : kNoDenseSlot;
}

double CalculatePermutation::start(std::uint32_t id) const {
  const ScoreTables& scores = resource->scores;
  if (scores.slot_count != 0 && (id == 0 || tag_place(id) != kNoPlace)) {
    return scores.start[slot(id)];
  }
  const auto it = resource->start.find(id);
  return log_probability(it != resource->start.end() ? it->second : resource->floor);
}

double CalculatePermutation::transition(std::uint32_t from, std::uint32_t to) const {
  const ScoreTables& scores = resource->scores;
  if (scores.slot_count != 0 && (from == 0 || tag_place(from) != kNoPlace) &&
      (to == 0 || tag_place(to) != kNoPlace)) {
    return scores.transition[slot(from) * scores.slot_count + slot(to)];
  }
  const auto it = resource->transition.find(make_transition_id(from, to));
  return log_probability(it != resource->transition.end() ? it->second : resource->floor);
}

double CalculatePermutation::transition(std::uint32_t from, std::size_t from_slot, std::uint32_t to,
                                        std::size_t to_slot) const {
  if (from_slot == kNoDenseSlot || to_slot == kNoDenseSlot) return transition(from, to);
  const ScoreTables& scores = resource->scores;
  return scores.transition[from_slot * scores.slot_count + to_slot];
}

void CalculatePermutation::add_first(Token& token) {
  if (resource->scores.class_count != 0) {
    add_first_pair_column(token);
    return;
  }
  // Room for a whole window at once (the first window of a decoder that took none from the
  // thread), so that the window never moves its columns.
  if (window.capacity() < kMaxWindow) window.reserve(kMaxWindow);
  window.emplace_back();
  viterbi_element& column = window.back();
  column.token = &token;
  select_token(token);
  for (const tir::MorphData& r : token.readings) {
    if (column.find(r.pos_id()) != nullptr) continue;
    const double emission = token_emission(token, r.pos.str(), r.pos_id());
    bool added = false;
    column.insert(r.pos_id(), PosData{0, start(r.pos_id()) + emission, emission}, added);
  }
}

void CalculatePermutation::previous_tags(const Token& previous, viterbi_element& before) {
  // The previous token's distinct ids, in the order of their last readings: weighing the pairs
  // in reading order, equal scores go to the later previous reading, so an id's last reading is
  // the one that counts.
  std::size_t position = 0;
  for (const tir::MorphData& p : previous.readings)
    previous_.push_back({p.pos_id(), position++, 0, kNoDenseSlot});
  std::sort(previous_.begin(), previous_.end(), [](const PreviousTag& a, const PreviousTag& b) {
    return a.id != b.id ? a.id < b.id : a.last > b.last;
  });
  previous_.erase(
      std::unique(previous_.begin(), previous_.end(),
                  [](const PreviousTag& a, const PreviousTag& b) { return a.id == b.id; }),
      previous_.end());
  for (PreviousTag& tag : previous_) {
    bool added = false;
    tag.score = before.insert(tag.id, PosData{0, kZeroScore}, added).probability;
    tag.slot = dense_slot(tag.id);
  }
  std::sort(previous_.begin(), previous_.end(),
            [](const PreviousTag& a, const PreviousTag& b) { return a.last < b.last; });
}

void CalculatePermutation::add_next(Token& previous, Token& token) {
  if (token.readings.empty()) token.readings.emplace_back("Nn-Std", token.text(), 1.0);
  if (previous.readings.empty()) previous.readings.emplace_back("Nn-Std", previous.text(), 1.0);

  if (resource->scores.class_count != 0) {
    add_pair_column(previous, token);
    return;
  }
  window.emplace_back();
  viterbi_element& column = window.back();
  column.token = &token;
  viterbi_element& before = window[window.size() - 2];
  const std::uint32_t first_id = previous.readings.front().pos_id();
  previous_.clear();
  previous_tags(previous, before);
  const double first_score = before.find(first_id)->probability;
  const std::size_t first_slot = dense_slot(first_id);

  weigh_readings(token);

  for (std::size_t group = 0; group < readings_.size();) {
    const std::uint32_t id = readings_[group].id;
    // Over the group: the first reading's emission, the largest, and whether any is below +inf
    // or above -inf (the sums that are not NaN against an infinite previous score).
    const double first_emission = readings_[group].emission;
    double largest = first_emission;
    bool below_infinity = false;
    bool above_minus_infinity = false;
    std::size_t end = group;
    for (; end < readings_.size() && readings_[end].id == id; ++end) {
      const double e = readings_[end].emission;
      largest = std::max(largest, e);
      below_infinity = below_infinity || e < kInfiniteScore;
      above_minus_infinity = above_minus_infinity || e > kZeroScore;
    }
    group = end;
    const std::size_t id_slot = dense_slot(id);

    // The best sum of an emission of the group and `score`; false when every sum is NaN.
    // Adding a number is monotone, so the largest emission gives the largest finite sum.
    const auto best = [&](double score, double& sum) {
      if (std::isnan(score)) return false;
      if (score == kZeroScore) {
        sum = kZeroScore;
        return below_infinity;
      }
      if (score == kInfiniteScore) {
        sum = kInfiniteScore;
        return above_minus_infinity;
      }
      sum = largest + score;
      return true;
    };

    // The first pair weighed makes the cell; a NaN there is never replaced, and a NaN later
    // never replaces. Otherwise the cell ends with the largest sum, from the latest previous id
    // that reaches it.
    PosData cell{first_id,
                 first_emission + (transition(first_id, first_slot, id, id_slot) + first_score)};
    if (!std::isnan(cell.probability)) {
      for (const PreviousTag& tag : previous_) {
        double sum = 0;
        if (best(transition(tag.id, tag.slot, id, id_slot) + tag.score, sum) &&
            cell.probability <= sum) {
          cell = PosData{tag.id, sum};
        }
      }
    }
    cell.emission = largest;
    column.cells.emplace_back(id, cell);
  }
}

void CalculatePermutation::add_pair_cell(std::uint32_t id, double emission) {
  const ScoreTables& scores = resource->scores;
  std::uint16_t slot = kNoPairSlot;
  // Classes as the weighted table counts them: kNoClass is its last one.
  auto cls = static_cast<std::uint16_t>(scores.class_count);
  const std::size_t dense = dense_slot(id);
  if (dense != kNoDenseSlot) {
    slot = static_cast<std::uint16_t>(dense);
    if (scores.slot_class[dense] != ScoreTables::kNoClass) cls = scores.slot_class[dense];
  }
  pair_buffers_.cells.push_back(PairCell{id, slot, cls, emission});
}

std::uint8_t CalculatePermutation::lowered_mode(const Token& token) const {
  // As select_token() sets use_lowered_, and token_emission() reads `title` with it.
  if (!resource->lowered_initials || !resource->scores.has_rows()) return 0;
  const std::string_view literal = token.text();
  if (literal.size() < 2 || literal[0] < 'A' || literal[0] > 'Z') return 0;
  if (title) return 2;
  return token.properties.count("init-token") != 0 ? 1 : 0;
}

namespace {
// Whether the n bytes at a and b are the same, n at most 32: in words rather than by a call, as
// a column's literal is compared for every token.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  const auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const auto half = [](const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 8) {
    // Overlapping words from each end, and the ones between.
    for (std::size_t at = 0; at + 8 < n; at += 8) {
      if (word(a + at) != word(b + at)) return false;
    }
    return word(a + n - 8) == word(b + n - 8);
  }
  if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The first of the two slots of a column's set among kColumnSlots (2^11): by the list's address,
// and by the mode and the literal's length, which tell apart most words of one list ("The" at
// the start of a sentence and "the").
std::size_t column_set(const void* list, std::uint8_t mode, std::size_t length) {
  const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(list)) ^
                   (static_cast<std::uint64_t>(mode) << 56) ^ (std::uint64_t{length} << 48);
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 54) * 2;
}
}  // namespace

const CalculatePermutation::ColumnMemory* CalculatePermutation::remembered_column(
    const Token& token, std::uint8_t mode) const {
  static_assert(kColumnSlots == std::size_t{1} << 11, "column_set() gives 10 bits, and a set 2");
  if (column_memory_.empty()) return nullptr;
  const TokenReadings& readings = token.readings;
  const std::string_view literal = token.text();
  if (literal.size() > kColumnLiteral) return nullptr;
  const ColumnMemory* const set = &column_memory_[column_set(readings.data(), mode, literal.size())];
  for (const ColumnMemory* entry = set; entry != set + 2; ++entry) {
    if (entry->list.data() == readings.data() && entry->mode == mode &&
        entry->literal_size == literal.size() &&
        same_bytes(entry->literal, literal.data(), literal.size())) {
      return entry;
    }
  }
  return nullptr;
}

void CalculatePermutation::remember_column(const Token& token, std::uint8_t mode,
                                           std::size_t first_cell, bool first_is_largest) {
  const std::string_view literal = token.text();
  const std::size_t cells = pair_buffers_.cells.size() - first_cell;
  if (cells > kColumnCells || literal.size() > kColumnLiteral) return;
  if (column_memory_.empty()) column_memory_.resize(kColumnSlots);
  // The newest entry of a set comes first; the one it follows is kept second.
  ColumnMemory* const set =
      &column_memory_[column_set(token.readings.data(), mode, literal.size())];
  set[1] = std::move(set[0]);
  ColumnMemory& entry = set[0];
  entry.list = token.readings;
  entry.cells = static_cast<std::uint8_t>(cells);
  entry.mode = mode;
  entry.first_is_largest = first_is_largest;
  entry.literal_size = static_cast<std::uint8_t>(literal.size());
  std::memcpy(entry.literal, literal.data(), literal.size());
  std::copy(pair_buffers_.cells.begin() + static_cast<std::ptrdiff_t>(first_cell),
            pair_buffers_.cells.end(), entry.cell);
}

void CalculatePermutation::add_remembered_cells(const ColumnMemory& memory) {
  // One by one: a column has a few cells, and a range insert's call costs more than their copies.
  for (std::size_t i = 0; i < memory.cells; ++i) pair_buffers_.cells.push_back(memory.cell[i]);
}

void CalculatePermutation::add_first_pair_column(Token& token) {
  PairBuffers& buf = pair_buffers_;
  buf.columns.clear();
  buf.cells.clear();
  if (!token.readings.empty()) {
    // A window's first column weighs each id by its first reading, not its largest: the kept
    // cells serve it when the two agree, and they do unless one id stands for several tags.
    const std::uint8_t mode = lowered_mode(token);
    const ColumnMemory* memory = remembered_column(token, mode);
    if (memory != nullptr && memory->first_is_largest) {
      add_remembered_cells(*memory);
    } else {
      add_weighed_cells(token, mode, true, memory == nullptr);
    }
  }
  buf.columns.push_back(PairColumn{&token, 0, buf.cells.size(), 0});
  buf.weighed = 1;
  buf.weigh_until = buf.count(0) > 1 ? 3 : 1;
}

void CalculatePermutation::add_weighed_cells(const Token& token, std::uint8_t mode, bool first,
                                             bool remember) {
  PairBuffers& buf = pair_buffers_;
  const std::size_t first_cell = buf.cells.size();
  weigh_readings(token);
  bool first_is_largest = true;
  for (std::size_t group = 0; group < readings_.size();) {
    const std::uint32_t id = readings_[group].id;
    const double first_emission = readings_[group].emission;
    double largest = first_emission;
    std::size_t end = group + 1;
    for (; end < readings_.size() && readings_[end].id == id; ++end) {
      largest = std::max(largest, readings_[end].emission);
    }
    group = end;
    // Not equal for a NaN either, which then is never taken from the kept cells.
    first_is_largest = first_is_largest && first_emission == largest;
    add_pair_cell(id, first ? first_emission : largest);
  }
  // The first emissions are kept only when they are the largest too.
  if (remember && (!first || first_is_largest)) {
    remember_column(token, mode, first_cell, first_is_largest);
  }
}

namespace {
// Whether every reading of the list, which has one, has the same part-of-speech id.
bool one_id(const TokenReadings& readings) {
  const std::uint32_t id = readings.front().pos_id();
  for (const tir::MorphData& r : readings) {
    if (r.pos_id() != id) return false;
  }
  return true;
}
}  // namespace

void CalculatePermutation::add_pair_column(const Token& previous, Token& token) {
  PairBuffers& buf = pair_buffers_;
  const std::size_t t = buf.columns.size();
  // The previous column has a cell per id of its token's readings, unless it was made while the
  // token had none (a window's first token) and the token has just been given one.
  if (buf.count(t - 1) == 0) {
    readings_.clear();
    for (const tir::MorphData& p : previous.readings) readings_.push_back({p.pos_id(), 0, nullptr, 0});
    std::sort(readings_.begin(), readings_.end(),
              [](const TokenReading& a, const TokenReading& b) { return a.id < b.id; });
    for (std::size_t i = 0; i < readings_.size(); ++i) {
      if (i == 0 || readings_[i - 1].id != readings_[i].id) add_pair_cell(readings_[i].id, 0.0);
    }
    buf.columns[t - 1].cell_count = buf.cells.size() - buf.columns[t - 1].cells_at;
    if (buf.count(t - 1) > 1) buf.weigh_until = std::max(buf.weigh_until, t + 2);
  }

  const PairColumn& before = buf.columns[t - 1];
  const std::size_t pairs_at = t == 1 ? 0 : before.pairs_at + buf.count(t - 2) * before.cell_count;
  const bool single = one_id(token.readings);
  if (single && t >= buf.weigh_until) {
    buf.columns.push_back(PairColumn{&token, buf.cells.size(), 1, pairs_at});
    return;
  }
  if (!single) buf.weigh_until = t + 3;
  buf.columns.push_back(PairColumn{&token, buf.cells.size(), 0, pairs_at});
  for (std::size_t s = buf.weighed; s <= t; ++s) weigh_put_off(s);
}

void CalculatePermutation::weigh_put_off(std::size_t t) {
  PairBuffers& buf = pair_buffers_;
  const Token& token = *buf.columns[t].token;
  const std::size_t cells_at = buf.cells.size();
  const std::uint8_t mode = lowered_mode(token);
  if (const ColumnMemory* memory = remembered_column(token, mode)) {
    add_remembered_cells(*memory);
  } else {
    // Per id the largest emission.
    add_weighed_cells(token, mode, false, true);
  }
  PairColumn& column = buf.columns[t];
  column.cells_at = cells_at;
  column.cell_count = buf.cells.size() - cells_at;
  // The pair tables grow to the largest window's and are never emptied: each column writes its
  // pairs before they are read.
  const std::size_t pairs = column.pairs_at + buf.count(t - 1) * column.cell_count;
  if (buf.pair_score.size() < pairs) {
    const std::size_t size = std::max(pairs, 2 * buf.pair_score.size());
    buf.pair_score.resize(size);
    buf.pair_back.resize(size);
  }
  weigh_column(t);
  buf.weighed = t + 1;
}

void CalculatePermutation::weigh_column(std::size_t t) {
  if (t == 1) {
    weigh_first_pairs();
  } else {
    weigh_pairs(t);
  }
}

void CalculatePermutation::apply_pairs() {
  PairBuffers& buf = pair_buffers_;
  const std::size_t columns = buf.columns.size();
  // A window's only column has no cells when its token has no readings: nothing to choose.
  if (columns == 0 || buf.count(0) == 0) {
    buf.columns.clear();
    return;
  }
  if (buf.chosen.size() < columns) buf.chosen.resize(std::max(columns, std::size_t{kMaxWindow}));
  if (columns == 1) {
    choose_single_cell();
  } else {
    trace_back_pairs();
  }
  for (std::size_t t = 0; t < columns; ++t) {
    const PairColumn& column = buf.columns[t];
    // A put-off column's one cell is the id of all its token's readings.
    keep_chosen(*column.token, t < buf.weighed ? buf.cells[column.cells_at + buf.chosen[t]].id
                                               : column.token->readings.front().pos_id());
  }
  buf.columns.clear();
}

void CalculatePermutation::choose_single_cell() {
  PairBuffers& buf = pair_buffers_;
  double best = kZeroScore;
  buf.chosen[0] = 0;
  for (std::size_t j = 0; j < buf.count(0); ++j) {
    const double score = start(buf.cells[j].id) + buf.cells[j].emission;
    if (score > best) {
      best = score;
      buf.chosen[0] = j;
    }
  }
}

void CalculatePermutation::weigh_first_pairs() {
  PairBuffers& buf = pair_buffers_;
  const ScoreTables& scores = resource->scores;
  const std::size_t classes = scores.class_count + 1;
  const std::size_t no_class = scores.class_count;
  const double* weighted = scores.weighted_trigram.data();
  const std::size_t stride = scores.trigram_stride;
  const PairCell* const first = buf.cells.data();
  const PairCell* const second = first + buf.columns[1].cells_at;
  const std::size_t first_cells = buf.count(0);
  const std::size_t second_cells = buf.count(1);
  // The class before the window's first token stands first in its first triples.
  const std::size_t boundary =
      scores.start_class == ScoreTables::kNoClass ? no_class : scores.start_class;
  double* out = buf.pair_score.data();
  for (std::size_t i = 0; i < first_cells; ++i) {
    const PairCell& a = first[i];
    const double score = start(a.id) + a.emission;
    const double* row = weighted + a.cls * classes * stride + boundary;
    for (std::size_t j = 0; j < second_cells; ++j) {
      const PairCell& b = second[j];
      const double step = a.slot != kNoPairSlot && b.slot != kNoPairSlot
                              ? scores.transition[a.slot * scores.slot_count + b.slot]
                              : transition(a.id, b.id);
      out[i * second_cells + j] = score + step + b.emission + row[b.cls * stride];
    }
  }
}

void CalculatePermutation::weigh_pairs(std::size_t t) {
  PairBuffers& buf = pair_buffers_;
  const ScoreTables& scores = resource->scores;
  const std::size_t classes = scores.class_count + 1;
  const double* const weighted = scores.weighted_trigram.data();
  const double* const transitions = scores.transition.data();
  const std::size_t slot_count = scores.slot_count;
  const std::size_t stride = scores.trigram_stride;
  const PairColumn& column = buf.columns[t];
  const PairCell* const before_cells = buf.cells.data() + buf.columns[t - 2].cells_at;
  const PairCell* const previous_cells = buf.cells.data() + buf.columns[t - 1].cells_at;
  const PairCell* const current_cells = buf.cells.data() + column.cells_at;
  const std::size_t before = buf.count(t - 2);
  const std::size_t previous = buf.count(t - 1);
  const std::size_t current = column.cell_count;
  const double* const in = buf.pair_score.data() + buf.columns[t - 1].pairs_at;
  double* const out = buf.pair_score.data() + column.pairs_at;
  std::uint32_t* const back_out = buf.pair_back.data() + column.pairs_at;
  // The class of a lone cell two back: the pairs then have one way each, the commonest case.
  const std::size_t lone = before == 1 ? before_cells[0].cls : 0;
  for (std::size_t j = 0; j < previous; ++j) {
    const PairCell& b = previous_cells[j];
    const double* const row_of_b = weighted + b.cls * classes * stride;
    const double* const from_b =
        b.slot != kNoPairSlot ? transitions + b.slot * slot_count : nullptr;
    for (std::size_t k = 0; k < current; ++k) {
      const PairCell& c = current_cells[k];
      // The weighted table's entries for (?, class of j, class of k), side by side.
      const double* const row = row_of_b + c.cls * stride;
      double best = kZeroScore;
      std::uint32_t back = 0;
      if (before == 1) {
        const double score = in[j] + row[lone];
        if (score > best) best = score;
      } else {
        for (std::size_t i = 0; i < before; ++i) {
          const double score = in[i * previous + j] + row[before_cells[i].cls];
          if (score > best) {
            best = score;
            back = static_cast<std::uint32_t>(i);
          }
        }
      }
      const double step = from_b != nullptr && c.slot != kNoPairSlot ? from_b[c.slot]
                                                                      : transition(b.id, c.id);
      out[j * current + k] = best + step + c.emission;
      back_out[j * current + k] = back;
    }
  }
}

void CalculatePermutation::trace_back_pairs() {
  PairBuffers& buf = pair_buffers_;
  const std::size_t last = buf.columns.size() - 1;
  double best = kZeroScore;
  buf.chosen[last - 1] = 0;
  buf.chosen[last] = 0;
  const std::size_t previous = buf.count(last - 1);
  const std::size_t current = buf.count(last);
  // Put off, the last column is one of one cell after another: its one pair is the best.
  if (last < buf.weighed) {
    const double* const scores = buf.pair_score.data() + buf.columns[last].pairs_at;
    for (std::size_t j = 0; j < previous; ++j) {
      for (std::size_t k = 0; k < current; ++k) {
        const double score = scores[j * current + k];
        if (score > best) {
          best = score;
          buf.chosen[last - 1] = j;
          buf.chosen[last] = k;
        }
      }
    }
  }
  // A put-off column's pairs go back to a column of one cell.
  for (std::size_t t = last; t >= 2; --t) {
    buf.chosen[t - 2] = t < buf.weighed
                            ? buf.pair_back[buf.columns[t].pairs_at +
                                            buf.chosen[t - 1] * buf.count(t) + buf.chosen[t]]
                            : 0;
  }
}

void CalculatePermutation::apply_viterbi_algo() {
  if (resource->scores.class_count != 0) {
    apply_pairs();
    return;
  }
  if (window.empty()) return;
  const viterbi_element& last = window.back();
  double best = kZeroScore;
  for (const auto& cell : last.cells) best = std::max(best, cell.second.probability);
  std::uint32_t chosen = 0;
  for (const auto& cell : last.cells) {
    if (cell.second.probability == best) {
      chosen = cell.first;
      break;
    }
  }
  for (std::size_t i = window.size(); i-- > 0;) {
    viterbi_element& column = window[i];
    const PosData* cell = column.find(chosen);
    keep_chosen(*column.token, chosen);
    chosen = cell != nullptr ? cell->back_pointer : 0;
  }
  window.clear();
}

// --- lattice pass --------------------------------------------------------------------------

bool is_title(const AnnotationCollection& sentence) {
  std::size_t words = 0;
  bool first = true;
  for (const Annotation* a = sentence.front(); a != nullptr; a = a->next) {
    if (a->type != Token::type_id) continue;
    const auto& token = static_cast<const Token&>(*a);
    if ((token.flags & token_flags::markup) != 0) continue;
    if (first) {
      first = false;
      continue;
    }
    const std::string_view literal = token.text();
    if (literal.size() < kTitleWordLength) continue;
    const bool letters = std::all_of(literal.begin(), literal.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (!letters) continue;
    if (literal[0] > 'Z') return false;
    ++words;
  }
  return words >= kTitleWords;
}

void build_lattice(Annotation* first, Annotation* last, CalculatePermutation& decoder) {
  Token* previous = nullptr;
  unsigned n = 0;
  for (Annotation* a = first; a != nullptr && a != last; a = a->next) {
    if (a->type != Token::type_id) continue;
    auto& token = static_cast<Token&>(*a);
    if ((token.flags & token_flags::markup) != 0) continue;
    if (previous == nullptr) {
      n = 1;
      decoder.add_first(token);
    } else {
      ++n;
      decoder.add_next(*previous, token);
    }
    if (n >= kMaxWindow || (n >= kPunctWindow && has_pos(&token, kPunctClass))) {
      decoder.apply_viterbi_algo();
      previous = nullptr;
    } else {
      previous = &token;
    }
  }
}

void print(const std::vector<viterbi_element>& lattice) {
  // Line by line as it goes: the lines before a bad cell are logged before it throws.
  const auto line = [](auto&& compose) {
    wlog::write(wlog::general_channel, wlog::debug, std::forward<decltype(compose)>(compose));
  };
  line([](std::ostream& out) { out << "[HMM][RESULTS]"; });
  for (const auto& column : lattice) {
    line([&](std::ostream& out) {
      out << "  " << column.token->text() << " [";
      for (const auto& r : column.token->readings) out << r.pos << ",";
      out << "]";
    });
    for (const auto& cell : column.cells) {
      if (cell.first == 0) {
        std::ostringstream message;
        message << "Invalid tag, not in the pos_table, index:" << std::hex
                << cell.second.back_pointer;
        throw Exception(message);
      }
      line([&](std::ostream& out) {
        out << "   -- posid=0x" << std::hex << cell.second.back_pointer << std::dec << ":"
            << language::pos_table::str(cell.first) << ":" << cell.second.probability;
      });
    }
  }
}

}  // namespace detail

}  // namespace tir::core::hmm

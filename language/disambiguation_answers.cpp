// The disambiguation engine's answer tables: the answers its traced searches read, each text
// once by number, found by their bytes, by the pool words of a readings list or by the list
// itself, and the lists that tokens' readings became for their outcomes. The engine owns them
// (the thread's memory between engines); one thread at a time.
#include "language/disambiguation.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tir::disambiguation {

namespace {

// Puts `entry` into an open-addressed table of `count` entries that stays at most half full, so
// that a search for a missing key ends soon: the table doubles (64 slots at first) before the
// entry that would pass half. A slot is free while its number is a new slot's.
template <typename Slot>
void put_slot(std::vector<Slot>& slots, std::size_t count, const Slot& entry) {
  const auto place = [](std::vector<Slot>& table, const Slot& item) {
    const std::size_t mask = table.size() - 1;
    std::size_t slot = static_cast<std::size_t>(item.hash) & mask;
    while (table[slot].number != Slot().number) slot = (slot + 1) & mask;
    table[slot] = item;
  };
  if (2 * (count + 1) > slots.size()) {
    std::vector<Slot> old = std::move(slots);
    slots.assign(std::max<std::size_t>(64, 2 * old.size()), Slot());
    for (const Slot& item : old) {
      if (item.number != Slot().number) place(slots, item);
    }
  }
  place(slots, entry);
}

}  // namespace

Engine::Reweighed& Engine::reweighed_slot(const TokenReadings& readings) {
  if (reweighed_.empty()) reweighed_.resize(kReweighedSlots);
  auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(readings.data()));
  key *= 0x9E3779B97F4A7C15ull;
  return reweighed_[static_cast<std::size_t>(key >> 54) & (kReweighedSlots - 1)];
}

Engine::TokenResult& Engine::token_result(const TokenReadings& from, std::uint32_t leaf) {
  if (token_results_.empty()) token_results_.resize(kTokenResultSlots);
  auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(from.data()));
  key = (key ^ (std::uint64_t{leaf} << 3)) * 0x9E3779B97F4A7C15ull;
  return token_results_[static_cast<std::size_t>(key >> 40) & (kTokenResultSlots - 1)];
}

std::uint32_t Engine::second_list_answer(const TokenReadings& readings, char kind) {
  if (list_answers_.empty()) return kNoAnswer;
  const std::size_t set = list_set(readings, kind);
  ListAnswer& first = list_answers_[set];
  ListAnswer& second = list_answers_[set + 1];
  if (!second.holds(readings, kind)) return kNoAnswer;
  std::swap(first, second);
  return first.number;
}

// The slot that holds the list, else the one to keep it in; either way the set's first. The first
// way holds the list met last, the second the one before: a list found in the second moves to
// the first, and a list not found takes the place of the one met longer ago.
Engine::ListAnswer& Engine::list_answer(const TokenReadings& readings, char kind) {
  if (list_answers_.empty()) list_answers_.resize(kListAnswerSlots);
  const std::size_t set = list_set(readings, kind);
  ListAnswer& first = list_answers_[set];
  if (first.holds(readings, kind)) return first;
  std::swap(first, list_answers_[set + 1]);
  return first;
}

Engine::PropertyAnswer* Engine::property_answer(const Token& target, const std::string& label) {
  const std::uintptr_t properties = target.properties.pooled_record();
  if (properties == 0 && !target.properties.empty()) return nullptr;
  if (property_answers_.empty()) property_answers_.resize(kPropertyAnswerSlots);
  return &property_answers_[property_slot(target, properties, label)];
}

bool Engine::reading_words(const Token& target, char kind) {
  words_.clear();
  if (kind == 'p') {
    for (const MorphData& r : target.readings) {
      const auto word = static_cast<std::uint64_t>(r.pos.pooled_entry());
      if (word == 0 && !r.pos.empty()) return false;
      words_.push_back(word);
    }
    return true;
  }
  if (kind == 's') {
    // A pooled stem by the address of its bytes, which never move and which equal texts share;
    // a short one, kept in its holder, by its bytes and size, told apart from an address by the
    // last word's bit for its reading. An owned stem has no such word.
    std::uint64_t packed = 0;
    std::size_t index = 0;
    for (const MorphData& r : target.readings) {
      if (index == 64) return false;
      const CompactText& stem = r.stem;
      if (stem.in_pool()) {
        words_.push_back(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(stem.data())));
      } else if (!stem.owns_block() && stem.size() < 8) {
        std::uint64_t word = stem.size();
        std::memcpy(reinterpret_cast<char*>(&word) + 1, stem.data(), stem.size());
        words_.push_back(word);
        packed |= std::uint64_t{1} << index;
      } else {
        return false;
      }
      ++index;
    }
    words_.push_back(packed);
    return true;
  }
  return false;
}

std::uint32_t Engine::find_word_answer(char kind, std::uint64_t hash) const {
  const WordAnswers& table = word_table(kind);
  if (table.slots.empty()) return kNoAnswer;
  const std::size_t mask = table.slots.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const WordAnswerSlot& entry = table.slots[slot];
    if (entry.number == kNoAnswer) return kNoAnswer;
    if (entry.hash == hash && entry.kind == kind && entry.count == words_.size() &&
        std::equal(words_.begin(), words_.end(), table.words.begin() + entry.words_at)) {
      return entry.number;
    }
  }
}

void Engine::add_word_answer(char kind, std::uint64_t hash, std::uint32_t number) {
  WordAnswers& table = word_table(kind);
  WordAnswerSlot entry;
  entry.hash = hash;
  entry.words_at = static_cast<std::uint32_t>(table.words.size());
  entry.count = static_cast<std::uint32_t>(words_.size());
  entry.number = number;
  entry.kind = kind;
  table.words.insert(table.words.end(), words_.begin(), words_.end());
  put_slot(table.slots, table.count, entry);
  ++table.count;
}

std::uint32_t Engine::find_answer(std::string_view text, std::size_t hash) const {
  if (answer_slots_.empty()) return kNoAnswer;
  const std::size_t mask = answer_slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const AnswerSlot& entry = answer_slots_[slot];
    if (entry.number == kNoAnswer) return kNoAnswer;
    if (entry.hash == hash && entry.text_size == text.size() &&
        std::string_view(answer_texts_).substr(entry.text_at, entry.text_size) == text) {
      return entry.number;
    }
  }
}

std::uint32_t Engine::add_answer(std::string_view text, std::size_t hash) {
  const std::uint32_t found = find_answer(text, hash);
  if (found != kNoAnswer) return found;
  AnswerSlot entry;
  entry.hash = hash;
  entry.text_at = static_cast<std::uint32_t>(answer_texts_.size());
  entry.text_size = static_cast<std::uint32_t>(text.size());
  entry.number = answer_count_;
  answer_texts_.append(text.data(), text.size());
  put_slot(answer_slots_, answer_count_, entry);
  ++answer_count_;
  return entry.number;
}

void Engine::restart_trace() {
  trace_nodes_.clear();
  for (EdgeTable* edges : {&trace_edges_, &token_edges_}) {
    std::fill(edges->slots.begin(), edges->slots.end(), 0);
    edges->count = 0;
  }
  token_outcomes_.clear();
  // Results are kept by leaf, and the leaves' numbers are taken again.
  for (TokenResult& result : token_results_) result = TokenResult();
  scored_result_ = nullptr;
  for (auto& known : pos_entries_) {
    known.second.node = kNoTraceNode;
    known.second.edges_then = kNeverLooked;
  }
  for (ListAnswer& list : list_answers_) {
    if (list.kind == kTokenKind) list = ListAnswer();
  }
  // The roots of the token tree are found by words too: those go, the lists' answers stay.
  std::fill(token_roots_.slots.begin(), token_roots_.slots.end(), WordAnswerSlot());
  token_roots_.count = 0;
  token_roots_.words.clear();
}

}  // namespace tir::disambiguation

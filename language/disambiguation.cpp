#include "language/disambiguation.h"

#include <locale.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "core-afst/afst.h"
#include "document/derived_readings.h"
#include "document/token_flags.h"
#include "foundation/logging.h"
#include "foundation/short_text_hash.h"
#include "foundation/utf8.h"
#include "language/lookup_chain.h"

namespace tir::disambiguation {

namespace {

constexpr std::size_t kStackReserve = 50;
// The parts of speech whose outcomes and first nodes an engine takes over from the one before it
// on its thread.
constexpr std::size_t kMaxKnownOutcomes = std::size_t{1} << 14;

// One line per strange construction met, as often as it is met.
void warn_strange_construction() {
  wlog::write(wlog::general_channel, wlog::warning, [](std::ostream& out) {
    out << "Warning, Check the Postagger file for strange constructions.";
  });
}

const std::string& empty_text() {
  static const std::string text;
  return text;
}

// strtod in the "C" locale: scores are written with '.' decimals whatever the host uses.
double score_of(const std::string& output) {
  if (output.empty() || output[0] != '#') return 0.0;
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(output.c_str() + 1, nullptr, c_locale);
}

std::uint64_t words_hash(char kind, const std::vector<std::uint64_t>& words) {
  std::uint64_t hash =
      0x9E3779B97F4A7C15ull ^ (words.size() << 8) ^ static_cast<unsigned char>(kind);
  for (const std::uint64_t word : words) {
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ull;
  return hash ^ (hash >> 32);
}

// The code point at `position` without moving; utfcpp's errors for malformed UTF-8.
unsigned peek(const char* position, const char* end) {
  return tir::string::unicode::next(position, end);
}

}  // namespace

Engine::Engine(const core::MorphData& chain, long max_passes, TraceGrowth growth)
    : max_passes_(max_passes), chain_(&chain), network_(chain.postagger), growth_(growth) {
  growth_.most_nodes = std::min(growth_.most_nodes, kTraceNodeCeiling);
  growth_.most_nodes = std::max<std::size_t>(growth_.most_nodes, 1);
  growth_.first_nodes = std::clamp<std::size_t>(growth_.first_nodes, 1, growth_.most_nodes);
  growth_.tokens_per_node = std::max<std::size_t>(growth_.tokens_per_node, 1);
  node_room_ = growth_.first_nodes;
  if (network_ != nullptr) {
    input_texts_ = &network_->input_texts;
    output_texts_ = &network_->output_texts;
    final_states_ = &network_->final_states;
    fst_ = network_->network.get();
    flat_ = &network_->flat_arcs();
    Memory& memory = thread_memory();
    if (memory.max_passes == max_passes_ && memory.network.lock() == network_) {
      // Parts of speech are known by their pool entries' addresses, which documents may free and
      // reuse for other names: entries that can no longer match are dropped before they pile up.
      if (memory.pos_entries.size() > kMaxKnownOutcomes) memory.pos_entries.clear();
      swap_memory(memory);
      memory.network.reset();
      // A tree begun under another growth holds what it holds, and grows from there by this one.
      node_room_ = std::min(std::max(node_room_, growth_.first_nodes), growth_.most_nodes);
    }
    // The labels of the network the thread's last engine read come with its memory: describing
    // a large network's labels cost an eighth of a short paragraph's disambiguation, every
    // document.
    if (labels_.size() != input_texts_->size() || output_scores_.size() != output_texts_->size() ||
        arc_codes_.size() != flat_->arcs.size() || arc_flags_.size() != flat_->arcs.size()) {
      describe_labels();
    }
  }
  stack_.reserve(kStackReserve);
  if (seen_.size() != kSeenSlots) {
    seen_.assign(kSeenSlots, Seen());
    stamp_ = 0;
  }
  pos_front_.assign(kPosFrontSlots, {nullptr, nullptr});
  if (jump_runs_.size() != kJumpSlots) jump_runs_.assign(kJumpSlots, JumpRun());
  if (list_runs_.size() != kListRunSlots) list_runs_.assign(kListRunSlots, ListRun());
  if (live_answers_.size() != kLiveAnswerSlots) {
    live_answers_.assign(kLiveAnswerSlots, LiveAnswer());
  }
  if (state_firsts_.size() != kStateFirstsSlots) {
    state_firsts_.assign(kStateFirstsSlots, StateFirsts());
  }
  if (answer_repeats_.size() != kAnswerRepeatsSlots) {
    answer_repeats_.assign(kAnswerRepeatsSlots, AnswerRepeats());
  }
}

Engine::~Engine() {
  if (network_ == nullptr) return;
  Memory& memory = thread_memory();
  swap_memory(memory);
  memory.network = network_;
  memory.max_passes = max_passes_;
}

Engine::Memory& Engine::thread_memory() {
  thread_local Memory memory;
  return memory;
}

void Engine::swap_memory(Memory& memory) noexcept {
  labels_.swap(memory.labels);
  output_scores_.swap(memory.output_scores);
  std::swap(may_warn_, memory.may_warn);
  arc_codes_.swap(memory.arc_codes);
  arc_flags_.swap(memory.arc_flags);
  pos_entries_.swap(memory.pos_entries);
  trace_nodes_.swap(memory.trace_nodes);
  std::swap(node_room_, memory.node_room);
  std::swap(tokens_scored_, memory.tokens_scored);
  std::swap(trace_edges_, memory.trace_edges);
  std::swap(token_edges_, memory.token_edges);
  answer_slots_.swap(memory.answer_slots);
  std::swap(answer_count_, memory.answer_count);
  answer_texts_.swap(memory.answer_texts);
  std::swap(word_answers_, memory.word_answers);
  std::swap(token_roots_, memory.token_roots);
  list_answers_.swap(memory.list_answers);
  property_answers_.swap(memory.property_answers);
  reweighed_.swap(memory.reweighed);
  token_outcomes_.swap(memory.token_outcomes);
  token_results_.swap(memory.token_results);
  jump_runs_.swap(memory.jump_runs);
  list_runs_.swap(memory.list_runs);
  live_answers_.swap(memory.live_answers);
  state_firsts_.swap(memory.state_firsts);
  answer_repeats_.swap(memory.answer_repeats);
  seen_.swap(memory.seen);
  std::swap(stamp_, memory.stamp);
}

// What check() needs of each input label, worked out once instead of on every arc tried: its
// first code point, whether it is an epsilon and whether (and how far) it jumps. A label whose
// first code point is malformed UTF-8 stays `slow`, so that check() reads it as it comes and
// throws where it always did. Each output's score is parsed once too.
void Engine::describe_labels() {
  labels_.assign(input_texts_->size(), LabelInfo());
  for (std::size_t id = 0; id < labels_.size(); ++id) {
    const std::string& label = (*input_texts_)[id];
    LabelInfo& info = labels_[id];
    if (label.size() >= 2) info.kind = label[1];
    if (!label.empty()) {
      try {
        info.first = peek(label.data(), label.data() + label.size());
      } catch (...) {
        continue;  // stays slow
      }
      info.consumes = true;
    }
    info.eps = label == "eps" || label == "EPS";
    if (label.size() >= 3 && (label[0] == '+' || label[0] == '-')) {
      const int distance = static_cast<int>(static_cast<unsigned char>(label[2])) - '0';
      info.jumps = true;
      info.offset = label[0] == '-' ? -distance : distance;
    }
    info.slow = false;
  }
  output_scores_.clear();
  output_scores_.reserve(output_texts_->size());
  for (const std::string& output : *output_texts_) output_scores_.push_back(score_of(output));
  may_warn_ = false;
  arc_codes_.clear();
  arc_codes_.reserve(flat_->arcs.size());
  arc_flags_.clear();
  arc_flags_.reserve(flat_->arcs.size());
  for (const Arc& arc : flat_->arcs) {
    const auto id = static_cast<std::size_t>(arc.ilabel);
    const bool known = arc.ilabel >= 0 && id < labels_.size();
    if (known && labels_[id].eps && is_final(arc.nextstate)) may_warn_ = true;
    const bool plain = known && !labels_[id].slow && labels_[id].consumes && !labels_[id].eps &&
                       !labels_[id].jumps;
    arc_codes_.push_back(plain ? labels_[id].first : kSpecialArc);
    std::uint8_t flags = 0;
    if (arc.olabel >= 0 && static_cast<std::size_t>(arc.olabel) < output_texts_->size()) {
      flags |= kKnownOutput;
    }
    if (is_final(arc.nextstate)) flags |= kFinalTarget;
    if (known && !labels_[id].slow && labels_[id].jumps && !labels_[id].eps) flags |= kJumpArc;
    arc_flags_.push_back(flags);
  }
}

void Engine::reset(AnnotationCollection* sentence) {
  sentence_ = sentence;
  scored_result_ = nullptr;
  stack_.clear();
  results_.clear();
  seen_used_ = 0;
  if (++stamp_ == 0) {
    seen_.assign(kSeenSlots, Seen());
    stamp_ = 1;
  }
}

void Engine::operator()(RawPtrIterator position) {
  stack_.clear();
  results_.clear();
  token_ = static_cast<Token*>(position.get());
  ++tokens_scored_;
  repeats_used_ = 0;
  runs_used_ = 0;
  asked_.clear();
  near_known_ = 0;
  scored_result_ = nullptr;
  if (fst_ == nullptr) return;
  const StateId start = fst_->Start();
  if (start == fst::kNoStateId || token_->readings.empty()) return;
  const std::uint32_t leaf = tree_leaf();
  if (leaf == kNoTraceNode) {
    outcomes_.assign(token_->readings.size(), Outcome());
    score_readings(start);
    reweigh();
    return;
  }
  // A token the tree knows: what an equal token became is taken again.
  TokenResult& result = token_result(token_->readings, leaf);
  if (result.leaf == leaf && result.from.data() == token_->readings.data()) {
    for (std::uint32_t w = 0; w < result.warnings; ++w) warn_strange_construction();
    if (!result.to.empty()) token_->readings = result.to;
    scored_result_ = &result;
    return;
  }
  const TraceNode& node = trace_nodes_[leaf];
  const auto first = token_outcomes_.begin() + static_cast<std::ptrdiff_t>(node.hot);
  outcomes_.assign(first, first + node.number);
  std::size_t warnings = 0;
  for (const Outcome& outcome : outcomes_) {
    for (std::size_t w = 0; w < outcome.warnings; ++w) warn_strange_construction();
    warnings += outcome.warnings;
  }
  TokenReadings from = token_->readings;
  reweigh();
  if (warnings > std::numeric_limits<std::uint32_t>::max()) return;
  result.to.clear();
  if (!from.shares_list_with(token_->readings)) result.to = token_->readings;
  result.from = std::move(from);
  result.pruned.clear();
  result.leaf = leaf;
  result.warnings = static_cast<std::uint32_t>(warnings);
  scored_result_ = &result;
}

void Engine::reweigh() {
  bool reweighed = false;
  for (std::size_t i = 0; i < outcomes_.size(); ++i) {
    reweighed = reweighed || (outcomes_[i].scored &&
                              std::memcmp(&outcomes_[i].weight, &token_->readings[i].weight,
                                          sizeof outcomes_[i].weight) != 0);
  }
  // The searches read parts of speech and stems only: the new weights go in at the end, and a
  // token whose weights stay keeps the list it shares.
  if (!reweighed) return;
  // Tokens of one word mostly come to the same outcomes: the list they were given is taken again.
  Reweighed& kept = reweighed_slot(token_->readings);
  const bool same_outcomes =
      kept.from.data() == token_->readings.data() &&
      std::equal(outcomes_.begin(), outcomes_.end(), kept.outcomes.begin(), kept.outcomes.end(),
                 [](const Outcome& a, const Outcome& b) {
                   return a.scored == b.scored &&
                          std::memcmp(&a.weight, &b.weight, sizeof a.weight) == 0;
                 });
  if (same_outcomes) {
    token_->readings = kept.to;
    return;
  }
  kept.from = token_->readings;
  kept.outcomes.assign(outcomes_.begin(), outcomes_.end());
  for (Outcome& o : kept.outcomes) o.warnings = 0;
  token_->readings.change([this](Readings& readings) {
    for (std::size_t i = 0; i < readings.size(); ++i) {
      if (outcomes_[i].scored) readings[i].weight = outcomes_[i].weight;
    }
  });
  kept.to = token_->readings;
}

void Engine::score_readings(StateId start) {
  std::size_t index = 0;
  bool searched = false;
  for (const MorphData& reading : token_->readings) {
    Outcome& outcome = outcomes_[index];
    // A known part of speech comes first: an earlier reading with the same one had the same
    // outcome, so the token's repeats are only looked for when a search is due.
    std::size_t twin = index;
    PosEntry& entry = pos_entry(reading.pos);
    if (!entry.known && index != 0) twin = first_with_pos(index);
    if (entry.known) {
      outcome = entry.outcome;
      for (std::size_t w = 0; w < outcome.warnings; ++w) warn_strange_construction();
    } else if (twin != index) {
      outcome = outcomes_[twin];
      for (std::size_t w = 0; w < outcome.warnings; ++w) warn_strange_construction();
    } else if (traced_outcome(entry, outcome)) {
      for (std::size_t w = 0; w < outcome.warnings; ++w) warn_strange_construction();
    } else {
      searched = true;
      InputState input = input_over(reading.pos.str());
      passes_ = 0;
      warnings_.clear();
      const std::size_t jumps = jumps_;
      // A search the full tree cannot take is not traced: writing what its jumps read would be
      // thrown away.
      tracing_ = can_trace(reading.pos.str());
      trace_.clear();
      trace_numbers_.clear();
      trace_places_.clear();
      trace_live_.clear();
      dead_passes_ = 0;
      trace_used_ = 0;
      push(start, input.begin, &empty_text());
      search(0, input);
      stack_.clear();
      outcome.scored = !results_.empty();
      if (outcome.scored) outcome.weight = results_.front();
      outcome.warnings = warnings_.size();
      results_.clear();
      // A search that looked at no other token went by the text alone: any reading with the
      // same part of speech, here or in another sentence, comes to the same outcome.
      if (jumps_ == jumps) {
        entry.known = true;
        entry.outcome = outcome;
      } else if (tracing_) {
        keep_trace(entry, outcome);
      }
      tracing_ = false;
    }
    ++index;
  }
  // A search may have read what no answer number stands for: only what was learnt is kept.
  if (!searched) keep_token_path();
}

// Tokens hold few readings, and a pooled part of speech is mostly one string for all its
// readings: the earlier ones are compared in place, by address before text.
// Two pooled names are equal when their words are.
std::size_t Engine::first_with_pos(std::size_t index) const {
  const TokenReadings& readings = token_->readings;
  const PooledName& pos = readings[index].pos;
  const std::uintptr_t word = pos.pooled_entry();
  for (std::size_t i = 0; i < index; ++i) {
    const PooledName& other = readings[i].pos;
    const std::uintptr_t other_word = other.pooled_entry();
    if (word != 0 && other_word != 0) {
      if (word == other_word) return i;
    } else if (&other.str() == &pos.str() || other.str() == pos.str()) {
      return i;
    }
  }
  return index;
}

Engine::PosEntry& Engine::pos_entry(const PooledName& name) {
  const std::string& pos = name.str();
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&pos));
  auto& front = pos_front_[((address * 0x9E3779B97F4A7C15ull) >> 58) & (kPosFrontSlots - 1)];
  if (front.first == &pos) return *front.second;
  PosEntry& entry = pos_entries_[&pos];
  // A pooled name's text holds its address for the life of the process: once the entry was
  // found to hold that text, no other can come to be there.
  if (entry.pooled) {
    front = {&pos, &entry};
    return entry;
  }
  if (entry.pos != pos) {
    entry.pos = pos;
    entry.known = false;
    entry.node = kNoTraceNode;
    entry.edges_then = kNeverLooked;
    entry.answer = kNoAnswer;
  }
  entry.pooled = name.pooled_entry() != 0;
  if (entry.pooled) front = {&pos, &entry};
  return entry;
}

namespace {

// Bounds of the traced searches: nodes (the room a tree may grow to, see TraceGrowth), bytes of
// keys, and the answer a jump may give to be kept (a token with many long readings is searched
// instead).
constexpr std::size_t kMaxTraceNodes = Engine::kTraceNodeCeiling;
constexpr std::size_t kMaxTraceBytes = std::size_t{8} << 20;
constexpr std::size_t kMaxAnswerBytes = 512;
// The answers' bytes up to which a full tree may begin again (see trace_has_room()).
constexpr std::size_t kMaxRestartAnswerBytes = std::size_t{2} << 20;
// Bounds of the token tree's leaves: readings of one token, and outcomes in all.
constexpr std::size_t kMaxTokenReadings = 256;
constexpr std::size_t kMaxTokenOutcomes = std::size_t{1} << 18;
constexpr std::uint32_t kTraceRoot = 0xFFFFFFFFu;

// How many times an 'm' jump reaches the property `name` on `token`: once for the token's own
// property, else once per reading that holds it.
std::uint32_t times_reached(const Token& token, std::string_view name) {
  if (token.properties.count(name) != 0) return 1;
  std::uint32_t times = 0;
  for (const MorphData& r : token.readings) {
    const bool holds = std::any_of(r.extras().begin(), r.extras().end(),
                                   [&](const std::string& extra) { return extra == name; });
    if (holds) ++times;
  }
  return times;
}

std::string_view pos_of(const MorphData& r) { return r.pos.str(); }
std::string_view stem_of(const MorphData& r) { return r.stem.view(); }

// The bytes of one text of each reading, each with its length in front, so that the list reads
// back one way only.
template <typename TextOf>
std::size_t texts_size(const TokenReadings& readings, TextOf text_of) {
  std::size_t size = 0;
  for (const MorphData& r : readings) size += sizeof(std::uint32_t) + text_of(r).size();
  return size;
}

template <typename TextOf>
char* put_texts(char* to, const TokenReadings& readings, TextOf text_of) {
  for (const MorphData& r : readings) {
    const std::string_view text = text_of(r);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(to, &length, sizeof length);
    to += sizeof length;
    std::memcpy(to, text.data(), text.size());
    to += text.size();
  }
  return to;
}

// The size of what write_answer() writes, and the writing, apart: the bytes go in one piece
// into room made once, as this runs for every jump of a traced search.
std::size_t answer_size(const Token* target, const std::string& label) {
  if (target == nullptr) return 1;
  switch (label[1]) {
    case 'p':
      return 1 + texts_size(target->readings, pos_of);
    case 's':
      return 1 + texts_size(target->readings, stem_of);
    case 'm':
      return 1 + sizeof(std::uint32_t);
    default:
      return 1;
  }
}

// put_answer() into `room` bytes at most, in one pass over the readings: the bytes written, or
// kNoRoom when they do not fit.
constexpr std::size_t kNoRoom = static_cast<std::size_t>(-1);

template <typename TextOf>
std::size_t put_texts_within(char* to, std::size_t room, const TokenReadings& readings,
                             TextOf text_of) {
  std::size_t at = 0;
  for (const MorphData& r : readings) {
    const std::string_view text = text_of(r);
    if (room - at < sizeof(std::uint32_t) + text.size()) return kNoRoom;
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(to + at, &length, sizeof length);
    at += sizeof length;
    std::memcpy(to + at, text.data(), text.size());
    at += text.size();
  }
  return at;
}

std::size_t put_answer_within(char* to, std::size_t room, const Token* target,
                              const std::string& label) {
  if (room < 1 + sizeof(std::uint32_t)) return kNoRoom;
  if (target == nullptr) {
    *to = '\0';
    return 1;
  }
  std::size_t texts = 0;
  switch (label[1]) {
    case 'p':
      *to = 'p';
      texts = put_texts_within(to + 1, room - 1, target->readings, pos_of);
      break;
    case 's':
      *to = 's';
      texts = put_texts_within(to + 1, room - 1, target->readings, stem_of);
      break;
    case 'm': {
      *to = 'm';
      const std::uint32_t times = times_reached(*target, std::string_view(label).substr(4));
      std::memcpy(to + 1, &times, sizeof times);
      texts = sizeof times;
      break;
    }
    default:
      *to = '?';
      break;
  }
  return texts == kNoRoom ? kNoRoom : 1 + texts;
}

void put_answer(char* to, const Token* target, const std::string& label) {
  if (target == nullptr) {
    *to = '\0';
    return;
  }
  switch (label[1]) {
    case 'p':
      *to = 'p';
      put_texts(to + 1, target->readings, pos_of);
      break;
    case 's':
      *to = 's';
      put_texts(to + 1, target->readings, stem_of);
      break;
    case 'm': {
      // How many times the property is reached: all the search does with it.
      *to = 'm';
      const std::uint32_t times = times_reached(*target, std::string_view(label).substr(4));
      std::memcpy(to + 1, &times, sizeof times);
      break;
    }
    default:
      *to = '?';
      break;
  }
}

}  // namespace

Token* Engine::reached(int offset) const {
  const RawPtrIterator found =
      move_to_token(*sentence_, RawPtrIterator(static_cast<Annotation*>(token_)), offset);
  if (!found || found->type != Token::type_id ||
      (static_cast<Token*>(found.get())->flags & token_flags::markup) != 0) {
    return nullptr;
  }
  return static_cast<Token*>(found.get());
}

Token* Engine::trace_answer(const Query& query, std::uint32_t& number, std::uint32_t& times) {
  Token* const target = near(query.offset);
  const std::string& label = *query.label;
  number = kNoAnswer;
  if (target == nullptr && no_token_answer_ != kNoAnswer) {
    number = no_token_answer_;
    return nullptr;
  }
  const char kind = target == nullptr ? '\0' : label[1];
  if ((kind == 'p' || kind == 's') && !target->readings.empty()) {
    number = find_list_answer(target->readings, kind);
    if (number != kNoAnswer) return target;
    // Another list of the same texts may have been answered: its words find that answer, and
    // this list then finds it too, in this search's jumps and in the ones after it.
    if (reading_words(*target, kind)) {
      number = find_word_answer(kind, words_hash(kind, words_));
      if (number != kNoAnswer) {
        list_answer(target->readings, kind).keep(target->readings, kind, number);
        return target;
      }
    }
  }
  if (kind == 'm') {
    const PropertyAnswer* const known = held_property_answer(*target, label);
    if (known != nullptr && known->number != kNoAnswer) {
      number = known->number;
      times = known->times;
      return target;
    }
  }
  std::size_t size = kNoRoom;
  if (trace_used_ < trace_answers_.size()) {
    size = put_answer_within(&trace_answers_[trace_used_], trace_answers_.size() - trace_used_,
                             target, label);
  }
  if (size == kNoRoom) {
    size = answer_size(target, label);
    trace_answers_.resize(std::max(2 * trace_answers_.size(), trace_used_ + size + 256));
    put_answer(&trace_answers_[trace_used_], target, label);
  }
  trace_used_ += size;
  return target;
}

bool Engine::fits_node(const Query& query) {
  return query.offset >= std::numeric_limits<std::int8_t>::min() &&
         query.offset <= std::numeric_limits<std::int8_t>::max();
}

Engine::TraceNode Engine::inner_node(const Query& query, std::uint32_t number) {
  static_assert(sizeof(TraceNode) == 16, "four trace nodes to a cache line");
  TraceNode node;
  node.hot = kNoHotEdge;
  node.number = number;
  node.offset = static_cast<std::int8_t>(query.offset);
  node.kind = query.kind;
  return node;
}

Engine::TraceNode Engine::leaf_node(const Outcome& outcome, std::uint32_t passes) {
  TraceNode node;
  node.leaf = true;
  node.flag = outcome.scored;
  std::memcpy(&node.hot, &outcome.weight, sizeof node.hot);
  node.number = passes;
  node.offset = static_cast<std::int8_t>(static_cast<std::uint8_t>(outcome.warnings & 0xFFu));
  node.kind = static_cast<char>(static_cast<std::uint8_t>(outcome.warnings >> 8));
  return node;
}

Engine::Outcome Engine::outcome_of(const TraceNode& node) {
  Outcome outcome;
  outcome.scored = node.flag;
  std::memcpy(&outcome.weight, &node.hot, sizeof outcome.weight);
  outcome.warnings = std::size_t{static_cast<std::uint8_t>(node.offset)} |
                     std::size_t{static_cast<std::uint8_t>(node.kind)} << 8;
  return outcome;
}

std::uint32_t Engine::jump_place(const Arc& arc, std::size_t depth) const {
  static_assert(kMaxStackDepth < (std::size_t{1} << (32 - kPlaceArcBits)), "heights fit a place");
  const Arc* const first = flat_->arcs.data();
  const std::less<const Arc*> before;
  if (before(&arc, first) || !before(&arc, first + flat_->arcs.size())) return kNoPlace;
  const auto index = static_cast<std::size_t>(&arc - first);
  if (index >= (std::size_t{1} << kPlaceArcBits) || depth >= kMaxStackDepth) return kNoPlace;
  return static_cast<std::uint32_t>(depth << kPlaceArcBits | index);
}

bool Engine::traced_outcome(PosEntry& entry, Outcome& outcome) {
  if (trace_nodes_.empty()) return false;
  const std::uint32_t leaf = walk(root_of(entry));
  if (leaf == kNoTraceNode) return false;
  outcome = outcome_of(trace_nodes_[leaf]);
  return true;
}

std::uint32_t Engine::walk(std::uint32_t at) {
  // The passes this search would take over texts that lead nowhere, which the leaf's leave out.
  long dead = 0;
  while (at != kNoTraceNode) {
    const TraceNode& node = trace_nodes_[at];
    if (node.leaf) {
      return static_cast<long>(node.number) + dead < max_passes_ ? at : kNoTraceNode;
    }
    const Arc& arc = flat_->arcs[node.number & ((std::uint32_t{1} << kPlaceArcBits) - 1)];
    const std::size_t depth = node.number >> kPlaceArcBits;
    const std::string& label = (*input_texts_)[static_cast<std::size_t>(arc.ilabel)];
    std::uint32_t answer = asked_answer(Query{node.offset, &label, node.kind});
    if (answer == kNoAnswer) return kNoTraceNode;
    if (node.kind == 'p' || node.kind == 's') {
      const Token* const target = near(node.offset);
      if (target != nullptr && !target->readings.empty()) {
        long passes = 0;
        std::size_t height = 0;
        answer = live_answer(arc.nextstate, answer, *target, node.kind, passes, height);
        if (answer == kNoAnswer || depth + height >= kMaxStackDepth) return kNoTraceNode;
        dead += passes;
      }
    }
    if (node.hot != kNoHotEdge && static_cast<std::uint32_t>(node.hot >> 32) == answer) {
      at = static_cast<std::uint32_t>(node.hot);
      continue;
    }
    if (!node.flag) return kNoTraceNode;
    at = trace_edges_.find(at, answer);
  }
  return kNoTraceNode;
}

// walk() over the token paths, whose questions are mostly what a near neighbour's readings list
// answers for its parts of speech or stems: those are answered here from the list answers'
// first way, the others by token_answer().
std::uint32_t Engine::token_walk(std::uint32_t at) {
  while (at != kNoTraceNode) {
    const TraceNode& node = trace_nodes_[at];
    if (node.leaf) return at;
    std::uint32_t answer = kNoAnswer;
    const Token* const target = near(node.offset);
    if (target == nullptr) {
      answer = no_token_answer_;
    } else if ((node.kind == 'p' || node.kind == 's') && !target->readings.empty()) {
      answer = find_list_answer(target->readings, node.kind);
    } else if (node.kind == 'm') {
      answer = find_property_answer(*target, (*input_texts_)[node.number]);
    }
    if (answer == kNoAnswer) {
      answer = token_answer(node, target);
      if (answer == kNoAnswer) return kNoTraceNode;
    }
    if (node.hot != kNoHotEdge && static_cast<std::uint32_t>(node.hot >> 32) == answer) {
      at = static_cast<std::uint32_t>(node.hot);
      continue;
    }
    if (!node.flag) return kNoTraceNode;
    at = token_edges_.find(at, answer);
  }
  return kNoTraceNode;
}

Token* Engine::near_reached(int offset) {
  if (offset < -kNearOffsets || offset > kNearOffsets) return reached(offset);
  const auto at = static_cast<unsigned>(offset + kNearOffsets);
  near_tokens_[at] = reached(offset);
  near_known_ |= 1u << at;
  return near_tokens_[at];
}

std::uint32_t Engine::token_answer(const TraceNode& node, const Token* const target) {
  const char kind = node.kind;
  const std::string& label = (*input_texts_)[node.number];
  Answer answer = read_answer(Query{node.offset, &label, kind}, target);
  const std::uint32_t number = number_of(answer);
  if (target == nullptr) no_token_answer_ = number;
  return number;
}

std::uint32_t Engine::token_root() {
  const std::uint32_t known = find_list_answer(token_->readings, kTokenKind);
  if (known != kNoAnswer) return known;
  ListAnswer& list = list_answer(token_->readings, kTokenKind);
  if (!reading_words(*token_, 'p')) return kNoTraceNode;
  const std::uint32_t root = find_word_answer(kTokenKind, words_hash(kTokenKind, words_));
  if (root == kNoAnswer) return kNoTraceNode;
  list.keep(token_->readings, kTokenKind, root);
  return root;
}

std::uint32_t Engine::tree_leaf() {
  if (trace_nodes_.empty()) return kNoTraceNode;
  // The queries a failed walk read are read again by the readings' walks, in their order.
  const std::uint32_t leaf = token_walk(token_root());
  if (leaf == kNoTraceNode || trace_nodes_[leaf].number != token_->readings.size()) {
    return kNoTraceNode;
  }
  return leaf;
}

void Engine::keep_token_path() {
  const std::size_t count = outcomes_.size();
  if (count > kMaxTokenReadings || token_outcomes_.size() + count > kMaxTokenOutcomes ||
      !trace_has_room(asked_.size() + 1)) {
    return;
  }
  // Every answer asked is one the trace holds: the walks that read them went on.
  for (Asked& asked : asked_) {
    if (number_of(asked.answer) == kNoAnswer || !fits_node(asked.query)) return;
  }
  const auto new_node = [this, count](std::size_t i) {
    TraceNode node;
    if (i == asked_.size()) {
      node.leaf = true;
      node.hot = token_outcomes_.size();
      node.number = static_cast<std::uint32_t>(count);
      token_outcomes_.insert(token_outcomes_.end(), outcomes_.begin(), outcomes_.end());
    } else {
      node = inner_node(asked_[i].query,
                        static_cast<std::uint32_t>(asked_[i].query.label - input_texts_->data()));
    }
    trace_nodes_.push_back(node);
    return static_cast<std::uint32_t>(trace_nodes_.size() - 1);
  };
  std::uint32_t at = token_root();
  if (at == kNoTraceNode) {
    if (!reading_words(*token_, 'p')) return;
    const std::uint64_t hash = words_hash(kTokenKind, words_);
    at = new_node(0);
    add_word_answer(kTokenKind, hash, at);
  }
  for (std::size_t i = 0; i < asked_.size(); ++i) {
    // The tree asks, from here, the question this token's walks asked next; anything else would
    // be a fault, and the path is then not kept rather than kept wrong.
    const TraceNode& node = trace_nodes_[at];
    if (node.leaf || node.offset != asked_[i].query.offset ||
        &(*input_texts_)[node.number] != asked_[i].query.label) {
      return;
    }
    const std::uint32_t answer = asked_[i].answer.number;
    std::uint32_t next = find_edge(token_edges_, at, answer);
    if (next == kNoTraceNode) {
      next = new_node(i + 1);
      add_edge(token_edges_, at, answer, next);
    }
    at = next;
  }
}

std::uint32_t Engine::root_of(PosEntry& entry) {
  if (entry.node != kNoTraceNode || entry.edges_then == trace_edges_.count) return entry.node;
  entry.edges_then = trace_edges_.count;
  if (entry.answer == kNoAnswer) entry.answer = find_answer(entry.pos, short_text_hash(entry.pos));
  if (entry.answer != kNoAnswer) entry.node = trace_edges_.find(kTraceRoot, entry.answer);
  return entry.node;
}

std::uint32_t Engine::number_of(Answer& answer) const {
  // A search may have kept the answer since it was looked up.
  if (answer.number == kNoAnswer && answer.answers_then != answer_count_) {
    answer.number =
        find_answer(std::string_view(seen_bytes_).substr(answer.begin, answer.size), answer.hash);
    answer.answers_then = answer_count_;
  }
  return answer.number;
}

std::uint32_t Engine::asked_answer(const Query& query) {
  for (Asked& asked : asked_) {
    if (asked.query.offset != query.offset || asked.query.label != query.label) continue;
    return number_of(asked.answer);
  }
  Asked asked;
  asked.query = query;
  asked.answer = read_answer(query, near(query.offset));
  asked_.push_back(asked);
  return asked.answer.number;
}

namespace {

std::size_t seen_slot(const void* target, char kind, const void* label) {
  auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(target));
  key ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(label)) * 31u;
  key = (key ^ static_cast<unsigned char>(kind)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(key >> 40);
}

}  // namespace

Engine::Answer Engine::read_answer(const Query& query, const Token* const target) {
  const std::string& label = *query.label;
  // What no token answers does not depend on the query; 'p' and 's' answers not on the label.
  const char kind = target == nullptr ? '\0' : query.kind;
  const std::string* named = kind == 'm' ? &label : nullptr;
  const auto readings =
      target == nullptr ? 0u : static_cast<std::uint32_t>(target->readings.size());
  PropertyAnswer* property = nullptr;
  // An 'm' answer is the times the property is reached: one number per count.
  std::uint32_t times = 0;
  if (kind == 'm') {
    property = property_answer(*target, label);
    if (property != nullptr && property->label == &label &&
        property->readings.data() == target->readings.data() &&
        property->properties == target->properties.pooled_record()) {
      Answer known;
      known.begin = seen_used_;
      known.number = property->number;
      known.answers_then = answer_count_;
      return known;
    }
    times = times_reached(*target, std::string_view(label).substr(4));
    if (times < times_answers_.size() && times_answers_[times] != kNoAnswer) {
      Answer known;
      known.begin = seen_used_;
      known.number = times_answers_[times];
      known.answers_then = answer_count_;
      if (property != nullptr) {
        property->readings = target->readings;
        property->properties = target->properties.pooled_record();
        property->label = &label;
        property->number = known.number;
        property->times = times;
      }
      return known;
    }
  }
  Seen& seen = seen_[seen_slot(target, kind, named) & (kSeenSlots - 1)];
  Answer& answer = seen.answer;
  if (seen.stamp == stamp_ && seen.target == target && seen.kind == kind && seen.label == named &&
      seen.readings == readings) {
    number_of(answer);
    return answer;
  }
  seen.stamp = stamp_;
  seen.target = target;
  seen.kind = kind;
  seen.label = named;
  seen.readings = readings;
  ListAnswer* list = nullptr;
  if ((kind == 'p' || kind == 's') && !target->readings.empty()) {
    list = &list_answer(target->readings, kind);
    if (list->holds(target->readings, kind)) {
      answer.begin = seen_used_;
      answer.size = 0;
      answer.hash = 0;
      answer.number = list->number;
      answer.answers_then = answer_count_;
      return answer;
    }
  }
  // Only answers the trace holds are kept by list.
  const auto keep_by_list = [&](std::uint32_t number) {
    if (list == nullptr || number == kNoAnswer) return;
    list->keep(target->readings, kind, number);
  };
  std::uint64_t words_key = 0;
  const bool by_words = target != nullptr && reading_words(*target, kind);
  if (by_words) {
    words_key = words_hash(kind, words_);
    const std::uint32_t number = find_word_answer(kind, words_key);
    if (number != kNoAnswer) {
      keep_by_list(number);
      answer.begin = seen_used_;
      answer.size = 0;
      answer.hash = 0;
      answer.number = number;
      answer.answers_then = answer_count_;
      return answer;
    }
  }
  // Room is made by doubling, so that an answer is mostly written once, in place.
  answer.begin = seen_used_;
  answer.size = kNoRoom;
  if (seen_used_ < seen_bytes_.size()) {
    answer.size =
        put_answer_within(&seen_bytes_[seen_used_], seen_bytes_.size() - seen_used_, target, label);
  }
  if (answer.size == kNoRoom) {
    answer.size = answer_size(target, label);
    seen_bytes_.resize(std::max(2 * seen_bytes_.size(), seen_used_ + answer.size + 256));
    put_answer(&seen_bytes_[answer.begin], target, label);
  }
  seen_used_ += answer.size;
  const std::string_view text = std::string_view(seen_bytes_).substr(answer.begin, answer.size);
  answer.hash = short_text_hash(text);
  answer.number = find_answer(text, answer.hash);
  answer.answers_then = answer_count_;
  if (by_words && answer.number != kNoAnswer) add_word_answer(kind, words_key, answer.number);
  keep_by_list(answer.number);
  if (kind == 'm' && answer.number != kNoAnswer && times < kMaxTimesAnswers) {
    if (times_answers_.size() <= times) times_answers_.resize(times + 1, kNoAnswer);
    times_answers_[times] = answer.number;
  }
  if (property != nullptr && answer.number != kNoAnswer) {
    property->readings = target->readings;
    property->properties = target->properties.pooled_record();
    property->label = &label;
    property->number = answer.number;
    property->times = times;
  }
  return answer;
}

namespace {

// An edge in one word: the node it leaves (the root as 0, a node as its number plus one) in 20
// bits, the answer number in 24 and the node it reaches, plus one, in the low 20, so that a used
// slot is never 0. The trace's bounds keep every number within its bits: fewer nodes than 2^20,
// and fewer answers than 2^24 since each but the empty part of speech holds a byte of the
// bounded answer texts.
constexpr unsigned kEdgeNodeBits = 20;
constexpr unsigned kEdgeAnswerBits = 24;
static_assert(kMaxTraceNodes < (std::size_t{1} << kEdgeNodeBits), "node numbers fit an edge");
static_assert(kMaxTraceBytes + 1 < (std::size_t{1} << kEdgeAnswerBits), "answers fit an edge");

std::uint64_t edge_key(std::uint32_t from, std::uint32_t answer) {
  const std::uint64_t leaving = from == kTraceRoot ? 0 : std::uint64_t{from} + 1;
  return (leaving << kEdgeAnswerBits) | answer;
}

std::uint64_t edge_word(std::uint64_t key, std::uint32_t node) {
  return (key << kEdgeNodeBits) | (std::uint64_t{node} + 1);
}

// Both parts of the key reach the low bits that pick a slot.
std::size_t edge_hash(std::uint64_t key) {
  key ^= key >> 31;
  key *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(key ^ (key >> 29));
}

}  // namespace

std::uint32_t Engine::EdgeTable::find(std::uint32_t from, std::uint32_t answer) const {
  if (slots.empty()) return kNoTraceNode;
  const std::uint64_t key = edge_key(from, answer);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = edge_hash(key) & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t edge = slots[slot];
    if (edge == 0) return kNoTraceNode;
    if ((edge >> kEdgeNodeBits) == key) {
      return static_cast<std::uint32_t>(edge & ((std::uint64_t{1} << kEdgeNodeBits) - 1)) - 1;
    }
  }
}

void Engine::EdgeTable::add(std::uint32_t from, std::uint32_t answer, std::uint32_t node) {
  // At most three quarters full, so that a search for a missing key ends soon: the probes of
  // one search mostly stay within a cache line.
  if (4 * (count + 1) > 3 * slots.size()) {
    std::vector<std::uint64_t> old = std::move(slots);
    slots.assign(std::max<std::size_t>(64, 2 * old.size()), 0);
    const std::size_t mask = slots.size() - 1;
    for (const std::uint64_t edge : old) {
      if (edge == 0) continue;
      std::size_t slot = edge_hash(edge >> kEdgeNodeBits) & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = edge;
    }
  }
  const std::uint64_t key = edge_key(from, answer);
  const std::size_t mask = slots.size() - 1;
  std::size_t slot = edge_hash(key) & mask;
  while (slots[slot] != 0) slot = (slot + 1) & mask;
  slots[slot] = edge_word(key, node);
  ++count;
}

void Engine::add_edge(EdgeTable& edges, std::uint32_t from, std::uint32_t answer,
                      std::uint32_t node) {
  if (from != kTraceRoot) {
    TraceNode& leaving = trace_nodes_[from];
    if (leaving.hot == kNoHotEdge) {
      leaving.hot = (std::uint64_t{answer} << 32) | node;
      return;
    }
    leaving.flag = true;
  }
  edges.add(from, answer, node);
}

std::uint32_t Engine::find_edge(const EdgeTable& edges, std::uint32_t from,
                                std::uint32_t answer) const {
  if (from != kTraceRoot) {
    // A node that does not branch has its one edge, if any, in its hot edge alone: a search of
    // the table for another would only look through slots to a free one.
    const TraceNode& leaving = trace_nodes_[from];
    if (leaving.hot != kNoHotEdge && static_cast<std::uint32_t>(leaving.hot >> 32) == answer) {
      return static_cast<std::uint32_t>(leaving.hot);
    }
    if (!leaving.flag) return kNoTraceNode;
  }
  return edges.find(from, answer);
}

bool Engine::trace_has_room(std::size_t nodes) {
  if (trace_nodes_.size() + nodes > node_room_) {
    while (node_room_ < growth_.most_nodes &&
           tokens_scored_ / growth_.tokens_per_node >= node_room_) {
      node_room_ = std::min(2 * node_room_, growth_.most_nodes);
    }
    // A full tree is begun again rather than kept as it is: the searches it cannot hold would
    // run in full for the rest of the text, and a long text's searches mostly recur near where
    // they were first made (a 1 MiB document of changelogs: 3.6% fewer instructions in all).
    // The answers stay through a new beginning, so that what refers to them stays right; each
    // beginning adds those its searches read for the first time. Past a bound of their bytes a
    // full tree stays as it is: a long run's answers then stop growing with it.
    if (trace_nodes_.size() + nodes > node_room_) {
      if (nodes > node_room_ || answer_texts_.size() > kMaxRestartAnswerBytes) return false;
      restart_trace();
    }
  }
  // All the room the tree may ever take, asked for once: the pages are only mapped as nodes are
  // written, and a tree that doubled its vector held the old nodes and their copy at once.
  if (trace_nodes_.capacity() < growth_.most_nodes) trace_nodes_.reserve(growth_.most_nodes);
  return true;
}

bool Engine::can_trace(const std::string& pos) {
  return trace_has_room(2) && answer_texts_.size() + pos.size() <= kMaxTraceBytes;
}

void Engine::keep_trace(PosEntry& entry, const Outcome& outcome) {
  const std::string& pos = entry.pos;
  if (!trace_has_room(trace_.size() + 1)) return;
  // A leaf holds its count of warnings in 16 bits.
  if (outcome.warnings > 0xFFFFu) return;
  // The search ends at its first result when the network cannot warn: the bound only counts up
  // to there. A leaf is only taken by a search whose passes stay below the bound, so only one
  // whose own stayed below it is kept.
  const long passes = !may_warn_ && outcome.scored ? first_result_passes_ : passes_;
  if (passes >= max_passes_ || passes - dead_passes_ > static_cast<long>(0xFFFFFFFFu)) return;
  const auto live_passes = static_cast<std::uint32_t>(passes - dead_passes_);
  const std::size_t bytes = pos.size() + trace_used_ + trace_live_.size();
  if (answer_texts_.size() + bytes > kMaxTraceBytes) return;
  for (const auto& jump : trace_) {
    if (!fits_node(jump.first)) return;
  }
  const auto place = [this](std::size_t i) { return trace_places_[i].place; };
  // The number of the answer jump `i` read as the tree keys it, added to the answers (with the
  // whole answer, by which the walks find it) when it had none.
  const auto answer_of = [this](std::size_t i) {
    std::uint32_t whole = trace_numbers_[i];
    if (whole == kNoAnswer) {
      const std::size_t begin = trace_[i].second;
      const std::size_t end = i + 1 < trace_.size() ? trace_[i + 1].second : trace_used_;
      const std::string_view text = std::string_view(trace_answers_).substr(begin, end - begin);
      whole = add_answer(text, short_text_hash(text));
      // What a jump that reaches no token reads is one text for every query.
      if (text == std::string_view("", 1)) no_token_answer_ = whole;
    }
    const TracePlace& jump = trace_places_[i];
    if (jump.live_begin == jump.live_end) return whole;
    const std::string_view live =
        std::string_view(trace_live_).substr(jump.live_begin, jump.live_end - jump.live_begin);
    const std::uint32_t number = add_answer(live, short_text_hash(live));
    // What the jump found is what a walk would work out text by text, for the texts it knows.
    if (jump.whole_run && jump.dead_passes <= static_cast<long>(0xFFFFFFFFu)) {
      const StateId state =
          flat_->arcs[jump.place & ((std::uint32_t{1} << kPlaceArcBits) - 1)].nextstate;
      LiveAnswer& slot = live_answer_slot(state, whole);
      slot.state = state;
      slot.whole = whole;
      slot.number = number;
      slot.passes = static_cast<std::uint32_t>(jump.dead_passes);
      slot.height = jump.dead_height;
    }
    return number;
  };
  std::uint32_t from = kTraceRoot;
  if (entry.answer == kNoAnswer) entry.answer = add_answer(pos, short_text_hash(pos));
  std::uint32_t answer = entry.answer;
  std::size_t i = 0;
  for (;; ++i) {
    const std::uint32_t at = find_edge(trace_edges_, from, answer);
    if (at == kNoTraceNode) break;
    // An equal search asks the same next question; anything else would be a fault, and the
    // trace is then not kept rather than kept wrong.
    const TraceNode& node = trace_nodes_[at];
    if (node.leaf || i == trace_.size() || node.offset != trace_[i].first.offset ||
        node.number != place(i)) {
      return;
    }
    from = at;
    answer = answer_of(i);
  }
  // The path leaves the tree here: the rest of it is new, each node the one edge of the one
  // before, so it is laid down without looking for edges that cannot be there.
  auto at = static_cast<std::uint32_t>(trace_nodes_.size());
  trace_nodes_.push_back(i == trace_.size() ? leaf_node(outcome, live_passes)
                                            : inner_node(trace_[i].first, place(i)));
  add_edge(trace_edges_, from, answer, at);
  for (; i < trace_.size(); ++i, ++at) {
    const std::uint64_t next = std::uint64_t{answer_of(i)} << 32 | (at + 1);
    trace_nodes_[at].hot = next;
    trace_nodes_.push_back(i + 1 == trace_.size() ? leaf_node(outcome, live_passes)
                                                  : inner_node(trace_[i + 1].first, place(i + 1)));
  }
}

void Engine::remove_irrelevant(RawPtrIterator position) {
  auto& readings = static_cast<Token*>(position.get())->readings;
  // A token with the list the last scored token's result gave it (whichever token it is: the
  // readings alone decide what goes): what that list was pruned to before.
  TokenResult* result = nullptr;
  if (scored_result_ != nullptr) {
    const TokenReadings& scored = scored_result_->to.empty() ? scored_result_->from
                                                             : scored_result_->to;
    if (scored.shares_list_with(readings)) result = scored_result_;
  }
  scored_result_ = nullptr;
  if (result != nullptr && !result->pruned.empty()) {
    if (!result->pruned.shares_list_with(readings)) readings = result->pruned;
    return;
  }
  prune(readings);
  if (result != nullptr) result->pruned = readings;
}

void Engine::prune(TokenReadings& readings) {
  if (readings.empty()) return;
  double best = readings.front().weight;
  for (const MorphData& r : readings) best = std::max(best, r.weight);
  const auto below = [best](const MorphData& r) { return r.weight < best; };
  if (std::none_of(readings.begin(), readings.end(), below)) return;
  // The readings alone decide what goes: a list pruned lately on this thread is taken again.
  change_by_key(readings, 0, [](Readings& list) {
    double top = list.front().weight;
    for (const MorphData& r : list) top = std::max(top, r.weight);
    list.remove_if([top](const MorphData& r) { return r.weight < top; });
  });
}

double Engine::score(const std::string& output) const {
  if (output_texts_ != nullptr && !output_texts_->empty()) {
    const std::string* first = output_texts_->data();
    const std::less<const std::string*> before;
    if (!before(&output, first) && before(&output, first + output_texts_->size())) {
      return output_scores_[static_cast<std::size_t>(&output - first)];
    }
  }
  return score_of(output);
}

double Engine::collect_result(const std::string& output) const {
  double sum = 0.0;
  for (const StackItem& item : stack_) sum += score(*item.extra);
  return sum + score(output);
}

bool Engine::is_final(StateId state) const {
  return state >= 0 && static_cast<std::size_t>(state) < final_states_->size() &&
         (*final_states_)[static_cast<std::size_t>(state)];
}

void Engine::search(std::size_t depth, InputState& input) {
  const Arc* const arcs = flat_->arcs.data();
  const std::uint32_t* const all_codes = arc_codes_.data();
  const std::uint8_t* const all_flags = arc_flags_.data();
  const std::string* const outputs = output_texts_->data();
  const std::uint32_t* const state_arcs = flat_->first.data();
  const auto states = static_cast<std::uint32_t>(flat_->states());
  while (stack_.size() > depth && passes_ < max_passes_) {
    ++passes_;
    StackItem& top = stack_.back();
    // An item of no state holds no arcs either.
    if (top.done()) {
      pop(top.state, input);
      continue;
    }
    // Arcs that only read a character other than the next one (or read past the end) do
    // nothing but take their pass: passed over here, one pass each, as long as the bound lets
    // the search go on, without a step each. The first that reads the next character reads it
    // here.
    const auto at = static_cast<std::size_t>(top.arcs - arcs);
    const std::uint32_t* const codes = all_codes + at;
    if (codes[0] != kSpecialArc) {
      const auto count = static_cast<std::size_t>(top.arcs_end - top.arcs);
      const char* after = input.current;
      // No code point nor code is this: past the end every plain arc is passed over.
      unsigned next = kSpecialArc - 1;
      if (!input.consumed()) next = tir::string::unicode::next(after, input.end);
      std::size_t skipped = 0;
      while (skipped < count && codes[skipped] != kSpecialArc && codes[skipped] != next) {
        ++skipped;
      }
      if (skipped != 0) {
        if (static_cast<long>(skipped) > max_passes_ - passes_) {
          passes_ = max_passes_;
          return;
        }
        passes_ += static_cast<long>(skipped);
        top.arcs += skipped;
        if (top.done()) {
          pop(top.state, input);
          continue;
        }
      }
      if (codes[skipped] == next) {
        // consume() over what was worked out for the arc.
        const std::uint8_t flags = all_flags[at + skipped];
        const Arc& arc = *top.arcs;
        if ((flags & kKnownOutput) == 0) {
          consume(arc, input, after, next);
          continue;
        }
        const std::string* const output = outputs + arc.olabel;
        if ((flags & kFinalTarget) != 0 && (after == input.end || next == '-')) record(*output);
        ++top.arcs;
        input.current = after;
        if (stack_.size() >= kMaxStackDepth) continue;
        // push(), with the target's arcs found as the flat network's constructor finds them.
        StackItem& item = stack_.emplace_back(*flat_, fst::kNoStateId, after, output);
        item.state = arc.nextstate;
        if (static_cast<std::uint32_t>(arc.nextstate) < states) {
          item.arcs = arcs + state_arcs[arc.nextstate];
          item.arcs_end = arcs + state_arcs[arc.nextstate + 1];
        }
        stack_peak_ = std::max(stack_peak_, stack_.size());
        continue;
      }
    }
    if ((all_flags[top.arcs - arcs] & kJumpArc) != 0) {
      // check() and jump() over a jump's label, reading the next character once.
      const Arc& arc = *top.arcs;
      const LabelInfo& info = labels_[static_cast<std::size_t>(arc.ilabel)];
      const bool at_end = input.consumed();
      unsigned next = 0;
      if (!at_end) {
        const char* after = input.current;
        next = tir::string::unicode::next(after, input.end);
        if (next == info.first) {
          consume(arc, input, after, next);
          continue;
        }
      }
      ++top.arcs;
      if (at_end || next != '-') {
        match(info.offset, arc, (*input_texts_)[static_cast<std::size_t>(arc.ilabel)]);
      }
      continue;
    }
    check(top.state, *top.arcs, input);
  }
}

void Engine::push(StateId state, const char* position, const std::string* output) {
  if (stack_.size() >= kMaxStackDepth) return;
  stack_.emplace_back(*flat_, state, position, output);
  stack_peak_ = std::max(stack_peak_, stack_.size());
}

// Only the first result makes the outcome: a search that cannot warn has nothing left to do once
// it has one, and its pass count goes to the bound, at which every loop of the search stops.
void Engine::record(const std::string& output) {
  if (results_.empty()) first_result_passes_ = passes_;
  results_.push_back(collect_result(output));
  if (!may_warn_) passes_ = max_passes_;
}

// The arc reads the next character, which ends at `after`.
void Engine::consume(const Arc& arc, InputState& input, const char* after, unsigned next) {
  const std::string& output = output_texts_->at(static_cast<std::size_t>(arc.olabel));
  if (is_final(arc.nextstate) && (after == input.end || next == '-')) record(output);
  ++stack_.back().arcs;
  input.current = after;
  push(arc.nextstate, after, &output);
}

// The arc reads nothing: the search goes on from its target at the same place.
void Engine::follow_epsilon(const Arc& arc, const InputState& input, bool at_end) {
  const StateId target = arc.nextstate;
  const std::string& output = output_texts_->at(static_cast<std::size_t>(arc.olabel));
  if (is_final(target) || (!at_end && peek(input.current, input.end) == '-')) {
    if (at_end) {
      warn();
      ++stack_.back().arcs;
      return;
    }
    const char* after = input.current;
    tir::string::unicode::next(after, input.end);
    if (after == input.end) record(output);
  }
  ++stack_.back().arcs;
  push(target, input.current, &output);
}

// The arc reads another token's reading, `offset` tokens away.
void Engine::jump(int offset, const Arc& arc, const InputState& input, bool at_end,
                  const std::string& label) {
  ++stack_.back().arcs;
  if (at_end || peek(input.current, input.end) != '-') match(offset, arc, label);
}

void Engine::check(StateId state, const Arc& arc, InputState& input) {
  const auto id = static_cast<std::size_t>(arc.ilabel);
  if (arc.ilabel < 0 || id >= labels_.size() || labels_[id].slow) {
    check_as_read(state, arc, input);
    return;
  }
  const LabelInfo& info = labels_[id];
  const bool at_end = input.consumed();

  if (!at_end && info.consumes) {
    const char* after = input.current;
    const unsigned next = tir::string::unicode::next(after, input.end);
    if (info.first == next) {
      consume(arc, input, after, next);
      return;
    }
  }

  if (info.eps) {
    follow_epsilon(arc, input, at_end);
    return;
  }

  if (info.jumps) {
    jump(info.offset, arc, input, at_end, (*input_texts_)[id]);
    return;
  }

  ++stack_.back().arcs;
}

// check() for a label that describe_labels() left slow (or an id the table does not hold).
void Engine::check_as_read(StateId /*state*/, const Arc& arc, InputState& input) {
  const std::string& label = input_texts_->at(static_cast<std::size_t>(arc.ilabel));
  const bool at_end = input.consumed();

  // A label whose first code point is the next character consumes it, whatever else it is.
  if (!at_end && !label.empty()) {
    const char* after = input.current;
    const unsigned next = tir::string::unicode::next(after, input.end);
    if (peek(label.data(), label.data() + label.size()) == next) {
      consume(arc, input, after, next);
      return;
    }
  }

  if (label == "eps" || label == "EPS") {
    follow_epsilon(arc, input, at_end);
    return;
  }

  if (label.size() >= 3 && (label[0] == '+' || label[0] == '-')) {
    const int distance = static_cast<int>(static_cast<unsigned char>(label[2])) - '0';
    const int offset = label[0] == '-' ? -distance : distance;
    jump(offset, arc, input, at_end, label);
    return;
  }

  ++stack_.back().arcs;
}

void Engine::match(int offset, const Arc& arc, const std::string& label) {
  ++jumps_;
  Token* target_token = nullptr;
  // The times an 'm' jump reaches its property, when the trace's answer counted them.
  bool counted = false;
  std::uint32_t times = 0;
  if (tracing_) {
    const Query query{offset, &label, label[1]};
    const std::size_t start = trace_used_;
    trace_.emplace_back(query, start);
    TracePlace& place = trace_places_.emplace_back();
    place.place = jump_place(arc, stack_.size());
    place.live_begin = place.live_end = trace_live_.size();
    if (place.place == kNoPlace) tracing_ = false;
    std::uint32_t number = kNoAnswer;
    target_token = trace_answer(query, number, times);
    trace_numbers_.push_back(number);
    if (target_token != nullptr && label[1] == 'm') {
      // An answer without a number was written, its count after the kind's byte.
      if (number == kNoAnswer) std::memcpy(&times, &trace_answers_[start + 1], sizeof times);
      counted = true;
    }
    if (trace_used_ - start > kMaxAnswerBytes) tracing_ = false;
  } else {
    const RawPtrIterator found =
        move_to_token(*sentence_, RawPtrIterator(static_cast<Annotation*>(token_)), offset);
    if (found && found->type == Token::type_id &&
        (static_cast<Token*>(found.get())->flags & token_flags::markup) == 0) {
      target_token = static_cast<Token*>(found.get());
    }
  }
  if (target_token == nullptr) return;
  jumped_ = target_token;

  const std::size_t depth = stack_.size();
  const std::string& output = output_texts_->at(static_cast<std::size_t>(arc.olabel));
  const StateId target = arc.nextstate;
  switch (label[1]) {
    case 'p':
    case 's': {
      // Readings with the same text search alike: each text once, its repeats accounted for.
      const char key = label[1];
      ListRun* kept = nullptr;
      std::uint32_t number = kNoAnswer;
      if (!target_token->readings.empty()) {
        // A traced jump looked the number up already.
        number = tracing_ ? trace_numbers_.back() : find_list_answer(target_token->readings, key);
        if (number != kNoAnswer) {
          kept = &list_run_slot(target, number);
          if (kept->state == target && kept->number == number &&
              depth + kept->height < kMaxStackDepth) {
            const long before = passes_;
            passes_ = std::min(passes_ + static_cast<long>(kept->passes), max_passes_);
            if (tracing_) {
              // Every text led nowhere: only the kind is left of the answer.
              dead_passes_ += passes_ - before;
              TracePlace& place = trace_places_[trace_.size() - 1];
              place.live_begin = trace_live_.size();
              trace_live_ += key;
              place.live_end = trace_live_.size();
              place.whole_run = passes_ < max_passes_;
              place.dead_passes = passes_ - before;
              place.dead_height = kept->height;
            }
            break;
          }
        }
      }
      const std::size_t jumps = jumps_;
      const std::size_t results = results_.size();
      const std::size_t warnings = warnings_.size();
      const long start = passes_;
      std::size_t height = 0;
      const std::vector<std::uint32_t>& first = number != kNoAnswer
                                                    ? answer_repeats(*target_token, key, number)
                                                    : repeats(*target_token, key);
      // The slots stay made between jumps: only their count goes back. Each takes its reading's
      // first before the searches, whose own jumps may change the list it came from.
      const std::size_t traced = trace_.size() - 1;  // this jump's, when tracing
      const std::size_t base = runs_used_;
      runs_used_ = base + first.size();
      if (runs_.size() < runs_used_) runs_.resize(runs_used_);
      for (std::size_t i = 0; i < first.size(); ++i) runs_[base + i].first = first[i];
      std::size_t index = 0;
      long dead_passes = 0;
      std::size_t dead_height = 0;
      for (const MorphData& r : target_token->readings) {
        const std::uint32_t twin = runs_[base + index].first;
        const long before = passes_;
        if (twin == index) {
          Run run = run_jump(target, output,
                             key == 'p' ? std::string_view(r.pos.str()) : r.stem.view(), depth);
          run.first = twin;
          runs_[base + index] = run;
          height = std::max(height, run.height);
        } else {
          repeat(runs_[base + twin]);
        }
        if (runs_[base + twin].dead) {
          dead_passes += passes_ - before;
          dead_height = std::max(dead_height, runs_[base + twin].height);
        }
        ++index;
      }
      if (tracing_) {
        // The answer as the trace keys it: the texts that did more than take passes, in order
        // and with their repeats, after the bytes the searches' own jumps wrote.
        TracePlace& place = trace_places_[traced];
        place.whole_run = passes_ < max_passes_;
        place.dead_passes = dead_passes;
        place.dead_height = static_cast<std::uint32_t>(dead_height);
        place.live_begin = trace_live_.size();
        trace_live_ += key;
        index = 0;
        for (const MorphData& r : target_token->readings) {
          if (!runs_[base + runs_[base + index].first].dead) {
            const std::string_view text =
                key == 'p' ? std::string_view(r.pos.str()) : r.stem.view();
            const auto length = static_cast<std::uint32_t>(text.size());
            trace_live_.append(reinterpret_cast<const char*>(&length), sizeof length);
            trace_live_.append(text.data(), text.size());
          }
          ++index;
        }
        place.live_end = trace_live_.size();
      }
      dead_passes_ += dead_passes;
      runs_used_ = base;
      // Kept as a JumpRun is: nothing but passes, none cut by a bound.
      if (kept != nullptr && jumps_ == jumps && results_.size() == results &&
          warnings_.size() == warnings && passes_ < max_passes_ &&
          depth + height < kMaxStackDepth && height <= 0xFFFFFFFFu &&
          passes_ - start <= static_cast<long>(0xFFFFFFFFu)) {
        kept->state = target;
        kept->number = number;
        kept->passes = static_cast<std::uint32_t>(passes_ - start);
        kept->height = static_cast<std::uint32_t>(height);
      }
      break;
    }
    case 'm': {
      // Every time alike, so searched once and repeated.
      if (!counted) {
        const PropertyAnswer* const known = held_property_answer(*target_token, label);
        times = known != nullptr && known->number != kNoAnswer
                    ? known->times
                    : times_reached(*target_token, std::string_view(label).substr(4));
      }
      if (times == 0) break;
      // A repeat would record the same score again behind this one: only the first counts.
      if (is_final(target)) record(output);
      const Run run = run_jump(target, output, empty_text(), depth);
      for (std::size_t i = 1; i < times; ++i) repeat(run);
      break;
    }
    default:
      break;
  }
}

namespace {

std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace

// The first eight bytes, the last eight and the eight after the first: together they cover a
// text of up to 24 bytes, so that with its size they are the text.
inline Engine::JumpKey Engine::jump_key(std::string_view text) {
  JumpKey key;
  const char* const at = text.data();
  const std::size_t size = text.size();
  if (size < 8) {
    key.words[0] = load_short_bytes(at, size);
    return key;
  }
  key.words[0] = load_word(at);
  if (size > 8) key.words[1] = load_word(at + size - 8);
  if (size > 16) key.words[2] = load_word(at + 8);
  return key;
}

Engine::JumpRun& Engine::jump_slot(StateId state, const JumpKey& key, std::size_t size) {
  // A clash only costs a search.
  std::uint64_t hash = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(state)) << 8) ^ size;
  hash = (hash ^ key.words[0]) * 0xFF51AFD7ED558CCDull;
  hash = (hash ^ (hash >> 32) ^ key.words[1] ^ key.words[2]) * 0x9E3779B97F4A7C15ull;
  return jump_runs_[static_cast<std::size_t>(hash >> 40) & (kJumpSlots - 1)];
}

namespace {

// The slot of a table of two ways to a set, keyed by a state and an answer number (the slot's
// field `number`), that holds the key, else the one to keep it in: the set's first way, whose
// slot then moves to the second, so that the one met last comes first. A jump or a walk reads
// mostly a few lists from a few states, met again and again.
template <typename Slot>
Slot& two_way_slot(std::vector<Slot>& slots, fst::StdArc::StateId state, std::uint32_t number,
                   std::uint32_t Slot::*number_field, std::uint64_t multiplier) {
  std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(state)} << 32) | number;
  key = (key ^ (key >> 29)) * multiplier;
  const std::size_t set = static_cast<std::size_t>(key >> 40) & (slots.size() - 2);
  Slot& first = slots[set];
  if (first.state == state && first.*number_field == number) return first;
  std::swap(first, slots[set + 1]);
  return first;
}

}  // namespace

Engine::ListRun& Engine::list_run_slot(StateId state, std::uint32_t number) {
  return two_way_slot(list_runs_, state, number, &ListRun::number, 0x9E3779B97F4A7C15ull);
}

Engine::LiveAnswer& Engine::live_answer_slot(StateId state, std::uint32_t whole) {
  return two_way_slot(live_answers_, state, whole, &LiveAnswer::whole, 0xBF58476D1CE4E5B9ull);
}

const Engine::StateFirsts& Engine::state_firsts(StateId state) {
  const auto id = static_cast<std::uint32_t>(state);
  StateFirsts& slot = state_firsts_[(id * 0x9E3779B9u >> 16) & (kStateFirstsSlots - 1)];
  if (slot.state == state) return slot;
  slot = StateFirsts();
  slot.state = state;
  if (state < 0 || static_cast<std::size_t>(state) + 1 >= flat_->first.size()) return slot;
  const std::uint32_t from = flat_->first[static_cast<std::size_t>(state)];
  const std::uint32_t to = flat_->first[static_cast<std::size_t>(state) + 1];
  slot.plain = true;
  slot.arcs = to - from;
  for (std::uint32_t at = from; at < to; ++at) {
    const std::uint32_t code = arc_codes_[at];
    if (code == kSpecialArc) slot.plain = false;
    if (code < 0x80) slot.ascii[code >> 6] |= std::uint64_t{1} << (code & 63);
  }
  return slot;
}

std::uint32_t Engine::live_answer(StateId state, std::uint32_t whole, const Token& target,
                                  char kind, long& passes, std::size_t& height) {
  LiveAnswer& slot = live_answer_slot(state, whole);
  if (slot.state == state && slot.whole == whole) {
    passes = slot.passes;
    height = slot.height;
    return slot.number;
  }
  live_scratch_.assign(1, kind);
  long dead = 0;
  std::size_t top = 0;
  const ListRun& all = list_run_slot(state, whole);
  if (all.state == state && all.number == whole) {
    // No text leads anywhere: only the kind is left.
    const std::uint32_t number = find_answer(live_scratch_, short_text_hash(live_scratch_));
    passes = all.passes;
    height = all.height;
    return number;
  }
  // Text by text as the jump's searches would go, repeats taking their first's way; a text the
  // JumpRuns do not know stays in the answer, which then finds a path only where it did more.
  const std::vector<std::uint32_t>& first = answer_repeats(target, kind, whole);
  live_runs_.resize(first.size());
  std::size_t index = 0;
  for (const MorphData& r : target.readings) {
    const std::string_view text = kind == 'p' ? std::string_view(r.pos.str()) : r.stem.view();
    const std::uint32_t twin = first[index];
    if (twin == index) {
      live_runs_[index] = {false, 0};
      // From a state whose arcs all consume a character, a text that begins with none of theirs
      // passes over every arc and leaves: one pass for the state and one per arc.
      const bool ascii = text.empty() || static_cast<unsigned char>(text[0]) < 0x80;
      if (ascii) {
        const StateFirsts& firsts = state_firsts(state);
        const unsigned next = text.empty() ? 0x80 : static_cast<unsigned char>(text[0]);
        const bool read = next < 0x80 && (firsts.ascii[next >> 6] >> (next & 63) & 1) != 0;
        if (firsts.plain && !read) {
          live_runs_[index] = {true, 1 + firsts.arcs};
          top = std::max<std::size_t>(top, 1);
        }
      }
      if (!live_runs_[index].first && text.size() <= kJumpTextBytes) {
        const JumpKey text_key = jump_key(text);
        const JumpRun& run = jump_slot(state, text_key, text.size());
        if (run.state == state && run.size == text.size() && run.key == text_key) {
          live_runs_[index] = {true, run.passes};
          top = std::max<std::size_t>(top, run.height);
        }
      }
    }
    if (live_runs_[twin].first) {
      dead += live_runs_[twin].second;
    } else {
      const auto length = static_cast<std::uint32_t>(text.size());
      live_scratch_.append(reinterpret_cast<const char*>(&length), sizeof length);
      live_scratch_.append(text.data(), text.size());
    }
    ++index;
  }
  const std::uint32_t number = find_answer(live_scratch_, short_text_hash(live_scratch_));
  passes = dead;
  height = top;
  if (number != kNoAnswer && dead <= static_cast<long>(0xFFFFFFFFu)) {
    slot.state = state;
    slot.whole = whole;
    slot.number = number;
    slot.passes = static_cast<std::uint32_t>(dead);
    slot.height = static_cast<std::uint32_t>(top);
  }
  return number;
}

Engine::Run Engine::run_jump(StateId target, const std::string& output, std::string_view text,
                             std::size_t depth) {
  Run run;
  run.start = passes_;
  run.first_warning = warnings_.size();
  JumpRun* slot = nullptr;
  JumpKey key;
  if (text.size() <= kJumpTextBytes && !jump_runs_.empty()) {
    key = jump_key(text);
    slot = &jump_slot(target, key, text.size());
  }
  if (slot != nullptr && slot->state == target && slot->size == text.size() && slot->key == key &&
      depth + slot->height < kMaxStackDepth) {
    // As the search would go: pass after pass, none of which does anything but count, up to
    // the bound.
    passes_ = std::min(passes_ + static_cast<long>(slot->passes), max_passes_);
    run.passes = passes_ - run.start;
    run.end_warning = warnings_.size();
    run.height = slot->height;
    run.dead = true;
    return run;
  }
  const std::size_t jumps = jumps_;
  const std::size_t results = results_.size();
  const std::size_t peak = stack_peak_;
  stack_peak_ = depth;
  InputState input = input_over(text);
  push(target, input.begin, &output);
  continue_matching(depth, input);
  run.passes = passes_ - run.start;
  run.end_warning = warnings_.size();
  run.height = stack_peak_ - depth;
  run.dead = jumps_ == jumps && results_.size() == results &&
             run.end_warning == run.first_warning && passes_ < max_passes_ &&
             stack_peak_ < kMaxStackDepth && stack_peak_ - depth <= 0xFFFF &&
             run.passes <= static_cast<long>(0xFFFFFFFFu);
  if (run.dead && slot != nullptr) {
    slot->state = target;
    slot->size = static_cast<std::uint8_t>(text.size());
    slot->height = static_cast<std::uint16_t>(stack_peak_ - depth);
    slot->passes = static_cast<std::uint32_t>(run.passes);
    slot->key = key;
  }
  stack_peak_ = std::max(peak, stack_peak_);
  return run;
}

// Searching again from the same stack over an equal text takes the same steps: the same passes,
// the same warnings, and results that only repeat ones already recorded (when the first search
// recorded none, neither does the repeat). Only the pass bound can cut the repeat short, after
// as many passes as were left.
void Engine::repeat(const Run& run) {
  const long start = passes_;
  for (std::size_t w = run.first_warning; w < run.end_warning; ++w) {
    const long at = start + (warnings_[w] - run.start);
    if (at > max_passes_) break;
    warn_strange_construction();
    warnings_.push_back(at);
  }
  passes_ = std::min(start + run.passes, max_passes_);
}

void Engine::warn() {
  warn_strange_construction();
  warnings_.push_back(passes_);
}

const std::vector<std::uint32_t>& Engine::answer_repeats(const Token& token, char key,
                                                         std::uint32_t number) {
  AnswerRepeats& slot = answer_repeats_[(number * 0x9E3779B9u >> 16) & (kAnswerRepeatsSlots - 1)];
  if (slot.number != number) {
    const std::vector<std::uint32_t>& first = repeats(token, key);
    slot.first.assign(first.begin(), first.end());
    slot.number = number;
  }
  return slot.first;
}

const std::vector<std::uint32_t>& Engine::repeats(const Token& token, char key) {
  for (std::size_t i = 0; i < repeats_used_; ++i) {
    if (repeats_keys_[i].first == &token && repeats_keys_[i].second == key) {
      return repeats_[i].first;
    }
  }
  if (repeats_used_ == repeats_.size()) {
    repeats_.emplace_back();
    repeats_keys_.emplace_back();
  }
  repeats_keys_[repeats_used_] = {&token, key};
  Repeats& entry = repeats_[repeats_used_++];
  entry.token = &token;
  entry.key = key;
  const auto count = static_cast<std::uint32_t>(token.readings.size());
  entry.first.resize(count);
  // Each reading against the texts met before it, one by one: tokens hold few readings and
  // fewer distinct texts. Pooled parts of speech are equal when their words are, so those are
  // compared as words.
  order_.clear();  // the first reading of each distinct text so far
  if (key == 'p') {
    pos_words_.clear();
    bool pooled = true;
    for (const MorphData& r : token.readings) {
      const std::uintptr_t word = r.pos.pooled_entry();
      pooled = pooled && (word != 0 || r.pos.empty());
      pos_words_.push_back(word);
    }
    if (pooled) {
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t found = i;
        for (const std::uint32_t k : order_) {
          if (pos_words_[k] == pos_words_[i]) {
            found = k;
            break;
          }
        }
        if (found == i) order_.push_back(i);
        entry.first[i] = found;
      }
      return entry.first;
    }
  }
  texts_.clear();
  for (const MorphData& r : token.readings)
    texts_.push_back(key == 'p' ? std::string_view(r.pos.str()) : r.stem.view());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view text = texts_[i];
    std::uint32_t found = i;
    for (const std::uint32_t k : order_) {
      if (texts_[k] == text) {
        found = k;
        break;
      }
    }
    if (found == i) order_.push_back(i);
    entry.first[i] = found;
  }
  return entry.first;
}

std::size_t Engine::continue_matching(std::size_t depth, InputState& input) {
  input.current = input.begin;
  search(depth, input);
  // A search cut short by the pass limit unwinds to the jump's caller all the same.
  if (stack_.size() > depth) stack_.erase(stack_.begin() + static_cast<long>(depth), stack_.end());
  return stack_.size();
}

void Engine::pop(StateId /*state*/, InputState& input) {
  stack_.pop_back();
  if (!stack_.empty()) input.current = stack_.back().position;
}

}  // namespace tir::disambiguation

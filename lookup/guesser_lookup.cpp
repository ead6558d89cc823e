// The guesser walk with its repairs, the scoring of candidates and the lexicon filter.
#include "lookup/guesser_lookup.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <unicode/uchar.h>

#include "foundation/exception.h"
#include "foundation/string_utils.h"
#include "foundation/utf8.h"
#include "lookup/network_walk.h"

namespace tir::afst {

namespace {

using tir::string::unicode::next;

bool is_epsilon(std::string_view label) { return label == "eps" || label == "EPS"; }

// Lives until the program ends, so views of it stay valid. It serves the start level and output
// label ids outside the table.
const std::string& empty_text() {
  static const std::string text;
  return text;
}

// Weight of one position of a candidate's path, by the repair made there.
int position_weight(int fix, std::size_t position) {
  const auto at = static_cast<int>(position);
  // A position without a repair counts 100. Apart from the end extension, a repair's weight grows
  // with its byte position, so an early repair costs more: a deletion weighs 61 at position 1 and
  // 65 at position 5.
  switch (fix) {
    case fix_insertion:
      return at + 30;
    case fix_transposition:
      return at + 80;
    case fix_end_extension:
      return 20;
    case fix_deletion:
      return at + 60;
    default:
      return 100;
  }
}

}  // namespace

// --- GuesserFactory ---------------------------------------------------------------------

GuesserFactory::GuesserFactory(const char* begin, const char* end_of_word) {
  const char* position = begin;
  unsigned previous = 0;
  // Zero keeps the first code point from being compared with the placeholder in previous. Runs are
  // counted by code point, not by byte: "schoool" is stored as "school".
  int run = 0;
  while (position != end_of_word) {
    const char* start = position;
    const unsigned code_point = next(position, end_of_word);
    if (run > 0 && code_point == previous) {
      ++run;
    } else {
      previous = code_point;
      run = 1;
    }
    if (run > 2) continue;
    const auto size = static_cast<std::size_t>(position - start);
    // Stops before a code point that would not fit whole. The buffer holds one byte more than this
    // limit, which the terminator below takes.
    if (end + size > kGuesserMaxWordBytes) break;
    std::memcpy(buffer + end, start, size);
    end += size;
  }
  buffer[end] = '\0';
  length = static_cast<int>(end);
}

// As the new text is never longer than the old, neither the buffer nor the per-position records
// can be outgrown. Only the first replacement at a position is recorded, so restore goes back to
// the oldest text there.
void GuesserFactory::replace(std::size_t from, std::size_t to, std::string_view with) {
  if (from > to || to > end) throw std::logic_error("GuesserFactory::replace: outside the text");
  if (with.size() > to - from) throw std::logic_error("GuesserFactory::replace: text would grow");
  if (replacements.find(from) == replacements.end()) {
    replacements.emplace(from, ReplaceInfo{std::string(buffer + from, buffer + end), end});
  }
  const std::size_t tail = end - to;
  // The tail can overlap its new place, which memcpy would not allow.
  std::memmove(buffer + from + with.size(), buffer + to, tail);
  if (!with.empty()) std::memcpy(buffer + from, with.data(), with.size());
  end = from + with.size() + tail;
}

// A repair at a later position has to be restored before an earlier one, since its record holds
// the text as the earlier repair left it; the nested walk keeps that order. Erasing the record
// lets the next repair at this position save the text afresh.
void GuesserFactory::restore(std::size_t at) {
  const auto it = replacements.find(at);
  if (it == replacements.end()) return;
  std::memcpy(buffer + at, it->second.text.data(), it->second.text.size());
  end = it->second.end;
  std::memset(buffer + end, 0, capacity - end);
  replacements.erase(it);
}

unsigned GuesserFactory::read(std::size_t& at) const {
  const char* p = buffer + at;
  const unsigned code_point = next(p, buffer + end);
  at = static_cast<std::size_t>(p - buffer);
  return code_point;
}

// --- GuesserLookupSession ---------------------------------------------------------------

GuesserLookupSession::GuesserLookupSession(const AFst& guesser) : guesser_(guesser) {}

std::string GuesserLookupSession::working_text() const {
  return factory_ ? factory_->text() : std::string();
}

// Asked before each arc is looked at. Once the limit is reached the count stays there, so every
// later arc loop stops at its first arc and the recursion unwinds.
bool GuesserLookupSession::spend() {
  if (visits_ >= kGuesserMaxArcVisits) {
    truncated_ = true;
    return false;
  }
  ++visits_;
  return true;
}

bool GuesserLookupSession::is_final(int state) const {
  return state >= 0 && static_cast<std::size_t>(state) < guesser_.final_states.size() &&
         guesser_.final_states[static_cast<std::size_t>(state)];
}

// An id outside the table gives an empty text, which lookup(level) matches with nothing, so the
// walk passes over that arc.
std::string_view GuesserLookupSession::input_text(int label) const {
  if (label < 0 || static_cast<std::size_t>(label) >= guesser_.input_texts.size()) return {};
  return guesser_.input_texts[static_cast<std::size_t>(label)];
}

std::string_view GuesserLookupSession::output_text(int label) const {
  if (label < 0 || static_cast<std::size_t>(label) >= guesser_.output_texts.size()) {
    return empty_text();
  }
  return guesser_.output_texts[static_cast<std::size_t>(label)];
}

// The extra entry in both records covers the position at the end of the text. Results, seen texts
// and the visit count are not reset, so a session is good for one word.
void GuesserLookupSession::lookup(const std::string& word) {
  const auto& network = *guesser_.network;
  const auto start = network.Start();
  if (start == fst::kNoStateId) return;
  factory_.emplace(word.data(), word.data() + word.size());
  tried_fixes.assign(word.size() + 1, 0);
  path_fixes.assign(word.size() + 1, 0);
  levels_.clear();
  // Never reallocated: levels refer to each other by index and the walk holds references.
  levels_.reserve(kGuesserMaxLevels);
  push_level(start, 0, empty_text(), Step::walk);
}

// Runs a level from push to pop: the arcs first, which recurse into further levels, then the
// repairs in level_end while this level is on top again. The size check bounds the recursion and
// also keeps levels_ within its reserved capacity, on which held references rely. Cutting
// path_text_ back to text_begin removes this level's output.
void GuesserLookupSession::push_level(int state, std::size_t input, std::string_view output,
                                      Step step) {
  if (levels_.size() >= kGuesserMaxLevels) {
    truncated_ = true;
    return;
  }
  StackItem item;
  item.state = state;
  item.input = input;
  item.output = output;
  item.text_begin = path_text_.size();
  if (output != "eps") path_text_.append(output.data(), output.size());
  levels_.push_back(item);
  const std::size_t level = levels_.size() - 1;
  switch (step) {
    case Step::walk:
      lookup(level);
      break;
    case Step::insertion:
      ignore_lookup(level);
      break;
    case Step::end_extension:
      ignore_lookup_one_more_arc(level);
      break;
  }
  level_end(level);
  path_text_.resize(levels_[level].text_begin);
  levels_.pop_back();
}

template <typename Visit>
void GuesserLookupSession::for_each_arc(std::size_t level, Visit visit) {
  const auto& network = *guesser_.network;
  const int state = levels_[level].state;
  if (state < 0 || state >= network.NumStates()) return;
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
    if (!spend()) return;
    const auto& arc = arcs.Value();
    if (!visit(arc, output_text(arc.olabel))) return;
  }
}

// Arcs come in three sorts: epsilon consumes nothing, a '#' label of five or more bytes consumes
// nothing but is followed only before the text's end, and other labels must match the next
// character. A candidate is collected when the arc reaches a final state with the whole text
// consumed; among the '#' labels only those beginning with "#end" may do so.
void GuesserLookupSession::lookup(std::size_t level) {
  for_each_arc(level, [this, level](const fst::StdArc& arc, std::string_view out) {
    // A reference into levels_ stays valid: it never reallocates during the walk.
    StackItem& item = levels_[level];
    const std::string_view in = input_text(arc.ilabel);
    const bool final = is_final(arc.nextstate);
    const std::size_t end = factory_->end;
    const bool at_end = item.input == end;
    if (is_epsilon(in)) {
      if (final && at_end) collect(out);
      push_level(arc.nextstate, item.input, out, Step::walk);
    } else if (in.size() >= 5 && in.front() == '#') {
      if (final && at_end && in.compare(0, 4, "#end") == 0) collect(out);
      if (!at_end) push_level(arc.nextstate, item.input, out, Step::walk);
    } else {
      if (at_end || in.empty() || in.front() != factory_->buffer[item.input]) {
        // A wildcard stands for the character in the repair decision but is never followed.
        if (in == "??") ++item.matches;
        return true;
      }
      std::size_t after = item.input;
      const unsigned code_point = factory_->read(after);
      // For a one-byte character the first byte has already decided. Longer ones need the whole
      // code point compared: "ä" and "ö" both begin with the byte 0xC3.
      if (after - item.input != 1 && first_code_point(in) != code_point) return true;
      // Has to come before the push: a dead end further on may set this count back to 0 to open a
      // repair here, and counting afterwards would cancel that.
      ++item.matches;
      if (final && after == end) collect(out);
      push_level(arc.nextstate, after, out, Step::walk);
    }
    return true;
  });
}

// Takes each arc of the state without consuming input, as if the word lacked the character the
// network expects. A final state counts as a candidate even with one byte still unread.
void GuesserLookupSession::ignore_lookup(std::size_t level) {
  for_each_arc(level, [this, level](const fst::StdArc& arc, std::string_view out) {
    const std::size_t input = levels_[level].input;
    if (is_final(arc.nextstate) && factory_->end - input <= 1) collect(out);
    push_level(arc.nextstate, input, out, Step::walk);
    return true;
  });
}

// Goes one arc past the end of the text, whatever that arc's label, and collects the first that
// reaches a final state. Other epsilon arcs are followed with the same step: with "hau" consumed,
// an arc "s" to a final state completes "haus".
void GuesserLookupSession::ignore_lookup_one_more_arc(std::size_t level) {
  for_each_arc(level, [this, level](const fst::StdArc& arc, std::string_view out) {
    const std::size_t input = levels_[level].input;
    if (is_final(arc.nextstate) && input == factory_->end) {
      collect(out);
      return false;
    }
    if (is_epsilon(input_text(arc.ilabel))) {
      push_level(arc.nextstate, input, out, Step::end_extension);
    }
    return true;
  });
}

// Levels with the same input lie next to each other on the stack, for instance after epsilon arcs,
// so their matches are summed. A match at this level or at one of those below rules out a repair;
// a sum of 0 means the walk is stuck at this character.
void GuesserLookupSession::level_end(std::size_t level) {
  const StackItem& item = levels_[level];
  int matches = item.matches;
  for (std::size_t below = level; below > 0 && levels_[below - 1].input == item.input; --below) {
    matches += levels_[below - 1].matches;
  }
  if (matches != 0) return;
  reset_previous_level_paths(level);
  check_and_apply_fixes(level);
}

// Moves the candidate flag down to the lowest level with this input, so only that one starts
// repairs. Retry levels lie above the level under repair with the same input and so cannot repair
// the position again. With one-byte characters, a dead end at input 4 also clears the matches at
// input 3, which lets level_end try repairs there later.
void GuesserLookupSession::reset_previous_level_paths(std::size_t level) {
  const std::size_t input = levels_[level].input;
  levels_[level].fix_candidate = true;
  std::size_t lowest = level;
  while (lowest > 0 && levels_[lowest - 1].input == input) {
    levels_[lowest - 1].fix_candidate = true;
    levels_[lowest].fix_candidate = false;
    --lowest;
  }
  if (lowest == 0) return;
  // The position before gets another chance at a repair when it ends without a new match.
  const std::size_t previous = levels_[lowest - 1].input;
  for (std::size_t below = lowest; below > 0 && levels_[below - 1].input == previous; --below) {
    levels_[below - 1].matches = 0;
  }
}

// A kind not yet tried here is allowed only if the byte before carries no mark. A kind already
// tried here is allowed again while at most two positions of the working text are marked. The
// position must be at least 1.
bool GuesserLookupSession::fix_allowed(std::size_t position, int kind) const {
  const bool tried_here = (tried_fixes[position] & kind) != 0;
  if (tried_here) {
    const std::size_t length = factory_->end;
    std::size_t marked = 0;
    for (std::size_t i = 0; i <= length && i < tried_fixes.size(); ++i) {
      if (tried_fixes[i] != 0) ++marked;
    }
    return marked <= 2;
  }
  return tried_fixes[position - 1] == 0;
}

// Goes by the length as constructed, so entries past a shortened end are cleared too. The entry at
// that length stays: with length 5 and position 2, entries 3 and 4 are cleared.
void GuesserLookupSession::clear_after(std::vector<int>& fixes, std::size_t position) const {
  for (std::size_t i = position + 1; i + 1 <= static_cast<std::size_t>(factory_->length); ++i) {
    fixes[i] = 0;
  }
}

// Tries deletion first, transposition only when the deletion found nothing new, then insertion
// whatever the others found. At the end of the text only the extension is tried, and only while
// the session has no candidate at all. Position 0 is left as written, which also keeps position -
// 1 in fix_allowed within range.
void GuesserLookupSession::check_and_apply_fixes(std::size_t level) {
  if (!levels_[level].fix_candidate || truncated_) return;
  const int state = levels_[level].state;
  const std::size_t position = levels_[level].input;
  const std::size_t start_count = results.size();
  // The output moves to the retry levels pushed right on this one (it is the top level), so
  // the path text reads the same through them.
  const std::string_view saved = levels_[level].output;
  levels_[level].output = std::string_view();
  path_text_.resize(levels_[level].text_begin);
  auto found_new = [&] { return results.size() != start_count; };
  // Walks on from here with the repair recorded at the position; a candidate found keeps the
  // repairs recorded after the position out of later paths.
  auto walk_with = [&](int fix, Step step) {
    path_fixes[position] = fix;
    push_level(state, position, saved, step);
    if (found_new()) clear_after(path_fixes, position);
    path_fixes[position] = 0;
  };
  // Marking comes before the walk so that levels further on see it: with position 3 marked,
  // fix_allowed refuses a first repair at position 4.
  auto mark_tried = [&](int fix) {
    clear_after(tried_fixes, position);
    tried_fixes[position] |= fix;
  };

  if (position == factory_->end) {
    if (results.empty()) walk_with(fix_end_extension, Step::end_extension);
    return;
  }
  if (position == 0) return;

  if (fix_allowed(position, fix_deletion)) {
    mark_tried(fix_deletion);
    if (factory_->end - position >= 2) {
      std::size_t after = position;
      factory_->read(after);
      // Drops the character at the position, so "hauus" stuck at position 3 is retried as "haus".
      factory_->replace(position, after, {});
      walk_with(fix_deletion, Step::walk);
      // Marks left behind by the retry would otherwise hold back repairs during the next attempt.
      clear_after(tried_fixes, position);
      factory_->restore(position);
    }
  }

  if (!found_new() && fix_allowed(position, fix_transposition)) {
    mark_tried(fix_transposition);
    std::size_t second = position;
    const char* const text = factory_->buffer;
    // Swapping two equal characters would change nothing, so second then stays at the position and
    // the swap is skipped. It is also skipped when no character follows.
    if (factory_->end - position >= 2 && text[position + 1] != text[position]) {
      factory_->read(second);
    }
    if (second != position && second != factory_->end) {
      std::size_t after = second;
      factory_->read(after);
      // Room for two UTF-8 code points of up to four bytes each. For "huas" at position 1 it
      // receives "au", and the text becomes "haus".
      char swapped[8];
      const std::size_t first_size = second - position;
      const std::size_t second_size = after - second;
      std::memcpy(swapped, text + second, second_size);
      std::memcpy(swapped + second_size, text + position, first_size);
      factory_->replace(position, after, std::string_view(swapped, first_size + second_size));
      clear_after(path_fixes, position);
      walk_with(fix_transposition, Step::walk);
      clear_after(tried_fixes, position);
      factory_->restore(position);
    }
  }

  if (fix_allowed(position, fix_insertion)) {
    mark_tried(fix_insertion);
    clear_after(path_fixes, position);
    walk_with(fix_insertion, Step::insertion);
    clear_after(tried_fixes, position);
  }
}

// The output of the last arc is passed in because its target level is not pushed yet, so
// path_text_ lacks it. The limit is tested before duplicates, so once it is reached even a
// repeated text marks the walk as truncated.
void GuesserLookupSession::collect(std::string_view output) {
  if (results.size() >= kGuesserMaxCandidates) {
    truncated_ = true;
    return;
  }
  scratch_ = path_text_;
  if (output != "eps") scratch_.append(output.data(), output.size());
  // The first path to a text settles its score and repair count; later paths with the same text
  // are ignored.
  if (!seen.insert(scratch_).second) return;

  const std::size_t length = factory_->end;
  long sum = 0;
  int fixes = 0;
  // The score is the mean weight over the positions including the end, divided by 100, so a path
  // without repairs gets 1.0. A five-byte word with a deletion at position 2 has 4 bytes left: (4
  // * 100 + 62) / 5 / 100 = 0.924.
  for (std::size_t i = 0; i <= length; ++i) {
    const int fix = i < path_fixes.size() ? path_fixes[i] : 0;
    sum += position_weight(fix, i);
    if (fix != 0) ++fixes;
  }
  ResultEntry entry;
  entry.tag = "+guess";
  entry.text = scratch_;
  entry.score = static_cast<double>(sum) / static_cast<double>(length + 1) / 100.0;
  entry.fixes = fixes;
  results.push_back(std::move(entry));
}

// --- GuesserLookup ----------------------------------------------------------------------

GuesserLookup::GuesserLookup(std::shared_ptr<AFst> guesser, std::shared_ptr<AFst> lexicon,
                             std::shared_ptr<ILookupConverter> converter)
    : lexicon_(std::move(lexicon), std::move(converter)),
      guesser_(checked(std::move(guesser), "GuesserLookup: no guesser network")) {}

std::vector<std::string> GuesserLookup::up(const std::string& word) {
  if (word.size() > kGuesserMaxWordBytes || !all_lowecase(word)) return {};
  GuesserLookupSession session(*guesser_);
  session.lookup(word);
  // Candidates are compared with the working text, not with the word as given, since long runs
  // have been shortened in it.
  return filter(this, session.working_text(), session.results);
}

int GuesserLookup::print_results(const std::string& word) {
  return print_result_lines(up(word), "  -g- ");
}

bool all_lowecase(const std::string& text) {
  const char* position = text.data();
  const char* const end = position + text.size();
  while (position != end) {
    // Characters without case, such as digits and hyphens, fail as well, so a word holding one is
    // not guessed.
    if (!u_islower(static_cast<UChar32>(next(position, end)))) return false;
  }
  return true;
}

std::vector<std::string> filter(const GuesserLookup* guesser, const std::string& word,
                                std::vector<ResultEntry>& entries) {
  // The stable sort keeps the order of discovery among entries with equal repairs and score.
  std::stable_sort(entries.begin(), entries.end(), [](const ResultEntry& a, const ResultEntry& b) {
    if (a.fixes != b.fixes) return a.fixes < b.fixes;
    return a.score > b.score;
  });
  for (const auto& entry : entries) {
    auto readings = guesser->lexicon().lookup(entry.text);
    for (auto& reading : readings) {
      reading += entry.tag;
      reading += "+nf";
    }
    if (tir::string::starts_with(entry.text, word) || !readings.empty()) return readings;
  }
  return {};
}

}  // namespace tir::afst

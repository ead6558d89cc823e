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

const std::string& empty_text() {
  static const std::string text;
  return text;
}

// Weight of one position of a candidate's path, by the repair made there.
int position_weight(int fix, std::size_t position) {
  const auto at = static_cast<int>(position);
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
    if (static_cast<std::size_t>(end - buffer) + size > kGuesserMaxWordBytes) break;
    std::memcpy(end, start, size);
    end += size;
  }
  *end = '\0';
  length = static_cast<int>(end - buffer);
}

void GuesserFactory::replace(const char* from, const char* to, const char* with_begin,
                             const char* with_end) {
  char* target = buffer + (from - buffer);
  const auto removed = static_cast<std::size_t>(to - from);
  const auto added = static_cast<std::size_t>(with_end - with_begin);
  if (added > removed) throw std::logic_error("GuesserFactory::replace: text would grow");
  if (replacements.find(from) == replacements.end()) {
    replacements.emplace(from, ReplaceInfo{std::string(from, static_cast<const char*>(end)), end});
  }
  const auto tail = static_cast<std::size_t>(end - to);
  std::memmove(target + added, to, tail);
  if (added != 0) std::memcpy(target, with_begin, added);
  end = target + added + tail;
}

void GuesserFactory::restore(const char* at) {
  const auto it = replacements.find(at);
  if (it == replacements.end()) return;
  char* target = buffer + (at - buffer);
  std::memcpy(target, it->second.text.data(), it->second.text.size());
  end = buffer + (it->second.end - buffer);
  std::memset(end, 0, static_cast<std::size_t>(buffer + capacity - end));
  replacements.erase(it);
}

// --- GuesserLookupSession ---------------------------------------------------------------

GuesserLookupSession::GuesserLookupSession(const AFst& guesser) : guesser_(guesser) {}

std::string GuesserLookupSession::working_text() const {
  return factory_ ? factory_->text() : std::string();
}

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

void GuesserLookupSession::lookup(const std::string& word) {
  const auto& network = *guesser_.network;
  const auto start = network.Start();
  if (start == fst::kNoStateId) return;
  factory_ = std::make_unique<GuesserFactory>(word.data(), word.data() + word.size());
  tried_fixes.assign(word.size() + 1, 0);
  path_fixes.assign(word.size() + 1, 0);
  levels_.clear();
  // Never reallocated: levels refer to each other by index and the walk holds references.
  levels_.reserve(kGuesserMaxLevels);
  push_level(start, factory_->begin(), empty_text(), Step::walk);
}

void GuesserLookupSession::push_level(int state, const char* input, std::string_view output,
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

void GuesserLookupSession::lookup(std::size_t level) {
  const auto& network = *guesser_.network;
  if (levels_[level].state < 0 || levels_[level].state >= network.NumStates()) return;
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, levels_[level].state); !arcs.Done();
       arcs.Next()) {
    if (!spend()) return;
    StackItem& item = levels_[level];
    const auto& arc = arcs.Value();
    const std::string_view in = input_text(arc.ilabel);
    const std::string_view out = output_text(arc.olabel);
    const bool final = is_final(arc.nextstate);
    const char* const end = factory_->end;
    const bool at_end = item.input == end;
    if (is_epsilon(in)) {
      if (final && at_end) collect(out);
      push_level(arc.nextstate, item.input, out, Step::walk);
    } else if (in.size() >= 5 && in.front() == '#') {
      if (final && at_end && in.compare(0, 4, "#end") == 0) collect(out);
      if (!at_end) push_level(arc.nextstate, item.input, out, Step::walk);
    } else {
      if (at_end || in.empty() || in.front() != *item.input) {
        // A wildcard stands for the character in the repair decision but is never followed.
        if (in == "??") ++item.matches;
        continue;
      }
      const char* after = item.input;
      const unsigned code_point = next(after, end);
      if (after - item.input != 1 && first_code_point(in) != code_point) continue;
      ++item.matches;
      if (final && after == end) collect(out);
      push_level(arc.nextstate, after, out, Step::walk);
    }
  }
}

void GuesserLookupSession::ignore_lookup(std::size_t level) {
  const auto& network = *guesser_.network;
  if (levels_[level].state < 0 || levels_[level].state >= network.NumStates()) return;
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, levels_[level].state); !arcs.Done();
       arcs.Next()) {
    if (!spend()) return;
    const StackItem& item = levels_[level];
    const auto& arc = arcs.Value();
    const std::string_view out = output_text(arc.olabel);
    const auto remaining = factory_->end - item.input;
    if (is_final(arc.nextstate) && (remaining == 0 || remaining == 1)) collect(out);
    push_level(arc.nextstate, item.input, out, Step::walk);
  }
}

void GuesserLookupSession::ignore_lookup_one_more_arc(std::size_t level) {
  const auto& network = *guesser_.network;
  if (levels_[level].state < 0 || levels_[level].state >= network.NumStates()) return;
  for (fst::ArcIterator<fst::StdVectorFst> arcs(network, levels_[level].state); !arcs.Done();
       arcs.Next()) {
    if (!spend()) return;
    const StackItem& item = levels_[level];
    const auto& arc = arcs.Value();
    const std::string_view out = output_text(arc.olabel);
    if (is_final(arc.nextstate) && item.input == factory_->end) {
      collect(out);
      return;
    }
    if (is_epsilon(input_text(arc.ilabel))) {
      push_level(arc.nextstate, item.input, out, Step::end_extension);
    }
  }
}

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

void GuesserLookupSession::reset_previous_level_paths(std::size_t level) {
  const char* input = levels_[level].input;
  levels_[level].fix_candidate = true;
  std::size_t lowest = level;
  while (lowest > 0 && levels_[lowest - 1].input == input) {
    levels_[lowest - 1].fix_candidate = true;
    levels_[lowest].fix_candidate = false;
    --lowest;
  }
  if (lowest == 0) return;
  // The position before gets another chance at a repair when it ends without a new match.
  const char* previous = levels_[lowest - 1].input;
  for (std::size_t below = lowest; below > 0 && levels_[below - 1].input == previous; --below) {
    levels_[below - 1].matches = 0;
  }
}

bool GuesserLookupSession::fix_allowed(std::size_t position, int kind) const {
  const bool tried_here = (tried_fixes[position] & kind) != 0;
  if (tried_here) {
    const auto length = static_cast<std::size_t>(factory_->end - factory_->begin());
    std::size_t marked = 0;
    for (std::size_t i = 0; i <= length && i < tried_fixes.size(); ++i) {
      if (tried_fixes[i] != 0) ++marked;
    }
    return marked <= 2;
  }
  return tried_fixes[position - 1] == 0;
}

void GuesserLookupSession::clear_after(std::vector<int>& fixes, std::size_t position) const {
  for (std::size_t i = position + 1; i + 1 <= static_cast<std::size_t>(factory_->length); ++i) {
    fixes[i] = 0;
  }
}

void GuesserLookupSession::check_and_apply_fixes(std::size_t level) {
  if (!levels_[level].fix_candidate || truncated_) return;
  const int state = levels_[level].state;
  const char* const input = levels_[level].input;
  const auto position = static_cast<std::size_t>(input - factory_->begin());
  const std::size_t start_count = results.size();
  // The output moves to the retry levels pushed right on this one (it is the top level), so
  // the path text reads the same through them.
  const std::string_view saved = levels_[level].output;
  levels_[level].output = std::string_view();
  path_text_.resize(levels_[level].text_begin);
  auto found_new = [&] { return results.size() != start_count; };

  if (input == factory_->end) {
    if (!results.empty()) return;
    path_fixes[position] = fix_end_extension;
    push_level(state, input, saved, Step::end_extension);
    if (found_new()) clear_after(path_fixes, position);
    path_fixes[position] = 0;
    return;
  }
  if (position == 0) return;

  if (fix_allowed(position, fix_deletion)) {
    clear_after(tried_fixes, position);
    tried_fixes[position] |= fix_deletion;
    if (factory_->end - input >= 2) {
      const char* after = input;
      next(after, factory_->end);
      factory_->replace(input, after, nullptr, nullptr);
      path_fixes[position] = fix_deletion;
      push_level(state, input, saved, Step::walk);
      clear_after(tried_fixes, position);
      if (found_new()) clear_after(path_fixes, position);
      path_fixes[position] = 0;
      factory_->restore(input);
    }
  }

  if (!found_new() && fix_allowed(position, fix_transposition)) {
    clear_after(tried_fixes, position);
    tried_fixes[position] |= fix_transposition;
    const char* second = input;
    if (factory_->end - input >= 2 && input[1] != input[0]) {
      next(second, factory_->end);
    }
    if (second != input && second != factory_->end) {
      const char* after = second;
      next(after, factory_->end);
      char swapped[8];
      const auto first_size = static_cast<std::size_t>(second - input);
      const auto second_size = static_cast<std::size_t>(after - second);
      std::memcpy(swapped, second, second_size);
      std::memcpy(swapped + second_size, input, first_size);
      factory_->replace(input, after, swapped, swapped + first_size + second_size);
      clear_after(path_fixes, position);
      path_fixes[position] = fix_transposition;
      push_level(state, input, saved, Step::walk);
      clear_after(tried_fixes, position);
      if (found_new()) clear_after(path_fixes, position);
      path_fixes[position] = 0;
      factory_->restore(input);
    }
  }

  if (fix_allowed(position, fix_insertion)) {
    tried_fixes[position] |= fix_insertion;
    clear_after(tried_fixes, position);
    clear_after(path_fixes, position);
    path_fixes[position] = fix_insertion;
    push_level(state, input, saved, Step::insertion);
    clear_after(tried_fixes, position);
    if (found_new()) clear_after(path_fixes, position);
    path_fixes[position] = 0;
  }
}

void GuesserLookupSession::collect(std::string_view output) {
  if (results.size() >= kGuesserMaxCandidates) {
    truncated_ = true;
    return;
  }
  scratch_ = path_text_;
  if (output != "eps") scratch_.append(output.data(), output.size());
  if (!seen.insert(scratch_).second) return;

  const auto length = static_cast<std::size_t>(factory_->end - factory_->begin());
  long sum = 0;
  int fixes = 0;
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

namespace {

std::shared_ptr<AFst> checked(std::shared_ptr<AFst> guesser) {
  if (!guesser) {
    std::ostringstream message;
    message << "GuesserLookup: no guesser network";
    throw tir::Exception(message);
  }
  return guesser;
}

}  // namespace

GuesserLookup::GuesserLookup(std::shared_ptr<AFst> guesser, std::shared_ptr<AFst> lexicon,
                             std::shared_ptr<ILookupConverter> converter)
    : lexicon_(std::move(lexicon), std::move(converter)), guesser_(checked(std::move(guesser))) {}

std::vector<std::string> GuesserLookup::up(const std::string& word) {
  if (word.size() > kGuesserMaxWordBytes || !all_lowecase(word)) return {};
  GuesserLookupSession session(*guesser_);
  session.lookup(word);
  return filter(this, session.working_text(), session.results);
}

int GuesserLookup::print_results(const std::string& word) {
  return print_result_lines(up(word), "  -g- ");
}

bool all_lowecase(const std::string& text) {
  const char* position = text.data();
  const char* const end = position + text.size();
  while (position != end) {
    if (!u_islower(static_cast<UChar32>(next(position, end)))) return false;
  }
  return true;
}

std::vector<std::string> filter(const GuesserLookup* guesser, const std::string& word,
                                std::vector<ResultEntry>& entries) {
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

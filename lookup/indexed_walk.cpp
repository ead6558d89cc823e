#include "lookup/indexed_walk.h"

namespace tir::afst {

namespace indexed {

void raise_malformed(const InputLabel& label) {
  first_code_point(label.text);
  // Only texts that failed to decode are marked malformed.
  throw std::logic_error("WalkIndex: a malformed label decoded");
}

void raise_outside_tables(std::int64_t id) {
  const std::vector<std::string> none;
  (void)none.at(static_cast<std::size_t>(id));
  throw std::out_of_range("label id beyond the network's tables");
}

void word_result_text(std::string& text, const WalkIndex& index, const Stack& stack,
                      std::uint32_t last, const char* begin, const char* end) {
  text.clear();
  const char* cursor = begin;
  auto apply = [&](std::uint32_t slot, bool from_stack) {
    if (slot == kNoOutput) return;
    const OutputLabel& output = index.output(slot);
    switch (output.kind) {
      case OutputKind::nothing:
        return;
      case OutputKind::whole_input:
        if (text.empty()) text.assign(begin, end);
        return;
      case OutputKind::input_char:
        if (cursor != end) {
          tir::string::append_utf8(text, DefaultIteratorPolicy::get(cursor, end));
          cursor = DefaultIteratorPolicy::next(cursor, end);
        }
        return;
      case OutputKind::text:
        text.append(output.text);
        if (from_stack && cursor != end) cursor = DefaultIteratorPolicy::next(cursor, end);
        return;
    }
  };
  for (const Entry& entry : stack) apply(entry.output, true);
  apply(last, false);
}

}  // namespace indexed

namespace {

using namespace indexed;

// Whether a text walk result may end at `position`: at the end or before a space. The character
// there is decoded, so malformed text raises as it does for the plain walk's end policy.
bool ends_here(const char* position, const char* end) {
  if (position == end) return true;
  const char* at = position;
  return tir::string::unicode::next(at, end) == 0x20;
}

// Hands over what the walk does at one place of the text instead of going on there (see
// walk_text_events); the plain text walk has no such place.
struct NoCut {
  static constexpr bool enabled = false;
  const char* at = nullptr;
  void result(long, const std::string&) {}
  void cut_result(long, const std::string&) {}
  void cut_entry(long, std::int32_t, const std::string&) {}
};

struct EventCut {
  static constexpr bool enabled = true;
  const char* at = nullptr;
  std::vector<TextWalkEvent>* events = nullptr;
  void result(long passes, const std::string& text) {
    events->push_back({TextWalkEvent::result, passes, -1, text});
  }
  void cut_result(long passes, const std::string& text) {
    events->push_back({TextWalkEvent::result_if_ends, passes, -1, text});
  }
  void cut_entry(long passes, std::int32_t state, const std::string& text) {
    events->push_back({TextWalkEvent::entry, passes, state, text});
  }
};

// The text walk from `state` entered at `position` with `prefix` already output and `passes`
// already spent. False when the walk stopped before its end: the results full or the passes
// spent (`passes` is then kArcMatcherMaxPasses).
template <class Cut>
bool text_walk(const WalkIndex& index, std::int32_t state, const char* begin, const char* position,
               const char* end, const std::string& prefix, long& passes,
               std::vector<std::pair<int, std::string>>& results, Cut& cut) {
  Stack stack;
  const auto text_to = [&](std::string& text, std::uint32_t last) {
    text = prefix;
    auto append = [&](std::uint32_t slot) {
      if (slot == kNoOutput) return;
      const OutputLabel& label = index.output(slot);
      if (label.kind != OutputKind::nothing) text.append(label.text);
    };
    for (const Entry& entry : stack) append(entry.output);
    append(last);
  };
  // Records a result; false when the collector is full, which ends the walk.
  auto add = [&](std::uint32_t last, const char* result_end) {
    if (results.size() >= kEndOffsetMaxResults) return false;
    std::string text;
    text_to(text, last);
    if constexpr (Cut::enabled) cut.result(passes, text);
    results.emplace_back(static_cast<int>(result_end - begin), std::move(text));
    return true;
  };
  stack.push_back(make_entry(index, state, position, kNoOutput));
  while (!stack.empty()) {
    Entry& top = stack.back();
    long needed = 0;
    const IndexedArc* arc = step(top, index, end, needed);
    if (passes + needed > kArcMatcherMaxPasses) {
      passes = kArcMatcherMaxPasses;
      return false;
    }
    passes += needed;
    if (arc == nullptr) {
      stack.pop_back();
      continue;
    }
    const char* here = top.position;
    const bool at_end = here == end;
    const std::int32_t target = arc->target;
    const std::uint32_t output = arc->output;
    const InputLabel& label = index.input(arc->input);
    if (label.kind == InputKind::never) continue;
    if (label.kind == InputKind::malformed) raise_malformed(label);
    if (label.kind == InputKind::epsilon) {
      if (index.is_final(target) && ends_here(here, end) && !add(output, here)) return false;
      stack.push_back(make_entry(index, target, here, output));
    } else if (!at_end && special_consumes(label, top.ch, label.short_text)) {
      const char* next = top.after;
      if constexpr (Cut::enabled) {
        if (next == cut.at) {
          std::string text;
          text_to(text, output);
          if (index.is_final(target)) cut.cut_result(passes, text);
          cut.cut_entry(passes, target, text);
          continue;
        }
      }
      if (index.is_final(target) && ends_here(next, end) && !add(output, next)) return false;
      stack.push_back(make_entry(index, target, next, output));
    } else if (label.kind == InputKind::marker || label.kind == InputKind::end_marker) {
      if (!index.is_final(target)) {
        stack.push_back(make_entry(index, target, here, output));
      } else if (ends_here(here, end) && label.kind == InputKind::end_marker &&
                 !add(output, here)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

long walk_text(const AFst& afst, const char* begin, const char* end,
               std::vector<std::pair<int, std::string>>& results) {
  // The checks of the plain walk's iterators over [begin, end).
  if (begin > end) throw std::out_of_range("Invalid utf-8 iterator position");
  const std::int32_t start = afst.network->Start();
  if (start == fst::kNoStateId) return 0;
  long passes = 0;
  NoCut cut;
  text_walk(afst.walk_index(), start, begin, begin, end, std::string(), passes, results, cut);
  return passes;
}

bool walk_text_from(const AFst& afst, std::int32_t state, const char* begin, const char* position,
                    const char* end, const std::string& prefix, long& passes,
                    std::vector<std::pair<int, std::string>>& results) {
  NoCut cut;
  return text_walk(afst.walk_index(), state, begin, position, end, prefix, passes, results, cut);
}

long walk_text_events(const AFst& afst, const char* begin, const char* end,
                      std::vector<TextWalkEvent>& events) {
  events.clear();
  const std::int32_t start = afst.network->Start();
  if (start == fst::kNoStateId) return 0;
  long passes = 0;
  std::vector<std::pair<int, std::string>> results;
  EventCut cut;
  cut.at = end;
  cut.events = &events;
  text_walk(afst.walk_index(), start, begin, begin, end, std::string(), passes, results, cut);
  return passes;
}

}  // namespace tir::afst

// The network walk shared by the lookups: label conventions, the state stack, the two walker
// families and their result collectors. A walker is made for one call and only reads the
// network, so walks over one network may run on several threads at once. Every walk is
// bounded (passes and stack depth below): no network or word can make a walk run forever.
//
// Input labels: "" is never taken; "eps"/"EPS" are taken without consuming; "??" takes one
// character other than U+0020; ":class:" labels take one character of the class; a label of
// 5 bytes or more beginning with '#' is a marker (taken without consuming into a non-final
// state; into a final state only "#end..." where a result may end, ending it); any other label
// takes one character equal to its first code point. Output "eps" adds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>
#include <boost/container/small_vector.hpp>

#include "core-afst/afst.h"
#include "core-afst/walk.h"
#include "foundation/character_class.h"
#include "foundation/utf8.h"

namespace tir::afst {

// Limits of the walks.
// Passes (one arc tried, or one state left) of an ArcMatcher walk; the walk then stops silently
// with the results found so far.
constexpr long kArcMatcherMaxPasses = 10000;
// Results an EndOffsetResultCollector records at most; the walk ends when it is full.
constexpr std::size_t kEndOffsetMaxResults = 21;
// Work units of an AFSTArcMatcher walk (whole-word lookups): one per pass, plus one per stack
// entry read to build a result text. Generous, since lexicon start states may hold thousands
// of arcs; it only stops networks with cycles of non-consuming arcs. The walk then ends
// silently with the results found so far.
constexpr long kAfstMaxPasses = 1000000;
// Entries of an AFSTArcMatcher stack: an arc that would push past it is not followed.
constexpr std::size_t kAfstMaxDepth = 10000;
// Stack entries reserved up front.
constexpr std::size_t kStackReserve = kWalkStackReserve;
// A literal label longer than this never consumes in an ArcMatcher walk.
constexpr std::size_t kArcMatcherMaxLiteralBytes = 5;

// --- Label conventions -------------------------------------------------------------------

inline bool is_epsilon_label(std::string_view label) { return label == "eps" || label == "EPS"; }
inline bool is_marker_label(std::string_view label) {
  return label.size() >= 5 && label.front() == '#';
}
inline bool is_end_marker_label(std::string_view label) {
  return is_marker_label(label) && label.compare(0, 4, "#end") == 0;
}
// The label's first code point; malformed UTF-8 raises utfcpp's errors.
inline unsigned first_code_point(std::string_view label) {
  const char* pos = label.data();
  return tir::string::unicode::next(pos, pos + label.size());
}
// Whether a (non-epsilon) label whose first code point is `first` consumes character `ch`.
// Literal labels longer than `max_literal_bytes` never match by their first code point.
inline bool label_consumes(const std::string& label, unsigned first, unsigned ch,
                           std::size_t max_literal_bytes) {
  if (first == ch && label.size() <= max_literal_bytes) return true;
  if (label.size() == 2 && label[0] == '?' && label[1] == '?') return ch != 0x20;
  if (label.size() < 5 || label.front() != ':') return false;
  return tir::string::check_character_class(static_cast<int>(ch), label);
}

// --- State stack ---------------------------------------------------------------------------

// Walk positions are tir::afst::StateItem (core-afst/walk.h); their extra value holds the output
// label text of the arc that led to them ("" for the start entry).

// Appends to `text` the outputs of the stack from the bottom up, then `last`, leaving out
// every text that is exactly "eps". The text of an ArcMatcher result.
template <class Stack, class String>
void append_path_outputs(std::string& text, const Stack& stack, const String& last) {
  for (const auto& item : stack) {
    if (item.extra != "eps") text.append(item.extra.data(), item.extra.size());
  }
  if (last != "eps") text.append(last.data(), last.size());
}

// --- The walk core -----------------------------------------------------------------------

// The loop of both walker families: take the next arc of the position on top of the stack
// (leaving positions whose arcs are spent), read its input label and hand the arc on as one of
// the three moves a label allows. What a move does, how labels and characters are read and how
// long the walk may run are the walker's, through `step`:
//   bool pass()                        before every pass; false ends the walk
//   const std::string& input(ilabel)   the arc's input label text
//   unsigned character(position, end)  the code point at a position before the end
//   kMaxLiteralBytes                   literal labels longer than this never consume
//   bool epsilon(arc, position, at_end), bool consume(arc, position),
//   bool marker(arc, label, position, at_end)
//                                      each move; false ends the walk
// Every call is inlined: this loop runs once per arc tried.
template <class Stack, class Iterator, class Step>
[[gnu::always_inline]] inline void walk_arcs(Stack& stack, const Iterator& end, Step& step) {
  while (!stack.empty()) {
    if (!step.pass()) break;
    auto& top = stack.back();
    if (top.done()) {
      stack.pop_back();
      continue;
    }
    const auto& arc = *top.arcs++;
    const Iterator position = top.position;
    const std::string& label = step.input(arc.ilabel);
    if (label.empty()) continue;
    const unsigned first = first_code_point(label);
    const bool at_end = position == end;
    const unsigned ch = at_end ? 0 : step.character(position, end);
    if (is_epsilon_label(label)) {
      if (!step.epsilon(arc, position, at_end)) break;
    } else if (!at_end && label_consumes(label, first, ch, Step::kMaxLiteralBytes)) {
      if (!step.consume(arc, position)) break;
    } else if (is_marker_label(label)) {
      if (!step.marker(arc, label, position, at_end)) break;
    }
  }
}

// --- Symbol-table family (ArcMatcher) ----------------------------------------------------

// End policies: may a result end at `position`?
struct SpaceEndPolicy {
  template <class Iterator>
  bool operator()(const Iterator& position, const Iterator& end) const {
    return position == end || *position == 0x20;
  }
};
struct AlwasyTrueEndPolicy {
  template <class Iterator>
  bool operator()(const Iterator&, const Iterator&) const {
    return true;
  }
};

// Label texts through the network's own symbol tables; an id a table does not name reads "".
class DefauldSymbolTraits {
 public:
  template <class Network>
  explicit DefauldSymbolTraits(const Network& network)
      : input_table_(network.InputSymbols()), output_table_(network.OutputSymbols()) {}

  const std::string& input(std::int64_t id, std::string& scratch) const {
    return find(input_table_, id, scratch);
  }
  const std::string& output(std::int64_t id, std::string& scratch) const {
    return find(output_table_, id, scratch);
  }

 private:
  static const std::string& find(const fst::SymbolTable* table, std::int64_t id,
                                 std::string& scratch) {
    if (table == nullptr) {
      scratch.clear();
    } else {
      scratch = table->Find(id);
    }
    return scratch;
  }
  const fst::SymbolTable* input_table_;
  const fst::SymbolTable* output_table_;
};

// The same texts as DefauldSymbolTraits, read from an AFst's precomputed tables where they
// reach (they hold exactly the symbol table's text of every id below their size) and from the
// symbol tables beyond. Saves a virtual call and a copy per arc.
class AFstSymbolTraits {
 public:
  explicit AFstSymbolTraits(const AFst& afst) : afst_(&afst), tables_(*afst.network) {}

  const std::string& input(std::int64_t id, std::string& scratch) const {
    if (id >= 0 && static_cast<std::size_t>(id) < afst_->input_texts.size()) {
      return afst_->input_texts[static_cast<std::size_t>(id)];
    }
    return tables_.input(id, scratch);
  }
  const std::string& output(std::int64_t id, std::string& scratch) const {
    if (id >= 0 && static_cast<std::size_t>(id) < afst_->output_texts.size()) {
      return afst_->output_texts[static_cast<std::size_t>(id)];
    }
    return tables_.output(id, scratch);
  }

 private:
  const AFst* afst_;
  DefauldSymbolTraits tables_;
};

// Collects (end offset, output text) pairs in the order found, at most kEndOffsetMaxResults.
// The offset is the distance from the start of the input to the result's end in the units of
// the underlying positions: bytes for UTF-8 text, minus the code points consumed for a
// backward walk over code points.
//
// Collector contract of ArcMatcher: `bool add(const Stack&, const std::string& output,
// const Iterator& begin, const Iterator& end)` records the result of the path on the stack
// followed by `output`, ending at `end`; it answers false when it takes no more results, which
// ends the walk.
template <class Container = std::vector<std::pair<int, std::string>>>
class EndOffsetResultCollector {
 public:
  explicit EndOffsetResultCollector(Container& results) : results_(&results) {}

  template <class Stack, class Iterator>
  bool add(const Stack& stack, const std::string& output, const Iterator& begin,
           const Iterator& end) {
    if (results_->size() >= kEndOffsetMaxResults) return false;
    std::string text;
    append_path_outputs(text, stack, output);
    results_->emplace_back(static_cast<int>(end.base() - begin.base()), std::move(text));
    return true;
  }

 private:
  Container* results_;
};

// The walk of the symbol-table family, over any input iterator that yields code points
// (utf8::iterator over UTF-8 text, or a reverse iterator over code points). One object serves
// one walk at a time; it only reads the network.
template <class Arc, class Iterator, class String, class EndPolicy, class Collector,
          class SymbolTraits = DefauldSymbolTraits>
class ArcMatcher {
 public:
  using Network = fst::VectorFst<Arc>;
  using Item = StateItem<Arc, Iterator, String>;
  using StateId = typename Arc::StateId;

  ArcMatcher(const Network& network, Collector& collector, EndPolicy policy = EndPolicy())
      : ArcMatcher(network, SymbolTraits(network), collector, policy) {}
  ArcMatcher(const Network& network, SymbolTraits symbols, Collector& collector,
             EndPolicy policy = EndPolicy())
      : network_(network),
        symbols_(std::move(symbols)),
        collector_(collector),
        end_policy_(policy) {
    stack.reserve(kStackReserve);
  }

  // Walks from the start state over [begin, end), handing every result to the collector.
  // Returns the number of passes made (at most kArcMatcherMaxPasses).
  long match(Iterator begin, Iterator end) {
    stack.clear();
    const StateId start = network_.Start();
    if (start == fst::kNoStateId) return 0;
    stack.emplace_back(network_, start, begin, String());
    Step step{*this, begin, end};
    walk_arcs(stack, end, step);
    stack.clear();
    return step.passes;
  }

  std::vector<Item> stack;

 private:
  // The moves of one walk: results where the end policy lets them end, any number of passes up
  // to kArcMatcherMaxPasses, literal labels of at most kArcMatcherMaxLiteralBytes.
  struct Step {
    static constexpr std::size_t kMaxLiteralBytes = kArcMatcherMaxLiteralBytes;

    Step(ArcMatcher& walker, Iterator first, Iterator last)
        : matcher(walker), begin(std::move(first)), end(std::move(last)) {}

    [[gnu::always_inline]] bool pass() {
      if (passes == kArcMatcherMaxPasses) return false;
      ++passes;
      return true;
    }
    [[gnu::always_inline]] const std::string& input(typename Arc::Label id) {
      return matcher.symbols_.input(id, in_scratch);
    }
    [[gnu::always_inline]] unsigned character(const Iterator& position, const Iterator&) const {
      return *position;
    }
    [[gnu::always_inline]] bool epsilon(const Arc& arc, const Iterator& position, bool) {
      const std::string& output = matcher.symbols_.output(arc.olabel, out_scratch);
      if (!result(arc.nextstate, output, position)) return false;
      matcher.stack.emplace_back(matcher.network_, arc.nextstate, position, String(output));
      return true;
    }
    [[gnu::always_inline]] bool consume(const Arc& arc, const Iterator& position) {
      const std::string& output = matcher.symbols_.output(arc.olabel, out_scratch);
      Iterator next = position;
      ++next;
      if (!result(arc.nextstate, output, next)) return false;
      matcher.stack.emplace_back(matcher.network_, arc.nextstate, next, String(output));
      return true;
    }
    [[gnu::always_inline]] bool marker(const Arc& arc, const std::string& label,
                                       const Iterator& position, bool) {
      const std::string& output = matcher.symbols_.output(arc.olabel, out_scratch);
      if (!matcher.is_final(arc.nextstate)) {
        matcher.stack.emplace_back(matcher.network_, arc.nextstate, position, String(output));
        return true;
      }
      return !(matcher.end_policy_(position, end) && is_end_marker_label(label) &&
               !matcher.collector_.add(matcher.stack, output, begin, position));
    }
    // Offers the result of a move into `target` ending at `at`; false when the collector takes
    // no more.
    [[gnu::always_inline]] bool result(StateId target, const std::string& output,
                                       const Iterator& at) {
      return !(matcher.is_final(target) && matcher.end_policy_(at, end) &&
               !matcher.collector_.add(matcher.stack, output, begin, at));
    }

    ArcMatcher& matcher;
    Iterator begin;
    Iterator end;
    long passes = 0;
    std::string in_scratch;
    std::string out_scratch;
  };

  bool is_final(StateId state) const {
    return state >= 0 && state < network_.NumStates() &&
           network_.Final(state) != Arc::Weight::Zero();
  }

  const Network& network_;
  SymbolTraits symbols_;
  Collector& collector_;
  EndPolicy end_policy_;
};

// The driver name under which the symbol-table walk is used: BaseMatcher<ArcMatcher<...>>.
template <class Matcher>
class BaseMatcher : public Matcher {
 public:
  using Matcher::Matcher;
};

// --- AFst family (AFSTArcMatcher) --------------------------------------------------------

// Steps over UTF-8 text held in const char* ranges; malformed UTF-8 raises utfcpp's errors.
struct DefaultIteratorPolicy {
  static unsigned get(const char* position, const char* end) {
    return tir::string::unicode::next(position, end);
  }
  static const char* next(const char* position, const char* end) {
    tir::string::unicode::next(position, end);
    return position;
  }
};

// Label texts from the AFst tables by id; an id beyond a table raises std::out_of_range.
struct AFSTDefauldSymbolTraits {
  static const std::string& input(const AFst& afst, std::int64_t id) {
    return afst.input_texts.at(static_cast<std::size_t>(id));
  }
  static const std::string& output(const AFst& afst, std::int64_t id) {
    return afst.output_texts.at(static_cast<std::size_t>(id));
  }
};

// Sorted distinct result texts (byte order); take() moves them out and leaves it empty.
class DefaultResultCollector {
 public:
  void add(const std::string& text);
  std::vector<std::string> take() { return std::move(results); }
  std::vector<std::string> results;
};

// Result texts in the order found, duplicates kept.
class ResultCollectorUnsorted {
 public:
  void add(const std::string& text) { results.push_back(text); }
  std::vector<std::string> results;
};

// Builds the text of a whole-word result: the outputs of the stack from the bottom up, then
// `last`. "eps" adds nothing; "input" gives the walked input [begin, result_end) when nothing
// came before; "in" copies the input character under a cursor that starts at `begin` and
// moves one character per "in" and per other non-empty stack output.
template <class Stack, class IteratorPolicy = DefaultIteratorPolicy>
void build_result_text(std::string& text, const Stack& stack, std::string_view last,
                       const char* begin, const char* end, const char* result_end) {
  text.clear();
  const char* cursor = begin;
  auto apply = [&](std::string_view output, bool from_stack) {
    if (output.empty() || output == "eps") return;
    if (output == "input") {
      if (text.empty()) text.assign(begin, result_end);
      return;
    }
    if (output == "in") {
      if (cursor != end) {
        tir::string::append_utf8(text, IteratorPolicy::get(cursor, end));
        cursor = IteratorPolicy::next(cursor, end);
      }
      return;
    }
    text.append(output.data(), output.size());
    if (from_stack && cursor != end) cursor = IteratorPolicy::next(cursor, end);
  };
  for (const auto& item : stack) apply(item.extra, true);
  apply(last, false);
}

// The whole-word walk: label texts and final flags from the AFst tables, results only at the
// end of the input, any label length for literal matches, and "#end" results push their
// target. The collector receives finished texts (add(const std::string&)). Made per call; the
// stack lives inline for the first kStackReserve entries.
template <class Arc, class Iterator, class String, class IteratorPolicy, class Collector,
          class SymbolTraits = AFSTDefauldSymbolTraits>
class AFSTArcMatcher {
 public:
  using Network = fst::VectorFst<Arc>;
  using Item = StateItem<Arc, Iterator, String>;
  using StateId = typename Arc::StateId;

  AFSTArcMatcher(const AFst& afst, Collector& collector)
      : afst_(afst), network_(*afst.network), collector_(collector) {}

  // Walks [begin, end) from the start state. Returns the work units spent.
  long match(Iterator begin, Iterator end) {
    stack.clear();
    work_ = 0;
    const StateId start = network_.Start();
    if (start == fst::kNoStateId) return 0;
    stack.emplace_back(network_, start, begin, String());
    Step step{*this, begin, end};
    walk_arcs(stack, end, step);
    stack.clear();
    return work_;
  }

  boost::container::small_vector<Item, kStackReserve> stack;

 private:
  // The moves of one walk: results only at the end of the input, "#end" results push their
  // target, any label length for literal matches, at most kAfstMaxPasses work units.
  struct Step {
    static constexpr std::size_t kMaxLiteralBytes = std::string::npos;

    [[gnu::always_inline]] bool pass() { return ++matcher.work_ <= kAfstMaxPasses; }
    [[gnu::always_inline]] const std::string& input(typename Arc::Label id) const {
      return SymbolTraits::input(matcher.afst_, id);
    }
    [[gnu::always_inline]] unsigned character(const Iterator& position,
                                              const Iterator& last) const {
      return IteratorPolicy::get(position, last);
    }
    [[gnu::always_inline]] bool epsilon(const Arc& arc, const Iterator& position, bool at_end) {
      const std::string& output = SymbolTraits::output(matcher.afst_, arc.olabel);
      if (at_end && matcher.is_final(arc.nextstate)) matcher.record(output, begin, end);
      matcher.push(arc.nextstate, position, output);
      return true;
    }
    [[gnu::always_inline]] bool consume(const Arc& arc, const Iterator& position) {
      const std::string& output = SymbolTraits::output(matcher.afst_, arc.olabel);
      const Iterator next = IteratorPolicy::next(position, end);
      if (next == end && matcher.is_final(arc.nextstate)) matcher.record(output, begin, end);
      matcher.push(arc.nextstate, next, output);
      return true;
    }
    [[gnu::always_inline]] bool marker(const Arc& arc, const std::string& label,
                                       const Iterator& position, bool at_end) {
      const std::string& output = SymbolTraits::output(matcher.afst_, arc.olabel);
      if (!matcher.is_final(arc.nextstate)) {
        matcher.push(arc.nextstate, position, output);
      } else if (at_end && is_end_marker_label(label)) {
        matcher.record(output, begin, end);
        matcher.push(arc.nextstate, position, output);
      }
      return true;
    }

    AFSTArcMatcher& matcher;
    Iterator begin;
    Iterator end;
  };

  bool is_final(StateId state) const {
    return state >= 0 && static_cast<std::size_t>(state) < afst_.final_states.size() &&
           afst_.final_states[static_cast<std::size_t>(state)];
  }
  void push(StateId target, Iterator position, const std::string& output) {
    if (stack.size() >= kAfstMaxDepth) return;
    stack.emplace_back(network_, target, position, String(output));
  }
  void record(const std::string& output, Iterator begin, Iterator end) {
    work_ += static_cast<long>(stack.size());
    build_result_text<decltype(stack), IteratorPolicy>(text_, stack, output, begin, end, end);
    collector_.add(text_);
  }

  const AFst& afst_;
  const Network& network_;
  Collector& collector_;
  std::string text_;
  long work_ = 0;
};

template <class Matcher>
class AFSTBaseMatcher : public Matcher {
 public:
  using Matcher::Matcher;
};

// The whole-word walk over UTF-8 text in const char* ranges, label outputs kept as views into the
// AFst tables: the plain form of the walk that walk_word (lookup/indexed_walk.h) runs over the
// network's index, kept as its reference.
template <class Collector>
using AFstWordMatcher =
    AFSTBaseMatcher<AFSTArcMatcher<fst::StdArc, const char*, std::string_view,
                                   DefaultIteratorPolicy, Collector, AFSTDefauldSymbolTraits>>;

}  // namespace tir::afst

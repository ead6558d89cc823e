#include "rules/afst_matcher.h"

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "core-afst/afst.h"
#include "document/annotation_strings.h"
#include "foundation/logging.h"
#include "rules/afst_rule_facade.h"
#include "rules/attribute_grammar.h"
#include "rules/rule_labels.h"

namespace tir::matcher::afst {

namespace {

// Read once, when the library loads.
const long kResultsCap = get_vexlan_max_results();

Annotation* at(const Position& p) { return p.base().get(); }

bool is_token(const Annotation* a) { return a != nullptr && a->type == Token::type_id; }
bool is_concept(const Annotation* a) { return a != nullptr && a->type == Concept::type_id; }
bool is_end_annotation(const Annotation* a) {
  return a != nullptr && a->type == EndAnnotation::type_id;
}

// The first concept the end annotation lists that has the id, or null.
Concept* listed_with_id(const Annotation* a, unsigned id) {
  if (!is_end_annotation(a)) return nullptr;
  for (Concept* listed : static_cast<const EndAnnotation*>(a)->concepts) {
    if (listed != nullptr && listed->has(id)) return listed;
  }
  return nullptr;
}

// Tokens from `first` up to `last`; 0 when `last` does not follow `first`, which only an
// unbalanced capture inside a concept block would give.
unsigned tokens_between(const Annotation* first, const Annotation* last) {
  unsigned count = 0;
  const Annotation* a = first;
  for (; a != nullptr && a != last; a = a->next) {
    if (a->type == Token::type_id) ++count;
  }
  return a == last ? count : 0;
}

bool has_property(const Token& token, const std::string& name) {
  if (token.properties.count(name) != 0) return true;
  for (const auto& reading : token.readings) {
    if (std::find(reading.extras().begin(), reading.extras().end(), name) != reading.extras().end())
      return true;
  }
  return false;
}

}  // namespace

Matcher::Matcher(const RuleFacade& rule)
    : Walk(this, rule.parts.network, rule.parts.input_texts, rule.parts.output_texts,
           rule.parts.final_states),
      results_cap(kResultsCap),
      rule_(&rule),
      sub_matches_(std::make_shared<std::vector<Stack>>()) {
  stack_.set_flat(&rule.parts.arcs);
  completed_.set_flat(&rule.parts.arcs);
}

Matcher::Matcher(const Matcher& parent, Concept* concept, Position negation_end)
    : Walk(this, parent.network_, parent.input_symbols_, parent.output_symbols_,
           parent.final_states_),
      results_cap(parent.results_cap),
      current_concept_(concept),
      rule_(parent.rule_),
      anchored_(false),
      run_(true),
      sub_matches_(parent.sub_matches_),
      negation_end_(negation_end),
      budget_(parent.budget_),
      nesting_(parent.nesting_),
      too_deep_(parent.too_deep_) {
  stack_.set_flat(&rule_->parts.arcs);
  completed_.set_flat(&rule_->parts.arcs);
}

Matcher::NestedWalk::NestedWalk(Matcher& matcher)
    : matcher_(matcher), entered_(*matcher.nesting_ < kMaxNestedWalks) {
  if (entered_) {
    ++*matcher_.nesting_;
  } else {
    *matcher_.budget_ = 0;
    *matcher_.too_deep_ = true;
  }
}

Matcher::NestedWalk::~NestedWalk() {
  if (entered_) --*matcher_.nesting_;
}

const std::string& Matcher::input_symbol(int label) const {
  return input_symbols().at(static_cast<std::size_t>(static_cast<unsigned>(label)));
}

void Matcher::clear() {
  matches_.clear();
  stack_.clear();
  anchored_ = true;
  run_ = true;
  // An executor clears a rule's matcher before each run: the store keeps its room unless a
  // sub-matcher still shares it.
  if (sub_matches_.use_count() == 1) {
    sub_matches_->clear();
  } else {
    sub_matches_ = std::make_shared<std::vector<Stack>>();
  }
  completed_.clear();
  completed_any_ = false;
  continuation_ = 0;
  current_concept_ = nullptr;
}

bool Matcher::rebind(RuleInterface& rule) {
  const auto* facade = exact_facade<RuleFacade>(&rule);
  if (facade == nullptr || sub_matches_.use_count() != 1) return false;
  facade->read_networks();
  if (facade->network == nullptr) return false;
  // Always re-read: a new rule may stand where an old one stood.
  rule_ = facade;
  network_ = facade->parts.network;
  input_symbols_ = facade->parts.input_texts;
  output_symbols_ = facade->parts.output_texts;
  final_states_ = facade->parts.final_states;
  stack_.set_network(network_);
  completed_.set_network(network_);
  stack_.set_flat(&facade->parts.arcs);
  completed_.set_flat(&facade->parts.arcs);
  clear();
  return true;
}

void Matcher::start_call(Position end) {
  // A walk that an exception left (a label text outside the table) must not lend its items.
  stack_.clear();
  sub_matches_->clear();
  completed_.clear();
  completed_any_ = false;
  continuation_ = 0;
  negation_end_ = end;
  budget_left_ = step_budget;
  budget_ = &budget_left_;
  nesting_depth_ = 0;
  nesting_ = &nesting_depth_;
  too_deep_flag_ = false;
  too_deep_ = &too_deep_flag_;
}

void Matcher::finish_call() {
  stack_.clear();
  if (!budget_spent()) return;
  if (too_deep_flag_) {
    wlog::write(wlog::general_channel, wlog::debug, [this](std::ostream& out) {
      out << "Rule stopped: its gaps, concept interiors and negations nest deeper than "
          << kMaxNestedWalks << " walks [" << rule_->id() << "]";
    });
    return;
  }
  wlog::write(wlog::general_channel, wlog::debug, [this](std::ostream& out) {
    out << "Rule stopped at its step budget of " << step_budget << " steps [" << rule_->id() << "]";
  });
}

bool Matcher::at_end(const Position& p, const Range& range) const {
  return p == range.end || at(p) == nullptr;
}

void Matcher::match(Position begin, Position end) {
  start_call(end);
  anchored_ = true;
  if (rule_->parts.arcs.start == fst::kNoStateId) return;
  scan(begin, end);
  finish_call();
}

void Matcher::scan(Position p, Position end) {
  for (; !(p == end) && at(p) != nullptr; ++p) {
    const Annotation* a = at(p);
    if (!is_token(a) && !is_concept(a)) continue;
    if (sub_matches_->empty() && rule_->has_top_level_id()) {
      bool starts = false;
      if (is_token(a)) {
        for (const unsigned id : static_cast<const Token*>(a)->ids) {
          if (rule_->contains_top_level_id(id | kind_token)) {
            starts = true;
            break;
          }
        }
      } else {
        const unsigned id = static_cast<const Concept*>(a)->id;
        starts = rule_->contains_top_level_id(id | kind_concept) ||
                 rule_->contains_top_level_id(id | kind_concept_begin);
      }
      if (!starts) continue;
    }
    if (!run_from(p, end)) return;
  }
}

bool Matcher::run_from(Position p, Position end) {
  push(rule_->parts.arcs.start, p, invalid_id, end);
  anchored_ = true;
  run_ = false;
  Range range(p, end, p);
  sub_matcher(range);
  if (results_cap >= 0 && matches_.size() >= static_cast<std::size_t>(results_cap)) return false;
  return !budget_spent();
}

void Matcher::match_at_tokens(Position begin, Position end, const TokenStarts& starts) {
  // Concept labels among the first ones (plain or concept-begin) let runs start at concepts,
  // and a rule without the list starts everywhere: those scan the list.
  if (!rule_->has_top_level_id() ||
      std::any_of(rule_->first_labels.begin(), rule_->first_labels.end(),
                  [](std::uint32_t label) { return (label & kind_concept) == kind_concept; })) {
    match(begin, end);
    return;
  }
  start_call(end);
  anchored_ = true;
  if (rule_->parts.arcs.start == fst::kNoStateId) return;
  starts_.clear();
  std::size_t lists = 0;
  for (const std::uint32_t label : rule_->first_labels) {
    if ((label & kind_token) != kind_token) continue;
    starts.append(label, starts_);
    ++lists;
  }
  if (lists > 1) {
    std::sort(starts_.begin(), starts_.end());
    starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
  }
  for (const std::uint32_t ordinal : starts_) {
    const Position p = make_position(starts.token(ordinal));
    if (!run_from(p, end)) break;
    // A concept interior the run completed makes every later token and concept a start, as
    // in the scan, which takes over from the next position.
    if (!sub_matches_->empty()) {
      Position next = p;
      scan(++next, end);
      break;
    }
  }
  finish_call();
}

void Matcher::match_location(Position begin, Position end, bool anchored) {
  start_call(end);
  run_ = true;
  anchored_ = anchored;
  const int start = rule_->parts.arcs.start;
  if (start == fst::kNoStateId || begin == end) return;
  if (!is_token(at(begin)) && !is_concept(at(begin))) return;
  push(start, begin, invalid_id, end);
  Range range(begin, end, begin);
  sub_matcher(range);
  finish_call();
}

void Matcher::sub_matcher(Range& range) {
  const long depth = static_cast<long>(stack_.size()) - 1;
  long steps = tir::afst::kWalkMaxSteps;
  while (!stack_.empty()) {
    auto& top = stack_.top();
    if (top.state != -1 && !top.done()) {
      const int state = top.state;
      const Arc arc = top.value();
      check(state, arc, range);
    } else {
      // An item's position is where its parent's walk stood when it was pushed, so the parent's
      // next arc resumes there. Property items stand at the range's end and moved nothing: the
      // parent keeps the position its own arcs start from, and keeps its untried arcs.
      if (!(top.position == range.end)) range.current = top.position;
      stack_.pop();
    }
    if (static_cast<long>(stack_.size()) <= depth) return;
    --*budget_;
    if (--steps == 0 || budget_spent()) {
      stack_.clear();
      return;
    }
  }
}

const std::array<Matcher::Check, 256>& Matcher::checks() {
  static const std::array<Check, 256> kChecks = [] {
    std::array<Check, 256> checks{};
    const std::pair<unsigned, Check> kinds[] = {
        {kind_label, &Matcher::check_label},
        {kind_capture_end, &Matcher::check_label},
        {kind_token, &Matcher::check_token},
        {kind_any_token, &Matcher::check_any_token},
        {kind_concept, &Matcher::check_concept},
        {kind_concept_begin, &Matcher::check_concept_begin},
        {kind_concept_end, &Matcher::check_concept_end},
        {kind_attribute, &Matcher::check_attribute},
        {kind_capture_begin, &Matcher::check_capture_begin},
        {kind_shortest_match, &Matcher::check_shortest_match},
        {kind_property, &Matcher::check_property},
        {kind_negation, &Matcher::check_negation},
        {kind_negation_end, &Matcher::check_negation_end},
    };
    for (const auto& [kind, check] : kinds) checks[kind >> 24] = check;
    return checks;
  }();
  return kChecks;
}

void Matcher::check(const int&, const Arc& arc, Range& range) {
  const unsigned label = static_cast<unsigned>(arc.ilabel);
  if (const Check check = checks()[high_byte(label) >> 24]) {
    (this->*check)(arc, range);
    return;
  }
  // The loader refuses such networks; one built in memory still must not reach a host's output.
  wlog::write(wlog::general_channel, wlog::error, [&](std::ostream& out) {
    out << "invalid id_type: " << std::hex << high_byte(label);
  });
  stack_.top().next();
}

std::string network_damage(const RuleNetwork& network) {
  const std::size_t texts = network.input_texts != nullptr ? network.input_texts->size() : 0;
  for (const Arc& arc : network.arcs.arcs) {
    const auto label = static_cast<unsigned>(arc.ilabel);
    const unsigned kind = high_byte(label);
    std::ostringstream problem;
    // The two branches of a negation are read by the negation's check, never walked.
    if (Matcher::checks()[kind >> 24] == nullptr && kind != kind_negation_branch &&
        kind != kind_negation_continue) {
      problem << "a label of an unknown kind 0x" << std::hex << label;
      return problem.str();
    }
    const bool indexes_texts =
        kind == kind_label || kind == kind_attribute || kind == kind_property;
    if (indexes_texts && label_id(label) >= texts) {
      problem << "the label 0x" << std::hex << label << " names no text of the rule's " << std::dec
              << texts;
      return problem.str();
    }
  }
  return {};
}

void Matcher::check_capture_begin(const Arc& arc, Range& range) {
  stack_.top().next();
  push(arc.nextstate, range.current, static_cast<unsigned>(arc.ilabel), range.end);
}

void Matcher::check_negation_end(const Arc&, Range& range) {
  stack_.top().next();
  negation_end_ = range.current;
  negation_seen_ = true;
}

void Matcher::check_label(const Arc& arc, Range& range) {
  const unsigned label = static_cast<unsigned>(arc.ilabel);
  if (high_byte(label) == kind_label) {
    const std::string& text = input_symbols().at(label);
    if (text.size() < 4 || text[0] != '@') {
      stack_.top().next();
      return;
    }
  }
  stack_.top().next();
  if (is_final(arc.nextstate)) {
    collect_results(label, range.current);
  } else {
    push(arc.nextstate, range.current, label, range.end);
  }
}

void Matcher::check_token(const Arc& arc, Range& range, bool any) {
  stack_.top().next();
  const Position before = range.current;
  Position p = range.current;
  if (anchored_) {
    run_ = true;
    if (at_end(p, range) || !is_token(at(p))) return;
  } else {
    while (!at_end(p, range) && !is_token(at(p))) ++p;
    if (at_end(p, range)) return;
    run_ = true;
  }
  if (!any && !at(p)->has(label_id(static_cast<unsigned>(arc.ilabel)))) {
    range.current = before;
    return;
  }
  anchored_ = false;
  // Pushed where the walk stood, not at the token: concepts that begin at the token stand
  // before it, and a sibling arc tried after this one fails must still find them.
  push(arc.nextstate, before, invalid_id, range.end);
  ++p;
  range.current = p;
}

bool Matcher::concept_ahead(Range& range, Position& p0) const {
  Position p = range.current;
  while (!at_end(p, range) && is_end_annotation(at(p))) ++p;
  if (at_end(p, range) || !is_concept(at(p))) return false;
  p0 = p;
  range.current = p0;
  return true;
}

void Matcher::check_concept(const Arc& arc, Range& range) {
  stack_.top().next();
  current_concept_ = nullptr;
  anchored_ = false;
  Position p0 = range.current;
  if (!concept_ahead(range, p0)) return;
  const unsigned id = label_id(static_cast<unsigned>(arc.ilabel));
  // Along the run of concepts that begin here, while the run flag lets the test go on.
  Position c = p0;
  while (true) {
    if (at_end(c, range)) {
      range.current = c;
      return;
    }
    if (!is_concept(at(c))) {
      range.current = p0;
      run_ = true;
      return;
    }
    if (at(c)->has(id)) break;
    if (!run_) {
      range.current = p0;
      return;
    }
    ++c;
    range.current = c;
  }
  Position e = range.current;
  Concept* listed = nullptr;
  while (!at_end(e, range)) {
    listed = listed_with_id(at(e), id);
    if (listed != nullptr) break;
    ++e;
  }
  push(arc.nextstate, p0, invalid_id, range.end);
  range.current = e;
  if (listed == nullptr) return;
  current_concept_ = listed;
  run_ = true;
}

void Matcher::check_concept_begin(const Arc& arc, Range& range) {
  stack_.top().next();
  Position p0 = range.current;
  if (!concept_ahead(range, p0)) return;
  const unsigned id = label_id(static_cast<unsigned>(arc.ilabel));
  Position c = p0;
  while (true) {
    if (at(c)->has(id) && try_concept(arc, range, p0, static_cast<Concept*>(at(c)))) return;
    if (!run_ || budget_spent()) {
      range.current = p0;
      return;
    }
    ++c;
    range.current = c;
    if (at_end(c, range) || !is_concept(at(c))) {
      range.current = p0;
      return;
    }
  }
}

bool Matcher::try_concept(const Arc& arc, Range& range, const Position& p0, Concept* candidate) {
  // The interior starts at the first concept of the same-span group that p0 belongs to, so
  // that the interior may begin with the concepts stacked over the same text before p0.
  const Annotation* origin = at(p0);
  Annotation* first = at(p0);
  for (Annotation* a = first->prev;
       is_concept(a) && a->begin == origin->begin && a->end == origin->end; a = a->prev) {
    first = a;
  }
  const Position s0 = make_position(first);

  const unsigned id = label_id(static_cast<unsigned>(arc.ilabel));
  Position e = s0;
  while (true) {
    if (at_end(e, range)) return false;
    if (listed_with_id(at(e), id) != nullptr) break;
    ++e;
  }
  Position after = e;
  ++after;
  if (arc.nextstate == fst::kNoStateId) return false;
  if (!is_concept(at(s0)) && !is_token(at(s0))) return false;

  const NestedWalk nested(*this);
  if (!nested) return false;
  Matcher sub(*this, candidate, after);
  Range interior(s0, after, s0);
  sub.push(arc.nextstate, s0, invalid_id, interior.end);
  sub.sub_matcher(interior);
  if (sub.continuation_ == 0 || !sub.completed_any_) return false;
  // Each sub-match store entry is named in a 24-bit label.
  if (sub_matches_->size() > id_mask) return false;
  sub_matches_->push_back(std::move(sub.completed_));
  const unsigned n = static_cast<unsigned>(sub_matches_->size() - 1);

  // The concept is taken: the other arcs of the item are not tried.
  stack_.top().state = -1;
  range.current = at(after) != nullptr ? e : after;
  anchored_ = false;
  run_ = true;
  push(sub.continuation_, range.current, kind_submatcher | n, range.end);
  continuation_ = sub.continuation_;
  return true;
}

void Matcher::check_concept_end(const Arc& arc, Range& range) {
  stack_.top().next();
  if (at_end(range.current, range)) return;
  if (listed_with_id(at(range.current), label_id(static_cast<unsigned>(arc.ilabel))) == nullptr)
    return;
  continuation_ = arc.nextstate;
  // Of the interior walks, the one that spans the most tokens between its first capture begin
  // and its last capture end is kept; the earliest among equals, the first when none spans any.
  // Only that one is copied: a copy of every walk would cost the stack's depth at every step.
  const Notes& notes = notes_[stack_.size() - 1];
  unsigned score = 0;
  if (notes.first_capture_begin != kNone && notes.last_capture_end != kNone) {
    const Annotation* first = at(stack_[notes.first_capture_begin].position);
    if (first != nullptr)
      score = tokens_between(first, at(stack_[notes.last_capture_end].position));
  }
  if (completed_any_ && score <= completed_score_) return;
  completed_ = stack_;
  completed_score_ = score;
  completed_any_ = true;
}

const Regex& Matcher::cached_regex(const std::string& pattern, bool case_insensitive) {
  auto found = regex_cache_.find(pattern);
  if (found != regex_cache_.end()) return found->second;
  Regex regex = case_insensitive ? vex_regex_case_insenitive(pattern) : vex_regex(pattern);
  return regex_cache_.emplace(pattern, std::move(regex)).first->second;
}

void Matcher::check_attribute(const Arc& arc, Range& range) {
  const std::string& text = input_symbols().at(label_id(static_cast<unsigned>(arc.ilabel)));
  stack_.top().next();
  Concept* concept = current_concept_;
  if (concept == nullptr) {
    Annotation* a = at(stack_.top().position);
    if (!is_concept(a)) return;
    concept = static_cast<Concept*>(a);
  }
  const auto sign = text.find('@');
  const Attributes conditions =
      parse_attributes_matcher(sign == std::string::npos ? std::string() : text.substr(sign));

  // A value's first character tells how it was written; the pattern is what follows it.
  auto pattern_of = [](const std::string& value) {
    return value.empty() ? value : value.substr(1);
  };
  bool matched = false;
  if (conditions.has_attribute("_contains")) {
    const Regex& regex =
        cached_regex(".*" + pattern_of(conditions.get_attribute("_contains")) + ".*", true);
    const std::string canonical = get_canonical(concept);
    matched = regex.regex_match(canonical);
    if (!matched) {
      const std::string real = get_annotation_real_string(RawPtrIterator(concept),
                                                          RawPtrIterator(concept->end_annotation));
      if (real != canonical) matched = regex.regex_match(real);
    }
  } else if (conditions.has_attribute("_match")) {
    const Regex& regex = cached_regex(pattern_of(conditions.get_attribute("_match")), false);
    matched = regex.regex_match(get_canonical(concept));
  } else {
    matched = !conditions.empty();
    for (const auto& condition : conditions) {
      if (!concept->match(condition)) {
        matched = false;
        break;
      }
    }
  }
  if (!matched) return;
  push(arc.nextstate, range.current, static_cast<unsigned>(arc.ilabel), range.end);
  current_concept_ = nullptr;
}

void Matcher::check_shortest_match(const Arc& arc, Range& range) {
  const std::size_t noted = matches_.size();
  stack_.top().next();
  const std::size_t depth = stack_.size();
  const NestedWalk nested(*this);
  if (!nested) return;
  for (Position p = range.current; !at_end(p, range); ++p) {
    if (!is_token(at(p)) && !is_concept(at(p))) continue;
    push(arc.nextstate, p, invalid_id, range.end);
    Range rest(p, range.end, p);
    sub_matcher(rest);
    if (matches_.size() > noted) break;
    // A rest walk cut at its bound emptied the stack under the gap: a match found later would
    // lack the labels met before the gap.
    if (stack_.size() < depth || budget_spent()) break;
  }
}

void Matcher::check_property(const Arc& arc, Range& range) {
  const std::string& text = input_symbols().at(label_id(static_cast<unsigned>(arc.ilabel)));
  stack_.top().next();
  // A label text without '+' names no property.
  const auto plus = text.find('+');
  if (plus == std::string::npos) return;
  Annotation* a = at(stack_[notes_[stack_.size() - 1].reference].position);
  while (a != nullptr && !is_token(a)) a = a->next;
  if (a == nullptr || !has_property(*static_cast<Token*>(a), text.substr(plus + 1))) return;
  push(arc.nextstate, range.end, static_cast<unsigned>(arc.ilabel), range.end);
}

void Matcher::check_negation(const Arc& arc, Range& range) {
  stack_.top().next();
  Position p = range.current;
  while (!at_end(p, range) && is_end_annotation(at(p))) ++p;
  range.current = p;
  if (at_end(p, range) || (!is_token(at(p)) && !is_concept(at(p)))) return;
  const int branches = arc.nextstate;
  if (branches < 0 || branches >= network_->NumStates()) return;
  std::optional<Arc> with;
  std::optional<Arc> without;
  for (fst::ArcIterator<fst::VectorFst<Arc>> it(*network_, branches); !it.Done(); it.Next()) {
    const unsigned label = static_cast<unsigned>(it.Value().ilabel);
    if (!with && high_byte(label) == kind_negation_branch) with = it.Value();
    if (!without && high_byte(label) == kind_negation_continue) without = it.Value();
  }
  if (with) {
    const NestedWalk nested(*this);
    if (!nested) return;
    Matcher sub(*this, nullptr, range.end);
    sub.push(with->nextstate, p, invalid_id, range.end);
    Range negated(p, range.end, p);
    sub.sub_matcher(negated);
    if (sub.negation_seen_) return;
  }
  if (!without) return;
  push(without->nextstate, p, static_cast<unsigned>(without->ilabel), range.end);
}

void Matcher::push(int state, const Position& position, unsigned extra, const Position& end) {
  const std::size_t index = stack_.size();
  stack_.push(state, position, extra);
  // Items below this one were pushed here too, so their notes are current; notes above the
  // stack's top are left over from popped items and are overwritten as the stack grows again.
  Notes notes{index, kNone, kNone};
  if (index > 0) {
    const Notes& below = notes_[index - 1];
    if (position == end) notes.reference = below.reference;
    notes.first_capture_begin = below.first_capture_begin;
    notes.last_capture_end = below.last_capture_end;
  }
  if (notes.first_capture_begin == kNone && is_capture_group_begin(extra))
    notes.first_capture_begin = index;
  if (is_capture_group_end(extra)) notes.last_capture_end = index;
  if (index < notes_.size()) {
    notes_[index] = notes;
  } else {
    notes_.push_back(notes);
  }
}

void Matcher::add_items(Match& match, const unsigned& label, const Position& position,
                        std::size_t depth) const {
  if (is_capture_group(label)) {
    match.emplace_back(at(position), label);
    return;
  }
  if (!is_submatcher(label)) return;
  const std::size_t n = label & id_mask;
  // Entries only name entries made before them; the depth guard keeps a damaged store finite.
  if (n >= sub_matches_->size() || depth > sub_matches_->size()) return;
  for (const auto& item : (*sub_matches_)[n])
    add_items(match, item.extra, item.position, depth + 1);
}

void Matcher::collect_results(const unsigned& label, Position position) {
  Match match;
  for (const auto& item : stack_) add_items(match, item.extra, item.position, 0);
  add_items(match, label, position, 0);
  matches_.push_back(std::move(match));
  if (results_cap >= 0 && matches_.size() >= static_cast<std::size_t>(results_cap)) stack_.clear();
}

std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* rule) {
  const auto* facade = exact_facade<RuleFacade>(rule);
  if (facade != nullptr) facade->read_networks();
  if (facade == nullptr || facade->network == nullptr) {
    throw std::invalid_argument("make_matcher needs a backtracking rule facade with a network");
  }
  return std::make_shared<Matcher>(*facade);
}

}  // namespace tir::matcher::afst

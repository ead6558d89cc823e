#include "compiler/checks/style_warnings.h"

#include <boost/variant/get.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "compiler/frontend/diagnostics.h"

namespace tir::compiler::warnings {

namespace node = ast::node;

namespace {

bool is_named(const node::RuleCapture& capture) {
  const std::string& uri = capture.annotation.uri();
  return uri.empty() || uri[0] != '$';
}

// Anything beyond a literal or a stem makes a token unfit for an or-pattern.
bool is_plain(const node::RuleToken& token) {
  return !token.pos && token.properties.empty() && token.closure.empty() &&
         token.components.empty() && !token.head && !token.length;
}

std::string or_group_hint(char quote) {
  const std::string q(1, quote);
  return " Try reducing the or statement in the literal or stem. ex: " + q + "(w1|w2|w3)" + q +
         " instead of (" + q + "w1" + q + "|" + q + "w2" + q + "|" + q + "w3" + q + ")";
}

// The states of a group's count. Tokens are counted only while there are as many operators as
// tokens, so a count that can still qualify has as many operators as tokens ("even") or one
// fewer ("ahead"); once operators outnumber the tokens, or a counted token is not plain or
// breaks the quote of the first, nothing that follows can make the group qualify. Three tokens
// are all the hint asks for, so larger counts share the state of three.
using State = std::uint8_t;
using Step = std::array<State, TokenCounter::state_count>;

constexpr State dead = 0;
constexpr int most_operators = 2;  // before the first token; two already outnumber it
constexpr int most_tokens = 3;

constexpr State fresh(int operators) { return static_cast<State>(1 + operators); }
constexpr State live(int tokens, bool ahead, bool stem) {
  return static_cast<State>(1 + most_operators + 1 + (tokens - 1) * 4 + (ahead ? 2 : 0) +
                            (stem ? 1 : 0));
}
static_assert(live(most_tokens, true, true) + 1 == TokenCounter::state_count);

struct Decoded {
  bool is_dead = false;
  bool is_fresh = false;
  int operators = 0;  // fresh only
  int tokens = 0;     // live only
  bool ahead = false;
  bool stem = false;
};

constexpr Decoded decode(State state) {
  Decoded d;
  if (state == dead) {
    d.is_dead = true;
  } else if (state <= fresh(most_operators)) {
    d.is_fresh = true;
    d.operators = state - fresh(0);
  } else {
    const int index = state - live(1, false, false);
    d.tokens = index / 4 + 1;
    d.ahead = (index / 2) % 2 == 1;
    d.stem = index % 2 == 1;
  }
  return d;
}

constexpr Step operator_step() {
  Step step{};
  for (int s = 0; s < TokenCounter::state_count; ++s) {
    const Decoded d = decode(static_cast<State>(s));
    if (d.is_dead) {
      step[s] = dead;
    } else if (d.is_fresh) {
      step[s] = fresh(std::min(d.operators + 1, most_operators));
    } else {
      step[s] = d.ahead ? live(d.tokens, false, d.stem) : dead;
    }
  }
  return step;
}

// What a token brings to the count: its quote and whether it is plain.
enum class TokenKind { not_plain, no_quote, literal, stem, both };

TokenKind kind_of(const node::RuleToken& token) {
  if (!is_plain(token)) return TokenKind::not_plain;
  if (token.literal && token.stem) return TokenKind::both;
  if (token.stem) return TokenKind::stem;
  if (token.literal) return TokenKind::literal;
  return TokenKind::no_quote;
}

constexpr Step token_step(TokenKind kind) {
  Step step{};
  for (int s = 0; s < TokenCounter::state_count; ++s) {
    const Decoded d = decode(static_cast<State>(s));
    if (d.is_dead) {
      step[s] = dead;
    } else if (d.is_fresh) {
      // The first token decides the quote, a stem winning over a literal.
      const bool fits = kind != TokenKind::not_plain && kind != TokenKind::no_quote;
      step[s] = fits && d.operators < most_operators
                    ? live(1, d.operators == 0, kind == TokenKind::stem || kind == TokenKind::both)
                    : dead;
    } else if (d.ahead) {
      step[s] = static_cast<State>(s);  // not counted
    } else {
      const bool breaks = kind == TokenKind::not_plain || kind == TokenKind::both ||
                          (kind == TokenKind::stem && !d.stem) ||
                          (kind == TokenKind::literal && d.stem);
      step[s] = breaks ? dead : live(std::min(d.tokens + 1, most_tokens), true, d.stem);
    }
  }
  return step;
}

constexpr Step operator_steps = operator_step();
constexpr std::array<Step, 5> token_steps = {
    token_step(TokenKind::not_plain), token_step(TokenKind::no_quote),
    token_step(TokenKind::literal), token_step(TokenKind::stem), token_step(TokenKind::both)};

// One open run of the walk: a capture's, a group's or a concept sub-pattern's elements.
struct Frame {
  static constexpr std::size_t no_hint = std::numeric_limits<std::size_t>::max();

  Frame(const node::Elements& elements, const node::RuleCapture* capture, std::size_t hint,
        bool counted_only, bool whole)
      : elements(&elements), run(whole), capture(capture), hint(hint), counted_only(counted_only) {}

  // Whether the run's count is asked for: by this group's hint or by an enclosing group's.
  bool counts() const { return run.whole() || hint != no_hint; }

  const node::Elements* elements;
  std::size_t next = 0;
  TokenCounter run;
  const node::RuleCapture* capture;  // the capture the elements belong to
  std::size_t hint;                  // the group's place among the hints
  bool counted_only;                 // inside a concept's sub-pattern
};

}  // namespace

TokenCounter::TokenCounter(bool whole) : whole_(whole) {
  for (int s = 0; s < state_count; ++s) next_[s] = static_cast<State>(s);
}

void TokenCounter::apply(const Step& step) {
  if (whole_) {
    for (auto& state : next_) state = step[state];
  } else {
    next_[fresh(0)] = step[next_[fresh(0)]];
  }
}

void TokenCounter::add(const node::RuleToken& token) {
  apply(token_steps[static_cast<std::size_t>(kind_of(token))]);
}

void TokenCounter::add(const node::RuleOperator&) { apply(operator_steps); }

void TokenCounter::add(const TokenCounter& next) { apply(next.next_); }

char TokenCounter::hint_quote() const {
  const State end = next_[fresh(0)];
  if (end == live(most_tokens, true, false)) return '"';
  if (end == live(most_tokens, true, true)) return '\'';
  return no_quote;
}

void Collector::walk(const node::RuleCapture& rule_capture) {
  // Quotes of the groups that may hint, in walk order: a group's place is taken when it opens,
  // its quote known when it closes.
  std::vector<char> quotes;
  std::vector<Frame> frames;
  frames.emplace_back(rule_capture.elements, &rule_capture, Frame::no_hint, false, false);
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next == top.elements->size()) {
      const Frame done = top;
      frames.pop_back();
      if (done.hint != Frame::no_hint) quotes[done.hint] = done.run.hint_quote();
      if (done.capture != nullptr && !done.counted_only && is_named(*done.capture)) {
        captures.push_back(done.capture);
      }
      if (!frames.empty() && frames.back().counts()) frames.back().run.add(done.run);
      continue;
    }
    const node::Element& element = (*top.elements)[top.next++];
    const bool counted_only = top.counted_only;
    const bool whole = top.counts();
    if (const auto* token = boost::get<node::RuleToken>(&element)) {
      top.run.add(*token);
      if (!counted_only) ++other_count;
    } else if (const auto* op = boost::get<node::RuleOperator>(&element)) {
      top.run.add(*op);
      if (!counted_only) ++other_count;
    } else if (const auto* capture = boost::get<node::RuleCapture>(&element)) {
      frames.emplace_back(capture->elements, capture, Frame::no_hint, counted_only, whole);
    } else if (const auto* reference = boost::get<node::RuleConcept>(&element)) {
      // The reference counts, its sub-pattern only adds to the groups around it.
      if (!counted_only) {
        concepts.push_back(reference);
        concept_weight += reference->elements.empty() ? 1 : 2;
      }
      frames.emplace_back(reference->elements, nullptr, Frame::no_hint, true, whole);
    } else if (const auto* group = boost::get<node::RuleGroup>(&element)) {
      std::size_t hint = Frame::no_hint;
      if (!counted_only) {
        ++other_count;
        if (group->elements.size() >= 3) {
          hint = quotes.size();
          quotes.push_back(TokenCounter::no_quote);
        }
      }
      frames.emplace_back(group->elements, nullptr, hint, counted_only, whole);
    }
  }
  for (const char quote : quotes) {
    if (quote != TokenCounter::no_quote) {
      compiler_warning(or_group_hint(quote), line, 0, diagnostic_id::reduce_or_group);
    }
  }
}

void check_for_warning(const node::Rule& rule, const std::vector<std::string>& namespaces) {
  Collector collector(static_cast<int>(rule.line), namespaces);
  collector.walk(rule.capture);
  if (!namespaces.empty()) return;
  if (collector.concept_weight == 1 && collector.other_count == 0 &&
      collector.concepts.size() == 1 && collector.captures.size() == 1) {
    compiler_warning(" Use a 'on' statement:  'on " + collector.concepts.front()->name +
                         ":{ map = [ " + collector.captures.front()->annotation.uri() + " ]};'",
                     static_cast<int>(rule.line), 0, diagnostic_id::use_on_statement);
  }
}

}  // namespace tir::compiler::warnings

// Runs one production of a rule-language grammar over a test's source text as the source
// grammar would: a strict Blackboard filing its reports under "a.vex", the thread's parse
// context pointed at it and at the start of the text. Header-only, for the front end's tests.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/grammar_support.h"
#include "compiler/frontend/parse_context.h"

namespace tir::testing {

class GrammarHarness {
 public:
  using Iterator = tir::compiler::GrammarIterator;

  explicit GrammarHarness(std::string source = "")
      : source_(std::move(source)),
        board_(tir::compiler::unit_test::set_context(source_, "a.vex")),
        rest_(source_.cbegin()) {}
  ~GrammarHarness() { tir::compiler::get_ctx().set_blackboard(nullptr); }
  GrammarHarness(const GrammarHarness&) = delete;
  GrammarHarness& operator=(const GrammarHarness&) = delete;

  // Runs `parser` from the start of the text without a skipper (a lexical production, or a
  // skipping one used the way a lexical caller would use it).
  template <typename Parser, typename Attribute>
  bool parse(const Parser& parser, Attribute& value) {
    Iterator first(source_.cbegin());
    const Iterator last(source_.cend());
    const bool matched = tir::compiler::qi::parse(first, last, parser, value);
    rest_ = first.base();
    return matched;
  }

  // Runs `parser` from the start of the text with the rule language's skipper.
  template <typename Parser, typename Attribute>
  bool phrase_parse(const Parser& parser, Attribute& value) {
    Iterator first(source_.cbegin());
    const Iterator last(source_.cend());
    const tir::compiler::Skipper<Iterator> skipper;
    const bool matched = tir::compiler::qi::phrase_parse(first, last, parser, skipper, value);
    rest_ = first.base();
    return matched;
  }

  const std::string& source() const { return source_; }
  tir::compiler::Blackboard& board() { return *board_; }
  // What the last parse left unread.
  std::string rest() const { return std::string(rest_, source_.cend()); }

  const std::vector<tir::compiler::DiagnosticsInfo>& reports() {
    return board_->sinks().sinks["a.vex"];
  }

  // Every report as "line:column: message", markers included, in filing order.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& info : reports()) {
      out.push_back(std::to_string(info.line) + ":" + std::to_string(info.column) + ": " +
                    info.message);
    }
    return out;
  }

  // Only the error reports' texts, in filing order (no markers, warnings or notes).
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& info : reports()) {
      if (info.type == tir::compiler::DiagnosticsInfo::error) out.push_back(info.message);
    }
    return out;
  }

 private:
  std::string source_;
  std::shared_ptr<tir::compiler::Blackboard> board_;
  std::string::const_iterator rest_;
};

}  // namespace tir::testing

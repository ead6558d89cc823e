#include "compiler/frontend/multi_token.h"

#include <utility>
#include <vector>

#include <boost/variant/get.hpp>

#include "compiler/frontend/diagnostics.h"

namespace tir::compiler::detail {

namespace {

constexpr char blank = ' ';

// Position just past the bracket expression opening at `open`, or npos when it never closes.
// A range that the parser has already rewritten («[:#" body "#:]») may hold a bare "]" in its
// body, so it closes only at "#:]"; any other bracket closes at the first "]" not escaped.
std::size_t bracket_end(const std::string& text, std::size_t open) {
  if (text.compare(open, 3, "[:#") == 0) {
    const auto close = text.find("#:]", open + 3);
    return close == std::string::npos ? close : close + 3;
  }
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == ']') {
      return i + 1;
    }
  }
  return std::string::npos;
}

MultiTokenSplit unsplit(const std::string& text, std::string error, std::size_t offset) {
  MultiTokenSplit result;
  result.pieces.push_back(text);
  result.error = std::move(error);
  result.error_offset = offset;
  return result;
}

}  // namespace

MultiTokenSplit split_multi_token_text(const std::string& text) {
  MultiTokenSplit result;
  std::size_t depth = 0;
  std::size_t group_open = 0;
  std::size_t piece_start = 0;
  const auto close_piece = [&](std::size_t end) {
    if (end > piece_start) result.pieces.emplace_back(text, piece_start, end - piece_start);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    if (byte == '\\') {
      ++i;  // an escaped byte, blank or bracket, is part of the word
    } else if (byte == '[') {
      const auto end = bracket_end(text, i);
      if (end == std::string::npos) return unsplit(text, "unclosed '[' in a multi-word token", i);
      i = end - 1;
    } else if (byte == '(') {
      if (depth == 0) group_open = i;
      ++depth;
    } else if (byte == ')') {
      if (depth == 0) return unsplit(text, "unmatched ')' in a multi-word token", i);
      --depth;
    } else if (byte == blank && depth == 0) {
      close_piece(i);
      piece_start = i + 1;
    }
  }
  if (depth != 0) return unsplit(text, "unclosed '(' in a multi-word token", group_open);
  close_piece(text.size());
  // Only blanks: nothing to split, and the token must not lose its text.
  if (result.pieces.empty()) result.pieces.push_back(text);
  return result;
}

MultiTokenPlan plan_multi_token(const std::optional<std::string>& literal,
                                const std::optional<std::string>& stem) {
  MultiTokenPlan plan;
  const auto try_field = [&plan](const std::string& text, MultiTokenField field) {
    auto split = split_multi_token_text(text);
    if (!split.error.empty()) {
      plan.error = std::move(split.error);
      plan.error_offset = split.error_offset;
    } else if (split.pieces.size() > 1) {
      plan.field = field;
      plan.pieces = std::move(split.pieces);
    }
  };
  // A literal with a blank decides alone, even when its blanks all sit inside groups: the stem
  // then belongs to the literal as a whole and must stay with every piece.
  if (literal && literal->find(blank) != std::string::npos) {
    try_field(*literal, MultiTokenField::literal);
  } else if (stem && stem->find(blank) != std::string::npos) {
    try_field(*stem, MultiTokenField::stem);
  }
  return plan;
}

namespace {

void report_unsplit(const ast::node::RuleToken& token, const MultiTokenPlan& plan) {
  const auto& text = token.literal && token.literal->find(blank) != std::string::npos
                         ? *token.literal
                         : *token.stem;
  compiler_error(plan.error + " at byte " + std::to_string(plan.error_offset) + ": ",
                 static_cast<int>(token.location.position()), 0, text, 0);
}

}  // namespace

void visit(ast::node::Elements& list) {
  // Plans first, so the rebuilt list is reserved once at its final size: inserting each token's
  // pieces in place would move the rest of the list once per token, and growing it as pieces
  // come would copy every element (the element variant does not move without a possible throw).
  std::vector<std::pair<std::size_t, MultiTokenPlan>> splits;
  std::size_t added = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto& element = list[i];
    if (auto* token = boost::get<ast::node::RuleToken>(&element)) {
      auto plan = plan_multi_token(token->literal, token->stem);
      if (plan.field != MultiTokenField::none) {
        added += plan.pieces.size() - 1;
        splits.emplace_back(i, std::move(plan));
      } else if (!plan.error.empty()) {
        report_unsplit(*token, plan);
      }
    } else if (auto* capture = boost::get<ast::node::RuleCapture>(&element)) {
      visit(capture->elements);
    } else if (auto* concept_ref = boost::get<ast::node::RuleConcept>(&element)) {
      visit(concept_ref->elements);
    } else if (auto* group = boost::get<ast::node::RuleGroup>(&element)) {
      visit(group->elements);
    }
  }
  if (splits.empty()) return;
  ast::node::Elements rebuilt;
  rebuilt.reserve(list.size() + added);
  auto next_split = splits.begin();
  for (std::size_t i = 0; i < list.size(); ++i) {
    rebuilt.emplace_back(std::move(list[i]));
    if (next_split == splits.end() || next_split->first != i) continue;
    // The pieces are not visited again: that would split once more the stem a split literal
    // leaves whole on every piece («new york» with the stem «x y»).
    const auto& plan = next_split->second;
    auto& token = boost::get<ast::node::RuleToken>(rebuilt.back());
    auto& field = plan.field == MultiTokenField::literal ? token.literal : token.stem;
    field = plan.pieces.front();
    append_token_pieces(token, plan, rebuilt);
    ++next_split;
  }
  list = std::move(rebuilt);
}

void expand_multi_tokens(ast::node::Rule& rule) { visit(rule.capture.elements); }

}  // namespace tir::compiler::detail

// Splitting a rule token written with several words («new york») into one-word pieces, since a
// token matches a single word of a document. A blank (0x20) splits only outside groups
// «(new york|paris)», bracket ranges «[a b]» / «[:#a b#:]» and after no backslash; tabs never
// split. Pure text functions; any thread may call them.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "compiler/frontend/ast.h"

namespace tir::compiler::detail {

struct MultiTokenSplit {
  // The pieces in order, empty pieces dropped. One piece (the text unchanged) when nothing
  // splits or the text is malformed.
  std::vector<std::string> pieces;
  // Non-empty when a group or bracket is left open or closed without an opening: the text is
  // not split and the caller reports `error` at byte `error_offset` of the text.
  std::string error;
  std::size_t error_offset = 0;
};

MultiTokenSplit split_multi_token_text(const std::string& text);

// Which field of a token is split: the literal when it is engaged and splits into several
// pieces, else the stem under the same test, else none.
enum class MultiTokenField { none, literal, stem };

struct MultiTokenPlan {
  MultiTokenField field = MultiTokenField::none;
  // The pieces of the chosen field; the token keeps the first, each further piece goes to a
  // copy of the token inserted after it, in order, every other field copied unchanged.
  std::vector<std::string> pieces;
  // Errors of the fields looked at (literal first); a field with an error is left unsplit.
  std::string error;
  std::size_t error_offset = 0;
};

MultiTokenPlan plan_multi_token(const std::optional<std::string>& literal,
                                const std::optional<std::string>& stem);

// Appends to `out` one copy of `token` per piece of `plan` after the first, each with its piece
// in the split field. `token` itself is left as it is; it may be an element of `out`, since it
// is copied before anything is appended.
template <typename Token, typename List>
void append_token_pieces(const Token& token, const MultiTokenPlan& plan, List& out) {
  Token copy = token;
  auto& copy_field = plan.field == MultiTokenField::literal ? copy.literal : copy.stem;
  for (std::size_t k = 1; k < plan.pieces.size(); ++k) {
    copy_field = plan.pieces[k];
    out.emplace_back(copy);
  }
}

// Splits the token at `index` of `list` in place: the token keeps the first piece and a copy of
// it per further piece follows it, with no operator between. `Token` needs the optional texts
// `literal` and `stem`; `List` is a vector whose elements can be made from a `Token`. The list
// grows, so the caller must hold no reference into it across the call. Returns the plan so that
// the caller can report its error. Each call moves the tail of the list: a list with many
// tokens to split is better rebuilt in one pass, as `visit` does.
template <typename Token, typename List>
MultiTokenPlan expand_multi_token(Token& token, List& list, std::size_t index) {
  MultiTokenPlan plan = plan_multi_token(token.literal, token.stem);
  if (plan.field == MultiTokenField::none) return plan;
  auto& field = plan.field == MultiTokenField::literal ? token.literal : token.stem;
  field = plan.pieces.front();
  // Copied before inserting: `token` may live in `list` and move when it grows.
  List copies;
  copies.reserve(plan.pieces.size() - 1);
  append_token_pieces(token, plan, copies);
  // One insertion, so a token of many words does not shift the tail once per word.
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index + 1),
              std::make_move_iterator(copies.begin()), std::make_move_iterator(copies.end()));
  return plan;
}

// Splits every multi-word token of `rule`, at any depth of captures, concept sub-patterns and
// groups, in place. A token whose text cannot be split (an open group or bracket) stays as
// written and is reported as an error at its line with the current diagnostics target.
void expand_multi_tokens(ast::node::Rule& rule);

// The same for one element list and every list nested in it. A list with tokens to split is
// rebuilt once, its other elements moved: hold no position into it across the call.
void visit(ast::node::Elements& list);

}  // namespace tir::compiler::detail

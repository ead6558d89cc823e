// Phoenix functions the grammars use to fill tree nodes from what their productions yield.
// Attributes are moved, not copied: a node built by an inner production is handed over whole.
#pragma once

#include <utility>

#include "compiler/frontend/ast_annotation.h"
#include "compiler/frontend/grammar_support.h"

namespace tir::compiler::grammar {

struct MoveInto {
  using result_type = void;
  template <typename Target, typename Source>
  void operator()(Target& target, Source& source) const {
    target = std::move(source);
  }
};

// Appends `value` to a list of tree nodes. The node variants hold recursive wrappers, whose moves
// may throw, so a full vector would copy every node it holds, and each node's subtree, into its
// larger block; a source of many statements then copied its whole tree over and over. Here the
// nodes move into the larger block.
template <typename Nodes, typename Value>
void append_node(Nodes& nodes, Value&& value) {
  if (nodes.size() == nodes.capacity()) {
    Nodes larger;
    larger.reserve(nodes.empty() ? 4 : nodes.size() * 2);
    for (auto& node : nodes) larger.emplace_back(std::move(node));
    nodes.swap(larger);
  }
  nodes.emplace_back(std::forward<Value>(value));
}

// Appends to a node's statement list (roots, namespaces, chains).
struct AppendStatement {
  using result_type = void;
  template <typename Owner, typename Statement>
  void operator()(Owner& owner, Statement& statement) const {
    append_node(owner.statements, std::move(statement));
  }
};

// Appends to a node's element list, or to a plain list.
struct AppendElement {
  using result_type = void;
  template <typename Owner, typename Element>
  void operator()(Owner& owner, Element& element) const {
    if constexpr (has_elements<Owner>(0)) {
      append_node(owner.elements, std::move(element));
    } else {
      append_node(owner, std::move(element));
    }
  }

 private:
  template <typename Owner>
  static constexpr auto has_elements(int) -> decltype(std::declval<Owner&>().elements, bool()) {
    return true;
  }
  template <typename Owner>
  static constexpr bool has_elements(...) {
    return false;
  }
};

// Success hooks: the line, or the position, at which the node starts after blanks and comments.
struct MarkLine {
  using result_type = void;
  template <typename Node>
  void operator()(Node& node, const GrammarIterator& start, const GrammarIterator& end) const {
    AnnotationOffset(node, start, end);
  }
};

struct MarkLocation {
  using result_type = void;
  template <typename Node>
  void operator()(Node& node, const GrammarIterator& start, const GrammarIterator& end) const {
    AnnotationLocation(node, start, end);
  }
};

inline const phx::function<MoveInto> move_into;
inline const phx::function<AppendStatement> append_statement;
inline const phx::function<AppendElement> append_element;

}  // namespace tir::compiler::grammar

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

// Appends to a node's statement list (roots, namespaces, chains).
struct AppendStatement {
  using result_type = void;
  template <typename Owner, typename Statement>
  void operator()(Owner& owner, Statement& statement) const {
    owner.statements.emplace_back(std::move(statement));
  }
};

// Appends to a node's element list, or to a plain list.
struct AppendElement {
  using result_type = void;
  template <typename Owner, typename Element>
  void operator()(Owner& owner, Element& element) const {
    if constexpr (has_elements<Owner>(0)) {
      owner.elements.emplace_back(std::move(element));
    } else {
      owner.emplace_back(std::move(element));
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

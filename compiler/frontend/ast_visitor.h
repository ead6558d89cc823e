// The walk every pass over the syntax tree shares. A client supplies `enter` and, where it needs
// one, `leave` for the node types it cares about; other node types are passed over but their
// children are still visited. An `enter` returning bool decides whether the node's children (and
// its `leave`) are visited; one returning nothing always descends. `Instance` is never visited.
#pragma once

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/static_visitor.hpp>

#include <type_traits>
#include <utility>

#include "compiler/frontend/ast.h"

namespace tir::compiler::ast {

namespace detail {

template <typename Client, typename Node, typename = void>
struct has_enter : std::false_type {};
template <typename Client, typename Node>
struct has_enter<Client, Node,
                 std::void_t<decltype(std::declval<Client&>().enter(std::declval<Node&>()))>>
    : std::true_type {};

template <typename Client, typename Node, typename = void>
struct has_leave : std::false_type {};
template <typename Client, typename Node>
struct has_leave<Client, Node,
                 std::void_t<decltype(std::declval<Client&>().leave(std::declval<Node&>()))>>
    : std::true_type {};

template <typename T, typename... Candidates>
inline constexpr bool is_one_of = (std::is_same_v<std::remove_const_t<T>, Candidates> || ...);

}  // namespace detail

// Applied to a `node::Statement`, a `node::Element` (boost::apply_visitor) or called directly on
// any node, `node::Root` included. Works on const and mutable trees alike: the client's hooks
// receive the nodes with the tree's constness.
template <typename Client>
class Visitor : public boost::static_visitor<void> {
 public:
  explicit Visitor(Client& client) : client_(client) {}

  void operator()(const node::Instance&) const {}
  void operator()(node::Instance&) const {}

  template <typename Node>
  void operator()(Node& node) const {
    if constexpr (detail::has_enter<Client, Node>::value) {
      using Result = decltype(client_.enter(node));
      if constexpr (std::is_convertible_v<Result, bool> && !std::is_void_v<Result>) {
        if (!client_.enter(node)) return;
      } else {
        client_.enter(node);
      }
    }
    visit_children(node);
    if constexpr (detail::has_leave<Client, Node>::value) client_.leave(node);
  }

 private:
  template <typename Node>
  void visit_children(Node& node) const {
    if constexpr (detail::is_one_of<Node, node::RuleCapture, node::RuleConcept, node::RuleGroup>) {
      for (auto& element : node.elements) boost::apply_visitor(*this, element);
    } else if constexpr (detail::is_one_of<Node, node::Root, node::Namespace,
                                           node::PriorityGroup>) {
      for (auto& statement : node.statements) boost::apply_visitor(*this, statement);
    } else if constexpr (detail::is_one_of<Node, node::Rule>) {
      (*this)(node.capture);
    }
  }

  Client& client_;
};

template <typename Client>
Visitor(Client&) -> Visitor<Client>;

}  // namespace tir::compiler::ast

// The token encoder of a compiled domain: one network whose paths spell each rule token's
// conditions with private-use markers and end in the token's identifier. The runtime walks it
// to find, per sentence token, the identifiers of every rule token that the token satisfies, so
// the marker format (U+EF00 ... U+EF09, see token_encoder.cpp) is shared with that reader and
// must not change on one side only.
// An encoder and its Builder belong to one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

#include "compiler/frontend/ast.h"

namespace tir::afst {
class Builder;
}

namespace tir::compiler {

// The row that holds the encoder in the domain file.
inline constexpr char token_encoder_row[] = "token_encoder";

// Appends the arc U+EF00 + decimal id : "eps" to the builder's current network.
void push_id(const std::shared_ptr<afst::Builder>& builder, unsigned long id);

// Adds the path of one token, ending in `id`, as a new member of the builder's root, already
// determinised and minimised on its own; an any-token adds nothing. Members are left for
// store_token_encoder to union, so adding a token never touches the paths added before it.
// Patterns (literal, stem, part-of-speech tag, head, components) are formatted strings of the
// Builder; a "|" outside any group separates alternatives of that part only.
// Refused, with nothing added: a length bound from 0xD800 to 0xDFFF as an unsigned 16-bit value
// (no character of its own) and a pattern whose groups do not balance or hold no symbol raise
// tir::Exception; a pattern the Builder cannot read (an unclosed bracket) raises its error.
void push_token_encoding(const std::shared_ptr<afst::Builder>& builder, unsigned long id,
                         const ast::node::RuleToken& token);

// True when the builder's root holds at least one network: a path or a loaded encoder.
bool has_token_encoding(const afst::Builder& builder);

// Adds the encoder stored in the domain file, when there is one, as a member of the builder's
// root, so that new paths are unioned with those of the earlier build. True when one was found;
// a row whose data is not a network with its symbol tables raises tir::Exception.
bool load_token_encoder(const std::shared_ptr<afst::Builder>& builder,
                        const std::shared_ptr<sqlite3>& db);

// Unions every member of the builder's root into one network, optimises it and writes it as
// the encoder row with empty attributes. Without any member nothing is written (an existing row
// stays) and the result is false.
bool store_token_encoder(const std::shared_ptr<afst::Builder>& builder,
                         const std::shared_ptr<sqlite3>& db);

// The encoder of one build over its own Builder: the form the result store keeps. Each path is
// built on its own as push_token_encoding builds it, then kept as plain rows of states and arcs
// in a few shared arrays until `store`, which makes the networks again one at a time and unions
// them in the order store_token_encoder would: the row's bytes are the same. A path kept as a
// network of its own held a few kilobytes in dozens of small blocks for the whole build; spread
// between the blocks each rule's work frees, they made the allocator's searches grow with the
// number of tokens. Building and writing the Builder directly (Builder::build,
// serialization::store_fsm) would write only the last path.
class TokenEncoder {
 public:
  TokenEncoder();

  // See load_token_encoder, push_token_encoding and store_token_encoder.
  bool load(const std::shared_ptr<sqlite3>& db);
  void add(unsigned long id, const ast::node::RuleToken& token);
  bool empty() const { return paths_.empty() && !has_token_encoding(*builder_); }
  bool store(const std::shared_ptr<sqlite3>& db);

  // Paths (and a loaded encoder) kept so far.
  std::size_t kept() const { return paths_.size(); }

  const std::shared_ptr<afst::Builder>& builder() const { return builder_; }

 private:
  using Network = fst::VectorFst<fst::StdArc>;
  struct KeptState {
    fst::StdArc::Weight final;
    std::size_t first_arc;
    std::size_t arcs;
  };
  struct KeptPath {
    std::uint64_t properties;
    fst::StdArc::StateId start;
    std::size_t first_state;
    std::size_t states;
  };

  // Moves the members of the builder's root into the kept rows.
  void keep_members();
  // The kept path as the network it was made from.
  std::shared_ptr<Network> network(const KeptPath& path) const;

  std::shared_ptr<afst::Builder> builder_;
  std::vector<KeptPath> paths_;
  std::vector<KeptState> states_;
  std::vector<fst::StdArc> arcs_;
};

}  // namespace tir::compiler

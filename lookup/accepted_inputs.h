// tir::afst::AcceptedInputs: which short inputs a network's whole-word walk (WordLookup::up) can
// find anything for. A lookup that tries a word's keys one after another until one is known
// (the suffix guesser) asks it first, and walks only the keys it may know: a key the network
// does not know can cost as much as one it knows, since the walk follows every output that
// shares the key's first characters before it finds that none goes on.
// The inputs are read once from the network, on the first question, and kept as hashes: a hash
// that two inputs share makes at most a walk that was not needed, never a skipped one. A network
// whose arcs take anything but plain characters and nothing (wildcards, classes, markers, labels
// a walk raises on), or that spells too many inputs, is not read: every input may then be
// accepted. Safe for any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace tir::afst {

class AFst;

class AcceptedInputs {
 public:
  // Inputs of more than `max_code_points` characters are never ruled out. The network must not
  // be null.
  AcceptedInputs(std::shared_ptr<const AFst> network, std::size_t max_code_points);

  // False only when the whole-word walk over `input` finds no result for certain. Inputs with
  // bytes above 0x7F are always walked: a walk raises on malformed text, and a ruled-out input
  // would not.
  bool may_accept(std::string_view input) const;

  // Whether the network was read (false: every input may be accepted).
  bool complete() const;
  // How many distinct inputs the network spells within the bound (0 when not complete).
  std::size_t size() const;

  // The most inputs kept, and the most arcs followed while reading them.
  static constexpr std::size_t kMaxInputs = std::size_t{1} << 20;
  static constexpr std::size_t kMaxSteps = std::size_t{1} << 24;

 private:
  void read() const;

  std::shared_ptr<const AFst> network_;
  std::size_t max_code_points_;
  mutable std::once_flag read_once_;
  mutable bool complete_ = false;
  mutable std::vector<std::uint64_t> hashes_;  // sorted, distinct
};

}  // namespace tir::afst

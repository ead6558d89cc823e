#include "lookup/accepted_inputs.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core-afst/afst.h"
#include "core-afst/walk_index.h"
#include "foundation/exception.h"
#include "foundation/utf8.h"
#include "lookup/network_walk.h"
#include "lookup/word_cache.h"

namespace tir::afst {

namespace {

// Whether every arc of the network takes one plain character or nothing, with labels a walk
// reads without raising: then the characters along a path are all an input must spell.
bool plain_arcs(const WalkIndex& index, std::int32_t states) {
  const auto plain = [&index](const IndexedArc& arc) {
    const InputLabel& input = index.input(arc.input);
    if (input.outside_tables || index.output(arc.output).outside_tables) return false;
    return input.kind == InputKind::literal || input.kind == InputKind::epsilon ||
           input.kind == InputKind::never;
  };
  for (std::int32_t s = 0; s < states; ++s) {
    const WalkIndex::StateArcs arcs = index.state(s);
    if (!std::all_of(arcs.keyed, arcs.keyed + arcs.keyed_count, plain) ||
        !std::all_of(arcs.special, arcs.special + arcs.special_count, plain)) {
      return false;
    }
  }
  return true;
}

}  // namespace

AcceptedInputs::AcceptedInputs(std::shared_ptr<const AFst> network, std::size_t max_code_points)
    : network_(std::move(network)), max_code_points_(max_code_points) {
  if (!network_) throw Exception("AcceptedInputs: no network");
}

void AcceptedInputs::read() const {
  const AFst& afst = *network_;
  const WalkIndex& index = afst.walk_index();
  const auto states = static_cast<std::int32_t>(afst.network->NumStates());
  const std::int32_t start = afst.network->Start();
  if (start < 0 || !index.has_state(start) || !plain_arcs(index, states)) return;

  // Every path from the start, depth first, with the characters it spells so far; a path is
  // left once it spells more than the bound. Epsilon cycles are cut by the bound on steps.
  struct Frame {
    std::int32_t state;
    std::uint32_t next = 0;  // the state's arcs taken so far, keyed ones first
    std::size_t spelled = 0;
    std::size_t code_points = 0;
  };
  std::vector<Frame> path{Frame{start}};
  std::string text;
  std::vector<std::uint64_t> found;
  std::size_t steps = 0;
  while (!path.empty()) {
    Frame& top = path.back();
    const WalkIndex::StateArcs arcs = index.state(top.state);
    if (top.next == arcs.keyed_count + arcs.special_count) {
      path.pop_back();
      continue;
    }
    const IndexedArc& arc = top.next < arcs.keyed_count ? arcs.keyed[top.next]
                                                        : arcs.special[top.next - arcs.keyed_count];
    ++top.next;
    if (++steps > kMaxSteps) return;
    const InputLabel& label = index.input(arc.input);
    if (label.kind == InputKind::never || !index.has_state(arc.target)) continue;
    const bool consumes = label.kind == InputKind::literal;
    const std::size_t code_points = top.code_points + (consumes ? 1 : 0);
    if (code_points > max_code_points_) continue;
    text.resize(top.spelled);
    if (consumes) string::append_utf8(text, label.first);
    if (index.is_final(arc.target)) {
      if (found.size() >= kMaxInputs) return;
      found.push_back(word_hash(text));
    }
    if (path.size() >= kAfstMaxDepth) return;
    path.push_back(Frame{arc.target, 0, text.size(), code_points});
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  hashes_ = std::move(found);
  complete_ = true;
}

bool AcceptedInputs::may_accept(std::string_view input) const {
  std::call_once(read_once_, [this] { read(); });
  if (!complete_ || input.size() > max_code_points_) return true;
  for (const char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return std::binary_search(hashes_.begin(), hashes_.end(), word_hash(input));
}

bool AcceptedInputs::complete() const {
  std::call_once(read_once_, [this] { read(); });
  return complete_;
}

std::size_t AcceptedInputs::size() const { return complete() ? hashes_.size() : 0; }

}  // namespace tir::afst

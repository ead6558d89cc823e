/*
 * Flattens a network into arrays that can be searched by character: every state gets one run of
 * arcs, those with literal input first, sorted by first code point, then the arcs that need a test
 * of their own. Label texts are classified once, up front, and arcs refer to the results by slot
 * number. The constructor first checks sizes, then fills the label arrays from the text tables,
 * then goes through the states in order, adding slots for ids the tables lack as arcs mention
 * them.
 */
#include "core-afst/walk_index.h"

#include <algorithm>
#include <limits>
#include <map>
#include <sstream>

#include "core-afst/afst.h"
#include "foundation/exception.h"
#include "foundation/utf8.h"

namespace tir::afst {

namespace {

// Sorts an input text into a kind by exact match or by its first byte and length. The class and
// marker forms need at least 5 bytes, so "#end1" is an end marker while a bare "#end" is a
// literal. Empty text skips the tests and keeps the label's default kind.
InputLabel read_input(std::string text, std::int64_t id, bool outside) {
  InputLabel label;
  label.id = id;
  label.outside_tables = outside;
  label.short_text = text.size() <= 5;
  if (!text.empty()) {
    try {
      const char* pos = text.data();
      // Decodes the first code point only, so "a" and "ab" get the same key. If it is malformed,
      // the exception makes the label malformed instead of stopping the construction.
      label.first = tir::string::unicode::next(pos, pos + text.size());
      if (text == "eps" || text == "EPS") {
        label.kind = InputKind::epsilon;
      } else if (text == "??") {
        label.kind = InputKind::any;
      } else if (text.size() >= 5 && text.front() == ':') {
        label.kind = InputKind::char_class;
      } else if (text.size() >= 5 && text.front() == '#') {
        label.kind = text.compare(0, 4, "#end") == 0 ? InputKind::end_marker : InputKind::marker;
      } else {
        label.kind = InputKind::literal;
      }
    } catch (const std::exception&) {
      label.kind = InputKind::malformed;
    }
  }
  // Moved last because the tests above still read the text.
  label.text = std::move(text);
  return label;
}

OutputLabel read_output(std::string text, std::int64_t id, bool outside) {
  OutputLabel label;
  label.id = id;
  label.outside_tables = outside;
  if (text.empty() || text == "eps") {
    label.kind = OutputKind::nothing;
  } else if (text == "in") {
    label.kind = OutputKind::input_char;
  } else if (text == "input") {
    label.kind = OutputKind::whole_input;
  } else {
    label.kind = OutputKind::text;
  }
  label.text = std::move(text);
  return label;
}

// The text of an id the tables do not hold, as the network's symbol table gives it.
std::string table_text(const fst::SymbolTable* table, std::int64_t id) {
  return table != nullptr && id >= 0 ? table->Find(id) : std::string();
}

// Slots for label ids: an id the texts hold is its own slot; every other id met on an arc gets
// one past them, made the first time it is met.
template <class Label, class Read>
class Slots {
 public:
  // Fills `labels` in id order, which makes slot and id equal for held ids; this relies on
  // `labels` being empty at the start.
  Slots(const std::vector<std::string>& texts, const fst::SymbolTable* table,
        std::vector<Label>& labels, Read read)
      : table_(table), labels_(labels), read_(read), held_(texts.size()) {
    labels_.reserve(texts.size());
    for (std::size_t id = 0; id < texts.size(); ++id) {
      labels_.push_back(read_(texts[id], static_cast<std::int64_t>(id), false));
    }
  }
  // With 10 texts held, id 3 gives slot 3; id 12 gives slot 10 when first met and again on later
  // arcs.
  std::uint32_t operator()(std::int64_t id) {
    if (id >= 0 && static_cast<std::size_t>(id) < held_) return static_cast<std::uint32_t>(id);
    const auto found = outside_.find(id);
    if (found != outside_.end()) return found->second;
    const auto slot = static_cast<std::uint32_t>(labels_.size());
    labels_.push_back(read_(table_text(table_, id), id, true));
    outside_.emplace(id, slot);
    return slot;
  }

 private:
  const fst::SymbolTable* table_;
  std::vector<Label>& labels_;
  Read read_;
  std::size_t held_;
  std::map<std::int64_t, std::uint32_t> outside_;
};

template <class Label, class Read>
Slots<Label, Read> make_slots(const std::vector<std::string>& texts, const fst::SymbolTable* table,
                              std::vector<Label>& labels, Read read) {
  return Slots<Label, Read>(texts, table, labels, read);
}

}  // namespace

WalkIndex::WalkIndex(const AFst& afst) {
  const auto& network = *afst.network;
  const auto state_count = static_cast<std::size_t>(network.NumStates());
  std::size_t arc_total = 0;
  for (std::size_t s = 0; s < state_count; ++s) {
    arc_total += network.NumArcs(static_cast<int>(s));
  }
  // Checked before any narrowing, since offsets, counts and slots are stored in 32 bits.
  if (arc_total >= std::numeric_limits<std::uint32_t>::max() ||
      afst.input_texts.size() >= std::numeric_limits<std::uint32_t>::max() / 2 ||
      afst.output_texts.size() >= std::numeric_limits<std::uint32_t>::max() / 2) {
    throw tir::Exception("WalkIndex: the network is too large to walk (" +
                         std::to_string(arc_total) + " arcs)");
  }
  auto input_slot = make_slots(afst.input_texts, network.InputSymbols(), inputs_, read_input);
  auto output_slot = make_slots(afst.output_texts, network.OutputSymbols(), outputs_, read_output);

  states_.reserve(state_count);
  arcs_.reserve(arc_total);
  keys_.reserve(arc_total);
  std::vector<std::pair<std::uint32_t, IndexedArc>> keyed;
  std::vector<IndexedArc> special;
  for (std::size_t s = 0; s < state_count; ++s) {
    keyed.clear();
    special.clear();
    std::uint32_t position = 0;
    for (fst::ArcIterator<fst::VectorFst<fst::StdArc>> it(network, static_cast<int>(s)); !it.Done();
         it.Next(), ++position) {
      const auto& arc = it.Value();
      const IndexedArc indexed{input_slot(arc.ilabel), output_slot(arc.olabel), arc.nextstate,
                               position};
      // Taken after both slot calls: making an input slot can reallocate `inputs_` and would leave
      // an earlier reference dangling.
      const InputLabel& label = inputs_[indexed.input];
      // Labels from outside the tables go here whatever their kind, even literals, so a search by
      // key does not find them.
      if (label.outside_tables) {
        special.push_back(indexed);
      } else if (label.kind == InputKind::literal) {
        keyed.emplace_back(label.first, indexed);
      } else if (label.kind != InputKind::never) {
        special.push_back(indexed);
      }
    }
    // Arcs of one character stay in the network's order among themselves.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Arcs b, eps, a, b give keyed a(2), b(0), b(3) and special eps(1), so the counts are 3, 1 and
    // 4. The last one also counts arcs dropped as `never`.
    states_.push_back({static_cast<std::uint32_t>(arcs_.size()),
                       static_cast<std::uint32_t>(keyed.size()),
                       static_cast<std::uint32_t>(special.size()), position});
    for (const auto& [key, arc] : keyed) {
      arcs_.push_back(arc);
      keys_.push_back(key);
    }
    for (const auto& arc : special) {
      arcs_.push_back(arc);
      // A filler that keeps `keys_` parallel to `arcs_`; special arcs are not ordered by key.
      keys_.push_back(0);
    }
  }
  final_.reserve(afst.final_states.size());
  for (const bool final : afst.final_states) final_.push_back(final ? 1 : 0);
}

}  // namespace tir::afst

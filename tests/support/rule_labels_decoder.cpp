/*
 * Splits a label into kind, sub-kind and id, and picks a readable name by kind. Kinds that carry a
 * symbol index look their text up in the table and fall back to the bare number. A combination
 * that no case names leaves the switch and is written as raw label text, so unexpected bits stay
 * visible in a failing test.
 */
#include "tests/support/rule_labels_decoder.h"

#include "compiler/builder/rule_labels.h"
#include "tests/support/fst_paths.h"

namespace tir::testing {

namespace labels = tir::compiler::labels;

namespace {

std::string symbol_text(const fst::SymbolTable* symbols, std::uint32_t index) {
  // No table and an index without text both give an empty string, so callers need one fallback for
  // the two.
  if (symbols == nullptr) return {};
  return symbols->Find(static_cast<std::int64_t>(index));
}

// The text after the marker when the symbol starts with it, else nothing.
bool text_after(const std::string& text, const std::string& marker, std::string& rest) {
  // A text shorter than the marker compares unequal, so it needs no length check.
  if (text.compare(0, marker.size(), marker) != 0) return false;
  rest = text.substr(marker.size());
  return true;
}

}  // namespace

std::string decode_rule_label(std::uint32_t label, const fst::SymbolTable* symbols) {
  // Label 0 is epsilon in OpenFst and is answered before any bits are split.
  if (label == 0) return "eps";
  const std::uint32_t kind = labels::kind_of(label);
  const std::uint32_t id = labels::id_of(label);
  const std::string number = std::to_string(id);
  // Most kinds are named only when the sub-kind is 0; otherwise the name would hide those bits.
  const bool plain = labels::sub_kind_of(label) == 0;
  std::string rest;
  switch (kind) {
    case labels::LABLE: {
      if (!plain) break;
      const std::string text = symbol_text(symbols, id);
      return text.empty() ? "label#" + number : text;
    }
    case labels::TK:
      if (plain) return "token:" + number;
      break;
    case labels::CNCPT:
      if (plain) return "concept:" + number;
      break;
    case labels::CNCPT_BEG:
      if (plain) return "concept_begin:" + number;
      break;
    case labels::CNCPT_END:
      if (plain) return "concept_end:" + number;
      break;
    case labels::ATT:
      if (!plain) break;
      // The symbol "0x50000000@k=v" gives "attributes:k=v"; at index 4, a text without the marker
      // gives "attributes#4".
      if (text_after(symbol_text(symbols, id), "0x50000000@", rest)) return "attributes:" + rest;
      return "attributes#" + number;
    case labels::CAPBEG:
      if (plain) return "capture_begin:" + number;
      break;
    case labels::CAPEND:
      if (plain) return "capture_end:" + number;
      break;
    case labels::SHRTMATCH:
      // The whole label is compared, since a gap carries no id; one with further bits set goes to
      // the raw text.
      if (label == labels::SHRTMATCH) return "gap";
      break;
    case labels::ANYTK:
      if (label == labels::ANYTK) return "any_token";
      break;
    case labels::PROP:
      if (!plain) break;
      if (text_after(symbol_text(symbols, id), "0xa0000000+", rest)) return "property:" + rest;
      return "property#" + number;
    case labels::NEGATION:
      // The negation forms are told apart by the full label, so the sub-kind is not tested here,
      // but a nonzero id rules them all out.
      if (id != 0) break;
      switch (label) {
        case labels::NEGATION_OPEN:
          return "negation";
        case labels::NEGATION_WITH:
          return "negation_with";
        case labels::NEGATION_WITHOUT:
          return "negation_without";
        case labels::VEX_NEGATION_END:
          return "negation_end";
        default:
          break;
      }
      break;
    default:
      break;
  }
  return raw_label_text(static_cast<fst::StdArc::Label>(label));
}

}  // namespace tir::testing

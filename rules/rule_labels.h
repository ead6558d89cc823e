// The 32-bit arc labels of compiled rule networks as the matchers read them: kind in bits
// 28-31, sub-kind in bits 24-27, id in bits 0-23. A label whose high byte is 0 indexes the
// network's input-symbol texts (texts beginning with '@' are capture attribute texts).
#pragma once

#include <cstdint>
#include <ostream>

namespace tir::matcher {

// The label of stack items that carry none; every predicate below is false for it.
constexpr unsigned invalid_id = 0xFFFFFFFFu;

// Label kinds (high byte, sub-kind 0).
constexpr unsigned kind_label = 0x00000000u;
constexpr unsigned kind_token = 0x10000000u;
constexpr unsigned kind_concept = 0x20000000u;
constexpr unsigned kind_concept_begin = 0x30000000u;
constexpr unsigned kind_concept_end = 0x40000000u;
constexpr unsigned kind_attribute = 0x50000000u;
constexpr unsigned kind_capture_begin = 0x60000000u;
constexpr unsigned kind_capture_end = 0x70000000u;
constexpr unsigned kind_shortest_match = 0x80000000u;
constexpr unsigned kind_any_token = 0x90000000u;
constexpr unsigned kind_property = 0xA0000000u;
constexpr unsigned kind_submatcher = 0xB0000000u;
constexpr unsigned kind_negation = 0xC0000000u;
constexpr unsigned kind_negation_branch = 0xC1000000u;
constexpr unsigned kind_negation_continue = 0xC2000000u;
constexpr unsigned kind_negation_end = 0xC3000000u;

constexpr unsigned high_byte_mask = 0xFF000000u;
constexpr unsigned id_mask = 0x00FFFFFFu;

inline unsigned high_byte(unsigned label) { return label & high_byte_mask; }
inline unsigned label_id(unsigned label) { return label & id_mask; }

// Kinds 0x3, 0x7 and 0xB: bits 28 and 29 both set.
inline bool is_concept_begin(const std::uint32_t& label) {
  return label != invalid_id && (label & 0x30000000u) == 0x30000000u;
}
// Capture begin and end with any sub-kind, and plain labels.
inline bool is_capture_group(const std::uint32_t& label) {
  return label != invalid_id &&
         ((label & 0x60000000u) == 0x60000000u || (label & high_byte_mask) == 0);
}
inline bool is_capture_group_begin(const std::uint32_t& label) {
  return label != invalid_id && (label & high_byte_mask) == kind_capture_begin;
}
inline bool is_capture_group_end(const std::uint32_t& label) {
  return label != invalid_id && (label & high_byte_mask) == kind_capture_end;
}
inline bool is_submatcher(const std::uint32_t& label) {
  return label != invalid_id && (label & kind_submatcher) == kind_submatcher;
}

// Candidate networks: gaps and any-tokens ask for no label of the sentence, and an epsilon for
// nothing at all. The builder leaves them out, but a network that holds them must not keep its
// rule from ever being a candidate.
inline bool is_free_candidate_move(unsigned label) {
  return label == 0 || label == kind_shortest_match || label == kind_any_token;
}

// VEXLAN_MAX_RESULTS (default 100): how many matches one matcher records before it stops.
// Each matcher reads it once, when the library loads.
int get_vexlan_max_results();
// VEXLAN_DEBUG_MAX_RESULTS is set to a number other than 0.
bool debug_vexlan_max_results();

namespace forward {
// Writes the printed name of a whole kind value ("TK", "CAPBEG", ...); any other value writes
// "NEED MAPPING:x" and the value in hexadecimal, leaving the stream in hexadecimal.
std::ostream& print_type_string(std::ostream& out, const std::uint32_t& kind);
}  // namespace forward

}  // namespace tir::matcher

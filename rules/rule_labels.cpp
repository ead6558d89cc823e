/*
 * Looks up two integer settings in the environment and turns label kind values into short printed
 * names.
 */
#include "rules/rule_labels.h"

#include "foundation/environment.h"

namespace tir::matcher {

int get_vexlan_max_results() { return tir::system::get_environment_int("VEXLAN_MAX_RESULTS", 100); }

bool debug_vexlan_max_results() {
  return tir::system::get_environment_int("VEXLAN_DEBUG_MAX_RESULTS", 0) != 0;
}

namespace forward {

// Compares the whole 32-bit value, so a label that still carries id bits matches only after
// high_byte() has cleared them: 0x10000005 falls to the default, 0x10000000 prints "TK".
// Submatcher and the negation branch and continue kinds have no case either, so 0xB0000000 prints
// "NEED MAPPING:xb0000000".
std::ostream& print_type_string(std::ostream& out, const std::uint32_t& kind) {
  switch (kind) {
    case kind_label:
      return out << "LABLE";
    case kind_token:
      return out << "TK";
    case kind_concept:
      return out << "CNCPT";
    case kind_concept_begin:
      return out << "CNCPT_BEG";
    case kind_concept_end:
      return out << "CNCPT_END";
    case kind_attribute:
      return out << "ATT";
    case kind_capture_begin:
      return out << "CAPBEG";
    case kind_capture_end:
      return out << "CAPEND";
    case kind_shortest_match:
      return out << "SHRTMATCH";
    case kind_any_token:
      return out << "ANYTK";
    case kind_property:
      return out << "PROP";
    case kind_negation:
      return out << "NEGATION";
    case kind_negation_end:
      return out << "VEX_NEGATION_END";
    default:
      return out << "NEED MAPPING:x" << std::hex << kind;
  }
}

}  // namespace forward
}  // namespace tir::matcher

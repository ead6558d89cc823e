// Option views of a document: every stage reads options through OptionAnywhere, which answers
// from the document's own options first and then from its analyzer's. Writes through a view are
// ignored. A view refers to its blackboard and must not outlive it.
#pragma once

#include <string>

#include "foundation/options.h"

namespace tir {

class Blackboard;

class OptionAnywhere : public IOptions {
 public:
  explicit OptionAnywhere(const Blackboard& blackboard) : blackboard(blackboard) {}

  std::string get(const char* key) const override;
  std::string get(const char* key, std::string default_value) const override;
  bool get_bool(const char* key, bool default_value) const override;
  // Only the options of the bound analyzer; empty when none is bound or it has none.
  std::string str() const override;
  bool has(const char* key) const override;

  const Blackboard& blackboard;

 private:
  // The options of the analyzer that the document was built with; may be null.
  const IOptions* analyzer_options() const;
};

// Flags read once, when the blackboard is built.
class BlackboardOptions : public OptionAnywhere {
 public:
  explicit BlackboardOptions(const Blackboard& blackboard);

  bool detect_headers;
  bool initial_lower_casing;
  bool rule_info;        // debug switch "rule_info" or "rule_info_short"
  bool rule_info_short;  // debug switch "rule_info_short"
};

}  // namespace tir

// Output concept filters that a host builds from a list of concept names: the filter handle,
// which takes the output mark from the concepts it rejects, and the same list as a concept
// filter of the result writers.
#pragma once

#include <memory>
#include <string>

#include "api/object.h"
#include "api/result_json.h"
#include "document/blackboard.h"

namespace tir {

// The names of `spec`, split at '|' when it holds one, else at ','; each name is a whole-match
// pattern. Built; a name that does not compile throws.
OutputFilter make_output_filter(const std::string& spec);

// True for a concept no output shows: deleted, or named with a leading ':' or '$'.
bool do_not_return(const Concept& concept);

// Clears the imported flag of every live concept whose name the filter rejects. An empty filter
// changes nothing.
void filter_output_concepts(Blackboard& blackboard, const OutputFilter& filter);

class SetFilter : public FilterConceptInterface {
 public:
  explicit SetFilter(const OutputFilter& filter);
  bool operator()(const Concept& concept) const override;
  bool has(const std::string& name) const;

  OutputFilter filter;
};

// The filter handle.
class Filter : public api::Object {
 public:
  explicit Filter(const std::string& spec);
  // Empties the document's result text, then clears the imported flag of rejected concepts.
  void process(Blackboard& blackboard) const;
  // The names joined by '|' in sorted order.
  std::string info() const;

  std::shared_ptr<SetFilter> filter;
};

}  // namespace tir

#include "api/output_filter.h"

#include <sstream>

#include "foundation/exception.h"

// Not built yet: the filters come with their own change.
namespace tir {

namespace {
[[noreturn]] void not_built(const char* what) {
  std::ostringstream message;
  message << "not built yet: " << what;
  throw Exception(message);
}
}  // namespace

OutputFilter make_output_filter(const std::string&) { not_built("make_output_filter"); }
bool do_not_return(const Concept&) { not_built("do_not_return"); }
void filter_output_concepts(Blackboard&, const OutputFilter&) {
  not_built("filter_output_concepts");
}
SetFilter::SetFilter(const OutputFilter& filter) : filter(filter) {}
bool SetFilter::operator()(const Concept&) const { not_built("SetFilter"); }
bool SetFilter::has(const std::string&) const { not_built("SetFilter::has"); }
Filter::Filter(const std::string&) { not_built("Filter"); }
void Filter::process(Blackboard&) const { not_built("Filter::process"); }
std::string Filter::info() const { not_built("Filter::info"); }

}  // namespace tir

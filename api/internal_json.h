// The internal (debug) view of an analysed document: every concept with its flags, deleted and
// intermediate ones included, then the text streams the domain lexicons were run over.
#pragma once

#include <ostream>

namespace tir {

class Blackboard;

void stream_internal_results_json_format(Blackboard& blackboard, std::ostream& out);

}  // namespace tir

// The analysis as lines of text, the form `vexlan analyse` prints: "sentence START-END" for each
// sentence, then one line per token, "  START-END<TAB>TEXT<TAB>READING | READING...[<TAB>
// PROPERTIES]", a reading being stem/POS, +EXTRA for each further tag and (PART PART...) for the
// parts of a compound. Offsets are byte offsets, END exclusive; line breaks and tabs inside a
// token's text or a stem are written as \n, \t and \r. Concepts are not shown.
#pragma once

#include <cstddef>

namespace tir {

class Blackboard;

// Hands the lines to `sink` in blocks of about 64 KiB, in order; stops when the sink returns
// false and then returns false itself.
using LineSink = bool (*)(const char* data, std::size_t size, void* context);
bool write_result_lines(const Blackboard& blackboard, LineSink sink, void* context);

}  // namespace tir

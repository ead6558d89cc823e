// The lines `vexlan analyse` prints, written straight from the result JSON text as it is read:
// the tool never holds the document as a tree, so its memory stays at one sentence's lines
// beside the library's own.
#pragma once

#include <cstddef>
#include <ostream>

namespace vexlan::cli {

// Writes "sentence START-END" and one line per token of each sentence of the result JSON. Parts
// of the document that are not the shape the analysis gives (a record too short, an offset that
// is not a number) are passed over, as the sentence or token that holds them. Returns false
// when the text is not JSON; what came before the fault has been written then.
bool write_analysis(const char* json, std::size_t length, std::ostream& out);

}  // namespace vexlan::cli

// The lines `vexlan analyse` prints, read from the result JSON text instead: the library writes
// them from the document itself, and this second reading, through the JSON, checks them.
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

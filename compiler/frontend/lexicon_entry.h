// Small tests on lexicon entry texts that the parser, the stream passes and the lexicon build
// share. Pure text functions; any thread may call them.
#pragma once

#include <string_view>

namespace tir::compiler {

// A raw entry begins with three double quotes and ends with three; the two may overlap, so
// exactly three double quotes is raw. Raw entries are matched as written and never rewritten.
bool is_raw_lexicon_entry(std::string_view text);

}  // namespace tir::compiler

// Sentence splitting by ICU's sentence iterator (tir::Analyzer::text_to_annotations_icu), with
// optional joins over line breaks that follow a connector character (analyzer option
// "multiline"). The join decision is exposed for callers that walk boundaries themselves.
#pragma once

#include <cstdint>
#include <string>

#include <unicode/unistr.h>

namespace tir {

// Whether the sentence boundary `boundary` of `text` is skipped: joining is on (non-empty
// `connectors`), the boundary is not the text's end and sits right after a single line break
// (no empty line, the line break after `previous`), the line before it ends, blanks aside, with
// one of the connector bytes (only bytes below 0x80 can match), and fewer than five segments
// have been joined so far (`joins` counts the segments of the sentence, from 1).
bool joins_sentence_boundary(const icu::UnicodeString& text, int32_t boundary, int32_t previous,
                             const std::string& connectors, int joins);

}  // namespace tir

// Reads an earlier analysis result (the positional v2 JSON of the result writer) back into a
// fresh document: sentences, tokens with properties and readings, concepts with attributes,
// their end annotations, the end-of-stream markers, the sentence index, the language and the
// id. The input is untrusted: every element is read with checked access, the nesting depth and
// the readings per token are capped, offsets must be ordered, non-negative and inside their
// sentence, and sentences must follow each other in text order without overlapping. Errors are
// tir::Exception "Invalid JSON input: ..." (besides the JSON library's own parse and type
// errors); what was appended before an error stays in the document.
#pragma once

#include <cstddef>

#include <nlohmann/json_fwd.hpp>

#include "document/annotation.h"

namespace tir {

class Blackboard;

// Deepest JSON nesting accepted, and deepest chain of component readings.
inline constexpr int max_json_input_depth = 64;
inline constexpr int max_component_depth = 16;
// Most readings a token may bring. Lexicon lookups give a word a handful of readings, a few
// dozen for the most ambiguous compounds; a result listing hundreds is no analysis this system
// wrote, and tagging weighs every reading of a token against its neighbours'.
inline constexpr std::size_t max_json_token_readings = 256;

void json_to_annotations_v2(Blackboard& blackboard, const char* text, unsigned long length);
// Parses a NUL-terminated text and appends its sentences to result.collection.
void json_to_tir_results_v2(JsonToResult& result, const char* text);
void json_to_tir_results_v2(JsonToResult& result, const char* text, std::size_t length);
void add_sentence(const nlohmann::json& sentence, AnnotationCollection& collection);
// Language, id, sentence index, concept end annotations and end-of-stream markers.
void results_to_annotations_v2(Blackboard& blackboard, JsonToResult& result);

}  // namespace tir

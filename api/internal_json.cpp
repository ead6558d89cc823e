/*
 * Writes the debug view of a document as one JSON object: the sentences with their concepts, then
 * the text streams. The sentences go through the same walk and item printer as the normal result,
 * but with a formatter that turns on the printer's flag output and accepts each concept. The
 * streams follow as an array of type and text pairs. Both parts buffer their output over one
 * stream, so each must be flushed before anything is written to that stream directly.
 */
#include "api/internal_json.h"

#include "api/result_json_detail.h"
#include "domain/lexicon_lookup.h"

namespace tir {

void stream_internal_results_json_format(Blackboard& blackboard, std::ostream& out) {
  v2::stream_internal_results_json_format(blackboard, out);
}

}  // namespace tir

namespace tir::v2 {

DebugJSONFormatter::DebugJSONFormatter(Blackboard& blackboard, std::ostream& out,
                                       std::shared_ptr<FilterConceptInterface> filter,
                                       const AttributeNameFilter* sentence_filter)
    : blackboard(blackboard),
      out(out),
      filter(std::move(filter)),
      printer(blackboard, out),
      sentence_filter(sentence_filter) {
  // Makes the printer add the flag object after a concept's attributes.
  printer.debug = true;
}

void DebugJSONFormatter::operator()(Sentence& sentence) {
  if (first) {
    first = false;
  } else {
    printer.json.put(',');
  }
  // Nothing is left out of this view: deleted, intermediate and unmarked concepts alike.
  printer.sentence_items(sentence, [](const Concept&) { return true; });
  // Closes the sentence's array. Unlike the default formatter, nothing is added here for the
  // attributes of the first concept.
  printer.json.put(']');
}

// Writes only the array's elements; the caller supplies the brackets.
void jsonStreams(Blackboard& blackboard, std::ostream& out) {
  static const std::string kType = "type";
  static const std::string kText = "text";
  const stream_collection_type& streams = *get_stream_collection(blackboard);
  JsonOutput json(out);
  bool first = true;
  for (const annotation_stream_info& kept : streams) {
    // A literal stream given back after the lexicons ran is built again for the view only.
    annotation_stream_info rebuilt;
    // Without annotations there is nothing to rebuild from: the rebuilt stream stays empty and is
    // skipped below. The kept record itself is not changed, so the text stays released.
    if (kept.text_released && blackboard.annotations) {
      build_annotation_buffer(*blackboard.annotations, kept.type, rebuilt);
      rebuilt.type = kept.type;
    }
    const annotation_stream_info& stream = kept.text_released ? rebuilt : kept;
    // Tested before the comma is written, so that a skipped stream leaves no stray separator.
    if (stream.buffer.empty()) continue;
    if (!first) json.put(',');
    first = false;
    json.literal("{ ");
    json.escaped(kType);
    json.put(':');
    json.escaped(get_stream_name(stream.type));
    json.put(',');
    json.escaped(kText);
    json.put(':');
    json.escaped(stream.buffer.data(), stream.buffer.size());
    json.put('}');
  }
  // The caller writes the closing brackets straight to the stream, so the buffered bytes have to
  // go out first.
  json.flush();
}

void stream_internal_results_json_format(Blackboard& blackboard, std::ostream& out) {
  const AttributeNameFilter sentence_filter = json_printer_attribute_filter_dbg();
  out << '{';
  jsonSentences<DebugJSONFormatter>(blackboard, out, std::make_shared<FilterNothing>(),
                                    sentence_filter);
  out << ",\"streams\" : [";
  jsonStreams(blackboard, out);
  out << "]}";
}

}  // namespace tir::v2

#include "api/internal_json.h"

#include "api/result_json_detail.h"
#include "language/lexicon_lookup.h"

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
  printer.debug = true;
}

void DebugJSONFormatter::operator()(Sentence& sentence) {
  if (first) {
    first = false;
  } else {
    write_char(out, ',');
  }
  write_literal(out, "[1,");
  write_unsigned(out, printer.mapper(static_cast<unsigned>(sentence.begin)));
  write_char(out, ',');
  write_unsigned(out, printer.mapper(static_cast<unsigned>(sentence.end)));
  write_literal(out, ",[");
  bool first_item = true;
  for (Annotation* annotation = sentence.annotations.front(); annotation != nullptr;
       annotation = annotation->next) {
    // End annotations and the end-of-stream marker are all a sentence holds besides these.
    if (!is_valid(*annotation)) continue;
    if (!first_item) write_char(out, ',');
    first_item = false;
    if (annotation->type == Concept::type_id) {
      printer(static_cast<Concept&>(*annotation));
    } else {
      printer(static_cast<const Token&>(*annotation));
    }
  }
  write_literal(out, "]]");
}

void jsonStreams(Blackboard& blackboard, std::ostream& out) {
  static const std::string kType = "type";
  static const std::string kText = "text";
  const stream_collection_type& streams = *get_stream_collection(blackboard);
  bool first = true;
  for (const annotation_stream_info& stream : streams) {
    if (stream.buffer.empty()) continue;
    if (!first) write_char(out, ',');
    first = false;
    write_literal(out, "{ ");
    write_escaped(out, kType);
    write_char(out, ':');
    write_escaped(out, get_stream_name(stream.type));
    write_char(out, ',');
    write_escaped(out, kText);
    write_char(out, ':');
    write_escaped(out, stream.buffer.data(), stream.buffer.size());
    write_char(out, '}');
  }
}

void stream_internal_results_json_format(Blackboard& blackboard, std::ostream& out) {
  const AttributeNameFilter sentence_filter = json_printer_attribute_filter_dbg();
  write_char(out, '{');
  jsonSentences<DebugJSONFormatter>(blackboard, out, std::make_shared<FilterNothing>(),
                                    sentence_filter);
  write_literal(out, ",\"streams\" : [");
  jsonStreams(blackboard, out);
  write_literal(out, "]}");
}

}  // namespace tir::v2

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
    printer.json.put(',');
  }
  printer.json.literal("[1,");
  printer.json.number(printer.mapper(static_cast<unsigned>(sentence.begin)));
  printer.json.put(',');
  printer.json.number(printer.mapper(static_cast<unsigned>(sentence.end)));
  printer.json.literal(",[");
  bool first_item = true;
  for (Annotation* annotation = sentence.annotations.front(); annotation != nullptr;
       annotation = annotation->next) {
    // End annotations and the end-of-stream marker are all a sentence holds besides these.
    if (!is_valid(*annotation)) continue;
    if (!first_item) printer.json.put(',');
    first_item = false;
    if (annotation->type == Concept::type_id) {
      printer(static_cast<Concept&>(*annotation));
    } else {
      printer(static_cast<const Token&>(*annotation));
    }
  }
  printer.json.literal("]]");
}

void jsonStreams(Blackboard& blackboard, std::ostream& out) {
  static const std::string kType = "type";
  static const std::string kText = "text";
  const stream_collection_type& streams = *get_stream_collection(blackboard);
  JsonOutput json(out);
  bool first = true;
  for (const annotation_stream_info& stream : streams) {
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

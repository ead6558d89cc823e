// The public result JSON ("v2") of an analysed document, and its metadata object. Positional
// arrays per sentence, token, reading and concept; every byte is part of the format, since hosts
// and the JSON input of the analyzer read it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace tir {

class Blackboard;
class Concept;

// Which concepts a writer leaves out: true for a concept not to write.
class FilterConceptInterface {
 public:
  virtual bool operator()(const Concept& concept) const = 0;
  virtual ~FilterConceptInterface() = default;
};

// The whole document as result JSON. The concept filter comes from option "annotation_filter"
// ("__debug__": all, "__compiler__": the compiler's view, otherwise the imported concepts);
// offsets are code points for text input with "unicode_offset" true, bytes otherwise. Adds the
// attributes of resolved instances to their concepts.
void stream_json_api_format(Blackboard& blackboard, std::ostream& out);
// The document's metadata as compact JSON; "{}" when it has none.
void stream_json_api_metadata(Blackboard& blackboard, std::ostream& out);

// What a host that wants only the concepts of the result reads, without the result being
// written: each concept stream_json_api_format would write, in its order and with the offsets
// it would write, handed to `visit` (the name is not terminated and lives during that call);
// `tokens` receives the number of tokens the result lists. Stops with false as soon as `visit`
// refuses; instance attributes are not added, since no attribute is handed on.
using ConceptVisit = bool (*)(std::uint32_t begin, std::uint32_t end, const char* name,
                              std::size_t size, void* context);
bool visit_result_concepts(Blackboard& blackboard, ConceptVisit visit, void* context,
                           std::size_t& tokens);

}  // namespace tir

// The document's collectors (behind the interface of document/concept_collector.h, through which
// every concept enters a document), create_collector, which picks the collector of a new
// document, and the steps of the insertion. A collector belongs to its document and is used by
// one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "document/annotation.h"
#include "document/concept_collector.h"

namespace tir {

class Blackboard;
class ConceptSpans;
class FunctionCalls;

enum class insertion_kind { add_new, update, ignore };

// How deeply insertions may nest on one thread (concept definitions and rule functions insert
// inside the insertion of their concept); about a quarter of a megabyte of stack in an optimised
// build. A built domain's definitions nest a quarter as deep at most: deeper nesting is a cycle
// of function calls or a damaged domain, and the insertion that would go deeper throws
// tir::Exception, which fails the document, instead of running out of stack.
inline constexpr unsigned max_insertion_depth = 256;

// Reads `uri` and `attribute_text` as the text form of AddConceptToCollection does.
ParsedConcept parse_concept(const std::string& uri, const std::string& attribute_text);

class SentenceInfo;

// The document's ordinary collector. Its switches are read once, when it is made.
//
// A new concept joins the block of concepts standing before the token it begins at, longer
// before shorter, and gets its end annotation. Against concepts of the same name: a longer one
// around the span refuses it, unless the new one asks for match=shortest (then the longer one
// is deleted); one that starts before and ends inside the span refuses it; the same span met
// again updates the concept there; shorter ones inside the span are deleted, unless one of them
// is a shortest match, which deletes the new one instead.
//
// Under a current domain a new concept of a no_crlf name whose text holds a line feed is
// refused. A new concept gets its encoded id and label; the part-of-speech filter may delete
// it, and then nothing more runs for it. Otherwise inheritance, the dispatch of function names,
// and under a current domain the name's concept definition and the lookup conditions follow.
// An update merges the attributes and, when the filter keeps the concept, runs inheritance and
// records the label. Functions and definitions call back into the collector.
//
// A function concept is one call, known by its name, span and arguments (its attributes when it
// was made, the rule-info ones left out). The same call met again runs nothing and keeps its
// flags and attributes; unless deleted, it moves in front of the concepts it covers and records
// its label. A call with other arguments over the same span is a new concept, placed after the
// others of its name there, and runs once with its own arguments.
class AddConceptToCollection : public IAddConcept {
 public:
  explicit AddConceptToCollection(Blackboard& blackboard);

  // Parses the attribute text and rewrites the uri: "a+b+Name" becomes Name with the canonical
  // values a and b; "vex::filter" gets a key made from its argument values, so calls with other
  // arguments over one span stay apart. Then the attribute form.
  Concept* operator()(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                      const std::string& attribute_text, Concept* capture,
                      const std::string& rule_id) override;
  // Forwards to the iterator form through the virtual table.
  Concept* operator()(const Annotation* begin, const Annotation* end, const std::string& uri,
                      const std::string& attribute_text, Concept* capture,
                      const std::string& rule_id) override;
  // The attribute form with what `concept_` read, without parsing its texts again.
  Concept* add_parsed(const Annotation* begin, const Annotation* end, const ParsedConcept& concept_,
                      const std::string& rule_id) override;
  // The insertion itself, with parsed attributes and the final uri. Null when the span lies in
  // no sentence of the document's index, or the concept is refused or ignored.
  Concept* operator()(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                      const Attributes& attributes, Concept* capture, const std::string& rule_id);

  Blackboard& blackboard;
  bool insertion;  // debug switch "insertion"
  bool rule_info;  // the document's rule-info flag
  bool overlap;    // debug switch "overlap"

 private:
  // Where a call that found a concept of its name over its span goes: the update of the concept
  // of the same call, or a new concept after the last one of the name there.
  std::pair<insertion_kind, Annotation*> place_call(
      std::pair<const Annotation*, const Annotation*> range, unsigned begin, unsigned end,
      const std::string& uri, const std::string& call) const;

  // The document's table of span lengths, fetched at the first insertion.
  std::shared_ptr<ConceptSpans> spans_;
  // The document's table of function calls, fetched at the first function concept.
  std::shared_ptr<FunctionCalls> calls_;
  // The pooled form of `uri`: one met before again when it is the same text. A document's rules
  // add concepts of a few names in turn (a date's parts, then the date), and a comparison costs
  // less than the pool's look-up; the names are kept by a slot their length and last byte pick.
  const PooledName& pooled(const std::string& uri);
  static constexpr std::size_t kPooledSlots = 8;
  std::array<PooledName, kPooledSlots> pooled_;
  // The sentence of the index that holds `offset`, as get_sentence finds it.
  SentenceInfo* sentence_at(unsigned offset);
  // The place in the sentence index of the sentence found last: concept after concept lies in
  // one sentence, tried before the search of the whole index.
  std::size_t last_sentence_ = 0;
};

// The collector of documents that have a rule profiler: it also reports what it adds.
class AddConceptToCollectionProfiler : public AddConceptToCollection {
 public:
  using AddConceptToCollection::AddConceptToCollection;
  using AddConceptToCollection::operator();

  // The ordinary insertion; a concept it returns is reported to the profiler under `rule_id`.
  Concept* operator()(RawPtrIterator begin, RawPtrIterator end, const std::string& uri,
                      const std::string& attribute_text, Concept* capture,
                      const std::string& rule_id) override;
  Concept* add_parsed(const Annotation* begin, const Annotation* end, const ParsedConcept& concept_,
                      const std::string& rule_id) override;
};

// The profiling collector when the blackboard has a profiler at the time of the call, the
// ordinary one otherwise.
std::shared_ptr<IAddConcept> create_collector(Blackboard& blackboard);

// Steps of the insertion.

// The first annotation at or after `it` that is not an end annotation; null when none.
Annotation* align_begin(RawPtrIterator it);
// The earliest of the concepts directly before `concept_` with exactly its begin and end (the
// concept itself when none precedes it).
const Concept* align_begin_concept(const Concept* concept_);
// Whether the document text from `begin` up to `end` holds a line feed.
bool has_crlf(const Blackboard& blackboard, unsigned begin, unsigned end);

// No bound known on the spans of a name: has_bigger_concepts walks back to the list's start.
constexpr std::int64_t unknown_span = std::numeric_limits<std::int64_t>::max();

// Walking back from `it` (inclusive), the nearest concept named `uri` that begins before
// `begin` and ends after it; null when none. `end` is not used. `longest` bounds the span
// (end - begin) of every concept named `uri` standing before `it` (negative: there is none), so
// the walk ends at the first token that begins `longest` or more before `begin`; the answer is
// the one of the unbounded walk as long as the bound holds.
Concept* has_bigger_concepts(const RawPtrIterator& it, unsigned begin, unsigned end,
                             const std::string& uri, std::int64_t longest = unknown_span);

// Per sentence list of one document, the longest span (end - begin offset) among the concepts
// of each name: the bound that keeps has_bigger_concepts from walking the whole sentence on
// every insertion. Only the list last asked about has a table: insertions come sentence after
// sentence, and a table per sentence kept for the whole document cost more memory than the
// concepts' own end annotations. A list is scanned when it is asked about and has no table, so
// concepts that intake, an earlier run or an earlier pass left in it count; afterwards the
// collectors record each concept they link in (a concept recorded into another list is seen by
// that list's next scan). Concepts that leave a list only make the bound looser. Whoever links a
// concept into the list that has the table, other than through a collector, must record it too.
// Lists are known by address, which holds because sentences are made and removed only by text
// intake, before anything is inserted.
class ConceptSpans {
 public:
  // The bound for the name in the list; -1 when the list holds no concept of that name.
  std::int64_t longest(const AnnotationCollection& list, const PooledName& uri);
  void record(const AnnotationCollection& list, const Concept& concept_);

 private:
  // A name's longest span in the list of `generation`: the entry counts only when that is the
  // table's generation. A new list takes a new generation instead of clearing the table, so the
  // names of a document's concepts keep their nodes from one sentence to the next.
  struct Longest {
    std::int64_t span = -1;
    std::uint64_t generation = 0;
  };
  void table(const AnnotationCollection& list);
  void widen(Longest& entry, const Concept& concept_) const;
  // The name's entry, made when missing; null from find() when missing.
  Longest& entry(const PooledName& name);
  const Longest* find(const PooledName& name) const;

  // The list that the tables describe; null before the first question.
  const AnnotationCollection* list_ = nullptr;
  std::uint64_t generation_ = 0;
  // Names by their pool word (the empty name by 0): every insertion asks about its name and
  // records it, and a word is looked up without hashing or copying the text. A name the pool
  // did not take has no word and is filed by its text; the pool gives a text one word for the
  // life of the process, so no name stands in both tables.
  std::unordered_map<std::uintptr_t, Longest> by_word_;
  std::unordered_map<std::string, Longest> by_text_;
};

// The document's table, shared by all its collectors; made on first use.
std::shared_ptr<ConceptSpans> concept_spans(Blackboard& blackboard);
// The arguments of the document's function concepts, shared the same way.
std::shared_ptr<FunctionCalls> function_calls(Blackboard& blackboard);
// The encoded id of the concept's uri in the current domain's concept table, recorded as the
// sentence's label 0x20000000 | id (which also marks the sentence changed). Without a current
// domain, or for a uri the table lacks, nothing is recorded and the id is left as it is (0 for
// a new concept, which matches no concept label).
void reset_encoding(Blackboard& blackboard, Concept* concept_, Sentence* sentence);

// The block of concepts that a concept beginning at `first` joins: from its start up to the
// first annotation after it that is not a concept. The list's leading concept (the sentence's
// "Sentence") is never part of it.
std::pair<const Annotation*, const Annotation*> find_range(const Annotation* first,
                                                           const AnnotationCollection& list);

// What a concept (uri, begin, end) does in the block: add new before the annotation returned
// (at the tail when null), update the concept returned, or ignore the span.
std::pair<insertion_kind, Annotation*> find_insertion_point(
    std::pair<const Annotation*, const Annotation*> range, unsigned begin, unsigned end,
    const std::string& uri);

// Moves a function concept in front of the concepts with its begin that it covers.
void move_to_new_location(AnnotationCollection& list, Annotation* concept_);
// Follows the first capture parent upwards, at most five times.
Concept* get_top_level_capture_group(Concept* concept_);

}  // namespace tir

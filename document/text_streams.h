// Text streams: the whole document in one byte buffer, in one of seven forms (literals, stems,
// their normalised forms, compound components, compound heads, canonical values), with maps from
// buffer positions back to document offsets. Lexicon networks run over these buffers, so which
// bytes go in decides what an entry can match. Also the document visitor that the stream
// builders and the annotation-string visitors share. Building reads the document only and can
// run on several documents at once.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "document/annotation.h"
#include "foundation/unicode.h"

namespace tir {

class Blackboard;

enum text_stream_type : std::uint32_t {
  literal_stream = 0,
  stem_stream = 1,
  normalized_literal_stream = 2,
  normalized_stem_stream = 3,
  component_stream = 4,
  head_stream = 5,
  canonical_stream = 6,
  unknown_stream = 7,  // only the answer for a name that is not in the table
};

// The nine names, in byte order: canonical, component, head, lemma, literal, normalized_lemma,
// normalized_literal, normalized_stem, stem.
const std::map<std::string, text_stream_type>& stream_types();

// The first name of the table with this type ("lemma" for 1, "normalized_lemma" for 3);
// "literal" for a type outside the table. Valid for the life of the library.
const std::string& get_stream_name(const text_stream_type& type);
// A name longer than two bytes that begins with '"' loses its first and last byte first. An
// unknown name gives unknown_stream.
text_stream_type get_stream_type(const std::string& name);

// A map held as one vector of pairs in key order: a stream writes its positions in ascending
// order almost always, so appending is the common case, and a document's worth of positions
// then costs one growing array rather than a tree node each. `Unique`: a key already present
// keeps its first value (as std::map); otherwise equal keys keep their insertion order (as
// std::multimap).
template <typename Key, typename Value, bool Unique>
class SortedPositions {
 public:
  using value_type = std::pair<Key, Value>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // Places the pair after its equals.
  void add(Key key, Value value) {
    if (entries_.empty() || entries_.back().first < key) {
      entries_.emplace_back(key, value);
      return;
    }
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), key, key_before);
    if (Unique && at != entries_.begin() && !(std::prev(at)->first < key)) return;
    entries_.emplace(at, key, value);
  }
  // The first pair with this key, or end(). A wider probe outside the key's range finds none.
  template <typename Probe>
  const_iterator find(Probe probe) const {
    static_assert(std::is_integral_v<Probe>, "positions and offsets are integers");
    const auto key = static_cast<Key>(probe);
    if (static_cast<Probe>(key) != probe || negative(key) != negative(probe)) return end();
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), key, before_key);
    return at != entries_.end() && !(key < at->first) ? at : entries_.end();
  }
  std::pair<const_iterator, const_iterator> equal_range(Key key) const {
    return {std::lower_bound(entries_.begin(), entries_.end(), key, before_key),
            std::upper_bound(entries_.begin(), entries_.end(), key, key_before)};
  }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // Keeps the room for the next stream built into the same record.
  void clear() { entries_.clear(); }
  void reserve(std::size_t count) { entries_.reserve(count); }
  // Gives the room back: a whole document's positions are worth it once no stage reads them.
  void release() { std::vector<value_type>().swap(entries_); }

 private:
  template <typename Number>
  static constexpr bool negative(Number value) {
    if constexpr (std::is_signed_v<Number>) {
      return value < 0;
    } else {
      return false;
    }
  }
  static bool before_key(const value_type& entry, Key key) { return entry.first < key; }
  static bool key_before(Key key, const value_type& entry) { return key < entry.first; }
  std::vector<value_type> entries_;
};

// One built stream. Positions are 32 bits wide: a document's stream holds a pair of marks per
// token, and at 8 bytes a mark in place of 16 the maps of a large document stand at half the
// size while a domain runs. Document offsets fit (the text limit keeps them signed 32-bit), and
// the writer refuses a buffer that outgrows them.
struct annotation_stream_info {
  // The type the holder asked for; get_annotation_buffer leaves it at literal_stream.
  text_stream_type type = literal_stream;
  // Document begin offset -> buffer position where text of the annotation starting there
  // begins. Equal keys keep their insertion order.
  SortedPositions<std::int32_t, std::uint32_t, false> begin_map;
  // Buffer position just after a piece of text -> document end offset of its annotation. The
  // first entry for a position stays.
  SortedPositions<std::uint32_t, std::int32_t, true> end_map;
  std::vector<char> buffer;  // UTF-8, no terminating zero
  // The buffer was given back once its readers were done; the stream's text is the tokens' own,
  // so a view that prints it builds it again (see release_lexicon_streams).
  bool text_released = false;
};

// The most bytes a stream buffer may hold for its positions to stay exact.
inline constexpr std::size_t max_stream_bytes = std::numeric_limits<std::uint32_t>::max();

// Builds the stream of `type` over the whole collection; an empty record for a type outside 0
// to 6. A stream of more than max_stream_bytes throws std::length_error. Malformed UTF-8 in a literal, stem or canonical value throws utfcpp's exception, except
// an invalid code point, which writes "Warning utf8::invalid_code_point" on standard output and
// cuts that text short.
annotation_stream_info get_annotation_buffer(const AnnotationCollection& collection,
                                             const text_stream_type& type);
// The same into `info`, whose content it replaces and whose room it keeps, so that a record built
// again takes no new memory; a throw leaves the record empty.
void build_annotation_buffer(const AnnotationCollection& collection, const text_stream_type& type,
                             annotation_stream_info& info);

// Visitor over a document. The collection walk hands every annotation to visit(Annotation*):
// a sentence's own list is walked through the virtual collection visit, a concept goes to the
// derived visitor's visit_concept, a token to its visit_token, anything else is passed over.
// A derived visitor that defines no concept or token step passes those annotations over.
template <typename Derived>
class Visitor {
 public:
  virtual ~Visitor() = default;

  virtual void visit(const AnnotationCollection& list) {
    for (const Annotation& annotation : list) visit(&annotation);
  }

  bool visit(const Annotation* annotation) {
    switch (annotation->type) {
      case Sentence::type_id:
        visit(static_cast<const Sentence*>(annotation)->annotations);
        break;
      case Concept::type_id:
        static_cast<Derived*>(this)->visit_concept(*static_cast<const Concept*>(annotation));
        break;
      case Token::type_id:
        static_cast<Derived*>(this)->visit_token(*static_cast<const Token*>(annotation));
        break;
      default:
        break;
    }
    return true;
  }

  void visit_concept(const Concept&) {}
  void visit_token(const Token&) {}
};

// The identity character trait.
struct DefaultCharTraits {
  static std::vector<unsigned> convert(unsigned c) { return {c}; }
  static void convert_into(unsigned c, std::string& out) { string::append_utf8(out, c); }
};

// Token selectors of the literal and stem streams.
struct AllTokens {
  bool operator()(const Token&) const { return true; }
};

// Holds back the tokens "-" and "_".
struct NormalizedStreamTokens {
  bool operator()(const Token& token) const {
    return token.text().size() != 1 || (token.text()[0] != '-' && token.text()[0] != '_');
  }
};

// Appends text to a stream record with one character trait; shared by the stream builders.
template <typename CharTraits>
class StreamWriter {
 public:
  explicit StreamWriter(annotation_stream_info& info) : info(info) {}

  // An out-of-order key still lands after its equals (begin_map) or leaves a present key alone
  // (end_map).
  void mark_begin(const Annotation& annotation) {
    info.begin_map.add(annotation.begin, position());
  }
  void mark_end(const Annotation& annotation) { info.end_map.add(position(), annotation.end); }
  void separate() { info.buffer.push_back(' '); }

  // Decodes the text and appends each code point through the trait.
  void append_text(std::string_view text);
  // Copies the bytes; A-Z become lower case when the trait lower-cases.
  void append_literal_bytes(std::string_view text);
  // One word of the stream under the offsets of `annotation`.
  void append_marked(const Annotation& annotation, std::string_view text) {
    mark_begin(annotation);
    append_text(text);
    mark_end(annotation);
    separate();
  }
  // One word with no offsets: a token without readings keeps its bytes.
  void append_unmarked(std::string_view text) {
    append_literal_bytes(text);
    separate();
  }

  annotation_stream_info& info;

 private:
  // Where the next byte goes. get_annotation_buffer refuses a finished buffer larger than
  // max_stream_bytes, so a position cut short here never leaves it.
  std::uint32_t position() const { return static_cast<std::uint32_t>(info.buffer.size()); }

  std::string scratch_;  // one converted code point; keeps its capacity
};

template <typename CharTraits, typename TokenSelector>
class get_literal_stream : public Visitor<get_literal_stream<CharTraits, TokenSelector>> {
 public:
  explicit get_literal_stream(annotation_stream_info& info) : writer(info) {}
  void visit_token(const Token& token);

  StreamWriter<CharTraits> writer;
};

template <typename CharTraits, typename TokenSelector>
class get_stem_stream : public Visitor<get_stem_stream<CharTraits, TokenSelector>> {
 public:
  explicit get_stem_stream(annotation_stream_info& info) : writer(info) {}
  void visit_token(const Token& token);

  StreamWriter<CharTraits> writer;
};

template <typename CharTraits>
class get_component_stream : public Visitor<get_component_stream<CharTraits>> {
 public:
  explicit get_component_stream(annotation_stream_info& info) : writer(info) {}
  void visit_token(const Token& token);

  StreamWriter<CharTraits> writer;
};

template <typename CharTraits>
class get_head_stream : public Visitor<get_head_stream<CharTraits>> {
 public:
  explicit get_head_stream(annotation_stream_info& info) : writer(info) {}
  void visit_token(const Token& token);

  StreamWriter<CharTraits> writer;
};

template <typename CharTraits>
class get_canonical_stream : public Visitor<get_canonical_stream<CharTraits>> {
 public:
  explicit get_canonical_stream(annotation_stream_info& info) : writer(info) {}
  void visit_concept(const Concept& concept);

  StreamWriter<CharTraits> writer;
};

// The text streams of one document, indexed by text_stream_type 0 to 6; a record counts as
// built when its begin_map is not empty. Kept on the blackboard under the extension "asi".
using stream_collection_type = std::array<annotation_stream_info, 7>;

// The document's stream collection, created empty on first use.
stream_collection_type* get_stream_collection(Blackboard& blackboard);

// Frees the position maps of the document's streams, which take about 16 bytes per token each
// and which only a domain run reads; the stream texts stay for the internal view. A later run
// builds them anew. Creates no collection.
void release_stream_positions(Blackboard& blackboard);

// Frees what only the lexicons read, once they have run: the position maps of every stream and
// the literal stream's text, which stays known as released (text_released) so that the internal
// view builds it again from the tokens, whose texts a domain run does not change. The other
// streams keep their texts: built from readings and concepts, they could not be built again as
// they were. A later run builds them anew. Creates no collection.
void release_lexicon_streams(Blackboard& blackboard);

}  // namespace tir

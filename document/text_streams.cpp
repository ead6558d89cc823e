#include "document/text_streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "document/blackboard.h"
#include "foundation/logging.h"
#include "foundation/utf8.h"

namespace tir {

namespace {

// The bytes that one ASCII code point becomes under a trait: up to 0x7E each converted code
// point as one byte (its low eight bits), 0x7F in UTF-8. Built once per trait, so the ASCII path
// of a stream never converts or allocates.
struct AsciiEntry {
  std::array<char, 8> bytes{};
  std::uint8_t size = 0;
};

template <typename CharTraits>
const std::array<AsciiEntry, 128>& ascii_table() {
  static const std::array<AsciiEntry, 128> table = [] {
    std::array<AsciiEntry, 128> built{};
    for (unsigned c = 0; c < 128; ++c) {
      AsciiEntry& entry = built[c];
      if (c <= 0x7E) {
        for (unsigned converted : CharTraits::convert(c)) {
          if (entry.size < entry.bytes.size()) {
            entry.bytes[entry.size++] = static_cast<char>(converted & 0xFF);
          }
        }
      } else {
        std::string encoded;
        CharTraits::convert_into(c, encoded);
        for (char byte : encoded) {
          if (entry.size < entry.bytes.size()) entry.bytes[entry.size++] = byte;
        }
      }
    }
    return built;
  }();
  return table;
}

template <typename CharTraits>
constexpr bool lower_cases_literal_bytes() {
  return std::is_same_v<CharTraits, string::ToLowerCharTraits> ||
         std::is_same_v<CharTraits, string::NormalizeToLowerCharTraits>;
}

// The first reading of a token; the caller checks that there is one.
const MorphData& first_reading(const Token& token) { return token.readings.front(); }

}  // namespace

const std::map<std::string, text_stream_type>& stream_types() {
  static const std::map<std::string, text_stream_type> table{
      {"literal", literal_stream},
      {"stem", stem_stream},
      {"lemma", stem_stream},
      {"normalized_literal", normalized_literal_stream},
      {"normalized_stem", normalized_stem_stream},
      {"normalized_lemma", normalized_stem_stream},
      {"component", component_stream},
      {"head", head_stream},
      {"canonical", canonical_stream},
  };
  return table;
}

const std::string& get_stream_name(const text_stream_type& type) {
  const auto& table = stream_types();
  for (const auto& [name, value] : table) {
    if (value == type) return name;
  }
  return table.find("literal")->first;
}

text_stream_type get_stream_type(const std::string& name) {
  const auto& table = stream_types();
  const auto found = (name.size() > 2 && name.front() == '"')
                         ? table.find(name.substr(1, name.size() - 2))
                         : table.find(name);
  return found == table.end() ? unknown_stream : found->second;
}

template <typename CharTraits>
void StreamWriter<CharTraits>::append_text(std::string_view text) {
  const auto& ascii = ascii_table<CharTraits>();
  std::vector<char>& buffer = info.buffer;
  const char* p = text.data();
  const char* const end = p + text.size();
  try {
    while (p != end) {
      const auto byte = static_cast<unsigned char>(*p);
      if (byte < 0x80) {
        const AsciiEntry& entry = ascii[byte];
        if (entry.size == 1) {
          buffer.push_back(entry.bytes[0]);
        } else {
          buffer.insert(buffer.end(), entry.bytes.begin(), entry.bytes.begin() + entry.size);
        }
        ++p;
        continue;
      }
      const unsigned c = string::unicode::next(p, end);
      scratch_.clear();
      CharTraits::convert_into(c, scratch_);
      buffer.insert(buffer.end(), scratch_.begin(), scratch_.end());
    }
  } catch (const utf8::invalid_code_point&) {
    // What was appended of the text stays; the caller's end mark points at the cut.
    wlog::write(wlog::general_channel, wlog::warning,
                [](std::ostream& out) { out << "Warning utf8::invalid_code_point"; });
  }
}

template <typename CharTraits>
void StreamWriter<CharTraits>::append_literal_bytes(std::string_view text) {
  std::vector<char>& buffer = info.buffer;
  if constexpr (lower_cases_literal_bytes<CharTraits>()) {
    for (char byte : text) {
      buffer.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
    }
  } else {
    buffer.insert(buffer.end(), text.begin(), text.end());
  }
}

template <typename CharTraits, typename TokenSelector>
void get_literal_stream<CharTraits, TokenSelector>::visit_token(const Token& token) {
  if (!TokenSelector()(token)) return;
  writer.append_marked(token, token.text());
}

template <typename CharTraits, typename TokenSelector>
void get_stem_stream<CharTraits, TokenSelector>::visit_token(const Token& token) {
  if (!TokenSelector()(token)) return;
  if (token.readings.empty()) {
    writer.append_unmarked(token.text());
    return;
  }
  const MorphData& reading = first_reading(token);
  if ((token.flags & Token::tag_flag) != 0) {
    // Each component gets its own marks under the token's offsets, after one begin mark of the
    // token's own that no end mark closes.
    writer.mark_begin(token);
    for (const MorphData& component : reading.components()) {
      writer.append_marked(token, component.stem);
    }
    return;
  }
  writer.append_marked(token, reading.stem);
}

template <typename CharTraits>
void get_component_stream<CharTraits>::visit_token(const Token& token) {
  if (token.readings.empty()) {
    writer.append_unmarked(token.text());
    return;
  }
  const MorphData& reading = first_reading(token);
  if (reading.components().empty()) {
    writer.append_marked(token, reading.stem);
    return;
  }
  for (const MorphData& component : reading.components()) {
    writer.append_marked(token, component.stem);
  }
}

template <typename CharTraits>
void get_head_stream<CharTraits>::visit_token(const Token& token) {
  if (token.readings.empty()) {
    writer.append_unmarked(token.text());
    return;
  }
  const MorphData& reading = first_reading(token);
  writer.append_marked(
      token, reading.components().empty() ? reading.stem : reading.components().back().stem);
}

template <typename CharTraits>
void get_canonical_stream<CharTraits>::visit_concept(const Concept& concept) {
  if (!concept.has_attribute("canonical")) return;
  writer.mark_begin(concept);
  writer.append_text(concept.get_attribute("canonical"));
  writer.mark_end(concept);
  writer.info.buffer.push_back(' ');
  writer.info.buffer.push_back(',');
}

template class StreamWriter<DefaultCharTraits>;
template class StreamWriter<string::ToLowerCharTraits>;
template class StreamWriter<string::NormalizeToLowerCharTraits>;
template class get_literal_stream<DefaultCharTraits, AllTokens>;
template class get_stem_stream<DefaultCharTraits, AllTokens>;
template class get_literal_stream<string::NormalizeToLowerCharTraits, NormalizedStreamTokens>;
template class get_stem_stream<string::NormalizeToLowerCharTraits, NormalizedStreamTokens>;
template class get_component_stream<string::ToLowerCharTraits>;
template class get_head_stream<string::ToLowerCharTraits>;
template class get_canonical_stream<DefaultCharTraits>;

namespace {

// Room for a stream of the collection: a pair of marks per token or concept, and about the
// sentences' own bytes. Growing the three arrays one doubling after another cost more than the
// stream's writing for the short documents hosts send.
void reserve_for(const AnnotationCollection& collection, annotation_stream_info& info) {
  std::size_t marks = 0;
  std::size_t bytes = 0;
  for (const Annotation& annotation : collection) {
    if (annotation.type != Sentence::type_id) continue;
    const auto& sentence = static_cast<const Sentence&>(annotation);
    if (sentence.end > sentence.begin)
      bytes += static_cast<std::size_t>(sentence.end - sentence.begin);
    for (const Annotation& item : sentence.annotations) {
      marks += item.type == Token::type_id || item.type == Concept::type_id ? 1 : 0;
    }
  }
  info.begin_map.reserve(marks);
  info.end_map.reserve(marks);
  info.buffer.reserve(bytes + marks);
}

// The literal stream as get_literal_stream writes it, for the stream every lexicon domain reads
// by default: the bytes of a word that holds only ASCII (no NUL) are its stream text, so they go
// straight into room kept ahead of the writing, without the vector's bookkeeping per byte;
// any other word takes the writer's conversion.
class LiteralStreamWriter {
 public:
  explicit LiteralStreamWriter(annotation_stream_info& info) : info_(info), writer_(info) {
    used_ = info_.buffer.size();
    open_room(0);
  }
  LiteralStreamWriter(const LiteralStreamWriter&) = delete;
  LiteralStreamWriter& operator=(const LiteralStreamWriter&) = delete;

  // Walks the list as the document visitor does: sentences at any depth, then their tokens.
  void visit(const AnnotationCollection& list) {
    for (const Annotation* at = list.head; at != nullptr; at = at->next) {
      if (at->type == Sentence::type_id) {
        visit(static_cast<const Sentence*>(at)->annotations);
      } else if (at->type == Token::type_id) {
        write(*static_cast<const Token*>(at));
      }
    }
  }
  // Gives the room not written back to the buffer's size.
  void finish() { info_.buffer.resize(used_); }

 private:
  void write(const Token& token) {
    const std::string_view text = token.text();
    info_.begin_map.add(token.begin, static_cast<std::uint32_t>(used_));
    open_room(text.size() + 8);
    if (copied_plain(text, info_.buffer.data() + used_)) {
      used_ += text.size();
    } else {
      info_.buffer.resize(used_);
      writer_.append_text(text);
      used_ = info_.buffer.size();
      open_room(1);
    }
    info_.end_map.add(static_cast<std::uint32_t>(used_), token.end);
    info_.buffer[used_++] = ' ';
  }
  // Copies the word into the room at `out` (its size and 8 bytes more) as it checks it, eight
  // bytes at a time: words are a few bytes long, and a call to copy them cost more than the
  // copy. A byte is NUL or outside ASCII when it or the byte less one has its top bit set; a
  // borrow out of a NUL byte may mark the next one too, but the NUL is marked anyway. What a
  // word that is not plain left there is written over.
  static bool copied_plain(std::string_view text, char* out) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t tops = 0x8080808080808080ULL;
    const char* const in = text.data();
    const std::size_t size = text.size();
    std::uint64_t outside = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, in + i, 8);
      outside |= (word - ones) | word;
      std::memcpy(out + i, &word, 8);
    }
    for (; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(in[i]);
      outside |= static_cast<std::uint64_t>(static_cast<unsigned char>(byte - 1u) | byte);
      out[i] = static_cast<char>(byte);
    }
    return (outside & tops) == 0;
  }
  // Makes the buffer's size reach at least `needed` bytes past the written ones. The room opens
  // a block at a time: each word that is not plain gives the room back (its writer appends), so
  // opening all the capacity, or twice the written size, anew after each such word zeroed or
  // copied the whole buffer once per word, quadratic in a long document. The vector still
  // doubles its capacity when a block does not fit.
  void open_room(std::size_t needed) {
    constexpr std::size_t kRoomAhead = 4096;
    std::vector<char>& buffer = info_.buffer;
    if (buffer.size() >= used_ + needed) return;
    buffer.resize(used_ + needed + kRoomAhead);
  }

  annotation_stream_info& info_;
  StreamWriter<DefaultCharTraits> writer_;
  std::size_t used_ = 0;
};

void fill_annotation_buffer(const AnnotationCollection& collection, const text_stream_type& type,
                            annotation_stream_info& info) {
  // The canonical stream holds only the concepts that carry a canonical value.
  if (static_cast<std::uint32_t>(type) < canonical_stream) reserve_for(collection, info);
  switch (static_cast<std::uint32_t>(type)) {
    case literal_stream: {
      LiteralStreamWriter writer(info);
      writer.visit(collection);
      writer.finish();
      break;
    }
    case stem_stream:
      get_stem_stream<DefaultCharTraits, AllTokens>(info).visit(collection);
      break;
    case normalized_literal_stream:
      get_literal_stream<string::NormalizeToLowerCharTraits, NormalizedStreamTokens>(info).visit(
          collection);
      break;
    case normalized_stem_stream:
      get_stem_stream<string::NormalizeToLowerCharTraits, NormalizedStreamTokens>(info).visit(
          collection);
      break;
    case component_stream:
      get_component_stream<string::ToLowerCharTraits>(info).visit(collection);
      break;
    case head_stream:
      get_head_stream<string::ToLowerCharTraits>(info).visit(collection);
      break;
    case canonical_stream:
      get_canonical_stream<DefaultCharTraits>(info).visit(collection);
      break;
    default:
      break;
  }
  if (info.buffer.size() > max_stream_bytes) {
    throw std::length_error("a text stream is longer than its positions can address");
  }
}

}  // namespace

annotation_stream_info get_annotation_buffer(const AnnotationCollection& collection,
                                             const text_stream_type& type) {
  annotation_stream_info info;
  build_annotation_buffer(collection, type, info);
  return info;
}

void build_annotation_buffer(const AnnotationCollection& collection, const text_stream_type& type,
                             annotation_stream_info& info) {
  info.type = literal_stream;
  info.buffer.clear();
  info.begin_map.clear();
  info.end_map.clear();
  try {
    fill_annotation_buffer(collection, type, info);
  } catch (...) {
    info.buffer.clear();
    info.begin_map.clear();
    info.end_map.clear();
    throw;
  }
}

stream_collection_type* get_stream_collection(Blackboard& blackboard) {
  std::shared_ptr<void>& slot = blackboard.extensions["asi"];
  if (!slot) slot = std::make_shared<stream_collection_type>();
  return static_cast<stream_collection_type*>(slot.get());
}

void release_stream_positions(Blackboard& blackboard) {
  const auto found = blackboard.extensions.find("asi");
  if (found == blackboard.extensions.end() || !found->second) return;
  for (annotation_stream_info& record :
       *static_cast<stream_collection_type*>(found->second.get())) {
    record.begin_map.release();
    record.end_map.release();
  }
}

void release_lexicon_streams(Blackboard& blackboard) {
  release_stream_positions(blackboard);
  const auto found = blackboard.extensions.find("asi");
  if (found == blackboard.extensions.end() || !found->second) return;
  annotation_stream_info& literal =
      (*static_cast<stream_collection_type*>(found->second.get()))[literal_stream];
  if (literal.buffer.empty()) return;
  std::vector<char>().swap(literal.buffer);
  literal.text_released = true;
}

}  // namespace tir

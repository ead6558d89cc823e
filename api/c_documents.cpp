// The exports that carry a document along the main road: analyzers and domains from an engine,
// documents from texts, domain runs, the result texts, and the edits a host makes to a document
// in place.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "actions/document_operations.h"
#include "api/c_handles.h"
#include "api/copy_out.h"
#include "api/export.h"
#include "api/frame.h"
#include "api/internal_json.h"
#include "api/result_json.h"
#include "api/result_lines.h"
#include "api/thread_buffers.h"
#include "api/tir_api.h"
#include "document/offset_table.h"
#include "domain/domain.h"
#include "domain/domain_facade.h"
#include "foundation/json_escape.h"
#include "foundation/options.h"
#include "rules/add_concept.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"

namespace tir::api {
namespace {

constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;

// A host offset as a byte offset: code points go through the document's offset table when the
// host counts them and the table exists; otherwise the offset is taken as bytes.
unsigned int byte_offset(const tir::Blackboard& document, std::uint32_t offset, bool code_points) {
  if (!code_points || !document.offset_table) return offset;
  return from_unicode_2_utf8_offset(document.offset_table.get(), offset);
}

bool is_token(const Annotation& annotation) { return annotation.type == Token::type_id; }

// Appends what a stream writes to a string, so that a result text is written once, straight
// into the buffer the host reads: no whole copy of it stands beside it while it is made. Past
// `limit` bytes it stops keeping and only counts: a text that outgrows the room taken for it is
// then written again into room of its measured size, where growing the string would hold the
// old room and the new, twice the text, while it copies.
class StringSink : public std::streambuf {
 public:
  StringSink(std::string& text, std::size_t limit) : text_(text), limit_(limit) {}

  // Every byte written, kept or only counted.
  std::size_t written() const { return written_; }
  bool counting() const { return counting_; }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    keep(data, static_cast<std::size_t>(size));
    return size;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char byte = traits_type::to_char_type(c);
      keep(&byte, 1);
    }
    return traits_type::not_eof(c);
  }

 private:
  void keep(const char* data, std::size_t size) {
    written_ += size;
    if (!counting_ && written_ <= limit_) {
      text_.append(data, size);
    } else {
      counting_ = true;
    }
  }

  std::string& text_;
  std::size_t limit_;
  std::size_t written_ = 0;
  bool counting_ = false;
};

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The result JSON of an analysis takes about 11 bytes per byte of English text with one reading
// per token. Growing it by doubling copied it about twice over and faulted every page of each
// larger copy in anew, which cost more than writing it; so room for the likely size is taken
// once. Pages of it that are never written never become resident.
constexpr std::uint64_t kResultBytesPerTextByte = 16;
// Beyond this the text grows as it needs, so that a huge document asks for no more address
// space up front than a host could expect.
constexpr std::uint64_t kMostReservedResultBytes = std::uint64_t{1} << 31;

// A large buffer written from end to end faults in one page at a time; huge pages, where the
// system gives them, take one fault per 2 MiB. Only whole huge pages inside the buffer are
// advised, so the advice never reaches memory that is not the buffer's.
void advise_huge_pages(char* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  if (size < 2 * kHugePage) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  // Advice only: a system without huge pages leaves the buffer as it was.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// Takes room for `wanted` bytes; false when the allocator refuses it.
bool reserve_room(std::string& text, std::size_t wanted) {
  if (text.capacity() >= wanted) return true;
  try {
    text.reserve(wanted);
  } catch (const std::bad_alloc&) {
    return false;
  }
  advise_huge_pages(text.data(), text.capacity());
  return true;
}

// How much of the result text the room taken for it keeps before its writing starts over
// (write_text); no limit when no room could be taken, so that it grows as it goes.
std::size_t reserve_result(std::string& text, std::uint64_t text_length) {
  const std::uint64_t wanted =
      std::min(text_length * kResultBytesPerTextByte + 4096, kMostReservedResultBytes);
  if (!reserve_room(text, static_cast<std::size_t>(wanted))) return kNoLimit;
  return text.capacity();
}

// Writes `text` anew with `write`; a failure leaves it empty rather than holding a prefix. A
// text longer than `limit` is measured to the end and written a second time into room of its
// size, the first room given back before the second is taken. Writing twice must give the same
// text; should the second come out longer all the same, it grows as it needs.
template <typename Write>
void write_text(std::string& text, Write write, std::size_t limit = kNoLimit) {
  text.clear();
  try {
    std::size_t measured = 0;
    {
      StringSink sink(text, limit);
      std::ostream out(&sink);
      write(out);
      if (!sink.counting()) return;
      measured = sink.written();
    }
    std::string().swap(text);
    reserve_room(text, measured);
    StringSink sink(text, kNoLimit);
    std::ostream out(&sink);
    write(out);
  } catch (...) {
    text.clear();
    throw;
  }
}

// Hands what a stream writes to the host's callback in blocks, so that no whole result text is
// ever kept. A refused block fails the stream, which then throws (the export sets badbit as its
// exception mask) and so stops the writer at once instead of rendering the rest for nothing.
class CallbackSink : public std::streambuf {
 public:
  CallbackSink(tir_api_write_callback write, void* context)
      : write_(write), context_(context), block_(kBlock) {
    setp(block_.data(), block_.data() + block_.size());
  }

  bool refused() const { return refused_; }

 protected:
  int_type overflow(int_type c) override {
    if (!hand_on()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return hand_on() ? 0 : -1; }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  bool hand_on() {
    if (refused_) return false;
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    if (size != 0 && !write_(pbase(), size, context_)) {
      refused_ = true;
      return false;
    }
    setp(block_.data(), block_.data() + block_.size());
    return true;
  }

  tir_api_write_callback write_;
  void* context_;
  std::vector<char> block_;
  bool refused_ = false;
};

// Annotation offsets are signed only because the text limit fits them; a host's are not.
std::uint32_t begin_of(const Annotation& annotation) {
  return static_cast<std::uint32_t>(annotation.begin);
}
std::uint32_t end_of(const Annotation& annotation) {
  return static_cast<std::uint32_t>(annotation.end);
}

// The sentence the offset falls into, with its own annotation list; null when there is none.
const SentenceInfo* sentence_at(tir::Blackboard& document, std::uint32_t offset) {
  const SentenceInfo* sentence = get_sentence(document, offset);
  if (sentence == nullptr || sentence->annotations == nullptr) return nullptr;
  return sentence;
}

Concept* find_concept(tir::Blackboard& document, std::uint32_t begin, std::uint32_t end,
                      const std::string& uri) {
  const SentenceInfo* sentence = sentence_at(document, begin);
  if (sentence == nullptr) return nullptr;
  // Concepts stand before the token they begin at, so the first one beginning later ends the
  // search.
  for (Annotation& annotation : *sentence->annotations) {
    if (annotation.type != Concept::type_id) continue;
    auto& concept_ = static_cast<Concept&>(annotation);
    if (begin_of(concept_) > begin) return nullptr;
    if (begin_of(concept_) == begin && end_of(concept_) == end && concept_.uri == uri) {
      return &concept_;
    }
  }
  return nullptr;
}

// The result texts carry concept names between quotes as they stand, so a name that JSON
// cannot hold that way would make them something other than JSON.
void check_concept_name(const std::string& name) {
  if (json::writable_unescaped(name)) return;
  throw Exception(
      "Cannot add a concept whose name holds a quote, a backslash, a control character "
      "or invalid UTF-8 [" +
      json::escape_string(name) + "]");
}

Concept* insert_concept(tir::Blackboard& document, std::uint32_t begin, std::uint32_t end,
                        const char* uri) {
  if (end <= begin) {
    // An empty span would reach the inserter as a concept over nothing.
    throw Exception("Cannot add a concept over an empty span [" + std::to_string(begin) + ", " +
                    std::to_string(end) + "]");
  }
  const std::string name = text_argument(uri);
  check_concept_name(name);
  const SentenceInfo* sentence = sentence_at(document, begin);
  if (sentence == nullptr || sentence->annotations->empty()) return nullptr;
  const AnnotationCollection& annotations = *sentence->annotations;

  RawPtrIterator first = annotations.begin();
  while (first != annotations.end() && !(is_token(*first) && begin_of(*first) == begin)) ++first;
  if (first == annotations.end()) return nullptr;

  RawPtrIterator last = first;
  while (last != annotations.end() && !(is_token(*last) && begin_of(*last) >= end)) ++last;
  if (last == annotations.end()) last = RawPtrIterator(annotations.back());

  if (!document.collector) document.collector = create_collector(document);
  Concept* added = (*document.collector)(first, last, name, std::string(), nullptr, "api");
  if (added != nullptr) added->flags |= Concept::import;
  return added;
}

void remove_readings(tir::Blackboard& document, std::uint32_t begin, std::uint32_t end,
                     const std::string& pos) {
  const SentenceInfo* sentence = sentence_at(document, begin);
  if (sentence == nullptr) return;
  const AnnotationCollection& annotations = *sentence->annotations;
  RawPtrIterator it = annotations.begin();
  while (it != annotations.end() && !(is_token(*it) && begin_of(*it) >= begin)) ++it;
  for (; it != annotations.end(); ++it) {
    if (!is_token(*it)) continue;
    if (end_of(*it) > end) return;
    static_cast<Token&>(*it).readings.remove_if(
        [&pos](const MorphData& reading) { return reading.pos == pos; });
  }
}

// A text that the document keeps, handed out with its length.
const char* hand_text(const std::string& text, std::size_t* length) {
  if (length != nullptr) *length = text.size();
  return text.c_str();
}

}  // namespace
}  // namespace tir::api

using tir::api::guarded;

extern "C" {

VEXLAN_EXPORT tir_object* tir_api_get_analyzer(tir_object* engine, const char* options, size_t,
                                               tir_exception* error) {
  return guarded<tir_object*>(error, nullptr, [&] {
    tir::Engine& owner_engine = tir::api::engine_of(engine);
    const auto store = tir::convert_string_to_api_options(options);
    auto module = owner_engine.get_language_module(store);
    std::shared_ptr<tir::EngineInterface> owner = owner_engine.shared_from_this();
    return tir::api::hand_out(
        std::make_unique<tir::api::Analyzer>(std::move(owner), std::move(module), store));
  });
}

VEXLAN_EXPORT tir_object* tir_api_load_domain(tir_object* engine, const char* domain,
                                              const char* options, size_t, tir_exception* error) {
  return guarded<tir_object*>(error, nullptr, [&] {
    tir::Engine& owner_engine = tir::api::engine_of(engine);
    const std::string name = tir::api::text_argument(domain);
    const auto store = tir::convert_string_to_api_options(options);
    std::shared_ptr<tir::EngineInterface> owner = owner_engine.shared_from_this();
    return tir::api::hand_out(std::make_unique<tir::api::Domain>(owner, name.c_str(), store));
  });
}

VEXLAN_EXPORT tir_object* tir_api_analyze_document(tir_object* analyzer, const char* text,
                                                   size_t text_length, const char* options, size_t,
                                                   tir_exception* error) {
  return guarded<tir_object*>(error, nullptr, [&] {
    auto& handle = tir::api::checked_handle<tir::api::Analyzer>(analyzer, tir::api::kNoAnalyzer);
    tir::Analyzer& worker = tir::api::analyzer_of(handle);
    tir::api::check_text_argument(text, text_length);
    const auto store = tir::convert_string_to_api_options(options);
    auto document = std::make_unique<tir::api::Blackboard>(&handle, store, text, text_length);
    worker.generate(*document->blackboard, text, text_length);
    return tir::api::hand_out(std::move(document));
  });
}

VEXLAN_EXPORT tir_object* tir_api_analyze_result(tir_object* analyzer, tir_object* document,
                                                 tir_exception* error) {
  return guarded<tir_object*>(error, nullptr, [&] {
    tir::Analyzer& worker = tir::api::analyzer_of(analyzer);
    worker.generate(tir::api::document_of(document));
    return document;
  });
}

VEXLAN_EXPORT tir_object* tir_api_domain_process(tir_object* domain, tir_object* document,
                                                 tir_exception* error) {
  return guarded<tir_object*>(error, nullptr, [&] {
    // Hosts recognise a missing domain of this call by the result object's message.
    const tir::Domain& runner = tir::api::domain_of(domain, tir::api::kNoDocument);
    runner.process(tir::api::document_of(document));
    return document;
  });
}

VEXLAN_EXPORT const char* tir_api_get_result_json_buffer(tir_object* document, size_t* length,
                                                         tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    tir::Blackboard& bb = tir::api::document_of(document);
    const std::size_t room = tir::api::reserve_result(bb.result_json, bb.text_length);
    tir::api::write_text(
        bb.result_json, [&bb](std::ostream& out) { tir::stream_json_api_format(bb, out); }, room);
    return tir::api::hand_text(bb.result_json, length);
  });
}

VEXLAN_EXPORT bool tir_api_write_result_json(tir_object* document, tir_api_write_callback write,
                                             void* context, tir_exception* error) {
  return guarded<bool>(error, false, [&] {
    tir::Blackboard& bb = tir::api::document_of(document);
    if (write == nullptr) throw std::invalid_argument("no write callback");
    tir::api::CallbackSink sink(write, context);
    std::ostream out(&sink);
    out.exceptions(std::ios_base::badbit);
    try {
      tir::stream_json_api_format(bb, out);
      out.flush();
    } catch (...) {
      if (sink.refused()) throw std::runtime_error("the write callback refused the result JSON");
      throw;
    }
    return true;
  });
}

VEXLAN_EXPORT bool tir_api_visit_result_concepts(tir_object* document,
                                                 tir_api_concept_callback visit, void* context,
                                                 size_t* tokens, tir_exception* error) {
  return guarded<bool>(error, false, [&] {
    tir::Blackboard& bb = tir::api::document_of(document);
    if (visit == nullptr) throw std::invalid_argument("no concept callback");
    std::size_t listed = 0;
    if (!tir::visit_result_concepts(bb, visit, context, listed)) {
      throw std::runtime_error("the concept callback refused a concept");
    }
    if (tokens != nullptr) *tokens = listed;
    return true;
  });
}

VEXLAN_EXPORT bool tir_api_write_result_lines(tir_object* document, tir_api_write_callback write,
                                              void* context, tir_exception* error) {
  return guarded<bool>(error, false, [&] {
    const tir::Blackboard& bb = tir::api::document_of(document);
    if (write == nullptr) throw std::invalid_argument("no write callback");
    if (!tir::write_result_lines(bb, write, context)) {
      throw std::runtime_error("the write callback refused the result lines");
    }
    return true;
  });
}

VEXLAN_EXPORT const char* tir_api_get_result_json_metadata_buffer(tir_object* document,
                                                                  size_t* length,
                                                                  tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    tir::Blackboard& bb = tir::api::document_of(document);
    tir::api::write_text(bb.result_metadata_json,
                         [&bb](std::ostream& out) { tir::stream_json_api_metadata(bb, out); });
    return tir::api::hand_text(bb.result_metadata_json, length);
  });
}

VEXLAN_EXPORT const char* tir_api_get_result_language_buffer(tir_object* document, size_t* length,
                                                             tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    return tir::api::hand_text(tir::api::document_of(document).language, length);
  });
}

VEXLAN_EXPORT void* tir_api_get_result_annotations(tir_object* document, tir_exception* error) {
  return guarded<void*>(
      error, nullptr, [&]() -> void* { return tir::api::document_of(document).annotations.get(); });
}

VEXLAN_EXPORT const char* tir_api_get_internal_result_json_buffer(tir_object* document,
                                                                  size_t* length,
                                                                  tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    std::string& buffer = tir::api::thread_buffers().debug_buffer;
    // Given back first, so that a failure leaves no text of an earlier call behind and the
    // thread keeps no room of a larger one.
    std::string().swap(buffer);
    tir::Blackboard& bb = tir::api::document_of(document);
    // Straight into the buffer: a stream's own text and its copy stood side by side, with the
    // stream's room grown by doubling.
    tir::api::write_text(
        buffer, [&bb](std::ostream& out) { tir::stream_internal_results_json_format(bb, out); });
    return tir::api::hand_text(buffer, length);
  });
}

VEXLAN_EXPORT const char* tir_api_get_profiling_json_buffer(tir_object* document, size_t* length,
                                                            tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    std::string& buffer = tir::api::thread_buffers().debug_buffer;
    buffer.clear();
    tir::Blackboard& bb = tir::api::document_of(document);
    // The report stays in the profiler, inside the document.
    if (const auto& profiler = rule_state(bb).profiler) {
      return tir::api::hand_text(profiler->report(), length);
    }
    return tir::api::hand_text(buffer, length);
  });
}

VEXLAN_EXPORT const char* tir_api_get_result_id_buffer(tir_object* document, size_t* length,
                                                       tir_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    const tir::Blackboard& bb = tir::api::document_of(document);
    std::string& buffer = tir::api::thread_buffers().tl_document_id;
    buffer = bb.id();
    return tir::api::hand_text(buffer, length);
  });
}

VEXLAN_EXPORT void* tir_api_get_concept(tir_object* document, uint32_t begin, uint32_t end,
                                        const char* uri, bool code_points, tir_exception* error) {
  return guarded<void*>(error, nullptr, [&]() -> void* {
    tir::Blackboard& bb = tir::api::document_of(document);
    const std::string name = tir::api::text_argument(uri);
    return tir::api::find_concept(bb, tir::api::byte_offset(bb, begin, code_points),
                                  tir::api::byte_offset(bb, end, code_points), name);
  });
}

VEXLAN_EXPORT void* tir_api_add_concept(tir_object* document, uint32_t begin, uint32_t end,
                                        const char* uri, bool code_points, tir_exception* error) {
  return guarded<void*>(error, nullptr, [&]() -> void* {
    tir::Blackboard& bb = tir::api::document_of(document);
    return tir::api::insert_concept(bb, tir::api::byte_offset(bb, begin, code_points),
                                    tir::api::byte_offset(bb, end, code_points), uri);
  });
}

VEXLAN_EXPORT uint32_t tir_api_get_byte_offset(tir_object* document, uint32_t offset,
                                               tir_exception* error) {
  return guarded<uint32_t>(error, tir::api::kNoOffset, [&] {
    return static_cast<uint32_t>(tir::api::document_of(document).get_byte_offset(offset));
  });
}

VEXLAN_EXPORT void tir_api_remove_pos(tir_object* document, uint32_t begin, uint32_t end,
                                      const char* pos, bool code_points, tir_exception* error) {
  guarded(error, [&] {
    tir::Blackboard& bb = tir::api::document_of(document);
    const std::string part_of_speech = tir::api::text_argument(pos);
    tir::api::remove_readings(bb, tir::api::byte_offset(bb, begin, code_points),
                              tir::api::byte_offset(bb, end, code_points), part_of_speech);
  });
}

VEXLAN_EXPORT bool tir_api_analyze_filename(tir_object* analyzer, char* buffer, size_t* length,
                                            tir_exception* error) {
  return guarded(error, false, [&] {
    return tir::api::copy_sized(tir::api::analyzer_of(analyzer).filename(), buffer, length);
  });
}

VEXLAN_EXPORT bool tir_api_domain_filename(tir_object* domain, char* buffer, size_t* length,
                                           tir_exception* error) {
  return guarded(error, false, [&] {
    const tir::Domain& owner = tir::api::domain_of(domain);
    if (!owner.facade) {
      throw tir::Exception("Domain has no loaded domain file [" + owner.filename + "]");
    }
    return tir::api::copy_sized(owner.facade->get_sqlite_filename(), buffer, length);
  });
}

}  // extern "C"

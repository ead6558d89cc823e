/* The engine's C interface: the one header a host includes.
 * Plain C declarations only; every exported name begins with tir_api_.
 *
 * Handles are tir_object pointers with a reference count that starts at 1: the receiver owns
 * one reference and gives it back with tir_api_dec_ref. Calls that can fail take a
 * tir_exception last: set its type to TIR_ERROR_NONE before the call; on failure the library
 * writes the type and a terminated message and the call returns null, false or 0.
 *
 * How long a returned text lives. Every text the library returns is its own: never free it,
 * and copy what must outlive the span below. There are five kinds:
 *   - static: tir_api_level_name. Lives as long as the library is loaded.
 *   - the document's: tir_api_get_result_json_buffer, tir_api_get_result_json_metadata_buffer,
 *     tir_api_get_result_language_buffer, tir_api_get_profiling_json_buffer. Valid until the
 *     same getter is called again on that document, or the document is released.
 *   - a handle's: tir_api_domain_info (until the next call on that domain),
 *     tir_api_language_identification_section_json (until the section handle is released).
 *   - the calling thread's: tir_api_get_internal_result_json_buffer,
 *     tir_api_get_result_id_buffer, tir_api_filter_info, tir_api_expand_pipeline,
 *     tir_api_compile_domain, tir_api_engine_info, tir_api_engine_languages,
 *     tir_api_language_longname. Valid until the same call is made again on the same thread
 *     (tir_api_get_profiling_json_buffer also empties the internal view's buffer); a thread
 *     buffer is never touched by calls on other threads.
 *   - the caller's: the bounded copies (tir_api_analyze_filename, tir_api_domain_filename,
 *     tir_api_engine_property, tir_api_language_identification, the concept lists) write into
 *     a buffer the caller owns; tir_api_write_result_lines and tir_api_write_result_json hand
 *     blocks to a callback, each valid only during that call of the callback, and
 *     tir_api_visit_result_concepts hands each concept's name to one in the same way. */
#ifndef VEXLAN_API_TIR_API_H
#define VEXLAN_API_TIR_API_H

#include "api/tir_types.h"

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stdbool.h>
#include <stddef.h>
#endif

/* The version of this interface. Calls are only ever added, never changed or removed, and each
 * addition raises the number by one: a host built with this header runs on any library whose
 * tir_api_version() is at least the TIR_API_VERSION it was compiled with. */
#define TIR_API_VERSION 2
int32_t tir_api_version(void);

/* Logging. A logger is a channel (256 general, 4096 compiler), a level word
 * ("error", "info", "warning", "debug", "trace") and a callback. Register loggers
 * before analysis starts on other threads: the logger list is not locked. */
typedef void (*tir_api_log_callback)(unsigned short level, const char* message);

/* False, with nothing added, when the level word is null or not one of the words above
 * (lower case only). A null callback is registered but never called. */
bool tir_api_add_logger(unsigned short channel, const char* level, tir_api_log_callback callback);
/* Changes the level of the first logger of the channel; false when there is none or the
 * level word is null or invalid. */
bool tir_api_set_logger(unsigned short channel, const char* level);
/* The name of the first level bit set, tested as TRACE, DEBUG, INFO, ERROR, WARNING
 * (so 3 gives "INFO" and 5 "ERROR"); "" when none is set.
 * A static text; the caller must not free it. */
const char* tir_api_level_name(const unsigned short* level);

/* A new engine from options given as JSON text (null or "" for none; `length` is not read).
 * The engine settles its root folder ("root_path", else VEXLAN_ROOT, else the folder above
 * the library's folder, else above the program's) and its data folders ("trimel", else
 * VEXLAN_TRIMEL, else trimel inside or beside the root); both must exist. Nothing else is
 * loaded until asked for. Null on failure: options that are not JSON give type 2, a missing
 * folder type 1. */
tir_object* tir_api_get_engine(const char* options, size_t length, tir_exception* error);

/* Does nothing; wrappers call it when they start to own a handle. */
void tir_api_construct(tir_object* handle, tir_exception* error);
/* Adds an owner. Safe from any thread. A null handle is ignored. */
void tir_api_add_ref(tir_object* handle, tir_exception* error);
/* Removes an owner and returns the count left; the owner whose release reaches 0 destroys the
 * handle, which must not be used afterwards. Safe from any thread. A null handle gives 0.
 * Engines, analyzers and documents keep what they were made from alive, so handles may be
 * released in any order. These three calls never write the error record. */
int32_t tir_api_dec_ref(tir_object* handle, tir_exception* error);

/* ---- Analyzers, documents and domains ----
 * Options are JSON text (null or "" for none); the size_t after an options text is not read.
 * Texts returned by the result getters belong to the document and stay valid until the same
 * getter is called again on it or the document is released. Offsets are byte offsets unless a
 * call's code-point flag is true and the document was analysed from text; code points outside
 * the Basic Multilingual Plane count once. A null handle, or a handle of another kind, fails
 * with type 1 and the call's failure value.
 * Threads: documents on different threads may share one engine, analyzer and domain. A
 * document is not locked: it must not be used from two threads at once, not even to read its
 * results; every call below that takes a document (the analyzer and domain runs, the result
 * getters, the edits) counts as a use, and two such calls on one document at the same time
 * race. Hand a document from one thread to another only between calls. */

/* An analyzer of the language the options name ("language"). */
tir_object* tir_api_get_analyzer(tir_object* engine, const char* options, size_t length,
                                 tir_exception* error);
/* A domain handle: the compiled domain (a .dom file, or a name the engine resolves) with its
 * dependencies. Option "annotation_filter": the concept names ('|'-separated patterns) the
 * domain marks as output, ".*" for all. */
tir_object* tir_api_load_domain(tir_object* engine, const char* domain, const char* options,
                                size_t length, tir_exception* error);
/* A new document: the text (length bytes, not copied: it must outlive the document) analysed
 * with per-document options ("id", "input_type", "unicode_offset", "annotation_filter"). */
tir_object* tir_api_analyze_document(tir_object* analyzer, const char* text, size_t text_length,
                                     const char* options, size_t length, tir_exception* error);
/* Runs the analyzer over the document again; returns the document handle. */
tir_object* tir_api_analyze_result(tir_object* analyzer, tir_object* document,
                                   tir_exception* error);
/* Runs the domain and its dependencies over the document (each domain file at most once per
 * document); returns the document handle. */
tir_object* tir_api_domain_process(tir_object* domain, tir_object* document, tir_exception* error);
/* The document as result JSON, rendered anew on every call. */
const char* tir_api_get_result_json_buffer(tir_object* document, size_t* length,
                                           tir_exception* error);
/* The document's sentences and tokens as lines of text ("sentence START-END", then one line per
 * token: "  START-END<TAB>TEXT<TAB>READING | READING...[<TAB>PROPERTIES]"), handed to `write` in
 * order in blocks of about 64 KiB, without the result JSON. A null `write` fails with type 4; a
 * write that returns false stops the call, which then fails with type 3. */
typedef bool (*tir_api_write_callback)(const char* data, size_t size, void* context);
bool tir_api_write_result_lines(tir_object* document, tir_api_write_callback write, void* context,
                                tir_exception* error);
/* The result JSON, byte for byte the text of tir_api_get_result_json_buffer, handed to `write`
 * in order in blocks of about 64 KiB instead of being kept whole: what a host that passes the
 * result on, or reads it as it comes, needs no room for. Null `write` and a refused block fail
 * as for tir_api_write_result_lines; after a refusal nothing more is written or rendered. */
bool tir_api_write_result_json(tir_object* document, tir_api_write_callback write, void* context,
                               tir_exception* error);
/* The concepts of the result JSON without the result JSON (added in version 2): each concept
 * tir_api_write_result_json would write, in the same order and with the same offsets, handed to
 * `visit` with its name (`size` bytes, not terminated, valid only during that call of `visit`);
 * then *tokens (when not null) receives the number of tokens the result JSON lists. For a host
 * that wants the concepts of a long document, the result JSON is about ten times its text. A
 * null `visit` fails with type 4; a visit that returns false stops the call, which then fails
 * with type 3 and leaves *tokens untouched. */
typedef bool (*tir_api_concept_callback)(uint32_t begin, uint32_t end, const char* name,
                                         size_t size, void* context);
bool tir_api_visit_result_concepts(tir_object* document, tir_api_concept_callback visit,
                                   void* context, size_t* tokens, tir_exception* error);
/* The document's metadata JSON ("{}" when it has none). */
const char* tir_api_get_result_json_metadata_buffer(tir_object* document, size_t* length,
                                                    tir_exception* error);
/* The document's language name. */
const char* tir_api_get_result_language_buffer(tir_object* document, size_t* length,
                                               tir_exception* error);
/* The document's annotation list, opaque to C callers. */
void* tir_api_get_result_annotations(tir_object* document, tir_exception* error);
/* The internal view (every concept with its flags, and the text streams), in a thread buffer. */
const char* tir_api_get_internal_result_json_buffer(tir_object* document, size_t* length,
                                                    tir_exception* error);
/* The rule-profiling report of a document analysed with option "profiler" true, kept by the
 * document; "" otherwise. Either way the internal view's thread buffer is emptied. */
const char* tir_api_get_profiling_json_buffer(tir_object* document, size_t* length,
                                              tir_exception* error);
/* The document's identifier (option "id", else a hash of its text), in a thread buffer. */
const char* tir_api_get_result_id_buffer(tir_object* document, size_t* length,
                                         tir_exception* error);
/* The concept with exactly this span and uri; null when there is none. Opaque. */
void* tir_api_get_concept(tir_object* document, uint32_t begin, uint32_t end, const char* uri,
                          bool code_points, tir_exception* error);
/* Adds a concept over the whole tokens from the one beginning at `begin` up to `end`, marked
 * as output; null when no token begins at `begin`. An empty span (end <= begin) fails with
 * type 1. Opaque. */
void* tir_api_add_concept(tir_object* document, uint32_t begin, uint32_t end, const char* uri,
                          bool code_points, tir_exception* error);
/* A code-point offset as a byte offset; 0xFFFFFFFF on failure (no offset table). */
uint32_t tir_api_get_byte_offset(tir_object* document, uint32_t offset, tir_exception* error);
/* Removes the readings with this part of speech from the tokens of the span. */
void tir_api_remove_pos(tir_object* document, uint32_t begin, uint32_t end, const char* pos,
                        bool code_points, tir_exception* error);
/* Size-tested copies: on entry *length is the room before the terminator; it always receives
 * the name's length; false (buffer untouched) when the name does not fit. */
bool tir_api_analyze_filename(tir_object* analyzer, char* buffer, size_t* length,
                              tir_exception* error);
bool tir_api_domain_filename(tir_object* domain, char* buffer, size_t* length,
                             tir_exception* error);

/* ---- Filters, pipelines, compilation, versions ----
 * A null text given with a length other than 0 fails with type 4 ("basic_string::_S_construct
 * null not valid"), and so does a null zero-terminated text anywhere in this interface. A null
 * handle, or a handle of another kind, fails with type 1. */

/* A filter over concept names: '|'-separated when the text holds a '|', else ','-separated;
 * each name is a whole-match pattern. */
tir_object* tir_api_create_filter(const char* filter, size_t length, tir_exception* error);
/* Takes the output mark from every concept of the document whose name the filter rejects;
 * returns the document handle. A null filter changes nothing and returns the document. */
tir_object* tir_api_filter_process(tir_object* filter, tir_object* document, tir_exception* error);
/* The filter's names joined by '|', in a thread buffer. */
const char* tir_api_filter_info(tir_object* filter, size_t* length, tir_exception* error);
/* The files a pipeline description names, as JSON, in a thread buffer. `paths` is a
 * ':'-separated list of data folders. */
const char* tir_api_expand_pipeline(const char* pipeline, size_t pipeline_length, const char* paths,
                                    size_t paths_length, bool allow_file_paths, bool allow_dev,
                                    const char* prefix, size_t prefix_length, tir_exception* error);
/* Compiles a domain from the options JSON; returns the compiler's result JSON, valid until the
 * next compilation on this thread. Source errors are reported inside the result. */
const char* tir_api_compile_domain(const char* options, size_t length, tir_exception* error);
/* Compiles a tokenizer rule file and writes its cache beside it. */
void tir_api_compile_tokenizer_file(const char* filename, tir_exception* error);
bool tir_api_is_valid_version_format(const char* text, size_t length, tir_exception* error);

/* ---- Engine queries and maintenance ---- */
const char* tir_api_engine_info(tir_object* engine, size_t* length, tir_exception* error);
const char* tir_api_engine_languages(tir_object* engine, size_t* length, tir_exception* error);
/* Bounded copy of an engine option's value: at most `size` bytes, terminated only when shorter;
 * returns the value's full length, so a result >= size means the copy was cut. An option the
 * engine lacks fails with type 1. */
size_t tir_api_engine_property(tir_object* engine, const char* key, size_t key_length, char* buffer,
                               size_t size, tir_exception* error);
bool tir_api_engine_release_domain(tir_object* engine, const char* domain, size_t length,
                                   tir_exception* error);
bool tir_api_engine_purge_domains(tir_object* engine, const char* config, size_t length,
                                  tir_exception* error);
void tir_api_engine_init_plugins(tir_object* engine, tir_exception* error);

/* ---- Domain queries ---- */
/* The domain's information JSON with its run order; valid until the next call on the domain. */
const char* tir_api_domain_info(tir_object* domain, tir_exception* error);
/* The concept names of a domain (internal ones included), sorted: ','-joined text, or a JSON
 * array of strings (escaped as JSON strings). On entry *size is the buffer's size; a list needs
 * its length + 2 (the empty list 1, or 3 for "[]"). On success the buffer holds the terminated
 * text and *size its length; otherwise the buffer is untouched and *size receives the size
 * needed. A null size gives false at once. */
bool tir_api_get_domain_concept_list(const char* domain, char* buffer, int32_t* size,
                                     tir_exception* error);
bool tir_api_get_domain_concepts(const char* domain, char* buffer, int32_t* size,
                                 tir_exception* error);

/* ---- Language identification ----
 * A language-identification handle names the language of a UTF-8 text (pointer and byte
 * length; read during the call only, need not be terminated) as a two-letter code, a long name
 * (options "long_names", default "true") or "invalid utf8". Options: "language_codes" (the codes
 * the word network may report, ','-separated), "default_language" (reported when nothing is
 * decided; "EN"), "section_data" (section objects also carry their text). One handle serves one
 * call at a time; calls from several threads on one handle are serialised. A null handle, or a
 * handle of another kind, fails with type 1. */

/* A new language-identification handle over the engine's network (trimel "lid.fst"). */
tir_object* tir_api_get_lid_engine(tir_object* engine, const char* options, size_t length,
                                   tir_exception* error);
/* Bounded copy of the language into `buffer` (at most `size` bytes, zero bytes after a shorter
 * text, no terminator when it fills the buffer); returns the language's full length, so a
 * result at or above `size` means the copy was cut. */
size_t tir_api_language_identification(tir_object* lid, const char* text, size_t length,
                                       char* buffer, size_t size, tir_exception* error);
/* A new section-result handle holding the sections of the text as a JSON array of objects
 * {"begin_offset", "end_offset" (byte offsets, end exclusive), "language"[, "text"]}. */
tir_object* tir_api_language_identification_section(tir_object* lid, const char* text,
                                                    size_t length, tir_exception* error);
/* The section result's JSON; valid until the handle is released. "" for a null handle. */
const char* tir_api_language_identification_section_json(tir_object* result);
/* The long name of a language code ("not-supported" for an unknown two-letter code), in a
 * thread buffer. */
const char* tir_api_language_longname(const char* code, tir_exception* error);

#ifdef __cplusplus
}
#endif

#endif

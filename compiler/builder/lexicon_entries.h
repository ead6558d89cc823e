// Lexicon statements as the build pass caches them: the checks of one statement (option names,
// slow patterns) and the per-stream caches of entries that the lexicon networks are built from
// when the pass ends. Pure text helpers shared with the network build live here too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/frontend/ast.h"
#include "domain/stored_types.h"

namespace tir::compiler {

// The cached entries of one stream, in arrival order, and the options of the last statement
// cached for it (the attribute text of its row). An entry owns no strings: its text and stem
// are places in the cache's text store and its capture is an index into the stream's distinct
// captures, so the entries of one large statement share one capture. Texts stay as written
// (raw quotes included): equality, order and the numbering of repeats all go by them.
// (EntryInfo, the stored form of one entry, is in stored_types.h.)
class EntryCache {
 public:
  struct Entry {
    const char* text = nullptr;
    const char* stem = nullptr;
    std::uint32_t text_size = 0;
    std::uint32_t stem_size = 0;
    std::uint32_t capture = 0;
    ast::node::Line line = 0;
  };

  EntryCache() = default;
  // Entries point into the text store's blocks, which a move keeps and a copy would not.
  EntryCache(const EntryCache&) = delete;
  EntryCache& operator=(const EntryCache&) = delete;
  EntryCache(EntryCache&&) = default;
  EntryCache& operator=(EntryCache&&) = default;

  // Adds the entry unless one of equal text, stem, uri and attributes is cached; true when it
  // was added. tir::Exception for a text or stem of 4 GiB or more, or a 2^32nd entry.
  bool add(std::string_view text, const ast::node::AssignCaptureGroup& capture,
           std::string_view stem, ast::node::Line line);
  // The same for a caller that hashes many entries beforehand (on several threads): `capture`
  // from capture_index, `hashed` from text_hash.
  bool add(std::string_view text, std::uint32_t capture, std::string_view stem,
           ast::node::Line line, std::uint64_t hashed);
  static std::uint64_t text_hash(std::string_view text, std::string_view stem);
  // The index entries of this capture hold, made when new.
  std::uint32_t capture_index(const ast::node::AssignCaptureGroup& capture);
  // Room for `more` entries beyond those cached.
  void reserve(std::size_t more);
  // Frees every entry and capture; the options stay. The network build calls it once the
  // entries are in its bucket files, so that they do not stay beside the united network.
  void release();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& operator[](std::size_t index) const { return entries_[index]; }
  static std::string_view text(const Entry& entry) { return {entry.text, entry.text_size}; }
  static std::string_view stem(const Entry& entry) { return {entry.stem, entry.stem_size}; }
  const ast::node::AssignCaptureGroup& capture(const Entry& entry) const {
    return captures_[entry.capture];
  }
  // The distinct captures, by the index entries hold.
  const std::vector<ast::node::AssignCaptureGroup>& captures() const { return captures_; }
  // Every entry's index in text byte order; equal texts keep their arrival order. Large caches
  // are sorted on up to `threads` threads, to the same order.
  std::vector<std::uint32_t> by_text(int threads = 1) const;

  ast::node::PairList options;

 private:
  struct Slot {
    std::uint32_t entry = 0;  // index + 1; 0 when free
    std::uint32_t hash = 0;
  };

  const char* keep(std::string_view text);
  // Doubles the table until it holds `entries` at most half full.
  void grow_slots(std::size_t entries);

  // Texts and stems, packed into blocks that never move.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_next_ = nullptr;
  std::size_t block_left_ = 0;
  std::vector<Entry> entries_;
  std::vector<ast::node::AssignCaptureGroup> captures_;
  // Capture indices by a hash of uri and attributes; the last one found is tried first, as a
  // statement's entries all come with the same capture.
  std::unordered_multimap<std::uint64_t, std::uint32_t> capture_ids_;
  std::uint32_t last_capture_ = 0;
  // The entries by a hash of text, stem and capture (open addressing, at most half full), so
  // that a repeat is found without walking every entry of its text.
  std::vector<Slot> slots_;
};

using EntryCaches = std::map<std::string, EntryCache, std::less<>>;

// "entities_" + stream: the cache key and the domain row of the stream's network.
std::string make_lexicon_table_name(const std::string& stream);

// True when the text holds one of ( * + . ? [ \ { |.
bool has_wildcards(const char* text);
bool has_wildcards(std::string_view text);

// Removes the three quotes on each side of a raw entry; other texts stay as they are.
void strip_raw_lexicon_entry(std::string& text);
// The text a raw entry holds inside its quotes; any other text whole.
std::string_view raw_lexicon_inner(std::string_view text);

// The stream a statement feeds: its first "input" option without surrounding double quotes,
// "literal" without one, under the stream's canonical name.
std::string lexicon_input(const ast::node::Lexicon& lexicon);

// One name per stream: "lemma" for "stem" and "normalized_lemma" for "normalized_stem" (the
// names the domain loader prefers). A name that is no stream stays as it is.
std::string canonical_stream_name(const std::string& name);

// False, after a compiler error at the statement's line, when an option has a name other
// than "input".
bool check_valid_attribute(const ast::node::Lexicon& lexicon);

// Warnings for entries whose patterns make matching slow, and the error "Missing round
// brackets." for an alternative outside any bracket.
void warn_lexicon_complexity(const ast::node::Lexicon& lexicon);
bool is_complex_regex_pattern(const std::string_view& text, int line);
void known_complex_regex_pattern(const std::string_view& text, int line);

// Where add_checked_entries reports an entry it refuses: the message and the entry's line.
using EntryReport = std::function<void(const std::string& message, int line)>;

// Caches the statement's entries in their order, each unless lexicon_entry_problem (of a raw
// entry's inner text) refuses it: that one is reported instead. Entries are checked and hashed
// on up to `threads` threads; the reports and the cache follow entry order, so both are the
// same on any thread count.
void add_checked_entries(EntryCache& cache, const ast::node::Lexicon& lexicon, int threads,
                         const EntryReport& report);

// Adds the entry to the table's cache unless an entry of equal text, uri, attributes and stem is
// cached there.
void add_entry_to_cache(EntryCaches& caches, const std::string& table, std::string_view text,
                        const ast::node::AssignCaptureGroup& capture, std::string_view stem,
                        int line);

}  // namespace tir::compiler

// Lexicon statements as the build pass caches them: the checks of one statement (option names,
// slow patterns) and the per-stream caches of entries that the lexicon networks are built from
// when the pass ends. Pure text helpers shared with the network build live here too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/frontend/ast.h"
#include "domain/stored_types.h"

namespace tir::compiler {

// EntryInfo, one cached entry, is a stored type (stored_types.h).

// The cached entries of one stream, by entry text (byte order; equal texts keep their arrival
// order), and the options of the last statement cached for it: the attribute text of its row.
struct EntryCache {
  EntryCache() = default;
  // `seen` points into `entries`: a move keeps the nodes, a copy would not.
  EntryCache(const EntryCache&) = delete;
  EntryCache& operator=(const EntryCache&) = delete;
  EntryCache(EntryCache&&) = default;
  EntryCache& operator=(EntryCache&&) = default;

  std::multimap<std::string, EntryInfo> entries;
  ast::node::PairList options;
  // The cached entries by a hash of their key text, stem and capture, so that a repeated entry
  // is found without walking every entry of its text (one text under many captures would make
  // that quadratic).
  std::unordered_multimap<std::uint64_t, const std::pair<const std::string, EntryInfo>*> seen;
};

using EntryCaches = std::map<std::string, EntryCache, std::less<>>;

// "entities_" + stream: the cache key and the domain row of the stream's network.
std::string make_lexicon_table_name(const std::string& stream);

// True when the text holds one of ( * + . ? [ \ { |.
bool has_wildcards(const char* text);
bool has_wildcards(std::string_view text);

// Removes the three quotes on each side of a raw entry; other texts stay as they are.
void strip_raw_lexicon_entry(std::string& text);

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

// Adds the entry unless an entry of equal text, uri, attributes and stem is cached.
void add_entry_to_cache(EntryCaches& caches, const std::string& table, const std::string& text,
                        const ast::node::AssignCaptureGroup& capture, const std::string& stem,
                        int line);

}  // namespace tir::compiler

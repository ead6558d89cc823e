// The lexicon networks of a domain: one transducer per text stream, built from the entries that
// the build pass cached (lexicon_entries.h). Its input side spells an entry, its output side
// reads stem + "+" + uri + "@" + attributes. Before anything is built the entries of a stream
// are made distinct on their input side: repeated texts and patterns get an end marker
// "[#end<hex>]". Large streams are cut into buckets, built (on worker threads when the build
// allows) into networks kept in memory, and united into the stream's row "entities_<stream>".
// Inside a bucket, entries without groups are plain label sequences and go through a trie made
// minimal from the leaves up; only grouped entries take the general builder with its
// determinisation. Buckets without closures unite the same way (acyclic_networks.h).
//
// Threads: with more than two threads each stream is built by its own task; inside a stream of
// 500 entries or more each bucket gets its own thread when at least two are allowed. The tasks
// share the build's database connection, which is opened without SQLite's own mutex, so every
// read or write of a row goes through the LexiconRows lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "compiler/builder/lexicon_entries.h"
#include "compiler/frontend/entry_list_chunks.h"

namespace tir::compiler {

class Blackboard;

// The one connection the lexicon tasks write through, with the lock that serialises them.
class LexiconRows {
 public:
  explicit LexiconRows(std::shared_ptr<sqlite3> db) : db_(std::move(db)) {}

  void store(const std::string& key, const std::string& attributes, const std::string& data);
  void remove(const std::string& key);

 private:
  std::mutex mutex_;
  std::shared_ptr<sqlite3> db_;
};

// Buckets of the threaded path: 1 below 500 entries, at most 4 below 2,500, 8 below 10,000,
// else 16; never more than `threads`. A thread count of 0 or below comes back unchanged.
int get_nrof_buckets(int threads, int entries);
// Buckets of the single-thread path: one per 5,000 entries (rounded down), at least one.
int get_nrof_buckets_st(int entries);
// `count` consecutive slices; each takes floor(remaining / buckets left), so 10 entries in 3
// buckets give 3, 3, 4.
template <typename Item>
std::vector<std::vector<Item>> generate_buckets(const std::vector<Item>& entries, unsigned count) {
  std::vector<std::vector<Item>> buckets;
  buckets.reserve(count);
  std::size_t next = 0;
  for (unsigned left = count; left > 0; --left) {
    const std::size_t take = (entries.size() - next) / left;
    buckets.emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(next),
                         entries.begin() + static_cast<std::ptrdiff_t>(next + take));
    next += take;
  }
  return buckets;
}

// The end marker numbered `number`: "[#end" + lower-case hexadecimal + "]".
std::string end_marker(std::uint64_t number);

// Whether add_formatted_string can take the entry text as a network: valid UTF-8, "[" and "{"
// closed, round brackets balanced, no trailing lone backslash, no NUL. Empty when it can, else
// why not.
std::string lexicon_entry_problem(const std::string& text);

struct LexiconBuildOptions {
  int threads = 1;
  // How many whole-text regular-expression tests the overlap report may run per stream. The
  // report only explains numbering; beyond the budget it is left out, so that a stream of many
  // patterns over many entries stays linear.
  std::uint64_t overlap_budget = 4'000'000;
};

// Builds every stream of `streams` that has cached entries into its row, after deleting the
// row an earlier build left for each of them (a stream whose statements have all gone keeps no
// network). Returns the "lexicon_info" object: one member per built stream with its entry
// count and "entries" with the sum; null when nothing was built. Stream tasks point their
// thread's grammar context at `blackboard` (when given) so that their reports reach the build.
// Errors of a stream's build are thrown here after every task has ended.
// Every built stream's cache is spent (its entries released).
nlohmann::json build_lexicon_networks(EntryCaches& caches, const std::set<std::string>& streams,
                                      LexiconRows& rows, const LexiconBuildOptions& options,
                                      Blackboard* blackboard);

// One stream on the calling thread: the entry count, 0 when nothing was built. The cache is
// spent: its entries are released once built.
std::uint64_t build_lexicon_stream(EntryCache& cache, const std::string& stream, LexiconRows& rows,
                                   const LexiconBuildOptions& options);

}  // namespace tir::compiler

#include "compiler/builder/lexicon_entries.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "compiler/builder/lexicon_changes.h"
#include "compiler/builder/lexicon_network.h"
#include "compiler/builder/parallel_work.h"
#include "compiler/builder/result_store.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/lexicon_phase_log.h"
#include "compiler/frontend/lexicon_entry.h"
#include "core-afst/text_format.h"
#include "document/text_streams.h"
#include "foundation/attribute_text.h"
#include "foundation/exception.h"

namespace tir::compiler {

namespace node = ast::node;

namespace {

constexpr std::string_view wildcard_characters = "(*+.?[\\{|";
// Warning ids of slow patterns and of patterns the reader cannot take apart.
constexpr long slow_pattern_id = 2;
constexpr long bad_pattern_id = 64;
constexpr int max_alternatives = 5;

std::string unquoted(const std::string& value) {
  if (value.empty() || value.front() != '"') return value;
  return value.size() < 2 ? std::string() : value.substr(1, value.size() - 2);
}

bool same_capture(const node::AssignCaptureGroup& left, const node::AssignCaptureGroup& right) {
  return left.uri() == right.uri() && left.attributes() == right.attributes();
}

// One open bracket of the complexity walk.
struct ClosureItem {
  std::uint32_t alternatives = 0;
  std::size_t start = 0;
};

}  // namespace

std::string node::AssignCaptureGroup::identifier() const {
  if (attributes_.empty()) return uri_;
  std::ostringstream out;
  out << uri_ << '(' << attributes_ << ')';
  return out.str();
}

std::string make_lexicon_table_name(const std::string& stream) { return "entities_" + stream; }

bool has_wildcards(const char* text) {
  return text != nullptr && has_wildcards(std::string_view(text));
}

bool has_wildcards(std::string_view text) {
  return text.find_first_of(wildcard_characters) != std::string_view::npos;
}

void strip_raw_lexicon_entry(std::string& text) {
  if (is_raw_lexicon_entry(text)) text = std::string(raw_lexicon_inner(text));
}

std::string_view raw_lexicon_inner(std::string_view text) {
  if (!is_raw_lexicon_entry(text)) return text;
  // Overlapping quotes ("""" is raw) leave fewer than six characters: keep what follows the
  // first three rather than computing a negative length.
  const std::size_t keep = text.size() >= 6 ? text.size() - 6 : text.size() - 3;
  return text.substr(3, keep);
}

std::string lexicon_input(const node::Lexicon& lexicon) {
  for (const auto& option : lexicon.options) {
    if (option.first == "input") return canonical_stream_name(unquoted(option.second));
  }
  return "literal";
}

std::string canonical_stream_name(const std::string& name) {
  // The runtime keeps one lexicon per stream type, so two names of one stream must share one
  // cache and one row, or the entries under one of them are lost.
  const tir::text_stream_type type = tir::get_stream_type(name);
  return type == tir::unknown_stream ? name : tir::get_stream_name(type);
}

bool check_valid_attribute(const node::Lexicon& lexicon) {
  for (const auto& option : lexicon.options) {
    if (option.first == "input") continue;
    compiler_error(
        "Invalid lexicon attribute name, [" + option.first + "], valid values are [input ]",
        lexicon.line, 0, "", 0);
    return false;
  }
  return true;
}

void warn_lexicon_complexity(const node::Lexicon& lexicon) {
  for (const auto& entry : lexicon.entries) {
    if (has_wildcards(entry.text))
      is_complex_regex_pattern(entry.text, static_cast<int>(entry.location.position()));
  }
}

void known_complex_regex_pattern(const std::string_view& text, int line) {
  for (const std::string_view form : {std::string_view("((.)* )"), std::string_view("( (.)*)")}) {
    const auto at = text.find(form);
    if (at == std::string_view::npos) continue;
    const auto next = at + form.size();
    if (next < text.size() && (text[next] == '*' || text[next] == '+')) {
      compiler_warning(
          "This expression be very slow as it will check tokens until the end of sentence. ", line,
          0, slow_pattern_id);
      return;
    }
  }
}

bool is_complex_regex_pattern(const std::string_view& text, int line) {
  known_complex_regex_pattern(text, line);
  // The network layer's own pattern reader, so that the check sees the structure the network
  // will have (escapes, bracket texts and closures read the same way) and its report of text
  // that needs cleaning reaches the author.
  tir::string::unicode::ErrorCode report;
  afst::symbol_pairs pairs;
  try {
    pairs = afst::parseline(text, tir::string::unicode::meta_escapes(), report);
  } catch (const std::exception& error) {
    // A cut-short numeric escape or bytes that are no UTF-8: nothing to walk.
    compiler_warning(std::string(error.what()) + " in '" + std::string(text) + "'", line, 0,
                     bad_pattern_id);
    return false;
  }
  if (report.code != 0) {
    compiler_warning(report.message + " in '" + std::string(text) + "'", line, 0, bad_pattern_id);
  }
  // The stack holds only brackets, so its depth and the work are bounded by the pairs.
  std::vector<ClosureItem> stack;
  int starred = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [lower, upper] = pairs[i];
    if (upper != "format" || lower.empty()) continue;
    if (lower == "(") {
      stack.push_back({0, i});
    } else if (lower[0] == '|') {
      if (stack.empty()) {
        compiler_error("Missing round brackets.", line, 0, "", 0);
      } else {
        ++stack.back().alternatives;
      }
    } else if (lower[0] == ')' && !stack.empty()) {
      if (lower.size() >= 2 && (lower[1] == '*' || lower[1] == '+') && ++starred != 1) {
        compiler_warning(
            "Multiple level of complex closures, this will slow down the processing on longer "
            "tokens.",
            line, 0, slow_pattern_id);
      }
      if (stack.back().alternatives > max_alternatives) {
        std::string bracket;
        for (std::size_t k = stack.back().start; k <= i; ++k) bracket += pairs[k].first;
        compiler_warning("Use a range operator if possible. " + bracket, line, 0, slow_pattern_id);
      }
      stack.pop_back();
      if (stack.empty()) starred = 0;
    }
  }
  return false;
}

void ResultStore::import_lexicon_file(const node::Lexicon& lexicon) const {
  // The statement is the store's own copy; the import extends it where it stands.
  auto& entries = const_cast<node::Lexicon&>(lexicon).entries;
  for (const auto& [name, value] : lexicon.options) {
    if (name != "file") continue;
    const std::string given = unquoted(value);
    std::filesystem::path path(given);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
      path = std::filesystem::path(file_name).parent_path() / given;
      if (!std::filesystem::exists(path, error)) {
        throw tir::Exception("Could not find [" + given + "]");
      }
    }
    std::ifstream in(path, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
      const auto blank = [](char c) { return c == ' ' || static_cast<unsigned char>(c) <= 13; };
      const auto first = std::find_if_not(text.begin(), text.end(), blank);
      const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
      node::LexiconEntry entry;
      entry.text = first < last ? std::string(first, last) : std::string();
      entries.push_back(std::move(entry));
    }
  }
}

namespace {

constexpr std::size_t text_block_size = std::size_t{1} << 20;
// Entries a thread sorts at least: below that starting it costs more than it saves.
constexpr std::size_t min_sort_run = std::size_t{1} << 16;
// Entries a thread checks and hashes at least, for the same reason.
constexpr std::size_t entries_per_check_piece = std::size_t{1} << 15;

std::uint32_t checked_size(std::size_t size, const char* what) {
  if (size >= 0xffffffffu) {
    throw tir::Exception("A lexicon stream's " + std::string(what) + " is too large [" +
                         std::to_string(size) + "]");
  }
  return static_cast<std::uint32_t>(size);
}

std::uint64_t fnv(std::string_view text, std::uint64_t hash) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::uint64_t capture_hash(const node::AssignCaptureGroup& capture) {
  OrderedHash hash;
  hash.add(capture.uri());
  for (const auto& [name, value] : capture.attributes()) {
    hash.add(name);
    hash.add(value);
  }
  return hash.value();
}

}  // namespace

std::uint64_t EntryCache::text_hash(std::string_view text, std::string_view stem) {
  // The sizes go in too, so that text and stem cannot run into each other.
  const std::uint64_t hash = fnv(text, 14695981039346656037ull) ^ (text.size() << 1);
  return fnv(stem, hash * 1099511628211ull) ^ stem.size();
}

const char* EntryCache::keep(std::string_view text) {
  if (text.empty()) return "";
  char* at = nullptr;
  if (text.size() > text_block_size / 4) {
    // A long text gets a block of its own; the current block keeps its room for short ones.
    blocks_.push_back(std::make_unique<char[]>(text.size()));
    at = blocks_.back().get();
  } else {
    if (text.size() > block_left_) {
      blocks_.push_back(std::make_unique<char[]>(text_block_size));
      block_next_ = blocks_.back().get();
      block_left_ = text_block_size;
    }
    at = block_next_;
    block_next_ += text.size();
    block_left_ -= text.size();
  }
  std::memcpy(at, text.data(), text.size());
  return at;
}

std::uint32_t EntryCache::capture_index(const node::AssignCaptureGroup& capture) {
  if (!captures_.empty() && same_capture(captures_[last_capture_], capture)) return last_capture_;
  const std::uint64_t hash = capture_hash(capture);
  const auto [first, last] = capture_ids_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (same_capture(captures_[it->second], capture)) return last_capture_ = it->second;
  }
  last_capture_ = checked_size(captures_.size(), "capture count");
  captures_.push_back(capture);
  capture_ids_.emplace(hash, last_capture_);
  return last_capture_;
}

void EntryCache::reserve(std::size_t more) {
  const std::size_t wanted = entries_.size() + more;
  // The table at its final size at once: growing it step by step moves every slot again.
  if (wanted * 2 > slots_.size()) grow_slots(wanted);
  if (wanted <= entries_.capacity()) return;
  // Statement by statement: geometric, so that many small statements do not copy every time.
  entries_.reserve(std::max(wanted, entries_.capacity() + entries_.capacity() / 2));
}

void EntryCache::release() {
  node::PairList kept = std::move(options);
  *this = EntryCache();
  options = std::move(kept);
}

void EntryCache::grow_slots(std::size_t entries) {
  std::size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  while (size < entries * 2) size *= 2;
  std::vector<Slot> grown(size);
  const std::size_t mask = grown.size() - 1;
  for (const Slot& slot : slots_) {
    if (slot.entry == 0) continue;
    std::size_t at = slot.hash & mask;
    while (grown[at].entry != 0) at = (at + 1) & mask;
    grown[at] = slot;
  }
  slots_.swap(grown);
}

bool EntryCache::add(std::string_view text, const node::AssignCaptureGroup& capture,
                     std::string_view stem, node::Line line) {
  const std::uint32_t captured = capture_index(capture);
  return add(text, captured, stem, line, text_hash(text, stem));
}

bool EntryCache::add(std::string_view text, std::uint32_t captured, std::string_view stem,
                     node::Line line, std::uint64_t hashed) {
  const std::uint32_t text_size = checked_size(text.size(), "entry text");
  const std::uint32_t stem_size = checked_size(stem.size(), "entry stem");
  const std::uint32_t index = checked_size(entries_.size() + 1, "entry count") - 1;
  if ((entries_.size() + 1) * 2 > slots_.size()) grow_slots(entries_.size() + 1);
  const std::uint64_t mixed = (hashed ^ captured) * 0x9E3779B97F4A7C15ull;
  const auto hash = static_cast<std::uint32_t>(mixed ^ (mixed >> 32));
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  for (; slots_[at].entry != 0; at = (at + 1) & mask) {
    if (slots_[at].hash != hash) continue;
    const Entry& other = entries_[slots_[at].entry - 1];
    if (other.capture == captured && EntryCache::text(other) == text &&
        EntryCache::stem(other) == stem) {
      return false;
    }
  }
  slots_[at] = Slot{index + 1, hash};
  entries_.push_back(Entry{keep(text), keep(stem), text_size, stem_size, captured, line});
  return true;
}

std::vector<std::uint32_t> EntryCache::by_text(int threads) const {
  std::vector<std::uint32_t> order(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  const auto less = [this](std::uint32_t left, std::uint32_t right) {
    return text(entries_[left]) < text(entries_[right]);
  };
  // Runs of consecutive indices are sorted apart and merged pairwise; a merge takes the earlier
  // run's element first among equals, so the order is the one stable sort gives.
  const std::size_t runs =
      std::min(static_cast<std::size_t>(std::max(threads, 1)), order.size() / min_sort_run);
  if (runs < 2) {
    std::stable_sort(order.begin(), order.end(), less);
    return order;
  }
  std::vector<std::size_t> bounds(runs + 1);
  for (std::size_t i = 0; i <= runs; ++i) bounds[i] = order.size() * i / runs;
  const auto at = [](std::vector<std::uint32_t>& items, std::size_t offset) {
    return items.begin() + static_cast<std::ptrdiff_t>(offset);
  };
  for_each_index(runs, threads, [&](std::size_t run) {
    std::stable_sort(at(order, bounds[run]), at(order, bounds[run + 1]), less);
  });
  std::vector<std::uint32_t> merged(order.size());
  while (bounds.size() > 2) {
    // Runs 2k and 2k + 1 become run k; an odd last run is copied over.
    for_each_index(bounds.size() / 2, threads, [&](std::size_t pair) {
      const std::size_t first = bounds[2 * pair];
      const std::size_t middle = bounds[std::min(2 * pair + 1, bounds.size() - 1)];
      const std::size_t last = bounds[std::min(2 * pair + 2, bounds.size() - 1)];
      std::merge(at(order, first), at(order, middle), at(order, middle), at(order, last),
                 at(merged, first), less);
    });
    order.swap(merged);
    std::vector<std::size_t> joined;
    for (std::size_t i = 0; i < bounds.size(); i += 2) joined.push_back(bounds[i]);
    if (joined.back() != order.size()) joined.push_back(order.size());
    bounds.swap(joined);
  }
  return order;
}

void add_checked_entries(EntryCache& cache, const node::Lexicon& lexicon, int threads,
                         const EntryReport& report) {
  const std::vector<node::LexiconEntry>& entries = lexicon.entries;
  struct Problem {
    std::size_t entry;
    std::string message;
  };
  const std::size_t pieces = std::max<std::size_t>(1, entries.size() / entries_per_check_piece);
  std::vector<std::vector<Problem>> problems(pieces);
  std::vector<std::uint64_t> hashes(entries.size());
  LexiconPhaseLog phases("entries checked and hashed");
  for_each_index(pieces, threads, [&](std::size_t piece) {
    std::string inner;
    const std::size_t last = entries.size() * (piece + 1) / pieces;
    for (std::size_t at = entries.size() * piece / pieces; at < last; ++at) {
      const node::LexiconEntry& entry = entries[at];
      // Only a raw entry's text needs a copy to be checked without its quotes.
      const bool raw = is_raw_lexicon_entry(entry.text);
      if (raw) inner.assign(raw_lexicon_inner(entry.text));
      const std::string& text = raw ? inner : entry.text;
      std::string problem = lexicon_entry_problem(text);
      if (!problem.empty()) {
        // A long entry is shown by its head: the report must not grow with the input.
        constexpr std::size_t shown = 80;
        const std::string head = text.size() > shown ? text.substr(0, shown) + "..." : text;
        problems[piece].push_back({at, "Invalid lexicon entry, " + problem + ": [" + head + "]"});
        continue;
      }
      hashes[at] = EntryCache::text_hash(entry.text, entry.stem());
    }
  });
  phases.next("entries cached");
  std::uint32_t capture = 0;
  bool captured = false;
  for (std::size_t piece = 0, at = 0; piece < pieces; ++piece) {
    const std::size_t last = entries.size() * (piece + 1) / pieces;
    auto problem = problems[piece].begin();
    for (; at < last; ++at) {
      const node::LexiconEntry& entry = entries[at];
      const int line = static_cast<int>(entry.location.position());
      if (problem != problems[piece].end() && problem->entry == at) {
        report(problem->message, line);
        ++problem;
        continue;
      }
      if (!captured) {
        capture = cache.capture_index(lexicon.annotation);
        captured = true;
      }
      cache.add(entry.text, capture, entry.stem(), line, hashes[at]);
    }
  }
}

void add_entry_to_cache(EntryCaches& caches, const std::string& table, std::string_view text,
                        const node::AssignCaptureGroup& capture, std::string_view stem, int line) {
  caches[table].add(text, capture, stem, line);
}

}  // namespace tir::compiler

#include "compiler/builder/lexicon_entries.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compiler/builder/lexicon_changes.h"
#include "compiler/builder/result_store.h"
#include "compiler/frontend/diagnostics.h"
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
  if (!is_raw_lexicon_entry(text)) return;
  // Overlapping quotes ("""" is raw) leave fewer than six characters: keep what follows the
  // first three rather than computing a negative length.
  const std::size_t keep = text.size() >= 6 ? text.size() - 6 : text.size() - 3;
  text = text.substr(3, keep);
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
        std::ostringstream message;
        message << "Could not find [" << given << "]";
        throw tir::Exception(message);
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

void add_entry_to_cache(EntryCaches& caches, const std::string& table, const std::string& text,
                        const node::AssignCaptureGroup& capture, const std::string& stem,
                        int line) {
  EntryCache& cache = caches[table];
  OrderedHash hash;
  hash.add(text);
  hash.add(stem);
  hash.add(capture.uri());
  for (const auto& [name, value] : capture.attributes()) {
    hash.add(name);
    hash.add(value);
  }
  const auto [first, last] = cache.seen.equal_range(hash.value());
  for (auto it = first; it != last; ++it) {
    const auto& [key, entry] = *it->second;
    if (key == text && entry.stem == stem && same_capture(entry.capture, capture)) return;
  }
  const auto added = cache.entries.emplace_hint(cache.entries.upper_bound(text), text,
                                                EntryInfo{text, capture, stem, false, line});
  cache.seen.emplace(hash.value(), &*added);
}

}  // namespace tir::compiler

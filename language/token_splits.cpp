/*
 * Cuts tokens into the parts that a table lists for their text, each part becoming a token of its
 * own. Parsing turns the table's text into entries and throws at the first bad line; the splitting
 * pass then walks a sentence list, asks the table about each eligible token and rewrites the list
 * in place. The parts of an entry join to exactly its form, which lets the pieces be cut from the
 * token's text by running offsets, keeping its capitals.
 */
#include "language/token_splits.h"

#include <sstream>

#include "document/blackboard.h"
#include "foundation/exception.h"
#include "language/language_module.h"
#include "language/language_state.h"
#include "language/reading_fixups.h"
#include "language/reading_flags.h"
#include "tokens/lookup_result.h"
#include "tokens/tokenizer.h"

namespace tir {

using namespace reading_flags;

namespace {

[[noreturn]] void refuse(const std::string& source, std::size_t line, const std::string& what) {
  throw Exception(source + ":" + std::to_string(line) + ": " + what);
}

// Also false for empty text, so a field such as "=to" is refused and every stored part has at
// least one byte.
bool lower_letters(std::string_view text) {
  for (const char c : text) {
    if (c < 'a' || c > 'z') return false;
  }
  return !text.empty();
}

// Tokens whose text some earlier step chose or whose readings are already fixed.
constexpr std::uint64_t kept_whole = property_lookup | token_map_reading | abbreviation_span |
                                     apostrophe_token | markup | measurement_part | final_readings;

}  // namespace

// A line is a form, a tab and its parts, each optionally with "=" and the form to look up instead.
// "gonna", tab, "gon=going na=to" gives lengths 3 and 2 with lookups "going" and "to". Skipped
// lines still count in the reported line number.
TokenSplits TokenSplits::parse(const std::string& text, const std::string& source) {
  TokenSplits table;
  std::istringstream lines(text);
  std::string line;
  std::size_t number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Without this, a blank line ending in CRLF would not be empty and would be refused for
    // lacking a tab.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) refuse(source, number, "expected the form, a tab and its parts");
    const std::string form = line.substr(0, tab);
    if (!lower_letters(form)) {
      refuse(source, number, "the form \"" + form + "\" is not lower-case ASCII letters");
    }
    if (form.size() > kLongestForm) {
      refuse(source, number,
             "the form \"" + form + "\" is longer than " + std::to_string(kLongestForm) + " bytes");
    }
    std::vector<Part> parts;
    std::string joined;
    std::istringstream fields(line.substr(tab + 1));
    std::string field;
    while (fields >> field) {
      if (parts.size() == kMostParts) {
        refuse(source, number, "more than " + std::to_string(kMostParts) + " parts");
      }
      Part part;
      const auto equals = field.find('=');
      const std::string part_text = field.substr(0, equals);
      if (equals != std::string::npos) {
        part.lookup = field.substr(equals + 1);
        if (part.lookup.empty()) refuse(source, number, "the part \"" + field + "\" has no form");
      }
      if (!lower_letters(part_text)) {
        refuse(source, number, "the part \"" + field + "\" is not lower-case ASCII letters");
      }
      part.length = part_text.size();
      joined += part_text;
      parts.push_back(std::move(part));
    }
    if (parts.size() < 2) refuse(source, number, "a form needs at least two parts");
    if (joined != form) {
      refuse(source, number, "the parts give \"" + joined + "\", not \"" + form + "\"");
    }
    if (table.entries_.size() == kMostEntries) {
      refuse(source, number, "more than " + std::to_string(kMostEntries) + " forms");
    }
    if (!table.entries_.emplace(form, std::move(parts)).second) {
      refuse(source, number, "the form \"" + form + "\" is listed twice");
    }
    set_bit(table.shapes_, shape_of(form));
    set_bit(table.inner_shapes_, inner_shape_of(form));
    if (form.size() < table.shortest_) table.shortest_ = form.size();
    if (form.size() > table.longest_) table.longest_ = form.size();
  }
  return table;
}

// Folds ASCII capitals only, so "Gonna" finds "gonna". Null when no form matches; otherwise the
// pointer refers into the table.
const std::vector<TokenSplits::Part>* TokenSplits::find_entry(std::string_view word) const {
  std::string key(word.size(), '\0');
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    key[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const auto entry = entries_.find(key);
  return entry == entries_.end() ? nullptr : &entry->second;
}

void split_tokens(Blackboard& blackboard, AnnotationCollection& sentence_list) {
  if (!blackboard.language_module || !blackboard.language_module->data) return;
  const TokenSplits* table = blackboard.language_module->data->splits.get();
  if (table == nullptr || table->empty()) return;
  const core::MorphData* chain =
      lookup_chain_empty(blackboard) ? nullptr : &*language_state(blackboard).morph_data;
  std::string word;
  // Inserted pieces are visited too, and one that is itself a listed form may be split again. This
  // ends because each piece is shorter than its form.
  for_each_token(sentence_list, [&](AnnotationCollection& list, Token* token) {
    // The length of its bytes first: it is at hand, and a text of any other length stays.
    const std::ptrdiff_t length = std::ptrdiff_t{token->end} - token->begin;
    if ((token->flags & kept_whole) != 0 || !table->fits(length)) return;
    const std::string_view text = token->text();
    // Where the text's size differs from the span, offsets in the text would not give document
    // positions.
    if (length != static_cast<std::ptrdiff_t>(text.size())) return;
    const std::vector<TokenSplits::Part>* parts = table->find(text);
    if (parts == nullptr) return;
    // The first part replaces the token's own text, which the pieces are cut from.
    word.assign(text);

    Token* previous = token;
    std::size_t offset = 0;
    for (const TokenSplits::Part& part : *parts) {
      Token* current = token;
      const std::string_view piece = std::string_view(word).substr(offset, part.length);
      const auto begin = token->begin + static_cast<std::int32_t>(offset);
      // Only the first part has offset 0. It reuses the token, which must survive the step:
      // "Gonna" at 10 to 15 becomes "Gon" at 10 to 13, and "na" at 13 to 15 is inserted behind it.
      if (offset == 0) {
        token->end = begin + static_cast<std::int32_t>(part.length);
        token->set_text(piece);
        token->properties.clear();
        token->readings.clear();
      } else {
        current = new Token(begin, begin + static_cast<std::int32_t>(part.length), piece);
        list.insert_after(previous, current);
      }
      add_properties(current);
      if (!part.lookup.empty() && chain != nullptr) {
        const auto results = chain->first(part.lookup);
        // A part whose lookup finds nothing stays without the flag and keeps what add_properties
        // gave it; the flag exempts the others from further splitting.
        if (!results.empty()) {
          assign_afst_results_token_obj(current, results);
          current->properties.erase("nf");
          current->flags |= final_readings;
        }
      }
      previous = current;
      offset += part.length;
    }
  });
}

}  // namespace tir

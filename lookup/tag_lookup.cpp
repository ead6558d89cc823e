/*
 * Turns a hash or at tag into lexicon readings. The first byte of the word picks a marker, and a
 * word without one ends there with no reading. Otherwise the word is cut into pieces, and the
 * first piece decides the route: either the lexicon matches sections over the whole tag text, or
 * each piece is looked up by itself and the results are joined behind the marker. Pieces are
 * pointers into the word's own bytes, so the word must stay alive and unchanged while they are in
 * use.
 */
#include "lookup/tag_lookup.h"

#include <unicode/uchar.h>
#include <utf8/checked.h>

#include "foundation/utf8.h"
#include "lookup/compound_lookup.h"
#include "lookup/compound_section_matcher.h"
#include "lookup/indexed_walk.h"

namespace tir::afst {

namespace {

using Range = std::pair<const char*, const char*>;

bool is_lower(unsigned cp) { return u_islower(static_cast<UChar32>(cp)) != 0; }
bool is_upper(unsigned cp) { return u_isupper(static_cast<UChar32>(cp)) != 0; }
bool is_digit(unsigned cp) { return u_isdigit(static_cast<UChar32>(cp)) != 0; }

}  // namespace

// Returns references to function statics, so a caller may keep the reference; up() takes the empty
// one as "not a tag".
const std::string& get_tag_property(const std::string& word) {
  static const std::string hash_tag = "#+hash-tag";
  static const std::string add_tag = "#+add-tag";
  static const std::string none;
  if (word.empty()) return none;
  if (word.front() == '#') return hash_tag;
  if (word.front() == '@') return add_tag;
  return none;
}

bool is_tag_begin_char(unsigned long code_point) { return code_point == '#' || code_point == '@'; }

bool all_caps(std::pair<const char*, const char*> range) {
  for (const char* pos = range.first; pos != range.second;) {
    if (!is_upper(tir::string::unicode::next(pos, range.second))) return false;
  }
  return true;
}

std::vector<Range> is_camelcase(const std::string& word) {
  std::vector<Range> pieces;
  if (word.size() < 2) return pieces;
  const char* const end = word.data() + word.size();
  const char* pos = word.data();
  tir::string::unicode::next(pos, end);  // the tag character
  const char* start = pos;
  bool first = true;
  while (pos != end) {
    const char* const before = pos;
    const unsigned c = tir::string::unicode::next(pos, end);
    const char* const after = pos;
    // The last code point has no successor to compare with, so it just closes the open piece.
    if (after == end) {
      pieces.emplace_back(start, end);
      break;
    }
    const char* lookahead = after;
    const unsigned n = tir::string::unicode::next(lookahead, end);
    if (c == '_') {
      pieces.emplace_back(start, before);
      start = after;
    } else if (!first && is_lower(c) && !is_lower(n)) {
      pieces.emplace_back(start, after);
      start = after;
    } else if (is_upper(c)) {
      if (is_upper(n)) {
        // A second look ahead finds where a run of capitals ends: in "#NBAFinals" the cut falls at
        // 'A', since 'F' is followed by 'i', giving "NBA" and "Finals".
        if (lookahead != end && is_lower(tir::string::unicode::next(lookahead, end))) {
          pieces.emplace_back(start, after);
          start = after;
        }
      } else if (is_digit(n)) {
        pieces.emplace_back(start, after);
        start = after;
      }
    } else if (is_digit(c) && !is_digit(n)) {
      pieces.emplace_back(start, after);
      start = after;
    } else if (c == '#') {
      start = after;
    }
    first = false;
  }
  return pieces;
}

TagLookup::TagLookup(std::shared_ptr<AFst> network, std::shared_ptr<ILookupConverter> converter)
    : word_lookup(std::move(network), std::move(converter)) {}

TagLookup::TagLookup(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
                     std::shared_ptr<ILookupConverter> converter)
    : word_lookup(std::move(network), std::move(converter)) {}

std::vector<std::string> TagLookup::up(const std::string& word) {
  const std::string& marker = get_tag_property(word);
  if (marker.empty()) return {};
  const auto pieces = is_camelcase(word);
  // The pieces are empty for a bare tag character, and the first piece is empty for "#_Ab", so
  // both are checked before its first byte is read.
  if (pieces.empty() || (pieces.front().first != pieces.front().second &&
                         *pieces.front().first >= 'a' && *pieces.front().first <= 'z')) {
    return section_path(word, marker);
  }
  return piece_path(word, marker, pieces);
}

std::vector<std::string> TagLookup::section_path(const std::string& word,
                                                 const std::string& marker) const {
  std::vector<std::string> result;
  const char* const end = word.data() + word.size();
  const char* begin = word.data() + 1;
  if (begin != end) {
    const char* next = begin;
    // A doubled tag character is skipped too: "##foo" is matched from "foo".
    if (is_tag_begin_char(tir::string::unicode::next(next, end))) begin = next;
  }
  using utf8_iterator::iterator;
  ResultsMementoV2 memento;
  utf8_iterator::match_section_skip_numbers(memento, *word_lookup.afst, iterator(begin, begin, end),
                                            iterator(begin, begin, end), iterator(end, begin, end),
                                            kTagMaxComponents);
  if (memento.candidates.empty()) return result;
  // A negative result leaves the tag without readings even though candidates were found.
  if (get_most_likely_components(word, memento.candidates) < 0) return result;
  for (const auto& candidate : memento.candidates) {
    result.push_back(marker + construct_stem_v2(word, candidate));
  }
  return result;
}

std::vector<std::string> TagLookup::piece_path(const std::string& word, const std::string& marker,
                                               const std::vector<Range>& pieces) const {
  (void)word;
  ResultCollectorUnsorted collector;
  const AFst& network = *word_lookup.afst;
  const ILookupConverter* converter = word_lookup.converter.get();
  // Walks `text` and keeps only the first reading it adds; true when it added one.
  auto first_reading = [&](const char* begin, const char* end) {
    // The collector is shared by all pieces, so the size beforehand separates this walk's readings
    // from those of earlier pieces.
    const std::size_t before = collector.results.size();
    walk_word(network, begin, end, collector);
    if (collector.results.size() == before) return false;
    collector.results.resize(before + 1);
    return true;
  };
  auto converted_reading = [&](const Range& piece) {
    if (converter == nullptr) return false;
    const std::string converted = (*converter)(std::string(piece.first, piece.second));
    return first_reading(converted.data(), converted.data() + converted.size());
  };
  for (const Range& piece : pieces) {
    const std::string_view text(piece.first, static_cast<std::size_t>(piece.second - piece.first));
    // This tests ASCII digits only; a piece of other Unicode digits is cut the same way but goes
    // on to the network.
    if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
      collector.results.emplace_back(text).append("+Num-Std");
      continue;
    }
    if (first_reading(piece.first, piece.second)) continue;
    if (!all_caps(piece)) {
      if (!converted_reading(piece)) collector.results.emplace_back(text).append("+Nn-Std+TLNF");
    } else {
      // The size is in bytes, and only three-byte capitals try the converter: an unknown "NASA"
      // becomes "NASA+Nn-Std+all-cap" directly.
      const bool found = text.size() == 3 && converted_reading(piece);
      if (!found) collector.results.emplace_back(text).append("+Nn-Std+all-cap");
    }
  }
  std::string reading = marker;
  // Each piece has left exactly one entry, in tag order: "#Top10" with "Top" unknown and no
  // converter gives "#+hash-tag#Top+Nn-Std+TLNF#10+Num-Std".
  for (const auto& text : collector.results) reading.append("#").append(text);
  return {reading};
}

}  // namespace tir::afst

// Compound readings from section cuts: search, choice of the most likely cuts, reading texts.
#include "lookup/compound_lookup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/string_utils.h"
#include "foundation/unicode.h"
#include "foundation/utf8.h"

namespace tir::afst {

namespace {

using tir::string::unicode::next;

// For every byte offset of `converted` that lies on a code point boundary, the offset of the
// same boundary in `word`; -1 elsewhere. Empty when the two cannot be aligned code point by
// code point.
std::vector<std::int64_t> boundary_map(const ILookupConverter& converter, const std::string& word,
                                       const std::string& converted) {
  // One slot more than `converted` has bytes, so that the offset just past the end, where a last
  // section may end, has an entry too.
  std::vector<std::int64_t> map(converted.size() + 1, -1);
  map[0] = 0;
  const char* const word_begin = word.data();
  const char* const word_end = word_begin + word.size();
  const char* w = word_begin;
  // Both texts are stepped in lockstep, since a character may change its byte length when lowered:
  // if a two-byte capital becomes three bytes, map[3] is 2.
  if (dynamic_cast<const LookupConverterLowercase*>(&converter) != nullptr) {
    // Lower-casing maps every code point to exactly one code point.
    const char* const converted_begin = converted.data();
    const char* const converted_end = converted_begin + converted.size();
    const char* c = converted_begin;
    while (w != word_end && c != converted_end) {
      next(w, word_end);
      next(c, converted_end);
      map[static_cast<std::size_t>(c - converted_begin)] = w - word_begin;
    }
    // One text ran out before the other, so the pairs made so far cannot be relied on. The empty
    // map makes search_compound keep the offsets of the searched text.
    if (w != word_end || c != converted_end) return {};
    return map;
  }
  // Another converter may turn one code point into several or into none, so each is converted
  // alone and the pieces are joined. The map holds only if the joined pieces equal the conversion
  // of the whole word, which fails for a converter that looks at neighbouring characters.
  std::string joined;
  joined.reserve(converted.size());
  while (w != word_end) {
    const char* start = w;
    next(w, word_end);
    joined += converter(std::string(start, w));
    // Must come before the write below: `map` ends at index converted.size(), and a longer
    // `joined` would write past it.
    if (joined.size() > converted.size()) return {};
    // A code point that converts to nothing leaves joined.size() as it was, so this overwrites the
    // earlier entry and the boundary moves behind the dropped character.
    map[joined.size()] = w - word_begin;
  }
  if (joined != converted) return {};
  return map;
}

// Moves every offset of the cuts through `map`; false (nothing changed) when one of them does
// not fall on a mapped boundary.
bool remap(std::vector<SectionPath>& candidates, const std::vector<std::int64_t>& map) {
  auto mapped = [&map](std::int64_t offset) {
    return offset >= 0 && static_cast<std::size_t>(offset) < map.size() &&
           map[static_cast<std::size_t>(offset)] >= 0;
  };
  // Every offset is checked before the second loop writes one. In a single pass, a failure halfway
  // would leave some cuts counted in `word` and the others in the searched text.
  for (const auto& candidate : candidates) {
    for (const auto& part : candidate) {
      if (!mapped(part.start) || !mapped(part.end)) return false;
    }
  }
  for (auto& candidate : candidates) {
    for (auto& part : candidate) {
      part.start = map[static_cast<std::size_t>(part.start)];
      part.end = map[static_cast<std::size_t>(part.end)];
    }
  }
  return true;
}

void run_search(ResultsMementoV2& memento, const AFst& network, const std::string& text,
                int max_components) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const utf8_iterator::iterator first(begin, begin, end);
  const utf8_iterator::iterator last(end, begin, end);
  utf8_iterator::match_section(memento, network, first, first, last, max_components);
}

// Position of the first '+', or the length of a text without one.
std::size_t first_plus(const std::string& text) {
  // A text without tags counts as all literal, so "haus" and "haus+Noun" both give 4 and compare
  // as equally long.
  const auto plus = text.find('+');
  return plus == std::string::npos ? text.size() : plus;
}

// A '+' followed by more than two characters, the first of them 'N'.
bool has_noun_tag(const std::string& text) {
  // "+Noun" has four characters after the '+' and passes; "+NN" has two and does not.
  const auto plus = text.find('+');
  return plus != std::string::npos && text.size() - plus - 1 > 2 && text[plus + 1] == 'N';
}

bool begins_with(const std::string& word, const std::string& prefix) {
  return word.size() >= prefix.size() && word.compare(0, prefix.size(), prefix) == 0;
}

// Taking the minimum matters because resize to a larger count would add empty cuts.
void keep_first(std::vector<SectionPath>& candidates, std::size_t count) {
  candidates.resize(std::min(candidates.size(), count));
}

// Needs at least two candidates. References to the second one dangle afterwards, so the caller has
// to return at once.
void keep_second(std::vector<SectionPath>& candidates) {
  candidates[0] = std::move(candidates[1]);
  candidates.resize(1);
}

// Gives each non-empty section exactly one added '#' unless it brings its own: "#ab" and "cd+Noun"
// become "#ab#cd+Noun".
void append_components(std::string& result, const SectionPath& parts) {
  for (const auto& part : parts) {
    if (part.text.empty()) continue;
    if (part.text.front() != '#') result += '#';
    result += part.text;
  }
}

// Shared last stage of the three `up` methods. It changes `cuts`: the genitive filter runs first,
// so that a rejected cut cannot win the choice or push out a better one, and the choice then
// leaves at most two cuts, each giving one reading. `choice_word` serves only the comparison of
// literals and may differ from the text the offsets count in.
std::vector<std::string> readings(const std::string& word, CompoundCuts& cuts,
                                  const std::string& choice_word, bool genitives) {
  auto& candidates = cuts.memento.candidates;
  if (candidates.empty()) return {};
  if (genitives) filter_genetives(candidates);
  if (get_most_likely_components(choice_word, candidates) < 0) return {};
  // construct_stem_v3 slices this text at the last section's start, so it has to be the text that
  // the offsets refer to.
  const std::string& cut_word = cuts.offsets_in_searched ? cuts.searched : word;
  std::vector<std::string> result;
  result.reserve(candidates.size());
  for (const auto& candidate : candidates) result.push_back(construct_stem_v3(cut_word, candidate));
  return result;
}

}  // namespace

// Searches the converted word, then carries the offsets back to `word`, so that readings can keep
// the spelling of the input. A null converter means the word is searched as it stands.
CompoundCuts search_compound(const AFst& network, const ILookupConverter* converter,
                             const std::string& word, int max_components) {
  CompoundCuts cuts;
  cuts.searched = converter != nullptr ? (*converter)(word) : word;
  run_search(cuts.memento, network, cuts.searched, max_components);
  if (converter == nullptr || cuts.searched == word || cuts.memento.candidates.empty()) {
    return cuts;
  }
  const auto map = boundary_map(*converter, word, cuts.searched);
  // On either failure the offsets are still those of the searched text, and the flag tells
  // `readings` to slice that text instead of the word.
  if (map.empty() || !remap(cuts.memento.candidates, map)) cuts.offsets_in_searched = true;
  return cuts;
}

// --- CompoundLookupV3 -------------------------------------------------------------------

CompoundLookupV3::CompoundLookupV3(std::shared_ptr<AFst> network,
                                   std::shared_ptr<ILookupConverter> converter,
                                   const nlohmann::json& parameters)
    : word_lookup_(std::move(network), std::move(converter)) {
  set_configuration_parameters(parameters);
}

CompoundLookupV3::CompoundLookupV3(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
                                   std::shared_ptr<ILookupConverter> converter,
                                   const nlohmann::json& parameters)
    : word_lookup_(std::move(network), std::move(converter)) {
  set_configuration_parameters(parameters);
}

void CompoundLookupV3::set_configuration_parameters(const nlohmann::json& parameters) {
  // Parameters that are no object, null included, leave the current limit as it is, and so does an
  // object without the key.
  if (!parameters.is_object()) return;
  const auto it = parameters.find("max_components");
  if (it == parameters.end()) return;
  if (it->is_number_float()) {
    const double value = std::trunc(it->get<double>());
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    // The range is clamped before the cast because converting an out-of-range double to an integer
    // is undefined; NaN passes through clamp unchanged and needs its own test. 3.9 gives 3, and
    // 1e12 gives 2147483647.
    max_components_ =
        std::isnan(value) ? 0 : static_cast<std::int32_t>(std::clamp(value, low, high));
    return;
  }
  // Integers keep their low 32 bits; booleans give 1 and 0; anything else raises type_error 302.
  max_components_ = it->get<std::int32_t>();
}

// The cuts come back as found, neither filtered nor ranked, with offsets into the converted word.
// Use get_mapped_candidates where offsets into `word` are needed.
ResultsMementoV2 CompoundLookupV3::get_candidates(const std::string& word) const {
  ResultsMementoV2 memento;
  run_search(memento, *word_lookup_.afst, word_lookup_.convert(word), max_components_);
  return memento;
}

CompoundCuts CompoundLookupV3::get_mapped_candidates(const std::string& word) const {
  return search_compound(*word_lookup_.afst, word_lookup_.converter.get(), word, max_components_);
}

// Drops cuts with invalid tags before the last section, and compares literals with the word as
// given, not as converted.
std::vector<std::string> CompoundLookupV3::up(const std::string& word) {
  auto cuts = get_mapped_candidates(word);
  return readings(word, cuts, word, true);
}

// --- CompoundLookupV2 -------------------------------------------------------------------

CompoundLookupV2::CompoundLookupV2(std::shared_ptr<AFst> network,
                                   std::shared_ptr<ILookupConverter> converter)
    : word_lookup_(std::move(network), std::move(converter)) {}

CompoundLookupV2::CompoundLookupV2(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
                                   std::shared_ptr<ILookupConverter> converter)
    : word_lookup_(std::move(network), std::move(converter)) {}

// Differs from V3 in three ways: the section limit is fixed, no cut is dropped for its tags, and
// literals are compared with the converted word. The last matters because the comparison is
// bytewise: "haus" begins "hausboot" but not "Hausboot".
std::vector<std::string> CompoundLookupV2::up(const std::string& word) {
  auto cuts = search_compound(*word_lookup_.afst, word_lookup_.converter.get(), word,
                              kDefaultMaxComponents);
  return readings(word, cuts, cuts.searched, false);
}

// --- CompoundLookupNumbers --------------------------------------------------------------

CompoundLookupNumbers::CompoundLookupNumbers(std::shared_ptr<AFst> network,
                                             std::shared_ptr<ILookupConverter> converter,
                                             const nlohmann::json& parameters)
    : compound_lookup_(std::move(network), std::move(converter), parameters) {}

CompoundLookupNumbers::CompoundLookupNumbers(std::shared_ptr<fst::VectorFst<fst::StdArc>> network,
                                             std::shared_ptr<ILookupConverter> converter,
                                             const nlohmann::json& parameters)
    : compound_lookup_(std::move(network), std::move(converter), parameters) {}

std::vector<std::string> CompoundLookupNumbers::up(const std::string& word) {
  // Uses V3's search and its configured limit, but skips the genitive filter, so cuts with such
  // tags in front sections survive.
  auto cuts = compound_lookup_.get_mapped_candidates(word);
  return readings(word, cuts, word, false);
}

// --- Choosing cuts and writing readings -------------------------------------------------

void filter_genetives(std::vector<SectionPath>& candidates) {
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [](const SectionPath& candidate) {
                                    if (candidate.empty()) return true;
                                    // The last section is exempt: of three sections, the first two
                                    // are tested. A cut of one section always stays, and
                                    // get_most_likely_components deals with it.
                                    return candidate.size() >= 2 &&
                                           std::any_of(candidate.begin(), candidate.end() - 1,
                                                       [](const EndOffsetResultPartV2& part) {
                                                         return has_invalid_tags(part.text);
                                                       });
                                  }),
                   candidates.end());
}

// Reduces `candidates` to the cuts worth reading. Returns -1 with the list emptied when the word
// is no compound, 0 for a lone cut left as it is, and otherwise the number of cuts kept, 1 or 2.
// Callers should test for a negative value, since 0 still leaves one cut.
int get_most_likely_components(const std::string& word, std::vector<SectionPath>& candidates) {
  if (candidates.empty()) return -1;
  if (candidates.size() == 1) {
    if (candidates.front().size() == 1) {
      candidates.clear();
      return -1;
    }
    return 0;
  }
  // Stable: cuts with equal numbers of sections keep the order in which the search found them.
  std::stable_sort(candidates.begin(), candidates.end(), SortByNumberOfParts());
  const SectionPath& first = candidates[0];
  const SectionPath& second = candidates[1];
  // After sorting, a one-section cut comes first if there is one. The network then knows the word
  // as a whole, so the longer cuts go too: sizes 3, 1, 2 sort to 1, 2, 3 and all are cleared.
  if (first.size() == 1) {
    candidates.clear();
    return -1;
  }
  if (first.size() < second.size()) {
    keep_first(candidates, 1);
    return 1;
  }
  // Both leading cuts have the same number of sections from here on, so one index serves both.
  // Further cuts of that size are not compared and are dropped by each outcome below.
  const std::size_t count = first.size();
  std::string stems;
  for (std::size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    // Only the lengths before the '+' are compared, not the letters. While they agree, the first
    // cut's literals collect in `stems` as the shared beginning.
    if (first_plus(first[i].text) == first_plus(second[i].text)) {
      stems.append(first[i].literal());
      if (last) break;
      continue;
    }
    // Cuts that already differ in their first section share no beginning to build on, so both are
    // kept.
    if (i == 0) break;
    // The cut whose literals spell the beginning of the word wins, the first being asked first.
    // For the word "abcde" with literals ab, cdxx against ab, cde, "abcdxx" is no prefix and
    // "abcde" is, so the second cut is kept.
    if (begins_with(word, stems + std::string(first[i].literal()))) {
      keep_first(candidates, 1);
      return 1;
    }
    if (begins_with(word, stems + std::string(second[i].literal()))) {
      keep_second(candidates);
      return 1;
    }
    // Tags decide only in the last section; a difference further forward that spelling did not
    // settle leaves both cuts.
    if (!last) break;
    if (has_noun_tag(first[i].text)) {
      keep_first(candidates, 1);
      return 1;
    }
    // The second cut wins by its noun tag only if the first has no tag at all; a first cut with
    // some other tag leaves the choice open.
    if (first[i].text.find('+') == std::string::npos && has_noun_tag(second[i].text)) {
      keep_second(candidates);
      return 1;
    }
    break;
  }
  keep_first(candidates, 2);
  return 2;
}

// Writes "#$", the word up to the last section, that section's stem, and then all sections with
// their tags. For "Hausboote" cut into "haus+Noun" at 0 and "boot+Noun" at 4 this gives
// "#$Hausboot#haus+Noun#boot+Noun": the front keeps the input's spelling and the ending is
// replaced by the stem.
std::string construct_stem_v3(const std::string& word, const SectionPath& parts) {
  if (word.find('#') != std::string::npos) return construct_stem_v2(word, parts);
  std::string result = "#$";
  if (!parts.empty()) {
    const auto& last = parts.back();
    // Without the clamp, a negative start would become a huge unsigned count and copy the whole
    // word.
    const auto cut = static_cast<std::size_t>(
        std::clamp<std::int64_t>(last.start, 0, static_cast<std::int64_t>(word.size())));
    result.append(word, 0, cut);
    const std::string stem = fst_label_stem(last.text);
    std::string lowered;
    if (!stem.empty() && tir::string::lower_initial_cap_word(stem, lowered)) {
      result += lowered;
    } else {
      result += stem;
    }
  }
  append_components(result, parts);
  return result;
}

// Writes the sections alone, without the "#$" stem. Unlike append_components it puts '#' before a
// text that already begins with one, which doubles it.
std::string construct_stem_v2(const std::string& /*word*/, const SectionPath& parts) {
  std::string result;
  for (const auto& part : parts) {
    if (part.text.empty()) continue;
    result += '#';
    result += part.text;
  }
  return result;
}

// Like construct_stem_v3, but with the whole word unchanged in place of the stem.
std::string construct_literal(const std::string& word, const SectionPath& parts) {
  std::string result = "#$" + word;
  append_components(result, parts);
  return result;
}

// Without a '+', find gives npos and the whole text is returned; a text that begins with '+' gives
// an empty stem.
std::string fst_label_stem(const std::string& text) { return text.substr(0, text.find('+')); }

// Returns the position of the second '+', not a truth value: "a+Noun+Sg" gives 6 and "a+Noun"
// gives npos. Compare the result with npos, which is itself non-zero.
std::size_t has_properties(const std::string& text) {
  const auto first = text.find('+');
  if (first == std::string::npos) return std::string::npos;
  return text.find('+', first + 1);
}

}  // namespace tir::afst

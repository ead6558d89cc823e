#include "rules/capture_items.h"

#include <limits>

namespace tir::optimisation {

namespace {

constexpr std::uint32_t kind_mask = 0xFF000000;
constexpr std::uint32_t capture_begin = 0x60000000;
constexpr std::uint32_t capture_end = 0x70000000;
constexpr std::uint32_t id_mask = 0x00FFFFFF;

// The end of the list `from` stands in: a null position lies after its last annotation.
std::int32_t list_end(const Annotation* from) {
  if (from == nullptr) return std::numeric_limits<std::int32_t>::max();
  while (from->next != nullptr) from = from->next;
  return from->end;
}

std::int32_t offset_of(const Annotation* at, const Annotation* in_list) {
  return at != nullptr ? at->begin : list_end(in_list);
}

std::int32_t start_of(const Item& item) { return offset_of(item.begin, nullptr); }
std::int32_t stop_of(const Item& item) { return offset_of(item.end, item.begin); }

enum class verdict { keep_both, next_anchor, remove_anchor, remove_later };

// How the later result B fares against the anchor A when their first items start together and
// they have as many items.
verdict compare_items(const Result& a_items, const Result& b_items) {
  const std::size_t last = a_items.size() - 1;
  for (std::size_t j = 0; j <= last; ++j) {
    const Item& a = a_items[j];
    const Item& b = b_items[j];
    if (a.capture_id != b.capture_id) return verdict::next_anchor;
    const std::int32_t a_start = start_of(a);
    const std::int32_t b_start = start_of(b);
    const std::int32_t a_stop = stop_of(a);
    const std::int32_t b_stop = stop_of(b);
    if (a_start == b_start && a_stop == b_stop) {
      if (j != last) continue;
      const bool a_closes = a.end != nullptr && a.end->type == EndAnnotation::type_id;
      const bool b_closes = b.end != nullptr && b.end->type == EndAnnotation::type_id;
      return a_closes && !b_closes ? verdict::remove_later : verdict::remove_anchor;
    }
    if (a_start == b_start && b_stop > a_stop) return verdict::remove_anchor;
    if ((a_start == b_start && b_stop < a_stop) || (a_start < b_start && b_stop <= a_stop)) {
      return a.shortest ? verdict::remove_anchor : verdict::remove_later;
    }
    if (a_start < b_start) continue;  // b stops after a: they overlap
    if (b_stop < a_stop) continue;    // b starts earlier and stops inside a
    return verdict::remove_anchor;    // b contains a
  }
  return verdict::keep_both;
}

}  // namespace

Result make_items(const matcher::Match& match, const matcher::MatcherInterface& matcher) {
  Result items;
  const std::size_t n = match.size();
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint32_t label = std::get<1>(match[j]);
    if ((label & kind_mask) != capture_begin) continue;
    const std::uint32_t id = label & id_mask;
    std::size_t k = j;
    while (k < n && std::get<1>(match[k]) != (capture_end | id)) ++k;
    if (k == n) continue;

    const Annotation* begin = std::get<0>(match[j]);
    const Annotation* end = std::get<0>(match[k]);
    // A capture that opens at the end of the list covers nothing; one that closes there covers
    // the rest of the list.
    if (begin == nullptr || begin->begin >= offset_of(end, begin)) continue;

    Item& item = items.emplace_back();
    item.capture_id = id;
    item.begin = begin;
    item.end = end;
    if (k + 1 < n) {
      const std::uint32_t attribute_label = std::get<1>(match[k + 1]);
      if ((attribute_label & kind_mask) == 0) {
        item.attributes = matcher.input_symbol(static_cast<int>(attribute_label));
        item.shortest = item.attributes.find("match=\"shortest\"") != std::string::npos;
      }
    }
  }
  return items;
}

void prune(Results& results) {
  std::size_t m = 0;
  while (m < results.size()) {
    std::size_t i = m + 1;
    bool next_anchor = false;
    while (!next_anchor && i < results.size()) {
      const Result& a = results[m];
      const Result& b = results[i];
      if (a.empty() || b.empty() || start_of(a.front()) != start_of(b.front())) {
        ++i;
        continue;
      }
      verdict decision;
      if (a.size() < b.size()) {
        decision = verdict::remove_anchor;
      } else if (b.size() < a.size()) {
        // The anchor moves on as well, so the results after B never meet this anchor.
        results.erase(results.begin() + static_cast<std::ptrdiff_t>(i));
        decision = verdict::next_anchor;
      } else {
        decision = compare_items(a, b);
      }
      switch (decision) {
        case verdict::keep_both:
          ++i;
          break;
        case verdict::next_anchor:
          next_anchor = true;
          break;
        case verdict::remove_anchor:
          results.erase(results.begin() + static_cast<std::ptrdiff_t>(m));
          i = m + 1;
          break;
        case verdict::remove_later:
          results.erase(results.begin() + static_cast<std::ptrdiff_t>(i));
          break;
      }
    }
    ++m;
  }
}

}  // namespace tir::optimisation

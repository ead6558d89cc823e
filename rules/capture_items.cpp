#include "rules/capture_items.h"

#include <algorithm>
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

// The weighing within one group of results that start together: `group` holds their indices
// in list order; the results it removes are marked in `removed` and leave `group`.
void prune_group(const Results& results, std::vector<std::size_t>& group,
                 std::vector<bool>& removed) {
  auto remove = [&group, &removed](std::size_t at) {
    removed[group[at]] = true;
    group.erase(group.begin() + static_cast<std::ptrdiff_t>(at));
  };
  std::size_t m = 0;
  while (m < group.size()) {
    std::size_t i = m + 1;
    bool next_anchor = false;
    while (!next_anchor && i < group.size()) {
      const Result& a = results[group[m]];
      const Result& b = results[group[i]];
      verdict decision;
      if (a.size() < b.size()) {
        decision = verdict::remove_anchor;
      } else if (b.size() < a.size()) {
        // The anchor moves on as well, so the results after B never meet this anchor.
        remove(i);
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
          remove(m);
          i = m + 1;
          break;
        case verdict::remove_later:
          remove(i);
          break;
      }
    }
    ++m;
  }
}

}  // namespace

Result make_items(const matcher::Match& match, const matcher::MatcherInterface& matcher) {
  Result items;
  make_items(match, matcher, items);
  return items;
}

void make_items(const matcher::Match& match, const matcher::MatcherInterface& matcher,
                Result& items) {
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
}

void prune(Results& results) {
  // A result is only weighed against another one: most rules match once per pass, and the
  // bookkeeping below would cost them three allocations and a sort buffer for nothing.
  if (results.size() < 2) return;
  // Only results whose first items start together are weighed against each other, so each such
  // group runs the weighing on its own, in list order; the survivors keep their places. A
  // sentence that is not split into shorter ones can hold many thousands of results.
  std::vector<std::size_t> order;
  order.reserve(results.size());
  for (std::size_t k = 0; k < results.size(); ++k) {
    if (!results[k].empty()) order.push_back(k);
  }
  std::vector<std::int32_t> starts(results.size(), 0);
  for (const std::size_t k : order) starts[k] = start_of(results[k].front());
  std::stable_sort(order.begin(), order.end(),
                   [&starts](std::size_t x, std::size_t y) { return starts[x] < starts[y]; });

  std::vector<bool> removed(results.size(), false);
  std::vector<std::size_t> group;
  for (std::size_t first = 0; first < order.size();) {
    std::size_t last = first + 1;
    while (last < order.size() && starts[order[last]] == starts[order[first]]) ++last;
    if (last - first > 1) {
      group.assign(order.begin() + static_cast<std::ptrdiff_t>(first),
                   order.begin() + static_cast<std::ptrdiff_t>(last));
      prune_group(results, group, removed);
    }
    first = last;
  }

  std::size_t kept = 0;
  for (std::size_t k = 0; k < results.size(); ++k) {
    if (removed[k]) continue;
    if (kept != k) results[kept] = std::move(results[k]);
    ++kept;
  }
  results.resize(kept);
}

}  // namespace tir::optimisation

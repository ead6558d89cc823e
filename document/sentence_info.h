// A document's sentence index: one entry per sentence, ordered by begin offset, each with the
// sentence and its own annotation list. The entries point into the document's annotations and
// must not outlive them. Header-only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "document/annotation.h"

namespace tir {

// One entry of a document's sentence index: the sentence and its own annotation list.
class SentenceInfo {
 public:
  explicit SentenceInfo(Sentence* sentence)
      : sentence(sentence), annotations(sentence != nullptr ? &sentence->annotations : nullptr) {}

  Sentence* sentence;
  vexlan::common::RawPtrList<Annotation>* annotations;
};

// The sentence containing `offset` in an index of (begin offset, SentenceInfo) pairs: the last
// entry beginning at or before it, and the first entry for offset 0. Null when there is none.
// Logarithmic in the index's size.
// find_sentence() as a place in the index, or index.size() when there is none.
template <typename Index>
std::size_t find_sentence_place(const Index& index, unsigned int offset) {
  if (index.empty()) return 0;
  if (offset == 0) return 0;
  const auto after =
      std::upper_bound(index.begin(), index.end(), offset,
                       [](unsigned int value, const auto& entry) { return value < entry.first; });
  if (after == index.begin()) return index.size();
  return static_cast<std::size_t>(std::prev(after) - index.begin());
}

template <typename Index>
auto find_sentence(Index& index, unsigned int offset) -> decltype(&index.front().second) {
  const std::size_t place = find_sentence_place(index, offset);
  return place < index.size() ? &index[place].second : nullptr;
}

}  // namespace tir

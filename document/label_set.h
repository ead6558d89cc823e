// The labels a sentence holds (encoded token and concept ids), as a sorted vector: a sentence
// holds a few dozen, every token's encoding adds to them and every candidate test reads them, so
// a contiguous array beats a tree of nodes both in allocations and in the reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace tir {

class LabelSet {
 public:
  using value_type = unsigned int;
  using const_iterator = std::vector<unsigned int>::const_iterator;
  using iterator = const_iterator;

  LabelSet() = default;
  LabelSet(std::initializer_list<unsigned int> labels) {
    for (const unsigned int label : labels) insert(label);
  }

  // False when the label was there already.
  bool insert(unsigned int label) {
    // Labels mostly come in ascending order (a token's ids are sorted): try the end first.
    if (labels_.empty() || labels_.back() < label) {
      labels_.push_back(label);
      return true;
    }
    const auto at = std::lower_bound(labels_.begin(), labels_.end(), label);
    if (at != labels_.end() && *at == label) return false;
    labels_.insert(at, label);
    return true;
  }
  // Inserts the labels of [first, last), which must be sorted and distinct.
  void insert_sorted(const unsigned int* first, const unsigned int* last) {
    if (labels_.empty()) {
      labels_.assign(first, last);
      return;
    }
    const std::size_t before = labels_.size();
    labels_.insert(labels_.end(), first, last);
    const auto middle = labels_.begin() + static_cast<std::ptrdiff_t>(before);
    std::inplace_merge(labels_.begin(), middle, labels_.end());
    labels_.erase(std::unique(labels_.begin(), labels_.end()), labels_.end());
  }
  bool contains(unsigned int label) const {
    return std::binary_search(labels_.begin(), labels_.end(), label);
  }
  std::size_t count(unsigned int label) const { return contains(label) ? 1 : 0; }

  // Keeps the room.
  void clear() { labels_.clear(); }
  bool empty() const { return labels_.empty(); }
  std::size_t size() const { return labels_.size(); }
  const_iterator begin() const { return labels_.begin(); }
  const_iterator end() const { return labels_.end(); }

  bool operator==(const LabelSet& other) const { return labels_ == other.labels_; }
  bool operator!=(const LabelSet& other) const { return labels_ != other.labels_; }

 private:
  std::vector<unsigned int> labels_;
};

}  // namespace tir

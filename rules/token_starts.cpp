#include "rules/token_starts.h"

#include <algorithm>

#include "rules/rule_labels.h"

namespace tir::matcher {

void TokenStarts::build() const {
  tokens_.clear();
  keyed_.clear();
  for (Annotation* at = first_; at != nullptr; at = at->next) {
    if (at->type != Token::type_id) continue;
    const auto ordinal = static_cast<std::uint32_t>(tokens_.size());
    tokens_.push_back(at);
    for (const unsigned id : static_cast<const Token*>(at)->ids) {
      keyed_.emplace_back(id | kind_token, ordinal);
    }
  }
  std::sort(keyed_.begin(), keyed_.end());
  built_ = true;
}

void TokenStarts::append(std::uint32_t label, std::vector<std::uint32_t>& out) const {
  if (!built_) build();
  auto at = std::lower_bound(keyed_.begin(), keyed_.end(), std::make_pair(label, std::uint32_t{0}));
  std::uint32_t last = 0;
  bool any = false;
  for (; at != keyed_.end() && at->first == label; ++at) {
    // A token that holds the id twice is one start.
    if (any && at->second == last) continue;
    out.push_back(at->second);
    last = at->second;
    any = true;
  }
}

}  // namespace tir::matcher

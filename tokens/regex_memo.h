// What one regular expression answered for the short texts met last, so that a text met again
// is answered by a look-up: the words that intake matches against an expression of many
// alternatives (an abbreviation before a full stop, a number that may carry a unit) recur all
// through a text, and one match costs more than a thousand instructions. One memo per thread
// and expression role; it holds the expression it answers for, so that the expression's
// address names it for as long as answers are kept, and forgets them all when it meets another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "foundation/regex.h"
#include "foundation/short_text_hash.h"

namespace tir {

template <typename Answer>
class RegexMemo {
 public:
  // Texts longer than this are answered by `compute` every time.
  static constexpr std::size_t max_text = 23;

  // The answer for `text` under `expression`: the kept one, or what compute() gives, kept.
  template <typename Compute>
  Answer answer(const Regex& expression, std::string_view text, Compute&& compute) {
    if (text.size() > max_text) return compute();
    if (expression.expression() != expression_) {
      slots_ = {};
      expression_ = expression.expression();
    }
    const std::size_t hash = short_text_hash(text);
    Slot& slot = slots_[(hash ^ (hash >> 21)) % kSlots];
    if (slot.used && slot.size == text.size() &&
        (text.empty() || std::memcmp(slot.text, text.data(), text.size()) == 0)) {
      return slot.answer;
    }
    const Answer answer = compute();
    slot.used = true;
    slot.size = static_cast<std::uint8_t>(text.size());
    if (!text.empty()) std::memcpy(slot.text, text.data(), text.size());
    slot.answer = answer;
    return answer;
  }

 private:
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    char text[max_text];
    std::uint8_t size = 0;
    bool used = false;
    Answer answer{};
  };

  std::shared_ptr<const CompiledRegex> expression_;
  std::array<Slot, kSlots> slots_{};
};

}  // namespace tir

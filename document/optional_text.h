// A text that may be absent, held behind one pointer: for a member that most objects of a kind
// never set, it costs 8 bytes where std::optional<std::string> costs 40. Reads like the optional
// it replaces (test, dereference, assignment of a text).
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace tir {

class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(const OptionalText& other)
      : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  OptionalText(OptionalText&&) noexcept = default;
  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  OptionalText& operator=(OptionalText&&) noexcept = default;
  OptionalText& operator=(std::string text) {
    text_ = std::make_unique<std::string>(std::move(text));
    return *this;
  }

  explicit operator bool() const { return text_ != nullptr; }
  bool has_value() const { return text_ != nullptr; }
  // Only when there is a text.
  const std::string& operator*() const { return *text_; }
  void reset() { text_.reset(); }

  friend bool operator==(const OptionalText& text, const std::optional<std::string>& other) {
    return text ? other && *other == *text : !other;
  }
  friend bool operator!=(const OptionalText& text, const std::optional<std::string>& other) {
    return !(text == other);
  }
  friend std::ostream& operator<<(std::ostream& out, const OptionalText& text) {
    return text ? out << '"' << *text << '"' : out << "(none)";
  }

 private:
  std::unique_ptr<std::string> text_;
};

}  // namespace tir

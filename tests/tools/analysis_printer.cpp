/*
 * Turns the analysis JSON into plain text lines in one streaming pass, without building a document
 * tree. The JSON parser calls the printer's handlers; scalars go through scalar(), arrays and
 * objects through open() and close(), and the first two of these pass each value to element(),
 * which decides by the innermost record's role and the value's position. A stack of frames tracks
 * the nesting, while text gathers in shared buffers that are reset when a new item opens. A token
 * is written only when its record closes, so a record cut off by a parse error leaves no partial
 * line. The caller must flush once after parsing to get the remaining lines out.
 */
#include "analysis_printer.h"

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexlan::cli {

namespace {

using nlohmann::json;

// Line breaks and tabs in a token would break its line.
void append_one_line(std::string& out, const std::string& text) {
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
}

enum class Kind { kOther, kSigned, kUnsigned, kString, kArray, kObject };

// What an open array or object of the result is to the printer.
enum class Role {
  kRoot,       // the result object
  kSentences,  // [sentence...]
  kSentence,   // [1, start, end, [item...], ...]
  kItems,      // [item...]: tokens and concepts
  kItem,       // [3, start, end, text, [property...], [reading...], ...]
  kProperties,
  kReadings,
  kReading,  // [stem, pos, extra..., [part...]?] as stem/POS+EXTRA(PART PART)
  kParts,
};

// Reads the result's events in order and writes each token's line when its record closes. A
// value the printer has no use for is passed over by depth alone.
class Printer : public nlohmann::json_sax<json> {
 public:
  explicit Printer(std::ostream& out) : out_(out) {}

  // The handlers return true even for values of the wrong shape, because false would make the
  // parser stop; bad shapes only affect the record that holds them.
  bool null() override { return scalar(Kind::kOther); }
  bool boolean(bool) override { return scalar(Kind::kOther); }
  bool number_integer(number_integer_t value) override {
    // Only a record's type can be signed and still count: an offset must not be.
    return scalar(Kind::kSigned, nullptr, value == 3 ? 3 : 0);
  }
  // A whole number too large for 64 bits arrives as a float instead, so it becomes kOther and
  // fails as an offset.
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(Kind::kUnsigned, nullptr, value);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::kOther); }
  bool string(string_t& value) override { return scalar(Kind::kString, &value); }
  bool binary(binary_t&) override { return scalar(Kind::kOther); }

  bool start_object(std::size_t) override { return open(Kind::kObject); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Kind::kArray); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // The skipped_ test matters because a passed-over object pushes no frame: its keys arrive
    // while the root is still on top, and a nested "sentences" would otherwise be taken for the
    // root's.
    if (skipped_ == 0 && !frames_.empty() && frames_.back().role == Role::kRoot) {
      sentences_next_ = name == "sentences";
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  struct Frame {
    Role role;
    std::size_t index = 0;  // of the next element
    std::size_t mark = 0;   // a reading's start in the readings text
  };

  bool scalar(Kind kind, const std::string* text = nullptr, std::uint64_t number = 0) {
    // The result is dropped because it only says whether a container is to be opened. The call
    // still counts the scalar, which keeps later elements at their right positions.
    if (skipped_ == 0 && !frames_.empty()) element(kind, text, number);
    return true;
  }

  // Once one container is refused, everything inside it only moves skipped_ up and down, and
  // close() brings it back to 0 at the matching end. The refused container was already counted by
  // element(), so it still takes up one position in its parent.
  bool open(Kind kind) {
    if (skipped_ != 0) {
      ++skipped_;
      return true;
    }
    Role role = Role::kRoot;
    const bool used = frames_.empty() ? kind == Kind::kObject : element(kind, nullptr, 0, &role);
    if (!used) {
      skipped_ = 1;
      return true;
    }
    Frame frame{role};
    // The mark is taken after element() has added the separator, so undoing a short reading keeps
    // the " | " or space before it.
    if (role == Role::kReading) frame.mark = readings_.size();
    frames_.push_back(frame);
    return true;
  }

  bool close() {
    if (skipped_ != 0) {
      --skipped_;
      return true;
    }
    const Frame frame = frames_.back();
    frames_.pop_back();
    switch (frame.role) {
      case Role::kItem:
        // An index of 4 means that type, start, end and text were all present; properties and
        // readings may be missing.
        if (frame.index >= 4 && item_ok_) write_token();
        break;
      case Role::kProperties:
        // This goes by the element count, not the text, so a list such as [1] still gets its
        // column, though an empty one.
        has_properties_ = frame.index != 0;
        break;
      case Role::kReading:
        // A reading needs both stem and tag. For ["a"] the "a" already written is cut back to the
        // mark and replaced by "?".
        if (frame.index < 2) {
          readings_.resize(frame.mark);
          readings_ += '?';
        }
        break;
      case Role::kParts:
        readings_ += ')';
        break;
      case Role::kSentences:
        flush();
        break;
      default:
        break;
    }
    return true;
  }

  // One element of the innermost open record. For an array or object, whether the printer
  // opens it, and as what.
  bool element(Kind kind, const std::string* text, std::uint64_t number, Role* opens = nullptr) {
    // This reference into frames_ stays valid because open() pushes the new frame only after
    // element() has returned.
    Frame& frame = frames_.back();
    const std::size_t index = frame.index++;
    const auto open_as = [opens](Role role) {
      *opens = role;
      return true;
    };
    switch (frame.role) {
      case Role::kRoot:
        // Only arrays lead to open_as(), since scalars come with a null opens pointer.
        if (kind == Kind::kArray && sentences_next_) return open_as(Role::kSentences);
        return false;
      case Role::kSentences:
        if (kind != Kind::kArray) return false;
        sentence_ok_ = true;
        return open_as(Role::kSentence);
      case Role::kSentence:
        return sentence_element(index, kind, number) && open_as(Role::kItems);
      case Role::kItems:
        if (kind != Kind::kArray) return false;
        item_ok_ = true;
        text_.clear();
        has_properties_ = false;
        properties_.clear();
        readings_.clear();
        return open_as(Role::kItem);
      case Role::kItem:
        return item_element(index, kind, text, number, opens);
      case Role::kProperties:
        // The separator depends on position alone, so elements that are not strings leave gaps:
        // [1,"b",["c"],"d"] gives " b  d".
        if (index != 0) properties_ += ' ';
        if (kind == Kind::kString) properties_ += *text;
        return false;
      case Role::kReadings:
      case Role::kParts:
        if (index != 0) readings_ += frame.role == Role::kParts ? " " : " | ";
        // Parts open as readings again, so compounds nest to any depth, each level with its own
        // frame and mark, all appending to the same readings_ text.
        if (kind == Kind::kArray) return open_as(Role::kReading);
        readings_ += '?';
        return false;
      case Role::kReading:
        return reading_element(index, kind, text, opens);
    }
    return false;
  }

  // True when the items' array opens under a sentence whose head is right.
  bool sentence_element(std::size_t index, Kind kind, std::uint64_t number) {
    switch (index) {
      case 0:
        // Any whole number passes as the sentence's type; its value is not compared.
        sentence_ok_ = kind == Kind::kSigned || kind == Kind::kUnsigned;
        return false;
      case 1:
      case 2:
        sentence_ok_ = sentence_ok_ && kind == Kind::kUnsigned;
        span_[index - 1] = number;
        return false;
      case 3:
        if (!sentence_ok_ || kind != Kind::kArray) return false;
        // The head must be written before the items open, because their offsets overwrite the same
        // span_.
        buffer_ += "sentence ";
        append_span();
        buffer_ += '\n';
        return true;
      default:
        return false;
    }
  }

  bool item_element(std::size_t index, Kind kind, const std::string* text, std::uint64_t number,
                    Role* opens) {
    switch (index) {
      case 0:
        // Records of another type, such as concepts with 2, fail here and are read through without
        // being written.
        item_ok_ = (kind == Kind::kSigned || kind == Kind::kUnsigned) && number == 3;
        return false;
      case 1:
      case 2:
        item_ok_ = item_ok_ && kind == Kind::kUnsigned;
        span_[index - 1] = number;
        return false;
      case 3:
        // A value that is not a string leaves text_ empty from the reset, and the token still gets
        // its line.
        if (kind == Kind::kString) text_ = *text;
        return false;
      case 4:
        if (kind != Kind::kArray) return false;
        *opens = Role::kProperties;
        return true;
      case 5:
        if (kind != Kind::kArray) return false;
        *opens = Role::kReadings;
        return true;
      default:
        return false;
    }
  }

  // Builds a reading piece by piece: ["run","V","Pres","3sg"] becomes run, then /V, then +Pres and
  // +3sg, giving run/V+Pres+3sg. An array after the tag opens a parenthesis that close() ends.
  bool reading_element(std::size_t index, Kind kind, const std::string* text, Role* opens) {
    if (index == 0) {
      if (kind == Kind::kString) append_one_line(readings_, *text);
      return false;
    }
    // The slash is added even when the tag is not a string, so [1,["x"],"E"] gives "/+E".
    if (index == 1) readings_ += '/';
    if (kind == Kind::kString) {
      if (index != 1) readings_ += '+';
      readings_ += *text;
      return false;
    }
    if (index == 1 || kind != Kind::kArray) return false;
    readings_ += '(';
    *opens = Role::kParts;
    return true;
  }

  void append_span() {
    buffer_ += std::to_string(span_[0]);
    buffer_ += '-';
    buffer_ += std::to_string(span_[1]);
  }

  // Properties precede readings in the record but follow them in the line, which is why both are
  // held in separate strings until the item closes.
  void write_token() {
    buffer_ += "  ";
    append_span();
    buffer_ += '\t';
    append_one_line(buffer_, text_);
    buffer_ += '\t';
    buffer_ += readings_;
    if (has_properties_) {
      buffer_ += '\t';
      buffer_ += properties_;
    }
    buffer_ += '\n';
    // Checked after each whole token, so the buffer can exceed the limit by part of a line but
    // does not grow with the size of the document.
    if (buffer_.size() >= kFlushBytes) flush();
  }

  static constexpr std::size_t kFlushBytes = 1 << 16;

  std::ostream& out_;
  std::string buffer_;
  std::vector<Frame> frames_;
  std::size_t skipped_ = 0;  // depth inside a value the printer passes over
  bool sentences_next_ = false;
  bool sentence_ok_ = false;
  bool item_ok_ = false;
  std::uint64_t span_[2] = {0, 0};
  std::string text_;
  bool has_properties_ = false;
  std::string properties_;
  std::string readings_;
};

}  // namespace

bool write_analysis(const char* text, std::size_t length, std::ostream& out) {
  Printer printer(out);
  const bool parsed = json::sax_parse(text, text + length, &printer);
  // Flushed whether or not parsing succeeded, so the lines finished before a fault still reach the
  // stream.
  printer.flush();
  return parsed;
}

}  // namespace vexlan::cli

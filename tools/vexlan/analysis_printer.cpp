#include "analysis_printer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vexlan::cli {

namespace {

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

// Takes the result's values in order and writes each token's line when its record closes. A
// value the printer has no use for is passed over by depth alone.
class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out) {}

  // A value that is no array or object; `text` for a string, `number` for an unsigned one.
  void scalar(Kind kind, const std::string* text = nullptr, std::uint64_t number = 0) {
    if (skipped_ == 0 && !frames_.empty()) element(kind, text, number);
  }
  void open(Kind kind);
  void close();
  void key(const std::string& name) {
    if (skipped_ == 0 && !frames_.empty() && frames_.back().role == Role::kRoot) {
      sentences_next_ = name == "sentences";
    }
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

  // One element of the innermost open record. For an array or object, whether the printer
  // opens it, and as what.
  bool element(Kind kind, const std::string* text, std::uint64_t number, Role* opens = nullptr) {
    Frame& frame = frames_.back();
    const std::size_t index = frame.index++;
    const auto open_as = [opens](Role role) {
      *opens = role;
      return true;
    };
    switch (frame.role) {
      case Role::kRoot:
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
        if (index != 0) properties_ += ' ';
        if (kind == Kind::kString) properties_ += *text;
        return false;
      case Role::kReadings:
      case Role::kParts:
        if (index != 0) readings_ += frame.role == Role::kParts ? " " : " | ";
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
        sentence_ok_ = kind == Kind::kSigned || kind == Kind::kUnsigned;
        return false;
      case 1:
      case 2:
        sentence_ok_ = sentence_ok_ && kind == Kind::kUnsigned;
        span_[index - 1] = number;
        return false;
      case 3:
        if (!sentence_ok_ || kind != Kind::kArray) return false;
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
        item_ok_ = (kind == Kind::kSigned || kind == Kind::kUnsigned) && number == 3;
        return false;
      case 1:
      case 2:
        item_ok_ = item_ok_ && kind == Kind::kUnsigned;
        span_[index - 1] = number;
        return false;
      case 3:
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

  bool reading_element(std::size_t index, Kind kind, const std::string* text, Role* opens) {
    if (index == 0) {
      if (kind == Kind::kString) append_one_line(readings_, *text);
      return false;
    }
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

void Printer::open(Kind kind) {
  if (skipped_ != 0) {
    ++skipped_;
    return;
  }
  Role role = Role::kRoot;
  const bool used = frames_.empty() ? kind == Kind::kObject : element(kind, nullptr, 0, &role);
  if (!used) {
    skipped_ = 1;
    return;
  }
  Frame frame{role};
  if (role == Role::kReading) frame.mark = readings_.size();
  frames_.push_back(frame);
}

void Printer::close() {
  if (skipped_ != 0) {
    --skipped_;
    return;
  }
  const Frame frame = frames_.back();
  frames_.pop_back();
  switch (frame.role) {
    case Role::kItem:
      if (frame.index >= 4 && item_ok_) write_token();
      break;
    case Role::kProperties:
      has_properties_ = frame.index != 0;
      break;
    case Role::kReading:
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
}

// A strict reader of JSON text (RFC 8259, strings of well-formed UTF-8, one leading byte order
// mark allowed) that hands each value to the printer as it is read. Containers are kept on a
// stack of its own, so deep nesting costs memory, not the call stack.
class Reader {
 public:
  Reader(const char* text, std::size_t length, Printer& printer)
      : at_(text), end_(text + length), printer_(printer) {}

  // False at the first byte that is not JSON; everything before it has reached the printer.
  bool read() {
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    if (end_ - at_ >= 3 && std::memcmp(at_, kByteOrderMark, 3) == 0) at_ += 3;
    for (;;) {
      const std::size_t depth = open_.size();
      if (!value()) return false;
      if (open_.size() > depth) continue;  // a container opened: its first element is next
      // Closes the containers the value completes, up to one that takes a further element.
      for (;;) {
        skip_space();
        if (open_.empty()) return at_ == end_;
        if (at_ == end_) return false;
        const char open = open_.back();
        if (*at_ == ',') {
          ++at_;
          if (open == '{' && !member_name()) return false;
          break;
        }
        if (*at_ != (open == '[' ? ']' : '}')) return false;
        ++at_;
        open_.pop_back();
        printer_.close();
      }
    }
  }

 private:
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  // One value; a container is opened and left for read() to fill.
  bool value() {
    skip_space();
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
      case '[': {
        const char open = *at_++;
        printer_.open(open == '[' ? Kind::kArray : Kind::kObject);
        skip_space();
        if (at_ != end_ && *at_ == (open == '[' ? ']' : '}')) {
          ++at_;
          printer_.close();
          return true;
        }
        open_.push_back(open);
        return open == '[' || member_name();
      }
      case '"':
        if (!string()) return false;
        printer_.scalar(Kind::kString, &text_);
        return true;
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  bool member_name() {
    skip_space();
    if (at_ == end_ || *at_ != '"' || !string()) return false;
    printer_.key(text_);
    skip_space();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    return true;
  }

  template <std::size_t N>
  bool word(const char (&literal)[N]) {
    if (static_cast<std::size_t>(end_ - at_) < N - 1 || std::memcmp(at_, literal, N - 1) != 0) {
      return false;
    }
    at_ += N - 1;
    printer_.scalar(Kind::kOther);
    return true;
  }

  // An integer without sign is unsigned while it fits 64 bits; with a minus it is signed while
  // it fits; anything else is some other number.
  bool number() {
    const char* const start = at_;
    const bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && is_digit(*at_)) ++at_;
    }
    const char* const integer_end = at_;
    bool whole = true;
    if (at_ != end_ && *at_ == '.') {
      whole = false;
      ++at_;
      if (at_ == end_ || !is_digit(*at_)) return false;
      while (at_ != end_ && is_digit(*at_)) ++at_;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      whole = false;
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || !is_digit(*at_)) return false;
      while (at_ != end_ && is_digit(*at_)) ++at_;
    }
    if (!whole) return other_number(start);
    std::uint64_t magnitude = 0;
    bool fits = true;
    for (const char* digit = start + (negative ? 1 : 0); digit != integer_end; ++digit) {
      const auto value = static_cast<std::uint64_t>(*digit - '0');
      if (magnitude > (UINT64_MAX - value) / 10) fits = false;
      magnitude = magnitude * 10 + value;
    }
    if (negative && fits && magnitude <= std::uint64_t{1} << 63) {
      printer_.scalar(Kind::kSigned);
    } else if (!negative && fits) {
      printer_.scalar(Kind::kUnsigned, nullptr, magnitude);
    } else {
      return other_number(start);
    }
    return true;
  }

  // A number that is no 64-bit integer is a double, and one a double cannot hold is no JSON
  // for the result's readers either.
  bool other_number(const char* start) {
    const std::string digits(start, at_);
    if (!std::isfinite(std::strtod(digits.c_str(), nullptr))) return false;
    printer_.scalar(Kind::kOther);
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // The string at `at_` into text_, escapes resolved.
  bool string() {
    ++at_;  // the opening quote
    text_.clear();
    for (;;) {
      const char* run = at_;
      while (at_ != end_ && static_cast<unsigned char>(*at_) >= 0x20 &&
             static_cast<unsigned char>(*at_) < 0x80 && *at_ != '"' && *at_ != '\\') {
        ++at_;
      }
      text_.append(run, static_cast<std::size_t>(at_ - run));
      if (at_ == end_) return false;
      const auto byte = static_cast<unsigned char>(*at_);
      if (byte == '"') {
        ++at_;
        return true;
      }
      if (byte == '\\') {
        if (!escape()) return false;
      } else if (byte >= 0x80) {
        if (!utf8_sequence()) return false;
      } else {
        return false;  // a control character
      }
    }
  }

  bool escape() {
    ++at_;
    if (at_ == end_) return false;
    const char letter = *at_++;
    switch (letter) {
      case '"':
      case '\\':
      case '/':
        text_ += letter;
        return true;
      case 'b':
        text_ += '\b';
        return true;
      case 'f':
        text_ += '\f';
        return true;
      case 'n':
        text_ += '\n';
        return true;
      case 'r':
        text_ += '\r';
        return true;
      case 't':
        text_ += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate first
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
      at_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(code);
    return true;
  }

  bool hex4(std::uint32_t& code) {
    if (end_ - at_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char c = *at_++;
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      code = code << 4 | digit;
    }
    return true;
  }

  void append_utf8(std::uint32_t code) {
    if (code < 0x80) {
      text_ += static_cast<char>(code);
    } else if (code < 0x800) {
      text_ += static_cast<char>(0xC0 | code >> 6);
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text_ += static_cast<char>(0xE0 | code >> 12);
      text_ += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text_ += static_cast<char>(0xF0 | code >> 18);
      text_ += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      text_ += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes: no overlong form, no surrogate,
  // nothing past U+10FFFF.
  bool utf8_sequence() {
    const auto lead = static_cast<unsigned char>(*at_);
    std::size_t size = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      size = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      size = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end_ - at_) < size) return false;
    for (std::size_t i = 1; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(at_[i]);
      if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return false;
    }
    text_.append(at_, size);
    at_ += size;
    return true;
  }

  const char* at_;
  const char* const end_;
  Printer& printer_;
  std::vector<char> open_;  // '[' or '{' of each open container
  std::string text_;
};

}  // namespace

bool write_analysis(const char* text, std::size_t length, std::ostream& out) {
  Printer printer(out);
  const bool parsed = Reader(text, length, printer).read();
  printer.flush();
  return parsed;
}

}  // namespace vexlan::cli

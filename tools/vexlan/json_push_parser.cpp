/*
 * Runs JSON text through a state machine whose whole position lives in members, so a piece may end
 * anywhere, even inside a number, an escape or a UTF-8 character. feed gathers number characters
 * in token_, gives string bytes to string_byte and hands the rest to step. SAX events go out as
 * soon as a token or container is complete, and value_done then picks the next state from stack_.
 * A false from the grammar or from the reader travels up to feed or finish, where fail makes it
 * permanent. Pieces must come in order, with finish after the last.
 */
#include "json_push_parser.h"

#include <charconv>
#include <cstdlib>
#include <utility>

namespace vexlan::cli {

namespace {

// The element count given with start_object and start_array: a container's opening is reported
// before its contents are read, and this is the JSON library's value for a size not known.
constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Tells only which characters may belong to a number, not their order: "1-2" is gathered whole and
// refused later by valid_number.
inline bool is_number_char(char c) {
  return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

int hex_value(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

// The grammar of a JSON number; `integer` tells whether it has neither fraction nor exponent.
bool valid_number(const std::string& text, bool& integer) {
  std::size_t at = 0;
  const std::size_t size = text.size();
  if (at < size && text[at] == '-') ++at;
  if (at == size) return false;
  if (text[at] == '0') {
    // A leading zero stands alone: "0.5" goes on to the fraction, while "01" stops at the 1 and
    // fails the test at the end.
    ++at;
  } else if (is_digit(text[at])) {
    while (at < size && is_digit(text[at])) ++at;
  } else {
    return false;
  }
  integer = true;
  if (at < size && text[at] == '.') {
    integer = false;
    const std::size_t digits = ++at;
    while (at < size && is_digit(text[at])) ++at;
    // At least one digit must follow the point, so "1." is refused; the exponent below has the
    // same rule, which refuses "1e+".
    if (at == digits) return false;
  }
  if (at < size && (text[at] == 'e' || text[at] == 'E')) {
    integer = false;
    ++at;
    if (at < size && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t digits = at;
    while (at < size && is_digit(text[at])) ++at;
    if (at == digits) return false;
  }
  return at == size;
}

}  // namespace

JsonPushParser::JsonPushParser(Sax& sax, Decode decode) : sax_(sax), decode_(std::move(decode)) {}

bool JsonPushParser::feed(const char* data, std::size_t size) {
  if (failed_) return false;
  for (std::size_t at = 0; at < size; ++at) {
    if (state_ == State::kNumber) {
      // A result is mostly numbers (every item's type and offsets): a number's characters are
      // taken a run at a time, and the character after it is read in the state it leaves.
      std::size_t end = at;
      while (end < size && is_number_char(data[end])) ++end;
      // The run may be empty or only part of the number: "12" at the end of one piece and "3," at
      // the start of the next leave "123" in token_.
      token_.append(data + at, end - at);
      at = end;
      // The piece ended, but the number may go on in the next one, so it is not closed here.
      if (at == size) break;
      if (!end_number() || !step(data[at])) return fail();
      continue;
    }
    if (state_ != State::kString) {
      if (!step(data[at])) return fail();
      continue;
    }
    // Most of a result is the plain bytes of strings: passed over, or kept, a run at a time.
    if (escape_ == 0 && continuation_ == 0 && !want_low_) {
      // Runs are taken only outside escapes, multi-byte characters and surrogate pairs. The scan
      // stops at a quote, a backslash, a control byte or a non-ASCII byte, and string_byte judges
      // that one.
      std::size_t end = at;
      while (end < size) {
        const auto byte = static_cast<unsigned char>(data[end]);
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
        ++end;
      }
      if (keep_) string_.append(data + at, end - at);
      at = end;
      if (at == size) break;
    }
    if (!string_byte(static_cast<unsigned char>(data[at]))) return fail();
  }
  return true;
}

// Numbers and literals have no closing character, so a text such as "12" or "true" is completed
// only here. An empty text is still in kValue and an unclosed container in another state than
// kDone, so both give false.
bool JsonPushParser::finish() {
  if (failed_) return false;
  if (state_ == State::kNumber && !end_number()) return fail();
  if (state_ == State::kLiteral && !end_literal()) return fail();
  return state_ == State::kDone && root_read_;
}

bool JsonPushParser::fail() {
  failed_ = true;
  return false;
}

bool JsonPushParser::step(char c) {
  switch (state_) {
    case State::kValue:
      return is_space(c) || value_start(c);
    case State::kKey:
      if (is_space(c)) return true;
      // Only an object without members may close where a key is due, which refuses the trailing
      // comma of {"a":1,}.
      if (c == '}' && stack_.back().empty) {
        // The container is popped before value_done runs, because value_done must see the
        // enclosing one to choose the next state.
        stack_.pop_back();
        return sax_.end_object() && value_done();
      }
      if (c != '"') return false;
      stack_.back().empty = false;
      string_is_key_ = true;
      keep_ = true;
      string_.clear();
      state_ = State::kString;
      return true;
    case State::kColon:
      if (is_space(c)) return true;
      if (c != ':') return false;
      state_ = State::kValue;
      return true;
    case State::kAfterValue:
      return is_space(c) || after_value(c);
    case State::kNumber:
      if (is_number_char(c)) {
        token_ += c;
        return true;
      }
      return end_number() && step(c);
    case State::kLiteral:
      // Five letters are enough for "false". "nullx" is gathered whole and refused by end_literal;
      // in "falsey" the y ends the literal and is then refused as the character after a value.
      if (c >= 'a' && c <= 'z' && token_.size() < 5) {
        token_ += c;
        return true;
      }
      // The character that ends a literal belongs to what follows: in "true]" the bracket closes
      // the literal first and is then read again in the state end_literal left.
      return end_literal() && step(c);
    case State::kDone:
      return is_space(c);
    case State::kString:
      break;
  }
  return false;
}

bool JsonPushParser::value_start(char c) {
  if (c == ']') {
    // Only an array with nothing in it may close where a value was due.
    if (stack_.empty() || stack_.back().object || !stack_.back().empty) return false;
    stack_.pop_back();
    return sax_.end_array() && value_done();
  }
  // Marks the enclosing container before a new one is pushed; afterwards back() would be the
  // child. It also makes "[1,]" fail, since the bracket then finds a container that is not empty.
  if (!stack_.empty()) stack_.back().empty = false;
  switch (c) {
    case '{':
      stack_.push_back({true, true});
      state_ = State::kKey;
      return sax_.start_object(kUnknownSize);
    case '[':
      stack_.push_back({false, true});
      state_ = State::kValue;
      return sax_.start_array(kUnknownSize);
    case '"':
      string_is_key_ = false;
      // Asked once, at the opening quote, and the answer holds for the whole string. Without a
      // decode function all values are kept.
      keep_ = !decode_ || decode_();
      string_.clear();
      state_ = State::kString;
      return true;
    case 't':
    case 'f':
    case 'n':
      token_.assign(1, c);
      state_ = State::kLiteral;
      return true;
    default:
      if (c != '-' && !is_digit(c)) return false;
      token_.assign(1, c);
      state_ = State::kNumber;
      return true;
  }
}

bool JsonPushParser::after_value(char c) {
  if (stack_.empty()) return false;
  const bool object = stack_.back().object;
  if (c == ',') {
    state_ = object ? State::kKey : State::kValue;
    return true;
  }
  if (c != (object ? '}' : ']')) return false;
  stack_.pop_back();
  return (object ? sax_.end_object() : sax_.end_array()) && value_done();
}

// Called after a complete value, scalar or container. With no container left open the root is
// finished, and step accepts nothing but white space from then on.
bool JsonPushParser::value_done() {
  if (stack_.empty()) {
    root_read_ = true;
    state_ = State::kDone;
  } else {
    state_ = State::kAfterValue;
  }
  return true;
}

// The order of the tests matters: a byte inside an escape or a multi-byte character must not be
// taken for a closing quote or a new character.
bool JsonPushParser::string_byte(unsigned char byte) {
  if (escape_ != 0) return escape_byte(byte);
  if (continuation_ > 0) {
    if (byte < lowest_ || byte > highest_) return false;
    // A narrowed range holds for the second byte only: after ED the next byte must lie in 80..9F,
    // but the third may again be anything in 80..BF.
    lowest_ = 0x80;
    highest_ = 0xBF;
    --continuation_;
    if (keep_) string_ += static_cast<char>(byte);
    return true;
  }
  // A high surrogate's low half must follow it at once.
  if (want_low_ && byte != '\\') return false;
  if (byte == '"') return end_string();
  if (byte == '\\') {
    escape_ = 1;
    return true;
  }
  if (byte < 0x20) return false;
  if (byte >= 0x80) {
    // The first byte of a character of several, and the range its next byte must fall in:
    // no overlong forms, no surrogates, nothing beyond U+10FFFF.
    if (byte >= 0xC2 && byte <= 0xDF) {
      continuation_ = 1;
    } else if (byte == 0xE0) {
      continuation_ = 2;
      lowest_ = 0xA0;
    } else if ((byte >= 0xE1 && byte <= 0xEC) || byte == 0xEE || byte == 0xEF) {
      continuation_ = 2;
    } else if (byte == 0xED) {
      continuation_ = 2;
      highest_ = 0x9F;
    } else if (byte == 0xF0) {
      continuation_ = 3;
      lowest_ = 0x90;
    } else if (byte >= 0xF1 && byte <= 0xF3) {
      continuation_ = 3;
    } else if (byte == 0xF4) {
      continuation_ = 3;
      highest_ = 0x8F;
    } else {
      return false;
    }
  }
  if (keep_) string_ += static_cast<char>(byte);
  return true;
}

// Reads one byte after a backslash. escape_ is 1 for the letter that names the escape and then
// counts the hex digits from 2 to 5; the fourth digit brings it to 6 and completes unit_.
bool JsonPushParser::escape_byte(unsigned char byte) {
  if (escape_ == 1) {
    if (want_low_ && byte != 'u') return false;
    char decoded = 0;
    switch (byte) {
      case '"':
      case '\\':
      case '/':
        decoded = static_cast<char>(byte);
        break;
      case 'b':
        decoded = '\b';
        break;
      case 'f':
        decoded = '\f';
        break;
      case 'n':
        decoded = '\n';
        break;
      case 'r':
        decoded = '\r';
        break;
      case 't':
        decoded = '\t';
        break;
      case 'u':
        escape_ = 2;
        unit_ = 0;
        return true;
      default:
        return false;
    }
    escape_ = 0;
    if (keep_) string_ += decoded;
    return true;
  }
  const int digit = hex_value(byte);
  if (digit < 0) return false;
  unit_ = unit_ * 16 + static_cast<std::uint32_t>(digit);
  if (++escape_ < 6) return true;
  escape_ = 0;
  if (want_low_) {
    if (unit_ < 0xDC00 || unit_ > 0xDFFF) return false;
    want_low_ = false;
    append_code_point(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit_ - 0xDC00));
    return true;
  }
  if (unit_ >= 0xD800 && unit_ <= 0xDBFF) {
    high_surrogate_ = unit_;
    want_low_ = true;
    return true;
  }
  // A low half with no high half before it is no character.
  if (unit_ >= 0xDC00 && unit_ <= 0xDFFF) return false;
  append_code_point(unit_);
  return true;
}

// Writes the code point as UTF-8, in one to four bytes by its size: 0xE9 becomes C3 A9 and 0x1F600
// becomes F0 9F 98 80. Surrogates have been refused or joined before this is called.
void JsonPushParser::append_code_point(std::uint32_t code_point) {
  if (!keep_) return;
  if (code_point < 0x80) {
    string_ += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    string_ += static_cast<char>(0xC0 | (code_point >> 6));
    string_ += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    string_ += static_cast<char>(0xE0 | (code_point >> 12));
    string_ += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    string_ += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    string_ += static_cast<char>(0xF0 | (code_point >> 18));
    string_ += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    string_ += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    string_ += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The reader gets string_ by reference and may move from it, since the next opening quote clears
// it. A value that was not kept arrives empty because nothing was added after that clearing.
bool JsonPushParser::end_string() {
  if (string_is_key_) {
    state_ = State::kColon;
    return sax_.key(string_);
  }
  if (!sax_.string(string_)) return false;
  return value_done();
}

bool JsonPushParser::end_number() {
  // Most numbers of a result are small unsigned integers: read at once, without the checks.
  const std::size_t size = token_.size();
  // Eighteen digits cannot overflow 64 bits. A longer token, or one with a leading zero such as
  // "01", needs the full checks below, as does one in which the loop meets a sign, a point or an
  // exponent.
  if (size <= 18 && (size == 1 || token_[0] != '0')) {
    std::uint64_t value = 0;
    std::size_t at = 0;
    for (; at < size && is_digit(token_[at]); ++at) {
      value = value * 10 + static_cast<std::uint64_t>(token_[at] - '0');
    }
    if (at == size) return sax_.number_unsigned(value) && value_done();
  }
  bool integer = false;
  if (!valid_number(token_, integer)) return false;
  const char* first = token_.data();
  const char* last = first + token_.size();
  // The sign chooses the event: "-5" is reported as a signed integer, "5" as an unsigned one. If
  // from_chars finds the value out of range, as for 18446744073709551616, control falls through to
  // the floating-point event, which also carries the original text.
  if (integer && token_[0] == '-') {
    std::int64_t value = 0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc() && result.ptr == last) {
      return sax_.number_integer(value) && value_done();
    }
  } else if (integer) {
    std::uint64_t value = 0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc() && result.ptr == last) {
      return sax_.number_unsigned(value) && value_done();
    }
  }
  // A fraction, an exponent, or an integer too large for 64 bits.
  return sax_.number_float(std::strtod(token_.c_str(), nullptr), token_) && value_done();
}

// token_ may hold any lower-case letters that began with t, f or n, so the whole word is compared
// here.
bool JsonPushParser::end_literal() {
  if (token_ == "true" || token_ == "false") {
    return sax_.boolean(token_ == "true") && value_done();
  }
  if (token_ == "null") return sax_.null() && value_done();
  return false;
}

}  // namespace vexlan::cli

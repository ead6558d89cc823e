// A JSON parser that is handed its text in pieces, as a writer produces them, and reports what
// it reads as the JSON library's SAX events: the same events, in the same order, as
// nlohmann::json::sax_parse over the whole text, so a reader written for one serves the other.
// Nothing but the string being read is kept, and only the strings the reader may keep are
// decoded (keys, and values when `decode` says so); the others are checked and passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vexlan::cli {

class JsonPushParser {
 public:
  using Sax = nlohmann::json::json_sax_t;
  // Whether the string value about to be read is wanted; a string not wanted reaches the reader
  // empty. Asked only for values: keys always arrive whole.
  using Decode = std::function<bool()>;

  explicit JsonPushParser(Sax& sax, Decode decode = nullptr);

  // Reads the next piece; false once the text is not JSON or the reader stopped.
  bool feed(const char* data, std::size_t size);
  // After the last piece: true when the text was one whole JSON value.
  bool finish();

 private:
  enum class State { kValue, kAfterValue, kKey, kColon, kString, kNumber, kLiteral, kDone };
  // An open container and what comes next inside it.
  struct Open {
    bool object;
    bool empty;  // nothing read in it yet
  };

  bool step(char c);
  bool value_start(char c);
  bool after_value(char c);
  bool string_byte(unsigned char byte);
  bool escape_byte(unsigned char byte);
  bool end_string();
  bool end_number();
  bool end_literal();
  bool value_done();
  bool fail();
  void append_code_point(std::uint32_t code_point);

  Sax& sax_;
  Decode decode_;
  State state_ = State::kValue;
  std::vector<Open> stack_;
  bool failed_ = false;
  bool root_read_ = false;

  // The string being read.
  bool string_is_key_ = false;
  bool keep_ = false;
  std::string string_;
  int escape_ = 0;  // 0 none; 1 after the backslash; 2..5 reading the hex digits of \u
  std::uint32_t unit_ = 0;
  std::uint32_t high_surrogate_ = 0;  // waiting for its low half
  bool want_low_ = false;             // a high surrogate was read: a \u must follow at once
  int continuation_ = 0;              // UTF-8 bytes still due in the current character
  unsigned char lowest_ = 0x80;       // the range of the next continuation byte
  unsigned char highest_ = 0xBF;

  // The number or literal being read.
  std::string token_;
};

}  // namespace vexlan::cli

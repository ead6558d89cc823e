/*
 * Checks the low-level UTF-8 layer: decoding forwards, stepping backwards, validating whole
 * strings, and encoding from code points or UTF-16 units. Failures are part of the contract, so
 * error_of turns the decoder's exceptions into enum values that case tables can list beside good
 * results. Beyond the values themselves, the tests fix what a failed call leaves behind: a
 * decoding position that has not moved and an output string that has not grown.
 */
#include "foundation/utf8.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using tir::string::from_uint;
namespace unicode = tir::string::unicode;

enum class Error { none, not_enough_room, invalid_utf8, invalid_code_point };

// Runs f and tells which utfcpp error it raised.
Error error_of(const std::function<void()>& f) {
  // Only the three decoding errors are translated. Anything else, such as utf8::invalid_utf16,
  // passes through and fails the running test instead of being mistaken for success.
  try {
    f();
  } catch (const utf8::not_enough_room&) {
    return Error::not_enough_room;
  } catch (const utf8::invalid_utf8&) {
    return Error::invalid_utf8;
  } catch (const utf8::invalid_code_point&) {
    return Error::invalid_code_point;
  }
  return Error::none;
}

// For rows with an error, cp and length are placeholders: the checks then expect the position to
// stay at the start.
struct DecodeCase {
  std::string bytes;
  Error error;
  unsigned cp;  // when no error
  size_t length;
};

// A good row can be worked by hand: E2 82 AC carries the bits 0x2, 0x02 and 0x2C, so 0x2000 + 0x80
// + 0x2C gives 0x20AC. Overlong forms such as C0 80 count as invalid UTF-8, whereas well-formed
// bytes for a forbidden value, the surrogate U+D800 or 0x110000, count as an invalid code point.
const std::vector<DecodeCase> kDecodeCases = {
    {"A", Error::none, 0x41, 1},
    {"\xC3\xA9", Error::none, 0xE9, 2},
    {"\xE2\x82\xAC", Error::none, 0x20AC, 3},
    {"\xF0\x9F\x98\x80", Error::none, 0x1F600, 4},
    {"\xC3\xA9tail", Error::none, 0xE9, 2},
    {"", Error::not_enough_room, 0, 0},
    {"\xC3", Error::not_enough_room, 0, 0},
    {"\xE2\x82", Error::not_enough_room, 0, 0},
    {"\xC3\x41", Error::invalid_utf8, 0, 0},
    {"\x80", Error::invalid_utf8, 0, 0},
    {"\xBF", Error::invalid_utf8, 0, 0},
    {"\xF8\x80\x80\x80", Error::invalid_utf8, 0, 0},
    {"\xFF", Error::invalid_utf8, 0, 0},
    {"\xC0\x80", Error::invalid_utf8, 0, 0},
    {"\xE0\x80\xAF", Error::invalid_utf8, 0, 0},
    {"\xF0\x80\x80\x80", Error::invalid_utf8, 0, 0},
    {"\xED\xA0\x80", Error::invalid_code_point, 0, 0},
    {"\xF4\x90\x80\x80", Error::invalid_code_point, 0, 0},
};

TEST(Utf8Decoding, ForwardDecodingOfEveryPositionType) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const char* const begin = c.bytes.data();
    const char* const end = begin + c.bytes.size();

    const char* pos = begin;
    unsigned got = 0;
    EXPECT_EQ(error_of([&] { got = unicode::next(pos, end); }), c.error);
    if (c.error == Error::none) {
      EXPECT_EQ(got, c.cp);
      EXPECT_EQ(pos - begin, static_cast<std::ptrdiff_t>(c.length));
    } else {
      EXPECT_EQ(pos, begin) << "a failed decode must not move the position";
    }

    // A mutable std::string::iterator needs a string that is not const, hence the copy. The same
    // rule on position and error is then checked for it and for const_iterator.
    std::string text = c.bytes;
    std::string::iterator it = text.begin();
    EXPECT_EQ(error_of([&] { got = unicode::next(it, text.end()); }), c.error);
    EXPECT_EQ(it - text.begin(),
              static_cast<std::ptrdiff_t>(c.error == Error::none ? c.length : 0));

    std::string::const_iterator cit = c.bytes.cbegin();
    EXPECT_EQ(error_of([&] { got = unicode::next(cit, c.bytes.cend()); }), c.error);
    EXPECT_EQ(cit - c.bytes.cbegin(),
              static_cast<std::ptrdiff_t>(c.error == Error::none ? c.length : 0));

    // Both functions must share one signature for this list to deduce its type. They receive a
    // const pointer, so they read the character without advancing the caller's position.
    for (auto peek : {&unicode::next_char, &unicode::get_char}) {
      EXPECT_EQ(error_of([&] { got = peek(begin, end); }), c.error);
      if (c.error == Error::none) {
        EXPECT_EQ(got, c.cp);
      }
    }
  }
}

TEST(Utf8Decoding, ErrorMessagesAreUtfcpps) {
  const std::string cut = "\xC3";
  const char* pos = cut.data();
  try {
    unicode::next(pos, pos + 1);
    // FAIL() returns from the test when nothing was thrown; it is not an exception and cannot land
    // in the handler below.
    FAIL();
  } catch (const utf8::exception& e) {
    EXPECT_STREQ(e.what(), "Not enough space");
  }
  const std::string bad = "\x80";
  pos = bad.data();
  try {
    unicode::next(pos, pos + 1);
    FAIL();
  } catch (const utf8::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid UTF-8");
  }
}

TEST(Utf8Decoding, WholeStringValidity) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Malformed text yields false here rather than an exception, including a sequence cut off by the
  // end of the string.
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"ends in a lead \xC3", false},
      {"\xC3\x41", false},
      {"\xED\xA0\x80", false},
      {"\xC0\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::is_utf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

// Describes one step back from the end of bytes. When error is set, start and prev are not looked
// at.
struct StepBackCase {
  std::string bytes;  // the position stepped back from is the end
  Error error;
  std::ptrdiff_t start;  // expected result as an index; bytes.size() means "unchanged"
  unsigned prev;         // expected prev_char
};

TEST(Utf8SteppingBack, DecrementAndPrevChar) {
  // A lead byte without its continuation is stepped over, so "a\xC3" lands on 'a'. In
  // "\xE2\x41\xAC" the search stops at the 'A' and leaves the stray AC behind. If only
  // continuation bytes are found, the position comes back unchanged and prev_char gives 0. A lead
  // followed by a wrong byte raises an error instead, as in "\xE2\xC3".
  const std::vector<StepBackCase> cases = {
      {"a\xC3\xA9", Error::none, 1, 0xE9},
      {"a\xC3", Error::none, 0, 'a'},
      {"ab", Error::none, 1, 'b'},
      {"\xE2\x82\xAC", Error::none, 0, 0x20AC},
      {"\xF0\x9F\x98\x80", Error::none, 0, 0x1F600},
      {"\xE2\x41\xAC", Error::none, 1, 'A'},
      {"\x80\x80\x80\x80\x80\x80", Error::none, 6, 0},
      // Continuation bytes before p that a shorter sequence leaves over are stepped over.
      {"x\xC3\xA9\x80", Error::none, 1, 0xE9},
      {"\xE2\xC3", Error::invalid_utf8, 0, 0},
      {"\xC0\x80", Error::invalid_utf8, 0, 0},
      {"\xED\xA0\x80", Error::invalid_code_point, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const char* const begin = c.bytes.data();
    const char* const end = begin + c.bytes.size();
    const char* got = nullptr;
    EXPECT_EQ(error_of([&] { got = unicode::decrement(end); }), c.error);
    std::string::const_iterator git;
    EXPECT_EQ(error_of([&] { git = unicode::decrement(c.bytes.cend()); }), c.error);
    if (c.error != Error::none) continue;
    EXPECT_EQ(got - begin, c.start);
    EXPECT_EQ(git - c.bytes.cbegin(), c.start);
    EXPECT_EQ(unicode::prev_char(end), c.prev);
  }
}

TEST(Utf8SteppingBack, LooksAtMostFiveBytesBack) {
  // Six continuation bytes after a valid lead: the lead is out of reach.
  const std::string bytes = "\xC3\x80\x80\x80\x80\x80\x80";
  const char* end = bytes.data() + bytes.size();
  // The result can equal the argument, so a loop that walks backwards has to stop when the
  // position no longer moves.
  EXPECT_EQ(unicode::decrement(end), end);
}

TEST(Utf8Encoding, CodePoints) {
  struct Case {
    unsigned cp;
    std::string bytes;
  };
  // The values sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
  // and 0x10000. For 0xE9 the upper bits give C0 + 3 = C3 and the lower six give 80 + 29 = A9 in
  // hex. Zero is built with an explicit length, because a literal "\0" would convert to an empty
  // string.
  const std::vector<Case> cases = {
      {0x0, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_uint(c.cp), c.bytes) << std::hex << c.cp;
    std::string appended = "x";
    tir::string::append_utf8(appended, c.cp);
    EXPECT_EQ(appended, "x" + c.bytes);
  }
  // The ends of both surrogate ranges and values past 0x10FFFF are refused. The check on out shows
  // that append_utf8 writes nothing before it throws.
  for (unsigned bad : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
    EXPECT_THROW(from_uint(bad), utf8::invalid_code_point) << std::hex << bad;
    std::string out = "keep";
    EXPECT_THROW(tir::string::append_utf8(out, bad), utf8::invalid_code_point);
    EXPECT_EQ(out, "keep");
  }
}

TEST(Utf8Encoding, CodePointRanges) {
  const unsigned good[] = {0x61, 0xE9, 0x1F600};
  EXPECT_EQ(from_uint(std::begin(good), std::end(good)), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(from_uint(good, good), "");
  // One bad value in the middle spoils the whole range: the caller gets an exception, not the part
  // already encoded.
  const unsigned bad[] = {0x61, 0xD800, 0x62};
  EXPECT_THROW(from_uint(std::begin(bad), std::end(bad)), utf8::invalid_code_point);
}

TEST(Utf8Encoding, Utf16Units) {
  struct Case {
    std::vector<unsigned short> units;
    bool valid;
    std::string bytes;
  };
  // A pair combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 for D83D DE00. The invalid rows
  // are a low half alone, a high half at the end, a high half before an ordinary unit, and the
  // halves in the wrong order.
  const std::vector<Case> cases = {
      {{}, true, ""},
      {{0x61, 0xE9}, true, "a\xC3\xA9"},
      {{0xD83D, 0xDE00}, true, "\xF0\x9F\x98\x80"},
      {{0x41, 0xD83D, 0xDE00, 0x42},
       true,
       "A\xF0\x9F\x98\x80"
       "B"},
      {{0xDE00}, false, ""},
      {{0xD83D}, false, ""},
      {{0xD83D, 0x41}, false, ""},
      {{0x41, 0xDE00, 0xD83D}, false, ""},
  };
  for (const auto& c : cases) {
    const unsigned short* first = c.units.data();
    const unsigned short* last = first + c.units.size();
    if (c.valid) {
      EXPECT_EQ(from_uint(first, last), c.bytes);
    } else {
      EXPECT_THROW(from_uint(first, last), utf8::invalid_utf16);
      std::string out = "keep";
      EXPECT_THROW(tir::string::append_utf16(out, first, last), utf8::invalid_utf16);
      // In the rows that begin with a valid 0x41, even that letter must not remain in out after
      // the failure.
      EXPECT_EQ(out, "keep");
    }
  }
  EXPECT_EQ(from_uint(static_cast<unsigned short>(0x20AC)), "\xE2\x82\xAC");
  // Plain ints and character literals take the code-point form.
  EXPECT_EQ(from_uint(0x1F600), "\xF0\x9F\x98\x80");
  EXPECT_EQ(from_uint('a'), "a");
  // The argument's type picks the meaning. As an unsigned short the value is a single UTF-16 unit,
  // so half a pair raises invalid_utf16, while the same number as an unsigned int is a code point
  // and raises invalid_code_point.
  EXPECT_THROW(from_uint(static_cast<unsigned short>(0xD83D)), utf8::invalid_utf16);
  EXPECT_THROW(from_uint(static_cast<unsigned short>(0xDE00)), utf8::invalid_utf16);
}

}  // namespace

// The foundation's small text parsers, chosen by the first input byte (modulo 8 after '0'):
// escapes, Base64, character classes, attribute texts, version texts, text clean-up, regular
// expressions, and the load facts of a rule row.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/attribute_text.h"
#include "foundation/base64.h"
#include "foundation/character_class.h"
#include "foundation/regex.h"
#include "foundation/unicode.h"
#include "foundation/utf8.h"
#include "foundation/version.h"
#include "rules/rule_load_facts.h"

namespace {

namespace str = tir::string;

const std::set<char>& escape_set(unsigned selector) {
  switch (selector % 4) {
    case 0:
      return str::unicode::no_escapes();
    case 1:
      return str::unicode::meta_escapes();
    case 2:
      return str::unicode::meta_quote_escapes();
    default:
      return str::unicode::meta_quote_equal_escapes();
  }
}

void escapes(const std::string& text, unsigned selector) {
  str::unicode::ErrorCode report;
  const char* pos = text.data();
  const char* end = pos + text.size();
  while (pos < end) str::unicode::next_parse_error_code(pos, end, escape_set(selector), &report);
}

void base64(const std::string& text) {
  const std::string bytes = str::base64::decode(text);
  // Whatever decodes must come back from its own encoding.
  if (str::base64::decode(str::base64::encode(bytes)) != bytes) __builtin_trap();
}

void character_class(const std::string& text) {
  // Code points at the edges, the first four bytes as one value, and the first bytes each.
  std::vector<int> points = {-1, 0, 0x10FFFF, 0x7FFFFFFF};
  if (text.size() >= 4) {
    int cp = 0;
    for (int i = 0; i < 4; ++i) cp = (cp << 8) | static_cast<unsigned char>(text[i]);
    points.push_back(cp);
  }
  for (std::size_t i = 0; i < text.size() && i < 8; ++i)
    points.push_back(static_cast<unsigned char>(text[i]));
  for (int cp : points) str::check_character_class(cp, text);
  if (text.size() >= 4 && text.compare(0, 2, ":#") == 0 &&
      text.compare(text.size() - 2, 2, "#:") == 0) {
    const auto list = str::CharacterClass::parse_list(text);
    for (int cp : points) list.contains(static_cast<unsigned>(cp));
  }
}

void attributes(const std::string& text) {
  const auto pairs = tir::string2attributes(text);
  std::ostringstream out;
  out << pairs;
  tir::get_attribute(pairs, text.substr(0, 4));
  if (tir::string2attributes(text.data(), static_cast<int>(text.size())) != pairs) __builtin_trap();
}

// Facts a domain load reads from a rule row: read only as written, so any text read back must
// be the text the writer gives for what was read.
void load_facts(const std::string& text) {
  const auto facts = tir::read_load_facts(text);
  if (facts && tir::write_load_facts(*facts) != text) __builtin_trap();
}

void versions(const std::string& text) {
  namespace version = tir::version;
  version::is_valid_version_format(text);
  version::parse_version_format(text);
  const version::Version v(text);
  std::ostringstream out;
  out << v;
  (void)(v < version::Version("1.2.3"));
  version::extract_version(text, ".dom");
  version::extract_version(text, "");
}

void clean_up(const std::string& text, unsigned selector) {
  std::string copy = text;
  str::unicode::ErrorCode report;
  str::clean_and_trim(copy, escape_set(selector), &report);
  str::normalize_word(text);
  str::lowercase_word(text);
  str::cleanup_input(text);
  int status = 0;
  str::cleanup_normalized_entry(text, status);
}

void regex(const std::string& text) {
  // The pattern is compiled on its own, not through the process-wide cache, which keeps every
  // pattern it sees.
  const tir::Regex expression(text, (text.size() & 1) != 0);
  static const std::string subject = "The quick brown fox, 42 times; caf\xC3\xA9.";
  tir::SMatch match;
  expression.regex_search(subject, match);
  tir::vex::convert_range(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Readable seeds start with a digit: '0' escapes, '1' Base64, ... '6' regular expressions,
  // '7' load facts.
  const unsigned selector = static_cast<std::uint8_t>(data[0] - '0');
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (selector % 8) {
      case 0:
        escapes(text, selector / 7);
        break;
      case 1:
        base64(text);
        break;
      case 2:
        character_class(text);
        break;
      case 3:
        attributes(text);
        break;
      case 4:
        versions(text);
        break;
      case 5:
        clean_up(text, selector / 7);
        break;
      case 6:
        regex(text);
        break;
      default:
        load_facts(text);
        break;
    }
  } catch (const std::exception&) {
  }
  return 0;
}

#include "compiler/builder/token_encoder.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core-afst/builder.h"
#include "core-afst/serialization.h"
#include "core-afst/text_format.h"
#include "document/pos_table.h"
#include "foundation/exception.h"
#include "foundation/utf8.h"

namespace tir::compiler {

namespace detail {

bool is_any_token(const ast::node::RuleToken& token) {
  return !token.literal && !token.stem && !token.pos && token.properties.empty() &&
         token.components.empty() && !token.head && !token.length;
}

}  // namespace detail

namespace {

// A path, in this order, each part only when the token has the condition:
//   U+EF09 min [max]              length, one symbol whose characters are the numbers
//   U+EF01 <pattern> U+EF07       literal
//   U+EF02 <pattern> U+EF07       stem
//   U+EF08 class | U+EF03 <pattern> U+EF07
//                                 part of speech: a class name gives one symbol whose second
//                                 character is the class bit >> 16, any other text its pattern
//   U+EF04 name                   one symbol per property, ascending byte order
//   U+EF06 <pattern> U+EF07       head stem
//   U+EF05 <pattern> U+EF07       per component stem, ascending byte order
//   U+EF00 decimal id             the end of every path
// The reader keeps the reading a stem matched and tests the part of speech against it, which is
// why the part of speech follows the stem.
constexpr unsigned short identifier_marker = 0xEF00;
constexpr unsigned short literal_marker = 0xEF01;
constexpr unsigned short stem_marker = 0xEF02;
constexpr unsigned short pos_text_marker = 0xEF03;
constexpr unsigned short property_marker = 0xEF04;
constexpr unsigned short component_marker = 0xEF05;
constexpr unsigned short head_marker = 0xEF06;
constexpr unsigned short end_of_text_marker = 0xEF07;
constexpr unsigned short pos_class_marker = 0xEF08;
constexpr unsigned short length_marker = 0xEF09;

const char* const output_text = "eps";

const std::string& marker(unsigned short unit) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (unsigned short u = identifier_marker; u <= length_marker; ++u) {
      out.push_back(string::from_uint(u));
    }
    return out;
  }();
  return texts[unit - identifier_marker];
}

void push_pattern(const std::shared_ptr<afst::Builder>& builder, unsigned short opening,
                  const std::string& pattern) {
  builder->pushArc(marker(opening), output_text);
  afst::add_formatted_string(builder.get(), pattern);
  builder->pushArc(marker(end_of_text_marker), output_text);
}

// A bound becomes one UTF-16 unit; a lone surrogate has no UTF-8 form, and a lead followed by a
// trail would silently become one character that stands for neither bound.
unsigned short length_unit(std::int16_t bound) {
  const auto unit = static_cast<unsigned short>(bound);
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    std::ostringstream message;
    message << "token length out of range [" << bound << "]";
    throw tir::Exception(message);
  }
  return unit;
}

std::string length_symbol(const ast::node::RuleToken::Length& length) {
  unsigned short units[3] = {length_marker, length_unit(length.first), 0};
  std::size_t count = 2;
  if (length.second) units[count++] = length_unit(*length.second);
  return string::from_uint(units, units + count);
}

}  // namespace

void push_id(const std::shared_ptr<afst::Builder>& builder, unsigned long id) {
  builder->pushArc(marker(identifier_marker) + std::to_string(id), output_text);
}

void push_token_encoding(const std::shared_ptr<afst::Builder>& builder, unsigned long id,
                         const ast::node::RuleToken& token) {
  if (detail::is_any_token(token)) return;
  // Checked first so that a refused bound leaves the builder as it was.
  const std::string length = token.length ? length_symbol(*token.length) : std::string();

  builder->open_rule();
  if (token.length) builder->pushArc(length, output_text);
  if (token.literal) push_pattern(builder, literal_marker, *token.literal);
  if (token.stem) push_pattern(builder, stem_marker, *token.stem);
  if (token.pos) {
    const unsigned int pos_class = language::pos_table::get_root_pos_id(*token.pos);
    if (pos_class != 0) {
      const unsigned short units[2] = {pos_class_marker,
                                       static_cast<unsigned short>(pos_class >> 16)};
      builder->pushArc(string::from_uint(units, units + 2), output_text);
    } else {
      push_pattern(builder, pos_text_marker, *token.pos);
    }
  }
  for (const std::string& name : token.properties) {
    builder->pushArc(marker(property_marker) + name, output_text);
  }
  if (token.head) push_pattern(builder, head_marker, *token.head);
  for (const std::string& component : token.components) {
    push_pattern(builder, component_marker, component);
  }
  push_id(builder, id);
  builder->close_rule();
  builder->build(true);
}

bool has_token_encoding(const afst::Builder& builder) {
  return !builder.stack.empty() && !builder.stack.front()->children.empty();
}

bool load_token_encoder(const std::shared_ptr<afst::Builder>& builder,
                        const std::shared_ptr<sqlite3>& db) {
  auto network = afst::serialization::get_fsm(db, token_encoder_row);
  if (!network) return false;
  builder->push_network(std::move(network));
  return true;
}

bool store_token_encoder(const std::shared_ptr<afst::Builder>& builder,
                         const std::shared_ptr<sqlite3>& db) {
  if (!has_token_encoding(*builder)) return false;
  // One union of all members instead of one per token: unioning per token copies the whole
  // encoder each time. Writing determinises and minimises the union.
  builder->current = builder->stack.front()->children.back().get();
  builder->applyUnion(0);
  afst::serialization::store_fsm(builder, db, token_encoder_row,
                                 std::vector<std::pair<std::string, std::string>>{});
  return true;
}

TokenEncoder::TokenEncoder() : builder_(std::make_shared<afst::Builder>()) {}

}  // namespace tir::compiler

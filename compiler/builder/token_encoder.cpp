#include "compiler/builder/token_encoder.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compiler/builder/rule_network.h"
#include "core-afst/builder.h"
#include "core-afst/network_reader.h"
#include "core-afst/serialization.h"
#include "core-afst/text_format.h"
#include "document/pos_table.h"
#include "foundation/exception.h"
#include "foundation/utf8.h"

namespace tir::compiler {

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

[[noreturn]] void refuse_pattern(const char* problem, const std::string& pattern) {
  throw tir::Exception(std::string(problem) + " in a token pattern [" + pattern + "]");
}

// Reads the groups of a pattern as add_formatted_string will, and says whether it has a "|"
// outside any group. The Builder does not refuse what goes wrong here: a ")" too many or a "("
// left open bends the rest of the path into the wrong place, and a group without any symbol in
// any alternative brings it down, so such patterns are refused before anything is pushed.
// Unclosed brackets are left to the Builder, which refuses them itself.
bool bar_outside_groups(const std::string& pattern) {
  std::vector<bool> has_symbol{false};  // per open group, the top level first
  bool bar = false;
  // The Builder reads the text up to its first NUL.
  const std::size_t size = std::min(pattern.size(), pattern.find('\0'));
  for (std::size_t i = 0; i < size; ++i) {
    switch (pattern[i]) {
      case '\\':
        // A last lone backslash ends the pattern without a symbol.
        if (++i < size) has_symbol.back() = true;
        break;
      case '[':
        i = pattern.find(']', i + 1);
        if (i == std::string::npos) return bar;
        has_symbol.back() = true;
        break;
      case '(':
        has_symbol.push_back(false);
        break;
      case '|':
        if (has_symbol.size() == 1) bar = true;
        break;
      case ')':
        if (has_symbol.size() == 1) refuse_pattern("unbalanced groups", pattern);
        if (!has_symbol.back()) refuse_pattern("empty group", pattern);
        has_symbol.pop_back();
        has_symbol.back() = true;
        if (i + 1 < size) {
          const char modifier = pattern[i + 1];
          if (modifier == '*' || modifier == '+' || modifier == '?') {
            ++i;
          } else if (modifier == '{') {
            i = pattern.find('}', i + 1);
            if (i == std::string::npos) return bar;
          }
        }
        break;
      default:
        has_symbol.back() = true;
        break;
    }
  }
  if (has_symbol.size() != 1) refuse_pattern("unbalanced groups", pattern);
  if (bar && !has_symbol.back()) refuse_pattern("empty group", pattern);
  return bar;
}

void push_pattern(const std::shared_ptr<afst::Builder>& builder, unsigned short opening,
                  const std::string& pattern) {
  const bool bar = bar_outside_groups(pattern);
  builder->pushArc(marker(opening), output_text);
  // A "|" outside any group would split the whole path at the top of the Builder, leaving its
  // first half as a path of its own without an identifier: the alternatives belong to this part.
  if (bar) builder->open_group();
  afst::add_formatted_string(builder.get(), pattern);
  if (bar) builder->close_group("");
  builder->pushArc(marker(end_of_text_marker), output_text);
}

// A bound becomes one UTF-16 unit; a lone surrogate has no UTF-8 form, and a lead followed by a
// trail would silently become one character that stands for neither bound.
unsigned short length_unit(std::int16_t bound) {
  const auto unit = static_cast<unsigned short>(bound);
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    throw tir::Exception("token length out of range [" + std::to_string(bound) + "]");
  }
  return unit;
}

std::string length_symbol(const ast::node::RuleToken::Length& length) {
  unsigned short units[3] = {length_marker, length_unit(length.first), 0};
  std::size_t count = 2;
  if (length.second) units[count++] = length_unit(*length.second);
  return string::from_uint(units, units + count);
}

void push_path(const std::shared_ptr<afst::Builder>& builder, unsigned long id,
               const ast::node::RuleToken& token, const std::string& length) {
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
  // Building lends the path the Builder's tables. A path that kept them would make the next new
  // symbol (every identifier is one) copy the whole table, once per token.
  builder->current->network->SetInputSymbols(nullptr);
  builder->current->network->SetOutputSymbols(nullptr);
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

  // A pattern the Builder refuses fails half way: the unfinished member is dropped again, so
  // that a later store does not write a path without its identifier.
  afst::stack_item* root = builder->stack.front().get();
  const std::size_t members = root->children.size();
  try {
    push_path(builder, id, token, length);
  } catch (...) {
    root->children.resize(members);
    builder->current = members == 0 ? root : root->children.back().get();
    throw;
  }
}

bool has_token_encoding(const afst::Builder& builder) {
  return !builder.stack.empty() && !builder.stack.front()->children.empty();
}

bool load_token_encoder(const std::shared_ptr<afst::Builder>& builder,
                        const std::shared_ptr<sqlite3>& db) {
  const auto row = afst::serialization::get_binary_data(db.get(), token_encoder_row);
  if (row.second.empty()) return false;
  // Going on without an encoder that is there but unreadable would drop the paths of every
  // token the identifier map still holds, and their rules would quietly stop matching.
  afst::NetworkFault fault = afst::NetworkFault::none;
  auto network =
      afst::read_network(row.second.data(), row.second.size(), afst::LabelRule::in_tables, &fault);
  if (!network) {
    throw tir::Exception("unreadable token encoder in the domain file [" +
                         std::string(afst::describe(fault)) + "]");
  }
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

bool TokenEncoder::load(const std::shared_ptr<sqlite3>& db) {
  const bool found = load_token_encoder(builder_, db);
  keep_members();
  return found;
}

void TokenEncoder::add(unsigned long id, const ast::node::RuleToken& token) {
  push_token_encoding(builder_, id, token);
  keep_members();
}

void TokenEncoder::keep_members() {
  afst::stack_item* root = builder_->stack.front().get();
  for (const auto& member : root->children) {
    const Network& network = *member->network;
    const auto count = static_cast<std::size_t>(network.NumStates());
    paths_.push_back(KeptPath{network.Properties(fst::kFstProperties, false), network.Start(),
                              states_.size(), count});
    for (std::size_t s = 0; s < count; ++s) {
      const auto state = static_cast<fst::StdArc::StateId>(s);
      states_.push_back(KeptState{network.Final(state), arcs_.size(), network.NumArcs(state)});
      for (fst::ArcIterator<Network> it(network, state); !it.Done(); it.Next()) {
        arcs_.push_back(it.Value());
      }
    }
  }
  root->children.clear();
  builder_->current = root;
}

std::shared_ptr<TokenEncoder::Network> TokenEncoder::network(const KeptPath& path) const {
  auto network = std::make_shared<Network>();
  network->ReserveStates(static_cast<fst::StdArc::StateId>(path.states));
  for (std::size_t s = 0; s < path.states; ++s) {
    const KeptState& kept = states_[path.first_state + s];
    const auto state = network->AddState();
    network->SetFinal(state, kept.final);
    network->ReserveArcs(state, kept.arcs);
    for (std::size_t a = 0; a < kept.arcs; ++a) network->AddArc(state, arcs_[kept.first_arc + a]);
  }
  network->SetStart(path.start);
  // The properties the path had, not the ones its copy was given on the way: the union reads them.
  network->SetProperties(path.properties, fst::kFstProperties);
  return network;
}

bool TokenEncoder::store(const std::shared_ptr<sqlite3>& db) {
  afst::stack_item* root = builder_->stack.front().get();
  if (paths_.size() == 1) {
    builder_->push_network(network(paths_.front()));
  } else if (paths_.size() > 1) {
    // As store_token_encoder unions members: the last one marked at its last state, an empty
    // union with a start, every member added in turn.
    auto all = builder_->newNetwork();
    all->SetStart(all->AddState());
    all->ReserveStates(static_cast<fst::StdArc::StateId>(states_.size() + 1));
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      auto item = std::make_shared<afst::stack_item>();
      item->network = network(paths_[i]);
      if (i + 1 == paths_.size()) {
        item->network->SetFinal(item->network->NumStates() - 1, fst::StdArc::Weight::One());
      }
      afst::union_networks(all, item);
    }
    builder_->push_network(all);
  }
  // Given back before the union is optimised, which needs the most room of the whole store.
  std::vector<KeptPath>().swap(paths_);
  std::vector<KeptState>().swap(states_);
  std::vector<fst::StdArc>().swap(arcs_);
  builder_->current = root->children.empty() ? root : root->children.back().get();
  return store_token_encoder(builder_, db);
}

}  // namespace tir::compiler

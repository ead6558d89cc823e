// Types the domain builder stores as object rows of the FILES container: each writes itself
// as one JSON text (ostream) and reads one back (istream), which raises the JSON library's
// parse error for text that is not JSON.
//
// Records are compact JSON with object members in byte order and non-ASCII text as plain
// UTF-8. A read that fails, in parsing or in converting, leaves the object as it was.
#pragma once

#include <boost/variant/static_visitor.hpp>

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/frontend/ast.h"

namespace tir::compiler {

// An ordered text-to-text map, stored as one JSON object (for example the row
// "uniq_id_2_filename_map": source-file id to source-file name).
class StringStringMap : public std::map<std::string, std::string> {
 public:
  using std::map<std::string, std::string>::map;

  void ostream(std::ostream& stream) const {
    stream << nlohmann::json(static_cast<const std::map<std::string, std::string>&>(*this)).dump();
  }

  void istream(std::istream& stream) {
    auto parsed = nlohmann::json::parse(stream).get<std::map<std::string, std::string>>();
    std::map<std::string, std::string>::swap(parsed);
  }
};

// One identifier of a token, concept, capture or rule.
using IdInfo = std::uint64_t;

// Name to identifier; stored as {"<name>":<id>,...}.
class Id2Info : public std::map<std::string, IdInfo> {
 public:
  using std::map<std::string, IdInfo>::map;

  void ostream(std::ostream& stream) const;
  void istream(std::istream& stream);
};

void to_json(nlohmann::json& value, const Id2Info& ids);
// Integers are taken as their 64-bit two's-complement value and fractions are truncated, so
// records written by older tools still load.
void from_json(const nlohmann::json& value, Id2Info& ids);

// One line per entry, "<id>:<name>", for debugging.
std::ostream& operator<<(std::ostream& stream, const Id2Info& ids);

// A list of identifiers; `text` is carried in memory only, never in the JSON form.
class IDCollection : public std::vector<std::uint32_t> {
 public:
  using std::vector<std::uint32_t>::vector;

  std::string text;

  void ostream(std::ostream& stream) const;
  void istream(std::istream& stream);
};

void to_json(nlohmann::json& value, const IDCollection& ids);
// Booleans count as 1 and 0; the text ends empty.
void from_json(const nlohmann::json& value, IDCollection& ids);

// One cached lexicon entry. Its JSON form is [<call in array form>,"<stem>",<added>]; the
// entry text and line are not part of it.
struct EntryInfo {
  std::string text;
  ast::node::AssignCaptureGroup capture;
  std::string stem;
  bool added = false;
  ast::node::Line line = 0;
};

void to_json(nlohmann::json& value, const EntryInfo& entry);
void from_json(const nlohmann::json& value, EntryInfo& entry);

// The value of one pair of an `on` statement: text, call, list of calls, attribute collection.
using AttributeValue = ast::node::PropertyValue;

// Concept name to the pairs of its `on` statements.
class AttributeCollectionMap
    : public std::map<std::string, std::vector<std::pair<std::string, AttributeValue>>> {
 public:
  using std::map<std::string, std::vector<std::pair<std::string, AttributeValue>>>::map;
};

// An attribute collection as {"array":[["<name>","<value>"],...],"type":"AttributeCollection"}.
// Reading an object of another "type" leaves the list unchanged.
void to_json(nlohmann::json& value, const ast::node::PairList& collection);
void from_json(const nlohmann::json& value, ast::node::PairList& collection);

// An attribute value in text form: the text of `to_variant_string`; reading takes a string.
void to_json(nlohmann::json& value, const AttributeValue& attribute);
void from_json(const nlohmann::json& value, AttributeValue& attribute);

// The text alternative gives its text; the others give the name of their kind, since they have
// no single text of their own.
struct attribute_to_string : boost::static_visitor<std::string> {
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(const ast::node::AssignCaptureGroup&) const {
    return "tir::compiler::ast::node::AssignCaptureGroup";
  }
  std::string operator()(const std::vector<ast::node::AssignCaptureGroup>&) const { return "<T>"; }
  std::string operator()(const ast::node::PairList&) const { return "<T>"; }
};

std::string to_variant_string(const AttributeValue& attribute);

namespace ast::node {

// A capture-group call in array form: ["<uri>",[["<name>","<value>"],...]].
void to_json(nlohmann::json& value, const AssignCaptureGroup& call);
void from_json(const nlohmann::json& value, AssignCaptureGroup& call);

}  // namespace ast::node

}  // namespace tir::compiler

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

// One (key, value) pair of an `on` statement, and a concept's pairs in the order they came.
using DefinitionPair = std::pair<std::string, AttributeValue>;
using DefinitionPairs = std::vector<DefinitionPair>;

// Same alternative and same content: texts byte for byte, calls by uri and attribute list, lists
// element by element, all in order.
bool same_value(const AttributeValue& left, const AttributeValue& right);

// Concept name to the pairs of its `on` statements; the "uniq_concept_definitions" record.
//
// Written as {"<name>":[["<key>",<value>],...],...} with an empty pair list as null. A value is
// a JSON string (text) or an object whose "type" names its kind:
//   {"attributes":[["<n>","<v>"],...],"function":"<uri>","type":"AssignCaptureGroup"}
//   {"array":[<call object>,...],"type":"vector<AssignCaptureGroup>"}
//   {"array":[["<n>","<v>"],...],"type":"AttributeCollection"}
// "attributes" and the list's "array" are left out when empty. Reading splits a list of calls
// into one pair per call, so a record that was read never holds a list.
class AttributeCollectionMap : public std::map<std::string, DefinitionPairs> {
 public:
  using std::map<std::string, DefinitionPairs>::map;

  void ostream(std::ostream& stream) const;
  void istream(std::istream& stream);
};

void to_json(nlohmann::json& value, const AttributeCollectionMap& definitions);
// Besides an object, takes what any JSON value holds as items (an array's elements under the
// names "0", "1", ...); a name met twice keeps its first pairs.
void from_json(const nlohmann::json& value, AttributeCollectionMap& definitions);

// One value to its JSON form in the record.
struct attribute_to_json : boost::static_visitor<nlohmann::json> {
  nlohmann::json operator()(const std::string& text) const;
  nlohmann::json operator()(const ast::node::AssignCaptureGroup& call) const;
  nlohmann::json operator()(const std::vector<ast::node::AssignCaptureGroup>& calls) const;
  nlohmann::json operator()(const ast::node::PairList& collection) const;
};

// Appends to `pairs` what one record value stands for, under `key`: a string one text, a call
// object one call, a list of calls (or an array) each of its elements in turn, an attribute
// collection one collection; objects of another "type", numbers, booleans and null nothing. An
// object without its "array" counts as empty. A value of the wrong kind raises the JSON
// library's type error, a missing "type" or "function" its out-of-range error.
void add_attribute_object(const std::string& key, const nlohmann::json& value,
                          DefinitionPairs& pairs);

// A capture-group call in the object form of the definitions record. (The array form of the
// cached lexicon entries is ast::node::to_json / from_json.)
void call_to_json(nlohmann::json& value, const ast::node::AssignCaptureGroup& call);
void call_from_json(const nlohmann::json& value, ast::node::AssignCaptureGroup& call);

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

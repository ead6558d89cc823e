/*
 * Reads and writes the compiler's records as JSON: id maps, id lists, entries, and definitions
 * whose attribute values may be texts, calls, lists of calls or pair collections. The ostream and
 * istream members go through write_record and read_record, which pick the matching to_json and
 * from_json. The from_json functions build their values in locals and assign them last, so one
 * that throws leaves its target unchanged. A call has two forms: an array inside an entry, and an
 * object with a type tag inside a definition.
 */
#include "domain/stored_types.h"

#include <boost/variant/apply_visitor.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tir::compiler {

using nlohmann::json;

namespace {

using nlohmann::detail::out_of_range;
using nlohmann::detail::type_error;

[[noreturn]] void throw_wrong_kind(const char* expected, const json& value) {
  throw type_error::create(
      302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

// Array readers index their elements; a value that is no array fails the way the JSON
// library's own numeric operator[] does.
void require_array(const json& value) {
  // Without this test the at calls that follow would report a non-array with a different error
  // number and message.
  if (!value.is_array()) {
    throw type_error::create(
        305, std::string("cannot use operator[] with a numeric argument with ") + value.type_name(),
        &value);
  }
}

// The reference points into the JSON value, so it must not outlive that value or a change to it.
const std::string& string_of(const json& value) {
  if (!value.is_string()) throw_wrong_kind("string", value);
  return value.get_ref<const std::string&>();
}

IdInfo identifier_of(const json& value) {
  switch (value.type()) {
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case json::value_t::number_integer:
      return static_cast<IdInfo>(value.get<std::int64_t>());
    case json::value_t::number_float: {
      // Truncation is only defined for values an unsigned 64-bit integer can hold.
      const double number = value.get<double>();
      // The upper bound is 2 to the power 64. Written as a negated range so that NaN, which fails
      // both comparisons, is rejected too; -0.5 passes and truncates to 0.
      if (!(number > -1.0 && number < 18446744073709551616.0)) {
        throw out_of_range::create(406, "identifier out of range: " + value.dump(), &value);
      }
      return static_cast<IdInfo>(number);
    }
    default:
      throw_wrong_kind("number", value);
  }
}

ast::node::PairList pairs_of(const json& value) {
  if (!value.is_array()) throw_wrong_kind("array", value);
  return value.get<ast::node::PairList>();
}

template <typename Record>
void write_record(std::ostream& stream, const Record& record) {
  json value;
  to_json(value, record);
  stream << value;
}

// Parsing and conversion both happen before the record is touched. The record type has to be
// default-constructible and movable for this.
template <typename Record>
void read_record(std::istream& stream, Record& record) {
  json value;
  stream >> value;
  Record fresh;
  from_json(value, fresh);
  record = std::move(fresh);
}

}  // namespace

void to_json(json& value, const Id2Info& ids) {
  value = json::object();
  for (const auto& [name, id] : ids) value[name] = id;
}

void from_json(const json& value, Id2Info& ids) {
  if (!value.is_object()) throw_wrong_kind("object", value);
  Id2Info fresh;
  for (const auto& [name, id] : value.items()) fresh.emplace(name, identifier_of(id));
  ids.swap(fresh);
}

void Id2Info::ostream(std::ostream& stream) const { write_record(stream, *this); }

void Id2Info::istream(std::istream& stream) { read_record(stream, *this); }

// A listing for people, with one "id:name" line per entry; istream expects the JSON object that
// ostream writes, not this.
std::ostream& operator<<(std::ostream& stream, const Id2Info& ids) {
  for (const auto& [name, id] : ids) stream << id << ':' << name << std::endl;
  return stream;
}

void to_json(json& value, const IDCollection& ids) {
  value = json::array();
  for (const auto id : ids) value.push_back(id);
}

void from_json(const json& value, IDCollection& ids) {
  if (!value.is_array()) throw_wrong_kind("array", value);
  IDCollection fresh;
  fresh.reserve(value.size());
  for (const auto& element : value) {
    // identifier_of rejects booleans, so they are handled first: [true, 7, 2.9] is read as 1, 7,
    // 2.
    if (element.is_boolean()) {
      fresh.push_back(element.get<bool>() ? 1 : 0);
    } else {
      fresh.push_back(static_cast<std::uint32_t>(identifier_of(element)));
    }
  }
  ids = std::move(fresh);
}

void IDCollection::ostream(std::ostream& stream) const { write_record(stream, *this); }

void IDCollection::istream(std::istream& stream) { read_record(stream, *this); }

void to_json(json& value, const EntryInfo& entry) {
  json call;
  ast::node::to_json(call, entry.capture);
  value = json::array({std::move(call), entry.stem, entry.added});
}

// Elements are read by position: call, stem, flag. A missing one makes at throw, and further
// elements are ignored.
void from_json(const json& value, EntryInfo& entry) {
  require_array(value);
  ast::node::AssignCaptureGroup capture;
  ast::node::from_json(value.at(0), capture);
  std::string stem = string_of(value.at(1));
  const json& added = value.at(2);
  if (!added.is_boolean()) throw_wrong_kind("boolean", added);
  entry.capture = std::move(capture);
  entry.stem = std::move(stem);
  entry.added = added.get<bool>();
}

void to_json(json& value, const ast::node::PairList& collection) {
  value = json::object();
  value["type"] = "AttributeCollection";
  value["array"] = collection;
}

// An object with another type tag is no error here: the collection simply keeps what it held. A
// missing tag does throw.
void from_json(const json& value, ast::node::PairList& collection) {
  if (string_of(value.at("type")) != "AttributeCollection") return;
  collection = pairs_of(value.at("array"));
}

namespace {

bool same_call(const ast::node::AssignCaptureGroup& left,
               const ast::node::AssignCaptureGroup& right) {
  return left.uri() == right.uri() && left.attributes() == right.attributes();
}

// Two values of different kinds fall to the template and are unequal. The non-template overloads
// win for equal kinds, so a new kind of attribute value needs its own overload here, or two equal
// values of it would compare as different.
struct SameValue : boost::static_visitor<bool> {
  template <typename Left, typename Right>
  bool operator()(const Left&, const Right&) const {
    return false;
  }
  bool operator()(const std::string& left, const std::string& right) const { return left == right; }
  bool operator()(const ast::node::AssignCaptureGroup& left,
                  const ast::node::AssignCaptureGroup& right) const {
    return same_call(left, right);
  }
  bool operator()(const std::vector<ast::node::AssignCaptureGroup>& left,
                  const std::vector<ast::node::AssignCaptureGroup>& right) const {
    // This form of std::equal also takes the second end, so lists of different length are unequal.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), same_call);
  }
  bool operator()(const ast::node::PairList& left, const ast::node::PairList& right) const {
    return left == right;
  }
};

// These tags are part of the stored format. add_attribute_object skips objects whose tag it does
// not know, so changing one would silently lose attributes from records already written. The
// collection tag is also spelled out in the PairList functions above.
const char* const call_type = "AssignCaptureGroup";
const char* const call_list_type = "vector<AssignCaptureGroup>";
const char* const collection_type = "AttributeCollection";

}  // namespace

bool same_value(const AttributeValue& left, const AttributeValue& right) {
  return boost::apply_visitor(SameValue(), left, right);
}

void call_to_json(json& value, const ast::node::AssignCaptureGroup& call) {
  value = json::object();
  value["type"] = call_type;
  value["function"] = call.uri();
  if (!call.attributes().empty()) value["attributes"] = call.attributes();
}

// The writer leaves out empty attributes, so a missing member is read as an empty list; a missing
// "function" throws.
void call_from_json(const json& value, ast::node::AssignCaptureGroup& call) {
  std::string uri = string_of(value.at("function"));
  ast::node::PairList attributes;
  if (const auto found = value.find("attributes"); found != value.end()) {
    attributes = pairs_of(*found);
  }
  call.uri() = std::move(uri);
  call.attributes() = std::move(attributes);
}

json attribute_to_json::operator()(const std::string& text) const { return text; }

json attribute_to_json::operator()(const ast::node::AssignCaptureGroup& call) const {
  json value;
  call_to_json(value, call);
  return value;
}

// Reading does not restore the list as one value: add_attribute_object turns a list of calls a and
// b into two pairs with the same key, and an empty list into none.
json attribute_to_json::operator()(const std::vector<ast::node::AssignCaptureGroup>& calls) const {
  json value = json::object();
  value["type"] = call_list_type;
  if (!calls.empty()) {
    json& array = value["array"] = json::array();
    for (const auto& call : calls) array.push_back((*this)(call));
  }
  return value;
}

json attribute_to_json::operator()(const ast::node::PairList& collection) const {
  json value;
  to_json(value, collection);
  return value;
}

// For ["a", ["b", "c"], "d"] the stack yields a, then the inner array, whose elements go on top of
// d, so the pairs come out as a, b, c, d under one key. Numbers, booleans and null add nothing.
// Pairs are appended as they are found, so a throw can leave some behind; from_json passes a local
// list for that reason.
void add_attribute_object(const std::string& key, const json& value, DefinitionPairs& pairs) {
  // Arrays and lists of calls nest as deep as the record text does; an explicit stack keeps a
  // deeply nested record from exhausting the thread's stack. Elements go on in reverse so that
  // they come off in record order.
  std::vector<const json*> pending{&value};
  const auto push_elements = [&pending](const json& array) {
    for (auto element = array.crbegin(); element != array.crend(); ++element) {
      pending.push_back(&*element);
    }
  };
  while (!pending.empty()) {
    const json& item = *pending.back();
    pending.pop_back();
    if (item.is_string()) {
      pairs.emplace_back(key, item.get<std::string>());
    } else if (item.is_array()) {
      push_elements(item);
    } else if (item.is_object()) {
      const std::string& type = string_of(item.at("type"));
      const auto array = item.find("array");
      if (type == call_type) {
        ast::node::AssignCaptureGroup call;
        call_from_json(item, call);
        pairs.emplace_back(key, std::move(call));
      } else if (type == call_list_type) {
        if (array != item.end()) {
          if (!array->is_array()) throw_wrong_kind("array", *array);
          push_elements(*array);
        }
      } else if (type == collection_type) {
        // A collection stays one pair with its contents inside, unlike arrays and lists of calls,
        // which are flattened.
        pairs.emplace_back(key, array == item.end() ? ast::node::PairList() : pairs_of(*array));
      }
    }
  }
}

void to_json(json& value, const AttributeCollectionMap& definitions) {
  value = json::object();
  // A definition without pairs still gets its name in the output, with null as value, and reads
  // back as an empty list rather than vanishing.
  for (const auto& [name, pairs] : definitions) {
    json& list = value[name];
    if (pairs.empty()) continue;  // stays null
    list = json::array();
    for (const auto& [key, attribute] : pairs) {
      list.push_back(json::array({key, boost::apply_visitor(attribute_to_json(), attribute)}));
    }
  }
}

void from_json(const json& value, AttributeCollectionMap& definitions) {
  AttributeCollectionMap fresh;
  for (const auto& member : value.items()) {
    DefinitionPairs pairs;
    // Iterating a value gives an array's elements, an object's member values, nothing for null
    // and any other value itself.
    for (const auto& element : member.value()) {
      // Each element is a [key, value] array. Keys may repeat within a definition, and their order
      // is kept.
      require_array(element);
      add_attribute_object(string_of(element.at(0)), element.at(1), pairs);
    }
    fresh.emplace(member.key(), std::move(pairs));
  }
  definitions.swap(fresh);
}

void AttributeCollectionMap::ostream(std::ostream& stream) const { write_record(stream, *this); }

void AttributeCollectionMap::istream(std::istream& stream) { read_record(stream, *this); }

void to_json(json& value, const AttributeValue& attribute) { value = to_variant_string(attribute); }

// Whatever kind was written, a text comes back, because to_json above stores only the string form.
// Definitions use attribute_to_json instead, which keeps the kind.
void from_json(const json& value, AttributeValue& attribute) { attribute = string_of(value); }

std::string to_variant_string(const AttributeValue& attribute) {
  return boost::apply_visitor(attribute_to_string(), attribute);
}

namespace ast::node {

// The positional form used by entries. Unlike call_to_json it writes the attributes even when
// empty, and the reader below requires them.
void to_json(json& value, const AssignCaptureGroup& call) {
  value = json::array({call.uri(), call.attributes()});
}

void from_json(const json& value, AssignCaptureGroup& call) {
  require_array(value);
  std::string uri = string_of(value.at(0));
  PairList attributes = pairs_of(value.at(1));
  call.uri() = std::move(uri);
  call.attributes() = std::move(attributes);
}

}  // namespace ast::node

}  // namespace tir::compiler

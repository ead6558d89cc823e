// Mementos: named values that a rule leaves at a position of the document so that rules firing
// later can test them. From the position where a key was set on, the key has that value until a
// later memento of the key shadows it. The store belongs to the document and only grows.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tir {

namespace runtime {
class Context;
}

struct MementoData {
  unsigned location = 0;  // byte offset where the memento was set
  std::string value;
};

// The order of a key's mementos: by location, ascending.
bool sort_function(const MementoData& left, const MementoData& right);

// A key's mementos, sorted by location; among mementos of one location the one added last
// stands first.
using Memento = std::vector<MementoData>;

class MementoStore {
 public:
  // Setting the value the key already has at this very location adds nothing.
  void add(const std::string& key, const std::string& value, const unsigned& location);
  // Whether the key has the value at the location: the key's latest memento set strictly before
  // it has the value, or one set exactly at it does.
  bool has(const std::string& key, const std::string& value, const unsigned& location) const;

  std::map<std::string, Memento> mementos;
};

// Debug dump, logged at debug level: "key:" lines, each followed by its "location:... value:..."
// lines.
void print_memento_info(const MementoStore& store);

// The two run at once, inside the insertion of their function concept.

// "vex::set_memento": records every argument of the function concept (its attributes, own then
// shared, "concept" included, the rule-info ones left out) at the concept's begin offset, making
// the document's store on first use.
struct SetMementoHandler {
  std::string operator()(const runtime::Context& context) const;
};

// "vex::has_memento": when every argument but "concept" holds at the function concept's begin
// offset, adds the concept its "concept" attribute names over the function concept's span,
// flagged as imported so that the result keeps it. Nothing happens on a document without a
// store, or for a call without a "concept" attribute (there is no name to add).
struct HasMementoHandler {
  std::string operator()(const runtime::Context& context) const;
};

}  // namespace tir

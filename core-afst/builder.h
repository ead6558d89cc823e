// tir::afst::Builder: the stack machine that makes every network. Rules and groups are items
// of a tree, each owning one OpenFst network; arcs go into the current item's network and are
// labelled through the shared tables "lower" (input) and "upper" (output), which hold "eps" (0)
// and "EPS" (1) from the start. The networks of the tree carry no symbol tables while they are
// built: their labels are keys of the Builder's tables, which setProperties() (and so build)
// and writing attach. A Builder and its networks belong to one thread at a time.
// Misuse raises std::runtime_error; errors of OpenFst arrive as AFSTException.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fst/fst.h>
#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

namespace tir::afst {

// One item of the Builder's tree: a rule, a group member, or a collecting item that holds
// what follows a closed group until it is appended to its parent.
struct stack_item {
  std::shared_ptr<fst::VectorFst<fst::StdArc>> network;
  std::vector<std::shared_ptr<stack_item>> children;
  stack_item* parent = nullptr;
  // How many copies of its innermost unit the network holds through fixed counts: the product
  // of the nested counts, the largest over the parts joined into this item. Nested counts
  // multiply, so their product is held to the same limit as a single count.
  unsigned long repetition = 1;
  // How the children combine when the group closes: "" (sequence), "union", or "unordered:"
  // followed by "adjacent", "shortest" or "longest".
  std::string _separator_type;
  bool concat_group = false;
  // No state of final_free_network below final_free_states is final: joining what follows the
  // network need not look for finals there. It speaks of that network only (a new network or
  // one renumbered in place is searched whole), and set_final below it lowers it. A weak
  // pointer, so that a later network cannot take the place of a freed one and its note.
  std::weak_ptr<const fst::VectorFst<fst::StdArc>> final_free_network;
  int final_free_states = 0;
};

class Builder;

// A refusal by one of the Builder's size limits (repetition counts, the states copies would
// make, unordered group members): the input asks for too much, nothing is wrong with the
// Builder. Callers that know where the input stands can report it there.
class size_limit_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Called once per member of a group with the accumulating network.
using group_callback = std::function<void(std::shared_ptr<fst::VectorFst<fst::StdArc>>,
                                          const std::shared_ptr<stack_item>&)>;

// Gives every text of `source` (keys 0, 1, ... up to the first key without a text) a key in
// `target`, adding the missing ones, and returns the pairs (source key, target key).
std::vector<std::pair<int, int>> merge_tables(fst::SymbolTable* target,
                                              const fst::SymbolTable* source);

// Writes the title and one line "position:key=text" per symbol to standard output.
void print_symbol_table(const std::string& title, const fst::SymbolTable* table);

// Adds the member's network to `acc` by union; a member without arcs adds nothing.
void union_networks(std::shared_ptr<fst::VectorFst<fst::StdArc>> acc,
                    const std::shared_ptr<stack_item>& item);
// Closes a union group: every member of the current item's parent is combined into the first,
// which is then determinised and given one epsilon tail as its end.
void foreach_group(Builder* builder, std::shared_ptr<fst::VectorFst<fst::StdArc>> acc,
                   const group_callback& callback);
// The union of rules: the children of the current item's parent from `index` on become one
// network held by the child at `index`; nothing is determinised (callers build afterwards).
void foreach_child(Builder* builder, const group_callback& callback, int index);

class Builder {
 public:
  using Network = fst::VectorFst<fst::StdArc>;
  using NetworkPtr = std::shared_ptr<Network>;

  enum group_modifiers_type { star = 0, plus = 1, optional = 2 };

  // Limits on repetition: a count above max_repetition_count, an unordered group of more
  // than max_unordered_members members, and one whose orders would hold more than
  // max_unordered_states states (each member is copied once for each subset of the others,
  // which large members such as nested unordered groups multiply) are refused with
  // size_limit_error before anything changes. Nested counts whose product exceeds
  // max_repetition_count, and a count above 1 whose copies of the repeated network would hold
  // more than max_repeated_states states, are refused with size_limit_error once the group
  // itself is closed, when the copies would be made; the rule being built is then to be given
  // up.
  static constexpr unsigned long max_repetition_count = 10000;
  static constexpr unsigned long max_repeated_states = 50000;
  static constexpr std::size_t max_unordered_members = 8;
  static constexpr unsigned long long max_unordered_states = 50000;

  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  std::vector<std::shared_ptr<stack_item>> stack;
  stack_item* current = nullptr;
  std::shared_ptr<fst::SymbolTable> lower;
  std::shared_ptr<fst::SymbolTable> upper;
  bool read_only_tables = false;

  // Construction and reset.
  void clear();
  void add_root();

  // A new empty network, and a copy of a network; neither carries symbol tables. Sharing the
  // tables with every network would make each new text copy the whole table while older
  // networks still hold it.
  NetworkPtr newNetwork();
  NetworkPtr newNetwork(Network* network);
  NetworkPtr simple_copy();

  // Stack discipline.
  void push();
  stack_item* push(stack_item* group);
  void pop();
  void open_rule();
  void close_rule();
  void open_group();
  void separator(const std::string& type);
  void unordered_separator(const std::string& kind);
  bool closing_concat_group();
  void append2ParentNode();
  void concat();
  bool orit() const;
  bool unorderit() const;
  void swap();

  // Finals and properties. setProperties sorts the arcs of every state by input label (keeping
  // the order of arcs with equal labels), so the sorted flag it sets is true, and attaches the
  // Builder's tables to the current network.
  void set_final();
  void set_final(int state);
  void setProperties();

  // Arcs and labels.
  void pushArc(const std::string& lower_text, const std::string& upper_text);
  void pushArc(const std::string& text);
  void pushUtf8Arc(const std::string& lower_text, const std::string& upper_text);
  void pushArcIDs(const long& lower_id, const long& upper_id);
  void addArc(int from, int to, const std::string& lower_text, const std::string& upper_text);
  void addEpsilon();
  void push_lable(const std::string& text);
  void push_lower_lable(const std::string& text);
  void push_upper_lable(const std::string& text);

  // Symbol tables.
  void invert();
  void set_lower_table(std::shared_ptr<fst::SymbolTable> table);
  void set_upper_table(std::shared_ptr<fst::SymbolTable> table);
  void set_read_only_tables(bool read_only);

  // Diagnostics on standard output.
  void print_lower(std::string title);
  void print_upper(std::string title);
  void print_stack(std::string title);
  void print_stack_item(int depth, std::shared_ptr<stack_item> item);
  [[noreturn]] void throw_exception(const std::string& message) const;

  // Whole-network operations on the current item.
  void determinize();
  void minimize();
  void removeEpsilon();
  void reverse();
  // Finishing sequence of every network; the result is owned by the Builder.
  Network* build(bool full = true);

  // Operations on a group of exactly two networks (the children of the current item's
  // parent). Otherwise they only print a warning. The operands' arcs are sorted as OpenFst
  // requires. intersect and compose add their result as a third child of the group, without
  // changing current; difference adds it as a child of current and makes it current; replace
  // adds a third child and makes it current.
  // The first network's output labels meet the second's input labels, that is keys of "upper"
  // meet keys of "lower": every text on those two sides must have the same key in both tables,
  // and intersect and difference need acceptors (the same label on both sides of each arc).
  // Operands that break this are refused with std::runtime_error before anything changes.
  void intersect();
  void compose();
  void difference();
  void replace(const std::string& name);

  // Ready networks, relabelled into this Builder's tables in place (not copied); the network
  // then carries no tables. A network without tables is taken as already in this Builder's keys.
  void push_network(NetworkPtr network);
  void push_network_inplace(NetworkPtr network);
  bool read_fst(std::string name);
  bool read(const std::string& name);

  // Output in OpenFst's binary format. Only write(std::ostream&) builds first; a network that
  // has not been built is written with the Builder's tables.
  bool write(std::string name);
  bool save(const std::string& name);
  bool raw_save(const std::string& name);
  bool write(std::ostream& stream, const fst::FstWriteOptions& options);
  void write(std::ostream& stream);

  // Groups, unions and repetition.
  void close_group(const std::string& modifier);
  void union_groups();
  void applyUnion(int index);
  void closure_modifier(const std::string& modifier);
  void closure(group_modifiers_type kind);
  void closure(unsigned int n);
  void closure(unsigned int min, unsigned int max);

 private:
  void attach_tables(Network& network) const;
  static void detach_tables(Network& network);
  void push_item(stack_item* parent, NetworkPtr network);
  void check_two_networks(const char* operation, bool acceptors) const;
  void relabel_into_tables(Network& network);
  bool two_network_group(const char* operation) const;
  template <class Pairing>
  void pair_members(const char* operation, bool acceptors, bool without_epsilons);
  void close_unordered_group(stack_item* group);
};

}  // namespace tir::afst

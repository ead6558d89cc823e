// A lexicon statement's entry list parsed in pieces on worker threads. A large statement holds
// most of a source's bytes, and its entries do not depend on each other, so the list is cut at
// entry boundaries and every piece is parsed by the grammar's own entry-list production on a
// thread of its own. Only a list whose every piece parses without a single report is taken from
// the pieces; any other list is parsed whole on the calling thread, so that reports, their order
// and their positions are those of the whole parse.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "compiler/frontend/grammar_support.h"

namespace tir {
class IOptions;
}

namespace tir::compiler {

// The thread count of option "threads" ("auto" by default): "auto", 0 or a text without
// leading digits give the hardware concurrency; otherwise the leading decimal number.
int get_concurrency_number(const IOptions& options);

// Where an entry list may be cut. `list` starts right after the list's "{". The scan reads the
// list as the grammar does: a comma separates entries outside "[...]", "{...}", round brackets,
// escapes and literal texts ("\Q...\E" on one line), and comments count only where the grammar
// skips (before an entry or its second text). `cuts` holds the offsets of separating commas,
// the first at or after each of `pieces` - 1 even steps through the list; `end` is the offset of
// the list's closing "}". `entries` counts the entries before each cut and then all of them, an
// empty one ("a,,b") left out as the grammar leaves it out.
// `closed` is false, and `cuts` empty, when the scan meets an unclosed bracket, comment or
// literal text or no closing "}": the list is then left to the whole parse.
struct EntryListCuts {
  bool closed = false;
  std::size_t end = 0;
  std::vector<std::size_t> cuts;
  std::vector<std::size_t> entries;  // one more than `cuts`
};
EntryListCuts find_entry_list_cuts(std::string_view list, std::size_t pieces);

// Parses the entry list at `first` in pieces when the list is large enough and the calling
// thread's Blackboard allows more than one thread. True, with `entries` filled and `first` at
// the list's closing "}", when every piece parsed cleanly; false, with both untouched, when
// the caller must parse the list whole.
bool parse_entry_list_in_pieces(GrammarIterator& first, const GrammarIterator& last,
                                std::vector<ast::node::LexiconEntry>& entries);

// The entry-list production as the statement uses it: in pieces when that works out, else the
// whole production `Whole` (whose name and reports stay those of every failure).
template <typename Whole>
struct EntryListParser : qi::primitive_parser<EntryListParser<Whole>> {
  template <typename Context, typename Iterator>
  struct attribute {
    using type = std::vector<ast::node::LexiconEntry>;
  };

  explicit EntryListParser(const Whole& whole) : whole_(&whole) {}

  template <typename Iterator, typename Context, typename Skip, typename Attribute>
  bool parse(Iterator& first, const Iterator& last, Context& context, const Skip& skipper,
             Attribute& attribute) const {
    if (parse_entry_list_in_pieces(first, last, attribute)) return true;
    return whole_->parse(first, last, context, skipper, attribute);
  }

  template <typename Context>
  boost::spirit::info what(Context& context) const {
    return whole_->what(context);
  }

 private:
  const Whole* whole_;
};

namespace unit_test {

// Cuts every entry list of `min_bytes` or more into `pieces` (0 and 0 restore the defaults:
// the "threads" option, and pieces of 256 KiB at least). Process-wide; for tests only.
void set_entry_list_pieces(std::size_t pieces, std::size_t min_bytes);
// How many entry lists the process took from their pieces so far.
std::size_t entry_lists_in_pieces();

}  // namespace unit_test

}  // namespace tir::compiler

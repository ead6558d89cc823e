// Messages of the rule-language grammars and the handler that turns a failed expectation into a
// report with a source excerpt and a pointer line. Each parsing thread keeps its own table.
#pragma once

#include <map>
#include <string>
#include <utility>

#include <boost/spirit/home/support/info.hpp>
#include <boost/spirit/include/support_line_pos_iterator.hpp>

namespace tir::compiler {

// Grammar messages by rule name or expectation tag; the first registration of a name wins, so
// a grammar built later on the same thread cannot change what an earlier one registered.
class Diagnostics {
 public:
  void add(const char* name, const char* message);
  // The registered message, or null.
  const char* operator[](const char* name) const;
  const std::map<std::string, std::string>& table() const { return table_; }

 private:
  std::map<std::string, std::string> table_;
};

// False (with a note on standard error) when `name` is registered with a different message.
bool check_entry(const std::map<std::string, std::string>& table, const char* name,
                 const char* message);

// `text` right-aligned in width + 1 columns; longer texts come back unchanged.
std::string indent_line(int width, std::string text);

// Column of `position` in its line: bytes from the line start, 1-based, tab stops at 1, 5, 9...
// The line start is looked for no further back than `text_start`. While the calling thread
// parses a source whose `define` references were substituted, a position in that text is
// counted in the source as written (see to_written_source).
int column_at(std::string::const_iterator text_start, std::string::const_iterator position);

// (line, column) of a position whose line number the caller already knows (the position
// iterator carries it); `text_start` is the start of the text being parsed.
std::pair<int, int> get_location(std::string::const_iterator text_start,
                                 std::string::const_iterator position, int line);

// The handler's work on plain positions: `first` where the rule started, `last` the end of the
// text, `where` the failed expectation on line `line`, `tag` what was expected. Files an error
// and two marker lines (the excerpt and a pointer under `where`). The excerpt holds up to nine
// characters on each side; bytes that are not UTF-8 count one each.
// The column is counted from the start of the line of `where`, looked for no further back than
// `line_floor` (by default `first`).
void report_parse_error(const Diagnostics& table, const std::string& rule_name,
                        const std::string& tag, std::string::const_iterator first,
                        std::string::const_iterator last, std::string::const_iterator where,
                        int line);
void report_parse_error(const Diagnostics& table, const std::string& rule_name,
                        const std::string& tag, std::string::const_iterator first,
                        std::string::const_iterator last, std::string::const_iterator where,
                        int line, std::string::const_iterator line_floor);

// The start of the text the calling thread is parsing when [first, last) lies in it, else
// `first`: a rule that fails inside a line must not have its report's column counted from where
// the rule began.
std::string::const_iterator parsed_text_start(std::string::const_iterator first,
                                              std::string::const_iterator last);

// When the calling thread parses a source whose `define` references were substituted and
// `position` lies in that text: moves `position`, and `first` (a position before it), to where
// they stand in the source as written, and answers true. Otherwise changes nothing.
bool to_written_source(std::string::const_iterator& first, std::string::const_iterator& position);

namespace parser {

// The failure handler of every named grammar rule; the rule fails after it returns.
struct ErrorHandlerImpl {
  using position = boost::spirit::line_pos_iterator<std::string::const_iterator>;

  void operator()(const Diagnostics& table, const std::string& rule_name, position first,
                  position last, position where, const boost::spirit::info& what) const {
    report_parse_error(table, rule_name, what.tag, first.base(), last.base(), where.base(),
                       static_cast<int>(boost::spirit::get_line(where)),
                       parsed_text_start(first.base(), last.base()));
  }
};

}  // namespace parser

}  // namespace tir::compiler

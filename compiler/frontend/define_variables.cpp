/*
 * Builds the table of defined variables and replaces ${name} references in texts. A definition is
 * resolved when it is entered, against the variables already in the table, so stored values can be
 * inserted without being searched again. Definitions and source text share one substitution
 * routine, which also records how offsets in the new text map back to the old one. Bad references
 * are reported as compiler errors, while defining a name twice throws.
 */
#include "compiler/frontend/define_variables.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <utility>

#include <boost/regex.hpp>
#include <boost/variant/get.hpp>

#include "compiler/frontend/ast_visitor.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/error_messages.h"
#include "foundation/exception.h"
#include "foundation/regex.h"
#include "foundation/regex_traits.h"
#include "foundation/string_utils.h"

namespace tir::compiler {

namespace {

// A name has at least two characters. The parenthesised form is matched only to be refused.
const char* const reference_pattern_text =
    R"(\$(?:\{([A-Za-z0-9][A-Za-z0-9_]+?)\}|\(([A-Za-z0-9][A-Za-z0-9_]+?)\)))";

const CompiledRegex& reference_pattern() {
  // Compiled once, on first use; the static also keeps the expression alive behind the returned
  // reference.
  static const Regex regex = vex_regex(reference_pattern_text);
  return *regex.expression();
}

constexpr int max_definition_passes = 10;

// A value from this size on is checked against the table's budget; smaller ones cannot matter
// before the table holds hundreds of thousands of them.
constexpr std::size_t budget_checked_value_bytes = std::size_t{1} << 20;

// Where a reference is reported: at its line and column in the source, or, in a `define` value
// (one line, joined from what may have been several), nowhere in particular.
enum class ReferencePlace { in_source, in_value };

void report_at_reference(const std::string& message, const std::string& text,
                         std::string::const_iterator reference, ReferencePlace place) {
  if (place == ReferencePlace::in_value) {
    compiler_error(message, 0, 0, "", 0);
    return;
  }
  const auto line = 1 + std::count(text.cbegin(), reference, '\n');
  compiler_error(message, static_cast<int>(line), column_at(text.cbegin(), reference), "", 0);
}

ast::node::ResolveLocationResult substitute(const std::string& text, const VariableTable& variables,
                                            ReferencePlace place);

bool is_stripped_at_end(char c) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
  // negative, pass the comparison and be stripped.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x0D || byte == 0x20;
}

void strip_trailing(std::string& text) {
  auto end = text.end();
  while (end != text.begin() && is_stripped_at_end(*(end - 1))) --end;
  text.erase(end, text.end());
}

// Adds up the values only, not the names. It walks the whole table, so it is called just for large
// values.
std::size_t table_bytes(const VariableTable& variables) {
  std::size_t total = 0;
  for (const auto& entry : variables) total += entry.second.length;
  return total;
}

void define_variable(VariableTable& variables, const std::string& name, const std::string& value,
                     const std::string& file_name) {
  // Checked before any resolving, so a second definition throws even if its value is the same, and
  // the first one stays in the table.
  const auto existing = variables.find(name);
  if (existing != variables.end()) {
    throw tir::Exception("Variable " + name + " in " + file_name + " is already defined in " +
                         existing->second.file_name + " as [" + existing->second.value + "]");
  }

  std::string resolved = value;
  string::cleanup_crlf(resolved);
  // A later pass matters only when a substitution forms a new reference with the text around it.
  for (int pass = 0; pass < max_definition_passes; ++pass) {
    auto substituted = substitute(resolved, variables, ReferencePlace::in_value);
    // With no reference found, the substituted text is empty by design; the value to store is
    // still in resolved.
    if (substituted.reference_count == 0) {
      strip_trailing(resolved);
      // The size test comes first to spare small values the walk over the table. A refused value
      // is not stored, so later references to it are reported as undefined.
      if (resolved.size() >= budget_checked_value_bytes &&
          table_bytes(variables) + resolved.size() > max_variable_table_bytes) {
        compiler_error("Variable " + name +
                           " is not defined: the values of all variables may hold at most " +
                           std::to_string(max_variable_table_bytes) + " bytes.",
                       0, 0, "", 0);
        return;
      }
      ast::node::VariableDefinition definition;
      definition.offset = 0;
      definition.length = resolved.size();
      definition.name = name;
      definition.value = std::move(resolved);
      definition.file_name = file_name;
      variables.emplace(name, std::move(definition));
      return;
    }
    // A failed pass still counts: the next one works on the partial text it returned.
    resolved = std::move(substituted.text);
    // Example of a failed pass: with aa = 1 and bb undefined, "a ${aa} b ${bb}" reports bb and
    // leaves "a 1", which the next pass finds free of references and stores.
    strip_trailing(resolved);
  }
}

ast::node::ResolveLocationResult substitute(const std::string& text, const VariableTable& variables,
                                            ReferencePlace place) {
  ast::node::ResolveLocationResult result;
  if (text.empty()) {
    result.ok = true;
    return result;
  }
  // Marks the start, where both texts agree. Each reference then adds two entries: its name at the
  // last byte before the value, and the running shift at the value's last byte. With aa = xyz, "a
  // ${aa} b" becomes "a xyz b" with entries at 1 (aa) and 4 (shift 2); the blank at 5 stood at 5 +
  // 2 = 7.
  result.locations.emplace_back(0, 0);

  const CompiledRegex& pattern = reference_pattern();
  boost::smatch match;
  // Both the start of the text not yet copied and the start of the next search.
  auto copy_from = text.cbegin();
  const auto end = text.cend();
  std::int64_t shift = 0;
  std::int64_t growth = 0;
  // Each search starts where the last match ended, in the input: values are never searched.
  auto flags = boost::match_default;
  while (boost::regex_search(copy_from, end, match, pattern, flags)) {
    // Set only after the first match: from then on a character precedes the search start and the
    // regex engine may look at it.
    flags = flags | boost::match_prev_avail;
    ++result.reference_count;
    const auto& whole = match[0];
    // Group 1 belongs to the curly form. If it is unset, the parenthesised form matched and the
    // name is in group 2.
    if (!match[1].matched) {
      const std::string name = match[2].str();
      report_at_reference(
          "Variables are defined with curly brackets. $(" + name + ") -> ${" + name + "}", text,
          whole.first, place);
      return result;
    }
    const std::string name = match[1].str();
    const auto found = variables.find(name);
    if (found == variables.end()) {
      report_at_reference("Variable ${" + name + "} has not been defined.", text, whole.first,
                          place);
      return result;
    }
    const std::string& value = found->second.value;
    const auto reference_length = static_cast<std::int64_t>(whole.length());
    const auto value_length = static_cast<std::int64_t>(value.size());
    // Net growth over all references so far, signed because a value may be shorter than its
    // reference: ten bytes for ${aa} add 5, two bytes take 3 away. The limit is tested before the
    // value is appended, so an oversized text is never built.
    growth += value_length - reference_length;
    if (growth > static_cast<std::int64_t>(max_substitution_growth)) {
      report_at_reference("Variable ${" + name +
                              "} makes the text too long: substitution may add " +
                              std::to_string(max_substitution_growth) + " bytes at most.",
                          text, whole.first, place);
      return result;
    }
    shift += reference_length - value_length;

    // Values are usually longer than their references: room for some growth saves a copy.
    if (result.reference_count == 1) result.text.reserve(text.size() + text.size() / 4);
    result.text.append(copy_from, whole.first);
    result.locations.emplace_back(result.text.size() - 1, name);
    result.text.append(value);
    result.locations.emplace_back(result.text.size() - 1, static_cast<int>(shift));
    copy_from = whole.second;
  }
  // Copies the rest after the last reference. A text without references is not copied at all: the
  // result is ok with an empty text, and callers must look at reference_count and keep using their
  // own input.
  if (result.reference_count != 0) result.text.append(copy_from, end);
  result.ok = true;
  return result;
}

}  // namespace

ast::node::ResolveLocationResult resolve_variables(const std::string& text,
                                                   const VariableTable& variables) {
  return substitute(text, variables, ReferencePlace::in_source);
}

void CollectVariables::enter(const ast::node::Variable& variable) {
  define_variable(variables_, variable.name, variable.value, file_name_);
}

ParseResult get_define_variables(Blackboard& blackboard, const std::string& text,
                                 VariableTable& variables, const std::string& file_name) {
  // An empty text returns before the parser runs, so the thread's parse context is left as it was.
  if (text.empty()) return ParseResult{};
  ParseResult result = parse_variable_data(blackboard, text, file_name);
  // After a failed parse the table is left untouched, even if some definitions were read. The
  // const view lets the walk read the tree without changing it.
  if (result.ok) {
    CollectVariables collect(variables, file_name);
    ast::Visitor<CollectVariables>{collect}(std::as_const(result.root));
  }
  return result;
}

ParseResult parse_define_data(Blackboard& blackboard, const std::string& text,
                              VariableTable& variables, std::string file_name) {
  return get_define_variables(blackboard, text, variables, file_name);
}

std::ostream& operator<<(std::ostream& out, const boost::variant<int, std::string>& value) {
  // The pointer form of boost::get gives null instead of throwing when the variant holds the other
  // type, so it doubles as the test.
  if (const int* number = boost::get<int>(&value)) return out << *number;
  return out << boost::get<std::string>(value);
}

std::ostream& operator<<(std::ostream& out, const VariableTable& variables) {
  for (const auto& entry : variables) {
    // Entries follow each other with no line break, in the table's own order: aa = 1 prints as
    // "aa: (1);".
    out << entry.first << ": (" << entry.second.value << ");";
  }
  return out;
}

}  // namespace tir::compiler

/*
 * Checks the named arguments of built-in functions on rule captures, and names the captures that
 * have none, each by a visitor walk over the syntax tree. The walk enters a rule before its
 * captures, so what is stored on entering the rule, its line or the computed name, serves the
 * captures that follow. That state is mutable because the enter methods are const. Bad numbers and
 * bad patterns surface as exceptions, which are caught here and turned into reports.
 */
#include "compiler/frontend/capture_groups.h"

#include <exception>
#include <functional>
#include <iterator>
#include <vector>

#include "compiler/frontend/ast_visitor.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/regex.h"
#include "foundation/string_utils.h"

namespace tir::compiler {

namespace {

// The built-in rule functions. Only anaphora, filter and push_att take named arguments that
// can be checked before a document is seen; the others accept whatever they are given.
const std::string builtin_functions[] = {
    "vex::anaphora",     "vex::filter",      "vex::delete",
    "vex::push_att",     "vex::inherit",     "vex::set_document_date",
    "vex::resolve_date", "vex::set_memento", "vex::has_memento",
    "vex::set_metadata", "vex::rewrite",
};
// Guards the count alone. The references below pick entries by position, so reordering the array
// would quietly attach a check to another function.
static_assert(std::size(builtin_functions) == 11);
const std::string& anaphora_function = builtin_functions[0];
const std::string& filter_function = builtin_functions[1];
const std::string& push_att_function = builtin_functions[3];

void report_error(const std::string& message, int line) { compiler_error(message, line, 0, "", 0); }

// An attribute value keeps its quotes as written. A value too short to hold both quotes has
// nothing inside them.
std::string without_quotes(const std::string& value) {
  // Drops the first and last characters without looking at them: the six characters "-2:0", quotes
  // included, become -2:0.
  return value.size() < 2 ? std::string() : value.substr(1, value.size() - 2);
}

// The pieces between the ':' of a quoted value. Every ':' separates on its own, so "1::2" has
// three pieces, the middle one empty.
std::vector<std::string> colon_pieces(const std::string& value) {
  return tir::string::split_vector(without_quotes(value), ":", false);
}

// False after an error that stops the check of the capture.
bool check_anaphora_scope(const std::string& value, int line) {
  // The shortest valid value, "0:0" with its quotes, has five characters.
  if (value.size() <= 4) {
    report_error(R"(Anaphora attribute scope is not valid. scope="-2:0")", line);
    return false;
  }
  const std::vector<std::string> pieces = colon_pieces(value);
  int bounds[2] = {0, 0};
  // Exactly two pieces are needed before either is converted; "-2:0" gives the bounds -2 and 0.
  bool valid = pieces.size() == 2;
  for (std::size_t i = 0; valid && i < 2; ++i) {
    try {
      // std::stoi throws on a piece that does not start with a number and on one outside the range
      // of int, so "a:0" and ":10" both end as format errors.
      bounds[i] = std::stoi(pieces[i]);
    } catch (const std::exception&) {
      valid = false;
    }
  }
  if (!valid) {
    report_error(R"(Anaphora attribute scope is not valid. ex: scope="-2:0")", line);
    return false;
  }
  // Reversed bounds such as "0:-2" are reported, but the format was readable, so the check of the
  // other attributes goes on. Equal bounds are accepted.
  if (bounds[0] > bounds[1]) {
    report_error("Anaphora beginning scope is bigger then the end scope. ( begin=" +
                     std::to_string(bounds[0]) + " > end=" + std::to_string(bounds[1]) + " )",
                 line);
  }
  return true;
}

// A format error returns at once, so the attributes after it and the missing concept go unreported
// for that capture. A missing concept alone still returns true, and the walk continues into the
// nested captures.
bool check_anaphora(const ast::node::PairList& attributes, int line) {
  bool has_concept = false;
  for (const auto& [key, value] : attributes) {
    if (key == "concept") {
      has_concept = true;
    } else if (key == "scope") {
      if (!check_anaphora_scope(value, line)) return false;
    } else if (key == "inherit") {
      // Any value is accepted.
    } else if (key == "relevancy") {
      // Just the number of pieces is checked, not what they hold: "gender:male:0.7" has three.
      if (colon_pieces(value).size() != 3) {
        report_error(
            R"(Anaphora attribute relevancy is not valid. Format: 'key:value:relevancy', Ex: relevancy="gender:male:0.7")",
            line);
        return false;
      }
    } else if (key == "required") {
      if (colon_pieces(value).size() != 2) {
        report_error(
            R"(Anaphora attribute required is not valid. Format: 'key:value', Ex: relevancy="country:USA")",
            line);
        return false;
      }
    } else {
      // An unknown key is a warning and does not end the loop, unlike the format errors above.
      compiler_warning("Unknown anaphora attribute '" + key + "'", line, 0, 0);
    }
  }
  if (!has_concept) {
    report_error(R"(Anaphora requires a concept attribute. ( concept="uri2look4" ))", line);
  }
  return true;
}

// Every pattern is checked even after a bad one, so a single run reports them all along with a
// missing concept.
void check_filter(const ast::node::AssignCaptureGroup& annotation, int line) {
  bool has_concept = false;
  for (const auto& [key, value] : annotation.attributes()) {
    if (key == "concept" || key == "attributes") detail::check_pattern(line, value);
    has_concept = has_concept || key == "concept";
  }
  if (!has_concept) {
    report_error("Missing 'concept' attribute on the '" + annotation.uri() + "' function.", line);
  }
}

// The two required keys are tracked separately: a capture with neither gets two reports.
void check_push_att(const ast::node::AssignCaptureGroup& annotation, int line) {
  bool has_from = false;
  bool has_to = false;
  for (const auto& [key, value] : annotation.attributes()) {
    if (key == "from" || key == "to" || key == "attributes") detail::check_pattern(line, value);
    has_from = has_from || key == "from";
    has_to = has_to || key == "to";
  }
  if (!has_from) {
    report_error("Missing 'from' attribute on the '" + annotation.uri() + "' function.", line);
  }
  if (!has_to) {
    report_error("Missing 'to' attribute on the '" + annotation.uri() + "' function.", line);
  }
}

}  // namespace

namespace detail {

bool CheckCaptureGroups::enter(const ast::node::Rule& rule) const {
  // Must be set before the captures are entered, since they carry no line into these reports.
  line = rule.line;
  return true;
}

// The function is chosen by its exact name. Only the anaphora check can stop the descent; after a
// filter, push_att or prefix error the nested captures are still visited, so their errors show up
// in the same run.
bool CheckCaptureGroups::enter(const ast::node::RuleCapture& capture) const {
  const ast::node::AssignCaptureGroup& annotation = capture.annotation;
  const std::string& uri = annotation.uri();
  if (uri == anaphora_function) return check_anaphora(annotation.attributes(), line);
  if (uri == filter_function) {
    check_filter(annotation, line);
  } else if (uri == push_att_function) {
    check_push_att(annotation, line);
  } else if (tir::string::starts_with(uri, "tir::")) {
    report_error("tir:: is deprecated use vex:: instead " + uri + "' function.", line);
  }
  return true;
}

void check_pattern(int line, const std::string& pattern) {
  try {
    // The result is dropped on purpose: the call is made for the exception it throws on a bad
    // pattern.
    tir::vex_regex(pattern);
  } catch (const std::exception& e) {
    report_error(
        "The rule on the given line has a invalid regex expression in the attribute expression '" +
            pattern + "':" + e.what(),
        line);
  }
}

}  // namespace detail

void check_function_attributes(ast::node::Root& root) {
  detail::CheckCaptureGroups check;
  ast::Visitor walk(check);
  walk(root);
}

bool RenameCaptureGroups::enter(const ast::node::Rule& rule) const {
  // Without a compile context there is no file, and the name depends on the line alone.
  const std::string key = (get_ctx().blackboard != nullptr ? get_current_parser_filename() : "") +
                          ":" + std::to_string(rule.line);
  name = "$" + std::to_string(std::hash<std::string>{}(key));
  return true;
}

bool RenameCaptureGroups::enter(ast::node::RuleCapture& capture) const {
  // A name written in the source is kept. Running the pass again changes nothing, because no
  // capture is unnamed any more.
  if (capture.annotation.uri().empty()) capture.annotation.uri() = name;
  return true;
}

void rename_capture_groups(ast::node::Rule& rule) {
  RenameCaptureGroups rename;
  ast::Visitor walk(rename);
  // The walk has to start at the rule, not at a capture: entering the rule is what computes the
  // name.
  walk(rule);
}

}  // namespace tir::compiler

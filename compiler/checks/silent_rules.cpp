#include "compiler/checks/silent_rules.h"

#include <boost/variant/get.hpp>

#include <algorithm>
#include <functional>
#include <utility>

#include "compiler/checks/style_warnings.h"
#include "compiler/frontend/diagnostics.h"

namespace tir::compiler::checks {

namespace node = ast::node;

namespace {

// The current source text and the last position whose column was asked for: a walk asks in
// text order, so each column is found by stepping on from the last one, and a long line is not
// walked again for every element on it.
struct ColumnCache {
  const std::string* text = nullptr;
  const char* last = nullptr;
  int column = 0;
  int line = 0;  // the line whose start line_start found last
  std::size_t line_offset = 0;
};
thread_local ColumnCache column_cache;

// Tab stops at columns 1, 5, 9...
int advance(int column, char c) { return c == '\t' ? column + 4 - (column - 1) % 4 : column + 1; }

int column_from_line_start(const char* begin, const char* position) {
  const char* start = position;
  while (start != begin && start[-1] != '\n' && start[-1] != '\r') --start;
  int column = 1;
  for (const char* p = start; p != position; ++p) column = advance(column, *p);
  return column;
}

bool is_named(const std::string& uri) {
  return !uri.empty() && uri[0] != '$' && uri.rfind("vex::", 0) != 0 && uri.rfind("::", 0) != 0;
}

// Visits every element of a rule in source order at any depth, without recursion: captures,
// groups and the sub-patterns of concept references, each before what it holds.
template <typename Visit>
void walk_elements(const node::RuleCapture& capture, Visit&& visit) {
  std::vector<std::pair<const node::Elements*, std::size_t>> frames{{&capture.elements, 0}};
  while (!frames.empty()) {
    auto& [elements, next] = frames.back();
    if (next == elements->size()) {
      frames.pop_back();
      continue;
    }
    const node::Element& element = (*elements)[next++];
    visit(element);
    if (const auto* inner = boost::get<node::RuleCapture>(&element)) {
      frames.emplace_back(&inner->elements, 0);
    } else if (const auto* group = boost::get<node::RuleGroup>(&element)) {
      frames.emplace_back(&group->elements, 0);
    } else if (const auto* reference = boost::get<node::RuleConcept>(&element)) {
      frames.emplace_back(&reference->elements, 0);
    }
  }
}

// Compact, lower case, without '-' and '_': the form in which two spellings of one name meet.
std::string folded(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// One insertion, deletion or replacement turns one name into the other.
bool within_one_edit(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if ((n > m ? n - m : m - n) > 1) return false;
  std::size_t i = 0;
  while (i < n && i < m && a[i] == b[i]) ++i;
  if (n == m) return a.compare(i + 1, std::string::npos, b, i + 1, std::string::npos) == 0;
  if (n > m) return a.compare(i + 1, std::string::npos, b, i, std::string::npos) == 0;
  return a.compare(i, std::string::npos, b, i + 1, std::string::npos) == 0;
}

}  // namespace

SourceText::SourceText(const std::string* text) : previous_(column_cache.text) {
  column_cache = ColumnCache{};
  column_cache.text = text;
}

SourceText::~SourceText() {
  column_cache = ColumnCache{};
  column_cache.text = previous_;
}

namespace {

// The column of a byte of the current text, stepping on from the last one asked for when it
// lies after it.
int column_at(const char* at) {
  ColumnCache& cache = column_cache;
  const char* const begin = cache.text->data();
  const std::less_equal<const char*> before_or_at;
  int column = 0;
  if (cache.last != nullptr && before_or_at(cache.last, at)) {
    column = cache.column;
    for (const char* p = cache.last; p != at; ++p) {
      column = (*p == '\n' || *p == '\r') ? 1 : advance(column, *p);
    }
  } else {
    column = column_from_line_start(begin, at);
  }
  cache.last = at;
  cache.column = column;
  return column;
}

bool in_current_text(const char* at) {
  const std::string* text = column_cache.text;
  if (text == nullptr || text->empty()) return false;
  const std::less_equal<const char*> before_or_at;
  return before_or_at(text->data(), at) && before_or_at(at, text->data() + text->size());
}

// The first byte of a 1-based line of the current text, found from the line asked for last
// when it is not after this one (rules come in text order); null past the text's end.
const char* line_start(int line) {
  ColumnCache& cache = column_cache;
  const std::string& text = *cache.text;
  if (cache.line == 0 || cache.line > line) {
    cache.line = 1;
    cache.line_offset = 0;
  }
  while (cache.line < line) {
    const auto next = text.find('\n', cache.line_offset);
    if (next == std::string::npos) return nullptr;
    cache.line_offset = next + 1;
    ++cache.line;
  }
  return text.data() + cache.line_offset;
}

}  // namespace

int column_of(const ast::Position& position) {
  // The pointer of the iterator, without reading through it: a position may be unset.
  const char* const at = position.base().base();
  return in_current_text(at) ? column_at(at) : 0;
}

std::pair<int, int> place_of_text(int line, const std::string& written) {
  const std::string* text = column_cache.text;
  if (text == nullptr || text->empty() || written.empty() || line < 1) return {line, 0};
  const char* const start = line_start(line);
  if (start == nullptr) return {line, 0};
  const auto from = static_cast<std::size_t>(start - text->data());
  const auto found = text->find(written, from);
  if (found == std::string::npos) return {line, 0};
  const auto lines = std::count(text->begin() + static_cast<std::ptrdiff_t>(from),
                                text->begin() + static_cast<std::ptrdiff_t>(found), '\n');
  return {line + static_cast<int>(lines), column_at(text->data() + found)};
}

const std::vector<std::string>& known_properties() {
  // Token properties the tokenizer, the reading attachment and the fix-ups set, and the extra
  // properties of readings that the engine adds or reads from language data.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list = {
        "_mc_",     "_not_a_noun_", "abbrev",   "all-cap",     "alphanum", "apostrophe",
        "cleanup",  "clitic",       "compound", "currency",    "def",      "fam",
        "gen",      "giv",          "guess",    "hdr-prefix",  "init-cap", "init-token",
        "internet", "invalid",      "measure",  "missing_pos", "nf",       "nf-lex",
        "tag",      "unit",
    };
    std::sort(list.begin(), list.end());
    return list;
  }();
  return names;
}

std::string nearest_property(const std::string& name) {
  const std::string mine = folded(name);
  for (const std::string& known : known_properties()) {
    if (folded(known) == mine) return known;
  }
  if (name.size() < 4) return std::string();
  for (const std::string& known : known_properties()) {
    if (known.size() >= 4 && within_one_edit(name, known)) return known;
  }
  return std::string();
}

void check_rule_fstrings(const node::Rule& rule, bool plugin_calls_disabled) {
  std::vector<const node::AssignCaptureGroup*> captures{&rule.capture.annotation};
  walk_elements(rule.capture, [&](const node::Element& element) {
    if (const auto* capture = boost::get<node::RuleCapture>(&element)) {
      captures.push_back(&capture->annotation);
    }
  });
  for (const node::AssignCaptureGroup* capture : captures) {
    for (const auto& [key, value] : capture->attributes()) {
      if (value.size() < 2 || value[0] != 'f' || value[1] != '"') continue;
      const auto [line, column] = place_of_text(rule.line, value);
      const std::string owner =
          capture->uri().empty() ? std::string("an unnamed capture") : "'" + capture->uri() + "'";
      const std::string head = "The attribute '" + key + "' of " + owner +
                               " is computed (an f-string): only the plug-in function that the "
                               "analyzer option resolve_formated_attribute_function names can "
                               "compute it";
      if (plugin_calls_disabled) {
        compiler_error(head + ", and this build disables plug-in calls.", line, column, "",
                       diagnostic_id::none);
      } else {
        compiler_warning(head + "; where no such plug-in answers, the attribute is dropped.", line,
                         column, diagnostic_id::computed_attribute);
      }
    }
  }
}

void check_rule_properties(const node::Rule& rule) {
  const auto& known = known_properties();
  walk_elements(rule.capture, [&](const node::Element& element) {
    const auto* token = boost::get<node::RuleToken>(&element);
    if (token == nullptr) return;
    for (const std::string& property : token->properties) {
      // The tokenizer names the statuses its rules give no property of their own.
      if (std::binary_search(known.begin(), known.end(), property) ||
          property.rfind("prop_", 0) == 0) {
        continue;
      }
      std::string message = "Property '+" + property +
                            "' is none the analyzer sets, so this token matches only where "
                            "language data gives it";
      const std::string nearest = nearest_property(property);
      message += nearest.empty() ? "." : "; did you mean '+" + nearest + "'?";
      compiler_warning(std::move(message), token->location.position(), column_of(token->location),
                       diagnostic_id::unknown_property);
    }
  });
}

void ConceptReferences::add_rule(const std::string& file, const node::Rule& rule) {
  if (files_.empty() || files_.back() != file) files_.push_back(file);
  const std::size_t file_index = files_.size() - 1;
  if (is_named(rule.capture.annotation.uri())) produced_.insert(rule.capture.annotation.uri());
  walk_elements(rule.capture, [&](const node::Element& element) {
    if (const auto* capture = boost::get<node::RuleCapture>(&element)) {
      if (is_named(capture->annotation.uri())) produced_.insert(capture->annotation.uri());
    } else if (const auto* reference = boost::get<node::RuleConcept>(&element)) {
      references_.push_back({file_index, reference->name,
                             static_cast<int>(reference->location.position()),
                             column_of(reference->location)});
    }
  });
}

void ConceptReferences::report(const std::set<std::string>& earlier) {
  DiagnosticsTarget* target = current_diagnostics_target();
  if (target == nullptr) return;
  const std::string previous = target->source_filename;
  for (const Reference& reference : references_) {
    const std::string& name = reference.name;
    // The runtime makes the sentences itself.
    if (name == "Sentence" || produced_.count(name) != 0 || earlier.count(name) != 0) continue;
    target->source_filename = files_[reference.file];
    compiler_warning("Concept '" + name +
                         "' is produced by no rule, lexicon or 'on' statement of this domain, so "
                         "the rule matches only where another domain adds it; write \"" +
                         name + "\" or '" + name + "' if a literal or a stem was meant.",
                     reference.line, reference.column, diagnostic_id::unknown_concept_reference);
  }
  target->source_filename = previous;
}

}  // namespace tir::compiler::checks

#include "compiler/checks/silent_rules.h"

#include <boost/variant/get.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "compiler/checks/literal_splits.h"
#include "compiler/checks/style_warnings.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse_context.h"
#include "tokens/token_map.h"
#include "tokens/tokenizer.h"

namespace tir::compiler::checks {

namespace node = ast::node;

namespace {

// The current source text and the last position whose column was asked for: a walk asks in
// text order, so each column is found by stepping on from the last one, and a long line is not
// walked again for every element on it.
struct ColumnCache {
  const std::string* text = nullptr;
  // The source as written and the map into it, when `text` had references substituted.
  const std::string* written = nullptr;
  const SubstitutionMap* map = nullptr;
  const char* last = nullptr;  // in the text columns are counted in: `written` when set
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

// The names of a build, to find the one an unknown name most likely misspells without
// comparing it with every name: the same folded spelling, or one edit away. Two names one edit
// apart have a common form with at most one byte deleted from each, so every such form of the
// indexed names is kept (by hash, checked on use); names longer than this are only matched by
// their folded spelling, which bounds the index by the number of names.
class NearNames {
 public:
  static constexpr std::size_t longest_edited = 40;
  static constexpr std::size_t shortest_edited = 4;

  explicit NearNames(const std::set<std::string>& names) {
    for (const std::string& name : names) {
      folded_.emplace(folded(name), &name);  // byte order: the first spelling stays
      if (name.size() < shortest_edited || name.size() > longest_edited) continue;
      for_each_form(name, [&](std::size_t hash) { forms_.emplace(hash, &name); });
    }
  }

  // The indexed name that `name` most likely misspells (the smallest in byte order when several
  // are as likely); empty when none is near.
  std::string nearest(const std::string& name) const {
    const auto same = folded_.find(folded(name));
    if (same != folded_.end() && *same->second != name) return *same->second;
    if (name.size() < shortest_edited || name.size() > longest_edited + 1) return std::string();
    const std::string* best = nullptr;
    for_each_form(name, [&](std::size_t hash) {
      const auto [first, last] = forms_.equal_range(hash);
      for (auto it = first; it != last; ++it) {
        const std::string& candidate = *it->second;
        if (candidate == name || !within_one_edit(name, candidate)) continue;
        if (best == nullptr || candidate < *best) best = &candidate;
      }
    });
    return best == nullptr ? std::string() : *best;
  }

 private:
  // The name itself and the name with each one byte left out.
  template <typename Use>
  static void for_each_form(const std::string& name, Use&& use) {
    const std::hash<std::string_view> hash;
    use(hash(name));
    std::string form;
    for (std::size_t i = 0; i < name.size(); ++i) {
      form.assign(name, 0, i);
      form.append(name, i + 1, std::string::npos);
      use(hash(form));
    }
  }

  std::unordered_map<std::string, const std::string*> folded_;
  std::unordered_multimap<std::size_t, const std::string*> forms_;
};

}  // namespace

SourceText::SourceText(const std::string* text, const std::string* written,
                       const SubstitutionMap* map)
    : previous_(column_cache.text),
      previous_written_(column_cache.written),
      previous_map_(column_cache.map) {
  column_cache = ColumnCache{};
  column_cache.text = text;
  if (written != nullptr && map != nullptr) {
    column_cache.written = written;
    column_cache.map = map;
  }
}

SourceText::~SourceText() {
  column_cache = ColumnCache{};
  column_cache.text = previous_;
  column_cache.written = previous_written_;
  column_cache.map = previous_map_;
}

namespace {

// The column of a byte of the current text, stepping on from the last one asked for when it
// lies after it. A byte of a substituted text is counted where it stands in the source as
// written (a byte of a substituted value, where its reference starts).
int column_at(const char* at) {
  ColumnCache& cache = column_cache;
  const char* begin = cache.text->data();
  if (cache.map != nullptr) {
    const std::size_t offset = std::min(
        cache.map->written_offset(static_cast<std::size_t>(at - begin)), cache.written->size());
    begin = cache.written->data();
    at = begin + offset;
  }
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
  static const std::vector<std::string> names = [] {
    // What the engine's code sets beside the token map: the case and letter-digit properties
    // of the tokenizer, the marks of the lookups, the reading attachment and the fix-ups, and
    // the extra properties of readings that language data gives.
    std::vector<std::string> list = {
        "_mc_",    "all-cap",     "alphanum", "apostrophe", "cleanup", "clitic",   "compound",
        "def",     "fam",         "gen",      "giv",        "guess",   "init-cap", "init-token",
        "invalid", "missing_pos", "nf",       "nf-lex",     "unit",
    };
    // The tokenizer's own table, read rather than copied, so the two cannot drift apart.
    for (const auto& entry : icu_detail::init_token_map()) {
      if (is_token_map_property(entry.second)) list.push_back(entry.second);
    }
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
  }();
  return names;
}

bool is_token_map_property(const std::string& entry) {
  // "+X" adds a reading, "-X" removes one (and sets "nf", which the list holds).
  return !entry.empty() && entry[0] != '+' && entry[0] != '-';
}

std::string nearest_property(const std::string& name, const std::vector<std::string>& extra) {
  const std::string mine = folded(name);
  const std::vector<std::string>* lists[] = {&known_properties(), &extra};
  for (const auto* list : lists) {
    for (const std::string& known : *list) {
      if (folded(known) == mine) return known;
    }
  }
  if (name.size() < 4) return std::string();
  for (const auto* list : lists) {
    for (const std::string& known : *list) {
      if (known.size() >= 4 && within_one_edit(name, known)) return known;
    }
  }
  return std::string();
}

namespace {

bool is_fstring(const std::string& value) {
  return value.size() >= 2 && value[0] == 'f' && value[1] == '"';
}

// Searched for from `line` on, where the statement holding the value starts.
void report_fstring(const std::string& key, const std::string& value, const std::string& owner,
                    int line, bool plugin_calls_disabled) {
  const auto [at_line, column] = place_of_text(line, value);
  const std::string head = "The attribute '" + key + "' of " + owner +
                           " is computed (an f-string): only the plug-in function that the "
                           "analyzer option resolve_formated_attribute_function names can "
                           "compute it";
  if (plugin_calls_disabled) {
    compiler_error(head + ", and this build disables plug-in calls.", at_line, column, "",
                   diagnostic_id::none);
  } else {
    compiler_warning(head + "; where no such plug-in answers, the attribute is dropped.", at_line,
                     column, diagnostic_id::computed_attribute);
  }
}

std::string call_owner(const node::AssignCaptureGroup& call) {
  return call.uri().empty() ? std::string("an unnamed capture") : "'" + call.uri() + "'";
}

}  // namespace

void check_rule_fstrings(const node::Rule& rule, bool plugin_calls_disabled) {
  std::vector<const node::AssignCaptureGroup*> captures{&rule.capture.annotation};
  walk_elements(rule.capture, [&](const node::Element& element) {
    if (const auto* capture = boost::get<node::RuleCapture>(&element)) {
      captures.push_back(&capture->annotation);
    }
  });
  for (const node::AssignCaptureGroup* capture : captures) {
    for (const auto& [key, value] : capture->attributes()) {
      if (is_fstring(value)) {
        report_fstring(key, value, call_owner(*capture), rule.line, plugin_calls_disabled);
      }
    }
  }
}

void check_definition_fstrings(const node::AnnotationDefinition& definition,
                               bool plugin_calls_disabled) {
  std::string names = definition.names;
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!names.empty() && blank(names.back())) names.pop_back();
  std::size_t first = 0;
  while (first < names.size() && blank(names[first])) ++first;
  const std::string statement = "'on " + names.substr(first) + "'";
  const auto check_pairs = [&](const node::PairList& pairs, const std::string& owner) {
    for (const auto& [key, value] : pairs) {
      if (is_fstring(value)) {
        report_fstring(key, value, owner, definition.line, plugin_calls_disabled);
      }
    }
  };
  for (const auto& [property, value] : definition.properties) {
    if (const auto* pairs = boost::get<node::PairList>(&value)) {
      check_pairs(*pairs, statement);
    } else if (const auto* call = boost::get<node::AssignCaptureGroup>(&value)) {
      check_pairs(call->attributes(), call_owner(*call) + " in " + statement);
    } else if (const auto* calls = boost::get<std::vector<node::AssignCaptureGroup>>(&value)) {
      for (const auto& each : *calls) {
        check_pairs(each.attributes(), call_owner(each) + " in " + statement);
      }
    }
  }
}

void check_rule_properties(const node::Rule& rule, const std::vector<std::string>& extra) {
  const auto& known = known_properties();
  walk_elements(rule.capture, [&](const node::Element& element) {
    const auto* token = boost::get<node::RuleToken>(&element);
    if (token == nullptr) return;
    for (const std::string& property : token->properties) {
      // The tokenizer names the statuses its rules give no property of their own.
      if (std::binary_search(known.begin(), known.end(), property) ||
          std::find(extra.begin(), extra.end(), property) != extra.end() ||
          property.rfind("prop_", 0) == 0) {
        continue;
      }
      std::string message = "Property '+" + property +
                            "' is none the analyzer sets, so this token matches only where "
                            "language data gives it";
      const std::string nearest = nearest_property(property, extra);
      message += nearest.empty() ? "." : "; did you mean '+" + nearest + "'?";
      compiler_warning(std::move(message), token->location.position(), column_of(token->location),
                       diagnostic_id::unknown_property);
    }
  });
}

namespace {

// What a token of exactly this literal can be given of the case properties: the tokenizer's own
// reading of the literal, so the check cannot drift from it.
std::set<std::string> case_properties_of(const std::string& literal) {
  std::set<std::string> out;
  try {
    tir::Token token(0, static_cast<std::int32_t>(literal.size()), literal);
    tir::add_properties(&token);
    for (const char* name : {"init-cap", "all-cap"}) {
      if (token.properties.count(name) != 0) out.insert(name);
    }
  } catch (const std::exception&) {
    // Not UTF-8: the front end has reported it.
  }
  return out;
}

}  // namespace

void check_rule_token_conditions(const node::Rule& rule, const std::vector<std::string>& extra) {
  // Only the tokenizer gives these two, one or the other, from the case of the literal; a
  // language whose token map gives them too is left alone.
  const auto from_case_only = [&extra](const std::string& name) {
    return std::find(extra.begin(), extra.end(), name) == extra.end();
  };
  walk_elements(rule.capture, [&](const node::Element& element) {
    const auto* token = boost::get<node::RuleToken>(&element);
    if (token == nullptr) return;
    const auto& asked = token->properties;
    std::string reason;
    if (asked.count("init-cap") != 0 && asked.count("all-cap") != 0 && from_case_only("init-cap") &&
        from_case_only("all-cap")) {
      reason = "the analyzer gives a token '+init-cap' or '+all-cap', never both";
    } else if (token->literal) {
      const std::optional<std::string> text = plain_text_of(*token->literal);
      if (text && !text->empty()) {
        const std::set<std::string> given = case_properties_of(*text);
        for (const char* name : {"init-cap", "all-cap"}) {
          if (asked.count(name) != 0 && given.count(name) == 0 && from_case_only(name)) {
            reason =
                "the analyzer never gives the literal '" + *text + "' the property '+" + name + "'";
            break;
          }
        }
      }
    }
    if (reason.empty()) return;
    compiler_warning("This token never matches: " + reason + ".", token->location.position(),
                     column_of(token->location), diagnostic_id::impossible_token);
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
  // Made when the first unknown reference needs it: most builds have none.
  std::unique_ptr<NearNames> near;
  std::set<std::string> names;
  for (const Reference& reference : references_) {
    const std::string& name = reference.name;
    // The runtime makes the sentences itself.
    if (name == "Sentence" || produced_.count(name) != 0 || earlier.count(name) != 0) continue;
    if (!near) {
      names = produced_;
      names.insert(earlier.begin(), earlier.end());
      names.insert("Sentence");
      near = std::make_unique<NearNames>(names);
    }
    std::string message = "Concept '" + name +
                          "' is produced by no rule, lexicon or 'on' statement of this domain, so "
                          "the rule matches only where another domain adds it; ";
    const std::string meant = near->nearest(name);
    if (meant.empty()) {
      message += "write \"" + name + "\" or '" + name + "' if a literal or a stem was meant.";
    } else {
      message += "did you mean '" + meant + "'?";
    }
    target->source_filename = files_[reference.file];
    compiler_warning(std::move(message), reference.line, reference.column,
                     diagnostic_id::unknown_concept_reference);
  }
  target->source_filename = previous;
}

}  // namespace tir::compiler::checks

#include "compiler/checks/literal_splits.h"

#include <boost/variant/get.hpp>

#include <exception>
#include <unordered_map>
#include <utility>

#include "compiler/checks/silent_rules.h"
#include "compiler/checks/style_warnings.h"
#include "compiler/frontend/ast_visitor.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/lexicon_entry.h"
#include "core-afst/text_format.h"
#include "document/text_streams.h"
#include "foundation/utf8.h"

namespace tir::compiler::checks {

namespace node = ast::node;

namespace {

// Texts are joined with this between them: an empty line ends a sentence, and no token
// reaches across it.
constexpr char separator[] = "\n\n";

bool is_one_character(const std::string& label) {
  if (label.empty()) return false;
  const char* pos = label.data();
  const char* const end = pos + label.size();
  try {
    tir::string::unicode::next(pos, end);
  } catch (const std::exception&) {
    return false;
  }
  return pos == end;
}

// The text between the quotes of a raw lexicon entry goes to the lexicon builder as it is.
std::string entry_pattern(const std::string& text) {
  if (!is_raw_lexicon_entry(text)) return text;
  const std::size_t keep = text.size() >= 6 ? text.size() - 6 : text.size() - 3;
  return text.substr(3, keep);
}

const std::string& input_option(const node::Lexicon& lexicon) {
  static const std::string none;
  for (const auto& [name, value] : lexicon.options) {
    if (name == "input") return value;
  }
  return none;
}

std::string unquoted(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Entries of component and head lexicons stand for parts of one token, not for tokens.
bool entries_are_tokens(const node::Lexicon& lexicon) {
  const std::string& input = input_option(lexicon);
  if (input.empty()) return true;
  const tir::text_stream_type type = tir::get_stream_type(unquoted(input));
  return type != tir::component_stream && type != tir::head_stream;
}

// One text to check, where it stands and what it is.
struct Candidate {
  std::string written;  // as the source gives it
  std::size_t text;     // index into the distinct texts
  int line;
  int column;
  bool entry;  // a lexicon entry, else a rule-token literal
};

class Collector {
 public:
  void statements(const node::Statements& statements) {
    for (const auto& statement : statements) {
      if (const auto* rule = boost::get<node::Rule>(&statement)) {
        Tokens tokens{*this};
        ast::Visitor<Tokens>{tokens}(rule->capture);
      } else if (const auto* lexicon = boost::get<node::Lexicon>(&statement)) {
        if (!entries_are_tokens(*lexicon)) continue;
        for (const auto& entry : lexicon->entries) {
          add(entry.text, entry_pattern(entry.text), entry.location, true);
        }
      } else if (const auto* space = boost::get<node::Namespace>(&statement)) {
        this->statements(space->statements);
      } else if (const auto* group = boost::get<node::PriorityGroup>(&statement)) {
        this->statements(group->statements);
      }
    }
  }

  std::vector<Candidate> candidates;
  std::vector<std::string> texts;

 private:
  struct Tokens {
    Collector& collector;
    void enter(const node::RuleToken& token) {
      if (token.literal) collector.add(*token.literal, *token.literal, token.location, false);
    }
  };

  void add(const std::string& written, const std::string& pattern, const ast::Position& position,
           bool entry) {
    std::optional<std::string> text = plain_text_of(pattern);
    if (!text || text->empty() || !worth_analysing(*text)) return;
    const auto [found, added] = index_.emplace(*text, texts.size());
    if (added) texts.push_back(std::move(*text));
    candidates.push_back({written, found->second, static_cast<int>(position.position()),
                          column_of(position), entry});
  }

  // A text of ASCII letters and digits alone is one token in every language the tokenizer
  // rules are written for; leaving those out spares the analysis most entries of a lexicon.
  static bool worth_analysing(const std::string& text) {
    for (const char c : text) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!plain) return true;
    }
    return false;
  }

  std::unordered_map<std::string, std::size_t> index_;
};

std::string quoted_tokens(const std::vector<std::string>& tokens) {
  std::string out;
  for (const std::string& token : tokens) {
    if (!out.empty()) out += ' ';
    out += '\'' + token + '\'';
  }
  return out;
}

// The tokens written as one pattern with blanks between them; each character that patterns read
// as an operator is escaped.
std::string as_pattern(const std::vector<std::string>& tokens) {
  std::string out;
  for (const std::string& token : tokens) {
    if (!out.empty()) out += ' ';
    for (const char c : token) {
      if (std::string_view("\\.()|[]{}*+?\"").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> plain_text_of(const std::string& pattern) {
  std::vector<std::string> labels;
  try {
    if (!afst::formatted_string_labels(pattern, labels)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::string text;
  for (const std::string& label : labels) {
    // "." stands for any character, and "[...]" for a label of its own.
    if (!is_one_character(label)) return std::nullopt;
    text += label;
  }
  return text;
}

std::optional<std::vector<std::string>> misread_words(
    const std::string& text, const std::vector<analytics::AnalysedToken>& tokens) {
  std::vector<const analytics::AnalysedToken*> placed;
  for (const auto& token : tokens) {
    if (token.end > token.begin && token.end <= text.size()) placed.push_back(&token);
  }
  if (placed.empty()) return std::nullopt;
  // The blank-separated words, as (begin, end) byte ranges.
  std::vector<std::pair<std::size_t, std::size_t>> words;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t end = std::min(text.find(' ', i), text.size());
    words.emplace_back(i, end);
    i = end;
  }
  bool misread = false;
  std::size_t next = 0;  // the first placed token not before the word in hand
  for (const auto& [begin, end] : words) {
    while (next < placed.size() && placed[next]->end <= begin) ++next;
    std::size_t inside = 0;
    for (std::size_t k = next; k < placed.size() && placed[k]->begin < end; ++k) {
      ++inside;
      if (placed[k]->begin < begin || placed[k]->end > end) misread = true;
    }
    if (inside > 1) misread = true;
  }
  if (!misread) return std::nullopt;
  std::vector<std::string> literals;
  literals.reserve(placed.size());
  for (const auto* token : placed) literals.push_back(token->literal);
  return literals;
}

std::vector<std::vector<analytics::AnalysedToken>> analyse_each(
    const analytics::StemAnalysis& analysis, const std::vector<std::string>& texts,
    std::size_t batch_bytes) {
  std::vector<std::vector<analytics::AnalysedToken>> out(texts.size());
  std::size_t first = 0;
  std::string joined;
  std::vector<std::size_t> starts;
  while (first < texts.size()) {
    joined.clear();
    starts.clear();
    std::size_t last = first;
    while (last < texts.size() &&
           (last == first || joined.size() + texts[last].size() <= batch_bytes)) {
      if (last != first) joined += separator;
      starts.push_back(joined.size());
      joined += texts[last];
      ++last;
    }
    // Tokens come in text order; each goes to the text it lies in, with offsets into that text.
    std::size_t at = 0;
    for (analytics::AnalysedToken& token : analysis(joined)) {
      if (token.end <= token.begin) continue;
      while (at + 1 < starts.size() && starts[at + 1] <= token.begin) ++at;
      const std::size_t start = starts[at];
      const std::size_t size = texts[first + at].size();
      if (token.begin < start || token.begin >= start + size) continue;
      token.begin -= start;
      token.end -= start;
      out[first + at].push_back(std::move(token));
    }
    first = last;
  }
  return out;
}

void check_literal_splits(const node::Root& root, const analytics::StemAnalysis& analysis) {
  if (!analysis) return;
  Collector collector;
  collector.statements(root.statements);
  if (collector.candidates.empty()) return;
  const auto analysed = analyse_each(analysis, collector.texts);
  std::vector<std::optional<std::vector<std::string>>> misread(collector.texts.size());
  for (std::size_t i = 0; i < collector.texts.size(); ++i) {
    misread[i] = misread_words(collector.texts[i], analysed[i]);
  }
  for (const Candidate& candidate : collector.candidates) {
    const auto& tokens = misread[candidate.text];
    if (!tokens) continue;
    const std::string what = candidate.entry ? "The lexicon entry '" : "The literal '";
    std::string message =
        what + candidate.written + "' never matches: the analyzer makes the tokens ";
    message += quoted_tokens(*tokens) + " of '" + collector.texts[candidate.text] + "'; write ";
    message += candidate.entry ? as_pattern(*tokens) : "<\"" + as_pattern(*tokens) + "\">";
    message += " to match them.";
    compiler_warning(std::move(message), candidate.line, candidate.column,
                     diagnostic_id::misread_literal);
  }
}

}  // namespace tir::compiler::checks

/*
 * Checks the stems written in lexicon entries and rule tokens by running them through the build
 * language's analyzer and comparing the words with the stems it returns. Control goes from visit
 * through StemCheckerVisitor, which picks a checker for each lexicon and one for rule tokens, and
 * on to is_valid_stem, whose status decides between silence, a warning and, in strict mode, an
 * error. The visitor's enabled flag carries over from statement to statement, so source order
 * matters. Nothing is returned to the caller of visit; the outcome is only in the diagnostics.
 */
#include "compiler/checks/stem_analytics.h"

#include <unicode/uchar.h>

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/get.hpp>

#include <algorithm>
#include <exception>
#include <string_view>

#include "compiler/checks/silent_rules.h"
#include "compiler/checks/style_warnings.h"
#include "compiler/frontend/ast_visitor.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "document/text_streams.h"
#include "foundation/string_utils.h"
#include "foundation/utf8.h"

namespace tir::compiler::analytics {

namespace node = ast::node;

namespace {

// The characters that make an entry a pattern rather than a word; a pattern has no stem to
// check. The same set as the lexicon builder's.
bool has_wildcard_character(std::string_view text) {
  // The test is for single characters, not for valid pattern syntax, so a plain entry such as
  // "3.5" also counts as a pattern because of its dot.
  return text.find_first_of("(*+.?[\\{|") != std::string_view::npos;
}

int line_of(const ast::Position& position) { return static_cast<int>(position.position()); }

const char* const not_found_text = "The stem has not been found '";

const std::string& input_option(const node::Lexicon& lexicon) {
  // The function returns a reference, so the fallback for a lexicon without the option must
  // outlive the call; hence the static.
  static const std::string none;
  for (const auto& [name, value] : lexicon.options) {
    if (name == "input") return value;
  }
  return none;
}

std::string trimmed(const std::string& text) {
  const auto blank = [](char c) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass
    // the <= 13 test without this cast, so letters would be trimmed away.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 13 || byte == ' ';
  };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The stem constraints of a rule's tokens, at any depth.
struct RuleTokenStems {
  StemCheckerVisitor& visitor;

  void enter(const node::RuleToken& token) {
    // The enabled flag is tested here because statement passes rules on without looking at it. The
    // checker is made at the first stem met and then kept in the visitor for the later rules of
    // the same source.
    if (!token.stem || !visitor.enabled) return;
    if (!visitor.rule_checker) {
      visitor.rule_checker = std::make_shared<CheckRuleStem>(visitor.context, visitor.analysis);
    }
    (*visitor.rule_checker)(token.position(), *token.stem, *token.stem);
  }
};

}  // namespace

StemCollectorResults is_valid_stem(const StemAnalysis& analysis, const std::string& text) {
  StemCollectorResults out;
  out.results = analysis(text);
  const std::vector<std::string> words = tir::string::split_vector(text, ' ', true);
  // Words and tokens are paired by index, and what is left over on the longer side is ignored:
  // three words against two tokens gives two comparisons. With nothing to compare, status keeps
  // its initial 1 and stems stays empty.
  const std::size_t compared = std::min(words.size(), out.results.size());
  for (std::size_t index = 0; index < compared; ++index) {
    const AnalysedToken& token = out.results[index];
    const std::string& word = words[index];
    if (token.stems.empty()) {
      // A token without stems still adds its comma, so the reader of the message can tell which
      // token had none.
      out.stems += ',';
      continue;
    }
    // Readings that share a stem (one per part of speech) follow each other; the stem is
    // listed once.
    const std::string* previous = nullptr;
    std::string taken;
    bool matched = false;
    for (const std::string& stem : token.stems) {
      // Only neighbouring repeats are dropped: the stems A, A, B are listed as "A B ", while A, B,
      // A keeps both A's.
      if (previous != nullptr && *previous == stem) continue;
      previous = &stem;
      if (stem == word) {
        matched = true;
        break;
      }
      taken += stem;
      taken += ' ';
    }
    if (matched) {
      // Equality alone does not give 0: a word may equal a stem of a token flagged not_found, and
      // 2 keeps that case apart for the callers.
      out.status = token.not_found ? 2 : 0;
    } else {
      out.stems += taken;
      out.stems += ',';
    }
  }
  return out;
}

std::string unicode_print(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  auto position = text.cbegin();
  const auto end = text.cend();
  const auto write_code = [&out](unsigned code) {
    static const char digits[] = "0123456789abcdef";
    char hex[9];
    int length = 0;
    do {
      hex[length++] = digits[code & 0xf];
      code >>= 4;
    } while (code != 0);
    out += "<\\u";
    while (length > 0) out += hex[--length];
    out += '>';
  };
  while (position != end) {
    unsigned code = 0;
    const auto start = position;
    try {
      code = tir::string::unicode::next_parse(position, end, tir::string::unicode::no_escapes());
    } catch (const std::exception&) {
      // A byte that starts no readable character (or a cut-short escape) is shown by its value,
      // and reading goes on after it: a message must never fail on what a source holds.
      position = start;
      write_code(static_cast<unsigned char>(*position));
      ++position;
      continue;
    }
    // The upper bound is tested before the cast because UChar32 is a signed type and u_isalnum is
    // defined for code points only.
    if ((code >= 0x20 && code <= 0x2f) ||
        (code <= 0x10ffff && u_isalnum(static_cast<UChar32>(code)))) {
      out += tir::string::from_uint(code);
    } else {
      write_code(code);
    }
  }
  return out;
}

std::string capitalize_not_founds(const std::vector<AnalysedToken>& results) {
  std::string out;
  for (const AnalysedToken& token : results) {
    const std::string& literal = token.literal;
    // The range test limits the change to one ASCII byte, so replacing literal[0] can't break a
    // multi-byte character.
    if (token.not_found && !literal.empty() && literal[0] >= 'a' && literal[0] <= 'z') {
      out += static_cast<char>(literal[0] - 'a' + 'A');
      out.append(literal, 1, std::string::npos);
    } else {
      out += literal;
    }
    out += ' ';
  }
  return out;
}

namespace {

// The stem check shared by lexicon entries and rule tokens: a stem on a token the analyzer did
// not find is a warning with id 1; a stem the analyzer reads as a word form of other stems is
// `message` + the stems it gives, an error in strict mode and otherwise a warning with `id`.
void check_stem(const Blackboard& context, const StemAnalysis& analysis, const std::string& stem,
                int line, int column, const std::string& message, long id) {
  // size() counts bytes: "a" is skipped, but a single letter that takes two bytes in UTF-8 is
  // still analysed.
  if (has_wildcard_character(stem) || stem.size() == 1) return;
  const StemCollectorResults result = is_valid_stem(analysis, stem);
  if (result.status == 2) {
    // This branch stays a warning in strict mode too; only the word-form branch below becomes an
    // error there.
    compiler_warning(not_found_text + unicode_print(stem) + "'", line, column,
                     diagnostic_id::stem_not_found);
  } else if (result.status == 1) {
    std::string text = message + result.stems;
    // The id tells the two callers apart: only rule tokens pass stem_is_word_form, so the advice
    // on how to write the token is left out for lexicon entries. If "houses" stems to "house", the
    // text so far ends in "house ,".
    if (id == diagnostic_id::stem_is_word_form) {
      text += " so the token never matches; write \"" + unicode_print(stem) +
              "\" to match the word as written.";
    }
    if (context.strict()) {
      compiler_error(std::move(text), line, column, "", diagnostic_id::none);
    } else {
      compiler_warning(std::move(text), line, column, id);
    }
  }
}

}  // namespace

bool CheckLexiconStem::operator()(const ast::Position& position, const std::string& /*entry*/,
                                  const std::string& stem) {
  // The message is built before the check, even for stems that turn out fine, so unicode_print
  // runs on each stem that gets here.
  check_stem(context_, analysis_, stem, line_of(position), 0,
             "The stem of the lexicon entry '" + unicode_print(stem) + "' stems to -> ",
             diagnostic_id::stem_not_found);
  return true;
}

bool CheckRuleStem::operator()(const ast::Position& position, const std::string& /*entry*/,
                               const std::string& stem) {
  // column_of gives 0 unless a SourceText is current on this thread, so the caller of visit must
  // have one open for reports to carry a column.
  check_stem(
      context_, analysis_, stem, line_of(position), checks::column_of(position),
      "The token stem '" + unicode_print(stem) + "' is no stem, the analyzer stems it to -> ",
      diagnostic_id::stem_is_word_form);
  return true;
}

bool CheckLexiconNormalizedStem::operator()(const ast::Position& position, const std::string& entry,
                                            const std::string& stem) {
  if (has_wildcard_character(stem) || stem.size() == 1) return true;
  const int line = line_of(position);
  // The entry goes first, and its result can end the check: if it is its own stem, or is unknown
  // to the analyzer, the normalized stem is not looked at. Only an entry read as a word form of
  // something else goes on to the second step.
  StemCollectorResults result = is_valid_stem(analysis_, entry);
  if (result.status == 0) return true;
  if (result.status == 2) {
    compiler_warning(not_found_text + unicode_print(entry) + "'", line, 0,
                     diagnostic_id::stem_not_found);
    return true;
  }
  result = is_valid_stem(analysis_, stem);
  if (result.status == 0) return true;
  // Analyzers may know a word only with a capital, so a stem "berlin" flagged as not found is
  // tried again as "Berlin". The trim removes the blank that capitalize_not_founds puts after the
  // last token; without it the comparison below would differ even when no letter changed.
  const std::string capitalized = trimmed(capitalize_not_founds(result.results));
  if (capitalized != stem) result = is_valid_stem(analysis_, capitalized);
  if (result.status == 2) {
    compiler_warning(not_found_text + unicode_print(stem) + "'", line, 0,
                     diagnostic_id::stem_not_found);
  } else if (result.status == 1) {
    // The stems shown are those of the last analysis, which is the capitalised form if that was
    // tried, while the stem printed before the arrow is the one written in the source.
    compiler_warning("Lexicon entry has a wrong normalized stem: " + unicode_print(entry) + ":" +
                         unicode_print(stem) + " -> " + result.stems,
                     line, 0, diagnostic_id::wrong_normalized_stem);
  }
  return true;
}

void StemCheckerVisitor::statement(const node::Statement& statement) {
  // The case numbers are positions in the Statement variant, so reordering its alternatives means
  // changing them here; boost::get throws if the number and the type disagree.
  switch (statement.which()) {
    case 0:
      if (enabled) lexicon(boost::get<node::Lexicon>(statement));
      break;
    case 1:
      rule(boost::get<node::Rule>(statement));
      break;
    case 2:
      for (const auto& inner : boost::get<node::Namespace>(statement).statements) {
        this->statement(inner);
      }
      break;
    case 4:
      for (const auto& inner : boost::get<node::PriorityGroup>(statement).statements) {
        this->statement(inner);
      }
      break;
    case 7: {
      const auto& decorator = boost::get<node::StatementDecorator>(statement);
      // Because enabled belongs to the visitor and is not restored after a nested block, a
      // decorator inside a namespace or priority group also governs the statements that follow the
      // block.
      if (decorator.name() == "stem") enabled = decorator.value() == "on";
      break;
    }
    default:
      break;
  }
}

void StemCheckerVisitor::lexicon(const node::Lexicon& lexicon) {
  switch (tir::get_stream_type(input_option(lexicon))) {
    case tir::stem_stream:
      lexicon_checker = std::make_shared<CheckLexiconStem>(context, analysis);
      break;
    case tir::normalized_stem_stream:
      lexicon_checker = std::make_shared<CheckLexiconNormalizedStem>(analysis);
      break;
    default:
      lexicon_checker = std::make_shared<CheckLexiconNone>();
      break;
  }
  // An entry without a stem of its own is checked as its own stem, so both arguments are then the
  // entry's text.
  for (const auto& entry : lexicon.entries) {
    (*lexicon_checker)(entry.position(), entry.text,
                       entry.stem().empty() ? entry.text : entry.stem());
  }
}

void StemCheckerVisitor::rule(const node::Rule& rule) {
  RuleTokenStems tokens{*this};
  ast::Visitor<RuleTokenStems>{tokens}(rule.capture);
}

void visit(Blackboard& context, const node::Root& root) {
  // The test is made only here; the overload below uses the analysis it is given as it is.
  if (!context.stem_analysis) return;
  visit(context, root, context.stem_analysis);
}

void visit(Blackboard& context, const node::Root& root, const StemAnalysis& analysis) {
  StemCheckerVisitor visitor(context, analysis);
  for (const auto& statement : root.statements) visitor.statement(statement);
}

}  // namespace tir::compiler::analytics

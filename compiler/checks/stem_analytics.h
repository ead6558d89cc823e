// Checks of lexicon stems and rule-token stems against the build language's analyzer: a stem
// that the analyzer does not give back for its own text can never match, so it is reported
// (a warning; an error for a lexicon stem in strict mode). The checks only report. They run on
// the build thread with the compile context's analyzer and do nothing when it has none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/build_language.h"

namespace tir::compiler {

class Blackboard;

namespace analytics {

// Checks the stems of one parsed source: the entries of lexicons whose input stream is the stem
// or the normalized stem, and the stem constraints of rule tokens. A "stem" decorator whose value
// is not exactly "on" switches the checks off for the rest of the source (until one that is).
// Nothing happens when the context has no stem analysis.
void visit(Blackboard& context, const ast::node::Root& root);
// The same with a given analysis in place of the context's analyzer.
void visit(Blackboard& context, const ast::node::Root& root, const StemAnalysis& analysis);

struct StemCollectorResults {
  // 0: every compared word was a stem of its token; 1: not found; 2: found, but on a token the
  // analyzer did not find in the language's lexicon ("nf").
  int status = 1;
  // For each token whose word did not match: its stems, each followed by a blank, then ','.
  std::string stems;
  // The analysis, kept for a second walk.
  std::vector<AnalysedToken> results;
};

// Analyses `text` as one document and compares its blank-separated words, in order, with the
// stems of its tokens. Errors of the analysis are not caught.
StemCollectorResults is_valid_stem(const StemAnalysis& analysis, const std::string& text);

// The text with its escapes read, letters, digits and the characters from the blank to '/'
// as they are, and every other code point as "<\u" + lowercase hex + ">".
std::string unicode_print(const std::string& text);

// The analysis written back as text, a blank after every token, with the first letter of each
// word the analyzer did not find ("nf") in uppercase when it is an ASCII lowercase letter.
std::string capitalize_not_founds(const std::vector<AnalysedToken>& results);

// The check of one entry; every implementation returns true.
class ILexiconChecker {
 public:
  virtual bool operator()(const ast::Position& position, const std::string& entry,
                          const std::string& stem) = 0;
  virtual ~ILexiconChecker() = default;
};

// Checks `stem`.
class CheckLexiconStem : public ILexiconChecker {
 public:
  CheckLexiconStem(Blackboard& context, const StemAnalysis& analysis)
      : context_(context), analysis_(analysis) {}
  bool operator()(const ast::Position& position, const std::string& entry,
                  const std::string& stem) override;

 protected:
  Blackboard& context_;
  const StemAnalysis& analysis_;
};

// Checks the stem of a rule token. A stem the analyzer reads as a word form of other stems is
// most often a literal written in stem quotes: it is reported with a code of its own, at the
// token's line and column (an error in strict mode, as for lexicon stems).
class CheckRuleStem : public CheckLexiconStem {
 public:
  using CheckLexiconStem::CheckLexiconStem;
  bool operator()(const ast::Position& position, const std::string& entry,
                  const std::string& stem) override;
};

// Checks `entry`, then `stem`, then `stem` with its not-found words capitalised.
class CheckLexiconNormalizedStem : public ILexiconChecker {
 public:
  // Reports with no strict form, so it needs no more of the context than the thread's.
  explicit CheckLexiconNormalizedStem(const StemAnalysis& analysis) : analysis_(analysis) {}
  bool operator()(const ast::Position& position, const std::string& entry,
                  const std::string& stem) override;

 private:
  const StemAnalysis& analysis_;
};

class CheckLexiconNone : public ILexiconChecker {
 public:
  bool operator()(const ast::Position&, const std::string&, const std::string&) override {
    return true;
  }
};

// The walk over one source; the checkers it makes keep `analysis` by reference.
struct StemCheckerVisitor {
  StemCheckerVisitor(Blackboard& context, const StemAnalysis& analysis)
      : context(context), analysis(analysis) {}

  void statement(const ast::node::Statement& statement);
  void lexicon(const ast::node::Lexicon& lexicon);
  void rule(const ast::node::Rule& rule);

  std::shared_ptr<ILexiconChecker> rule_checker;
  std::shared_ptr<ILexiconChecker> lexicon_checker;
  bool enabled = true;
  Blackboard& context;
  const StemAnalysis& analysis;
};

}  // namespace analytics
}  // namespace tir::compiler

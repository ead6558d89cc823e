// A document over the test language for sentence-splitting tests: it owns the text (at a fixed
// address, as documents require), an analyzer made from given options and a bound blackboard,
// and reads the splitting result back as texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/blackboard.h"
#include "language/language_module.h"
#include "tests/support/blackboard_factory.h"

namespace tir::testing {

class SplitDocument {
 public:
  // `module` defaults to the shared test language.
  explicit SplitDocument(std::string text, const std::string& analyzer_options = "{}",
                         const std::string& document_options = "{}",
                         std::shared_ptr<LanguageModule> module = nullptr);
  SplitDocument(const SplitDocument&) = delete;
  SplitDocument& operator=(const SplitDocument&) = delete;

  // Attaches the text to the document, with its offset table unless `offsets` is false.
  void attach_text(bool offsets = true);
  // Attaches the text and runs one splitter directly.
  void split_rule_based();
  void split_icu(bool offsets = true);
  // The whole text road of the analyzer.
  bool generate();

  // The indexed sentences as the text they cover (first to last token), in index order. Fails
  // the current test when the index and the annotation collection disagree.
  std::vector<std::string> sentences() const;
  // The token literals of each indexed sentence, joined by single spaces.
  std::vector<std::string> literals() const;
  // Every token of every sentence, in document order.
  std::vector<const Token*> tokens() const;
  // The first token with this literal; fails the current test (and returns null) when none.
  const Token* token(const std::string& literal) const;

  Analyzer& analyzer() const { return *factory.handle->analyzer; }

  const std::string text;
  BlackboardFactory factory;
  std::shared_ptr<Blackboard> bb;
};

}  // namespace tir::testing

// Literals and lexicon entries that the build language's analyzer never reads as they are
// written: a word it cuts into several tokens ("CC-BY-SA", "C++"), or words it joins into one
// across a blank, can never match, since a literal or an entry's word stands for one token. The
// check warns with the tokens the analyzer makes of the text. It needs the build's analysis, so
// it runs only in builds given a language; it runs on the build thread inside a SourceText.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/build_language.h"

namespace tir::compiler::checks {

// The one text that `pattern` (a literal or a lexicon entry as written, escapes included)
// matches; none when it matches other texts too (a wildcard, a group, a bracketed label) or
// cannot be read.
std::optional<std::string> plain_text_of(const std::string& pattern);

// The tokens the analysis makes of `text` when they are not one token for each of its
// blank-separated words; none when they are, or when the analysis does not say where its tokens
// stand. `tokens` are the analysis of `text`.
std::optional<std::vector<std::string>> misread_words(
    const std::string& text, const std::vector<analytics::AnalysedToken>& tokens);

// Each text of `texts` analysed, many texts to one analysis (the texts are joined with empty
// lines between them, which no token crosses): the tokens of each, with offsets into it. The
// analysis runs once per `batch_bytes` of text or so, which costs far less than once per text.
std::vector<std::vector<analytics::AnalysedToken>> analyse_each(
    const analytics::StemAnalysis& analysis, const std::vector<std::string>& texts,
    std::size_t batch_bytes = 16384);

// Warns about every rule-token literal and every entry of a lexicon over literals or stems
// (not over compound components or heads) of `root` that the analysis misreads, at its line and
// column.
void check_literal_splits(const ast::node::Root& root, const analytics::StemAnalysis& analysis);

}  // namespace tir::compiler::checks

// Generated pattern-rule sources of realistic shape, shared by the rule workload benchmark and
// the test that keeps its results fixed: literals of a text's own words, half with a part of
// speech after them, a quarter with an optional or repeated token, some stems, gaps and
// references to two small word lexicons. Header-only; `words` must not be empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace tir::testing {

// `count` rules over `words` (most frequent first; taken by rank, cycling), naming 50 concepts
// Found0 ... Found49, after the lexicons Common and Frequent of 40 words each.
inline std::string pattern_workload(const std::vector<std::string>& words, int count) {
  static const char* const kParts[] = {"<Nn>", "<Adj>", "<V>", "<Det>"};
  const auto word = [&words](std::size_t i) -> const std::string& {
    return words[i % words.size()];
  };
  std::string source = "lexicon:{ ";
  for (std::size_t i = 0; i < 40; ++i) source += (i ? ", " : "") + word(7 * i + 3);
  source += " }=Common;\nlexicon:{ ";
  for (std::size_t i = 0; i < 40; ++i) source += (i ? ", " : "") + word(11 * i + 5);
  source += " }=Frequent;\n";
  for (int i = 0; i < count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    const std::string first = "<\"" + word(n) + "\">";
    const std::string next = "<\"" + word(n * 3 + 1) + "\">";
    std::string body;
    switch (i % 8) {
      case 0:
      case 4:
        body = first + " " + kParts[i / 8 % 4];
        break;
      case 1:
        body = first + " " + next + "? " + kParts[(i / 8 + 1) % 4];
        break;
      case 2:
        body = "<'" + word(n) + "'> .. " + next;
        break;
      case 3:
        body = first + " Common";
        break;
      case 5:
        body = first + " " + next + "* Frequent";
        break;
      case 6:
        body = first + " " + kParts[(i / 8 + 2) % 4] + " " + next;
        break;
      default:
        body = first + " " + next;
        break;
    }
    source += "rule:{ " + body + " }=Found" + std::to_string(i % 50) + ";\n";
  }
  return source;
}

}  // namespace tir::testing

namespace tir::testing {

// Rules as an author of licence-text rules writes them: a few by hand, then `count` in all of
// the author's recurring shapes filled with the `top` most frequent of `words` (most frequent
// first), half of the words with a part of speech, most shapes with optional parts. Every rule
// needs only words that almost every sentence holds, so a candidate test by labels lets nearly
// all of them through, while few of the word sequences stand in the text: the workload for
// telling how matching scales with the rule count when the labels do not narrow it.
inline std::string common_word_workload(const std::vector<std::string>& words, int count,
                                        std::size_t top = 64) {
  static const char* const kParts[] = {"Nn", "Adj", "V", "Det"};
  static const char* const kByHand[] = {
      "rule:{ <\"Copyright\"> <\"\\(C\\)\">? <\"([:digit:]){4}\"> }=CopyrightLine;\n",
      "rule:{ <\"GNU\"> <\"General\">? <\"Public\"> <\"License\"> }=LicenceName;\n",
      "rule:{ <\"version\"> <\"([:digit:])+\"> }=LicenceVersion;\n",
      "rule:{ <\"WITHOUT\"> <\"ANY\"> <\"WARRANTY\"> }=NoWarranty;\n",
      "rule:{ <'redistribute'> .. <'modify'> }=Permission;\n",
      "rule:{ <\"Free\"> <\"Software\"> <\"Foundation\"> }=Organisation;\n",
      "rule:{ <Det> <Adj>* <\"licen[cs]e\"> }=LicenceMention;\n",
      "rule:{ <\"source\"> <\"code\"> }=SourceCode;\n",
  };
  const std::size_t pool = std::min(top, words.size());
  // The n-th word of rule `i`, by a scattered pick among the pool: pairs and triples of common
  // words that seldom stand together, as most of an author's generalised rules do.
  const auto pick = [&words, pool](std::size_t i, std::size_t n) -> const std::string& {
    const std::size_t mixed = (i * 2654435761u + n * 40503u) >> 7;
    return words[(mixed + i * (n + 1)) % pool];
  };
  const auto token = [&](std::size_t i, std::size_t n) {
    std::string text = (i + n) % 5 == 4 ? "<'" + pick(i, n) + "'" : "<\"" + pick(i, n) + "\"";
    if ((i / 2 + n) % 2 == 0) text += std::string(", ") + kParts[(i / 3 + n) % 4];
    return text + ">";
  };
  std::string source;
  int made = 0;
  for (const char* rule : kByHand) {
    if (made == count) break;
    source += rule;
    ++made;
  }
  for (std::size_t i = 0; made < count; ++i, ++made) {
    std::string body;
    const char* const part = kParts[i / 8 % 4];
    switch (i % 8) {
      case 0:
        body = token(i, 0) + " " + token(i, 1) + "? " + token(i, 2) + " <" + part + ">";
        break;
      case 1:
        body = token(i, 0) + " <" + part + ">? " + token(i, 1);
        break;
      case 2:
        body = token(i, 0) + " " + token(i, 1) + " " + token(i, 2) + "?";
        break;
      case 3:
        body = token(i, 0) + " <" + part + "> " + token(i, 1);
        break;
      case 4:
        body = token(i, 0) + " " + token(i, 1);
        break;
      case 5:
        body = token(i, 0) + "? " + token(i, 1) + " " + token(i, 2);
        break;
      case 6:
        body = token(i, 0) + " " + token(i, 1) + "? " + token(i, 2) + "? " + token(i, 3);
        break;
      default:
        body = token(i, 0) + " " + token(i, 1) + " <" + part + ">?";
        break;
    }
    source += "rule:{ " + body + " }=Shape" + std::to_string(i % 50) + ";\n";
  }
  return source;
}

}  // namespace tir::testing

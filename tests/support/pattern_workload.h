// Generated pattern-rule sources of realistic shape, shared by the rule workload benchmark and
// the test that keeps its results fixed: literals of a text's own words, half with a part of
// speech after them, a quarter with an optional or repeated token, some stems, gaps and
// references to two small word lexicons. Header-only; `words` must not be empty.
#pragma once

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

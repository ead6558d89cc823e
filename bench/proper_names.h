// The proper names of Debian's en_US spelling dictionary, the real name list that the lexicon
// benches build their domains from.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace tir::bench {

inline const char* const kProperNamesFile = "/usr/share/hunspell/en_US.dic";

// Capitalised, letters only, sorted and distinct; empty when the dictionary is missing.
inline std::vector<std::string> proper_names() {
  std::ifstream in(kProperNamesFile);
  std::vector<std::string> names;
  std::string line;
  std::getline(in, line);  // the count
  while (std::getline(in, line)) {
    const std::string name = line.substr(0, line.find('/'));
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'Z') continue;
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); })) {
      continue;
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace tir::bench

// Writes the sample English language package (a data folder the engine loads) from the
// readable sources in examples/english/, and with a third folder the language-identification
// network from the word lists of examples/lid/. With --tokenizer-cache it takes the tokenizer
// rules compiled ahead by compile_tokenizer_rules from RULES, when the package's rules are the
// same text, instead of compiling them again.
//
//   make_trimel <sources folder> <target folder> [<word lists folder>]
//               [--tokenizer-cache <rules file> <cache file>]

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "examples/sample_package/lid_package.h"
#include "examples/sample_package/sample_package.h"

int main(int argc, char** argv) {
  std::vector<std::string> folders;
  std::optional<tir::sample::CompiledRules> compiled;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--tokenizer-cache" && i + 2 < argc && !compiled) {
      compiled = tir::sample::CompiledRules{argv[i + 1], argv[i + 2]};
      i += 2;
    } else if (argument.rfind("--", 0) == 0) {
      usage = true;
    } else {
      folders.push_back(argument);
    }
  }
  if (usage || folders.size() < 2 || folders.size() > 3) {
    std::cerr << "usage: make_trimel <sources folder> <target folder> [<word lists folder>] "
                 "[--tokenizer-cache <rules file> <cache file>]\n";
    return 2;
  }
  try {
    tir::sample::write_package(folders[0], folders[1], compiled);
    if (folders.size() == 3) tir::sample::write_lid_package(folders[2], folders[1]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make_trimel: " << e.what() << '\n';
    return 1;
  }
}

// Writes the sample English language package (a data folder the engine loads) from the
// readable sources in examples/english/, and with a third folder the language-identification
// network from the word lists of examples/lid/.
//
//   make_trimel <sources folder> <target folder> [<word lists folder>]

#include <exception>
#include <iostream>

#include "examples/sample_package/lid_package.h"
#include "examples/sample_package/sample_package.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: make_trimel <sources folder> <target folder> [<word lists folder>]\n";
    return 2;
  }
  try {
    tir::sample::write_package(argv[1], argv[2]);
    if (argc == 4) tir::sample::write_lid_package(argv[3], argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make_trimel: " << e.what() << '\n';
    return 1;
  }
}

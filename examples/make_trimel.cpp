// Writes the sample English language package (a data folder the engine loads) from the
// readable sources in examples/english/.
//
//   make_trimel <sources folder> <target folder>

#include <exception>
#include <iostream>

#include "examples/sample_package/sample_package.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_trimel <sources folder> <target folder>\n";
    return 2;
  }
  try {
    tir::sample::write_package(argv[1], argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make_trimel: " << e.what() << '\n';
    return 1;
  }
}

// The engine from end to end: loads the English language of a data folder, analyses a text
// (sentences, tokens, readings from the lexicons, disambiguation, tagging) and prints every
// sentence with its tokens and their readings.
//
//   analyse_text <data folder> [file]     (standard input when no file is given)

#include <exception>
#include <iostream>
#include <iterator>
#include <string>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/environment.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: analyse_text <data folder> [file]\n";
    return 2;
  }
  try {
    std::string text;
    if (argc > 2) {
      text = tir::file::load(argv[2]);
    } else {
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    auto engine = tir::sample::make_engine(argv[1]);
    auto analyzer = tir::sample::make_analyzer(engine, "english");
    auto document = tir::sample::make_document(*analyzer);
    tir::sample::analyse(*document, text.data(), text.size());
    tir::sample::print_annotations(*document, std::cout);
    const auto counts = tir::sample::count(*document);
    std::cout << "sentences: " << counts.sentences << ", tokens: " << counts.tokens
              << ", readings: " << counts.readings << ", unknown words: " << counts.unknown << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "analyse_text: " << e.what() << '\n';
    return 1;
  }
}

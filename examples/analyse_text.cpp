// A small host program that shows what the engine can do so far: it reads a text,
// cleans up typographic characters, splits it into lines and words and prints each
// word with its normalised lookup form and its URI form.
//
//   analyse_text [file]     (standard input when no file is given)

#include <iostream>
#include <iterator>
#include <string>

#include "foundation/environment.h"
#include "foundation/string_utils.h"
#include "foundation/unicode.h"

int main(int argc, char** argv) {
  try {
    std::string text;
    if (argc > 1) {
      text = tir::file::load(argv[1]);
    } else {
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    const std::string cleaned = tir::string::cleanup_input(text);
    int line_number = 0;
    for (const auto& line : tir::string::split_vector(cleaned, '\n', true)) {
      std::cout << "line " << ++line_number << ": " << line << '\n';
      for (const auto& word : tir::string::split_vector(line, " \t", true)) {
        std::cout << "  " << word << "\tnormalized=" << tir::string::normalize_word(word)
                  << "\turi=" << tir::string::make_uri(word) << '\n';
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "analyse_text: " << e.what() << '\n';
    return 1;
  }
}

// The engine from end to end: loads the English language of a data folder, analyses a text
// (sentences, tokens, readings from the lexicons, disambiguation, tagging) and prints every
// sentence with its tokens and their readings. With rule sources, it compiles them into a
// domain, runs the domain's rules over the analysed text and prints the concepts they found.
//
//   analyse_text <data folder> [file] [--rules source.vex]...
//   (standard input when no file is given)

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/environment.h"

namespace {

struct Arguments {
  std::string data_folder;
  std::string text_file;
  std::vector<std::filesystem::path> rule_sources;
};

bool parse_arguments(int argc, char** argv, Arguments& arguments) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--rules") {
      if (i + 1 >= argc) return false;
      arguments.rule_sources.emplace_back(argv[++i]);
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.empty() || positional.size() > 2) return false;
  arguments.data_folder = positional[0];
  if (positional.size() > 1) arguments.text_file = positional[1];
  return true;
}

// A folder of its own for the compiled domain, removed when the program ends.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("analyse_text-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parse_arguments(argc, argv, arguments)) {
    std::cerr << "usage: analyse_text <data folder> [file] [--rules source.vex]...\n";
    return 2;
  }
  try {
    std::string text;
    if (!arguments.text_file.empty()) {
      text = tir::file::load(arguments.text_file.c_str());
    } else {
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    auto engine = tir::sample::make_engine(arguments.data_folder);
    auto analyzer = tir::sample::make_analyzer(engine, "english");
    auto document = tir::sample::make_document(*analyzer);
    tir::sample::analyse(*document, text.data(), text.size());
    if (!arguments.rule_sources.empty()) {
      ScratchFolder scratch;
      const auto domain_file = scratch.path() / "rules.dom";
      tir::sample::compile_domain(arguments.rule_sources, domain_file);
      const auto domain = tir::sample::load_domain(domain_file);
      tir::sample::run_rules(*document, domain);
    }
    tir::sample::print_annotations(*document, std::cout);
    const auto counts = tir::sample::count(*document);
    std::cout << "sentences: " << counts.sentences << ", tokens: " << counts.tokens
              << ", readings: " << counts.readings << ", unknown words: " << counts.unknown << '\n';
    if (!arguments.rule_sources.empty()) {
      const auto concepts = tir::sample::describe_concepts(*document, text);
      std::cout << "concepts: " << concepts.size() << '\n';
      for (const auto& line : concepts) std::cout << "  " << line << '\n';
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "analyse_text: " << e.what() << '\n';
    return 1;
  }
}

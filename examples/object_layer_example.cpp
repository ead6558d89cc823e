// A C++ host over the object layer: compiles rule sources into a domain, analyses a text with the
// English analyzer of a data folder, runs the domain over it and prints what was found,
// sentence by sentence, with each token's readings and the concepts around the tokens.
//
//   object_layer_example <data folder> [rules.vex] [text file]
//   (the sample rules and text of the examples folder when not given)

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "api/vexlan.h"

namespace {

// A folder of its own for the compiled domain, removed when the program ends.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("object_layer_example-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The compiler reports problems of the sources in its result rather than as a failed call.
void compile_domain(const std::string& rules, const std::filesystem::path& output) {
  nlohmann::json options = nlohmann::json::object();
  options["input_files"] = rules;
  options["output_file"] = output.string();
  options["force"] = "true";
  const std::string text = options.dump();
  tir_exception record = vexlan::common::fresh_record();
  const char* result = tir_api_compile_domain(text.c_str(), text.size(), &record);
  vexlan::common::handle_exception(record);
  const nlohmann::json answer =
      nlohmann::json::parse(result != nullptr ? result : "", nullptr, false);
  if (!answer.is_object() || answer.value("return", false) != true) {
    throw std::runtime_error("the rules in " + rules +
                             " did not compile: " + (result != nullptr ? result : ""));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: " << argv[0] << " <data folder> [rules.vex] [text file]\n";
    return 2;
  }
  const std::string rules = argc > 2 ? argv[2] : VEXLAN_EXAMPLE_RULES;
  const std::string text_file = argc > 3 ? argv[3] : VEXLAN_EXAMPLE_TEXT;
  try {
    const std::string text = read_file(text_file);
    ScratchFolder scratch;
    const std::filesystem::path domain_file = scratch.path() / "sample.dom";
    compile_domain(rules, domain_file);

    const vexlan::engine::Engine engine({{"trimel", argv[1]}});
    const vexlan::analyzer::Analyzer analyzer(engine, {{"language", "english"}});
    const vexlan::domain::Domain domain(engine, domain_file.string(), {});

    const vexlan::analyzer::Results results = domain(analyzer(text, {}));
    vexlan::common::AnnotationPrinter printer(std::cout, true);
    for (const vexlan::common::Annotation& sentence : *results.parse_results()) {
      printer.visit(&sentence);
    }
  } catch (const std::exception& error) {
    std::cerr << "object_layer_example: " << error.what() << '\n';
    return 1;
  }
  return 0;
}

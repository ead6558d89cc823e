// compile and test: the rule sources through the compiler of the C interface.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "library.h"
#include "reports.h"

namespace vexlan::cli {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kCompileHelp =
    "usage: vexlan compile [OPTIONS] SRC... -o DOMAIN.dom\n"
    "\n"
    "Compiles rule sources (.vex files, or folders whose .vex files are taken) into a domain\n"
    "file and keeps it. A domain file that is already there is brought up to date: only what\n"
    "changed is built again, unless --force is given.\n"
    "Diagnostics go to standard error as file:line:column: error|warning|note: message.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE    the domain file to write (required)\n"
    "      --force          build everything again\n"
    "      --strict         treat the warnings that have a strict form as errors\n"
    "      --language NAME  check the rules against this language: its stems, and the tokens\n"
    "                       it makes of literals and lexicon entries (default: english when\n"
    "                       --data is given)\n"
    "      --data DIR       the language data folder (else VEXLAN_DATA, else the installed one)\n"
    "  -j, --jobs N         threads for building lexicons\n"
    "      --json           print the compiler's result document on standard output instead\n"
    "  -v, --verbose        report the compiler's steps on standard error\n"
    "  -h, --help           show this help\n"
    "\n"
    "exit status: 0 built, 1 errors in the sources, 2 misuse\n";

const char* const kTestHelp =
    "usage: vexlan test [OPTIONS] SRC...\n"
    "\n"
    "Builds the sources with their rule tests (@test, @expected, @not_expected, @dependency)\n"
    "and runs the tests over the language. Each test's outcome is printed on standard output\n"
    "as file:line:column: note|error: @test(ok|failed): TEXT, at the line of its rule, with the\n"
    "checks under it and a closing TestResult line.\n"
    "\n"
    "options:\n"
    "      --language NAME  the language of the test texts (default: english)\n"
    "      --data DIR       the language data folder (else VEXLAN_DATA, else the installed one)\n"
    "  -o, --output FILE    keep the domain built for the tests there\n"
    "  -j, --jobs N         threads for building lexicons\n"
    "      --json           print the compiler's result document instead\n"
    "  -v, --verbose        report the compiler's steps on standard error\n"
    "  -h, --help           show this help\n"
    "\n"
    "exit status: 0 every test passed, 1 a test failed or the sources have errors, 2 misuse\n";

namespace {

const std::vector<OptionSpec> kCompileOptions = {
    {"output", 'o', true}, {"force", 0, false},     {"strict", 0, false},
    {"language", 0, true}, {"data", 0, true},       {"jobs", 'j', true},
    {"json", 0, false},    {"verbose", 'v', false}, {"help", 'h', false}};

const std::vector<OptionSpec> kTestOptions = {
    {"language", 0, true}, {"data", 0, true},       {"output", 'o', true}, {"jobs", 'j', true},
    {"json", 0, false},    {"verbose", 'v', false}, {"help", 'h', false}};

void log_to_stderr(unsigned short /*level*/, const char* message) {
  if (message != nullptr) std::fprintf(stderr, "vexlan: %s\n", message);
}

// The source files: files as given, folders by their .vex files in name order.
std::vector<std::string> input_files(const std::vector<std::string>& operands) {
  if (operands.empty()) throw UsageError("no rule sources given");
  std::vector<std::string> files;
  for (const std::string& operand : operands) {
    std::error_code error;
    if (!fs::is_directory(operand, error)) {
      files.push_back(operand);
      continue;
    }
    std::vector<std::string> found;
    for (fs::directory_iterator it(operand, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() == ".vex" && it->is_regular_file(error)) {
        found.push_back(it->path().string());
      }
    }
    if (error) throw Failure("cannot list " + operand + ": " + error.message());
    if (found.empty()) throw Failure(operand + ": no .vex files in this folder");
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// The compiler's options for the sources, and the names they were given by, keyed by the full
// paths the compiler reports them under.
json compile_options(const Arguments& arguments, std::map<std::string, std::string>& given) {
  std::string joined;
  for (const std::string& file : input_files(arguments.operands())) {
    // The compiler takes its sources as one ','-separated list.
    if (file.find(',') != std::string::npos) {
      throw UsageError("a source name with ',' cannot be given to the compiler: " + file);
    }
    if (!joined.empty()) joined += ',';
    joined += file;
    std::error_code error;
    const fs::path full = fs::weakly_canonical(fs::absolute(file, error), error);
    if (!error) given.emplace(full.string(), file);
  }
  json options = {{"input_files", joined}};
  if (arguments.has("jobs")) {
    options["threads"] = std::to_string(arguments.number("jobs", 0, 1, 1024));
  }
  if (arguments.has("verbose")) {
    tir_api_add_logger(4096, "info", log_to_stderr);
    tir_api_add_logger(256, "info", log_to_stderr);
  }
  return options;
}

// The language and its data, for the checks and tests that analyse text.
void add_language(json& options, const Arguments& arguments) {
  const std::string data = data_folder(arguments);
  options["language"] = arguments.value("language", "english");
  options["trimel"] = data;
  options["root_path"] = fs::path(data).parent_path().string();
}

// Runs the compiler and shows its result: the document itself with --json, else its reports on
// `reports`. The exit code: 0 when the build (and its tests) succeeded.
int compile(const json& options, const Arguments& arguments,
            const std::map<std::string, std::string>& given, std::ostream& reports) {
  const std::string text = options.dump();
  ErrorRecord error;
  const char* result = tir_api_compile_domain(text.c_str(), text.size(), &error);
  if (result == nullptr) throw Failure("the compiler failed: " + error.message());
  const std::string document = result;
  const json parsed = json::parse(document, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    throw Failure("the compiler's result is not a JSON object: " + document);
  }
  if (arguments.has("json")) {
    std::cout << document << '\n';
  } else {
    // Standard error writes through at every insertion: tens of thousands of reports, each made
    // of a dozen pieces, went out one system call a piece.
    std::ostringstream buffer;
    write_reports(parsed, buffer, given);
    reports << buffer.str() << std::flush;
  }
  return build_succeeded(parsed) ? 0 : 1;
}

// A folder of its own for a domain nobody keeps, removed with what the build left in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexlan-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw Failure("cannot make a folder for the test domain under " + pattern);
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

int compile_command(int argc, char** argv, int first) {
  const Arguments arguments(kCompileOptions, argc, argv, first);
  if (arguments.has("help")) {
    std::cout << kCompileHelp;
    return 0;
  }
  if (!arguments.has("output") || arguments.value("output").empty()) {
    throw UsageError("no domain file given (-o DOMAIN.dom)");
  }
  std::map<std::string, std::string> given;
  json options = compile_options(arguments, given);
  options["output_file"] = arguments.value("output");
  if (arguments.has("force")) options["force"] = "true";
  if (arguments.has("strict")) options["strict"] = "true";
  // Data given is a language to check against: without one the checks that need the
  // analyzer (stems, literals the tokenizer splits) cannot run.
  if (arguments.has("language") || arguments.has("data")) add_language(options, arguments);
  return compile(options, arguments, given, std::cerr);
}

int test_command(int argc, char** argv, int first) {
  const Arguments arguments(kTestOptions, argc, argv, first);
  if (arguments.has("help")) {
    std::cout << kTestHelp;
    return 0;
  }
  std::map<std::string, std::string> given;
  json options = compile_options(arguments, given);
  add_language(options, arguments);
  options["unit_test"] = "true";
  options["force"] = "true";
  std::unique_ptr<ScratchFolder> scratch;
  if (arguments.has("output") && !arguments.value("output").empty()) {
    options["output_file"] = arguments.value("output");
  } else {
    scratch = std::make_unique<ScratchFolder>();
    options["output_file"] = (scratch->path() / "test.dom").string();
  }
  return compile(options, arguments, given, std::cout);
}

}  // namespace vexlan::cli

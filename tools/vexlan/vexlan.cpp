// vexlan: the rule engine from the command line. Exit codes: 0 success, 1 a finding or an error
// in the input, 2 misuse.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "library.h"

namespace {

using namespace vexlan::cli;

const char* const kHelp =
    "usage: vexlan COMMAND [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  compile SRC... -o DOMAIN.dom   compile rule sources into a domain file\n"
    "  test SRC...                    build the sources with their rule tests and run them\n"
    "  run -d DOMAIN [FILE|DIR|-]...  run a domain over texts (JSON Lines or --entities)\n"
    "  analyse [FILE|-]               show the sentences, tokens and readings of a text\n"
    "  help [COMMAND]                 show this help, or a command's\n"
    "\n"
    "'vexlan COMMAND --help' shows a command's options. The language data folder comes from\n"
    "--data DIR, else the environment variable VEXLAN_DATA, else the installed data\n"
    "(<prefix>/" VEXLAN_INSTALL_ENGLISH_DATA ", else <prefix>/" VEXLAN_INSTALL_DATA
    ").\n"
    "\n"
    "exit status: 0 success, 1 a finding or an error in the input, 2 misuse\n";

// One row of the dispatch table. The int that run returns goes back through dispatch to main as
// the exit status.
struct Command {
  const char* name;
  // The last argument is the index in argv where the command's own arguments start. dispatch
  // passes 2, so for "vexlan run -d x" parsing begins at "-d".
  int (*run)(int, char**, int);
  // Points to the help variable rather than holding its text, so the text is read only when it is
  // printed and filling the table does not depend on that variable's value.
  const char* const* help;
};

const Command kCommands[] = {{"compile", compile_command, &kCompileHelp},
                             {"test", test_command, &kTestHelp},
                             {"run", run_command, &kRunHelp},
                             {"analyse", analyse_command, &kAnalyseHelp},
                             {"analyze", analyse_command, &kAnalyseHelp}};

// Matches the exact spelling, case included. The result points into kCommands, so nobody frees it;
// an unknown name gives null, which callers must check before use.
const Command* find_command(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// Pass an empty command when none has been recognised. With "run" the hint reads "Try 'vexlan run
// --help'."; with "" it reads "Try 'vexlan --help'."
int usage_error(const std::string& command, const std::string& message) {
  const std::string who = command.empty() ? "vexlan" : "vexlan " + command;
  std::cerr << who << ": " << message << "\nTry '" << who << " --help'.\n";
  return 2;
}

int dispatch(int argc, char** argv) {
  // A bare call is misuse, so the help goes to stderr and stdout stays empty for a pipeline.
  if (argc < 2) {
    std::cerr << kHelp;
    return 2;
  }
  const std::string word = argv[1];
  if (word == "--help" || word == "-h") {
    std::cout << kHelp;
    return 0;
  }
  if (word == "--version") {
    std::cout << "vexlan " VEXLAN_VERSION "\n";
    return 0;
  }
  if (word == "help") {
    if (argc == 2) {
      std::cout << kHelp;
      return 0;
    }
    const Command* command = find_command(argv[2]);
    if (command == nullptr) return usage_error("", std::string("no command '") + argv[2] + "'");
    std::cout << *command->help;
    return 0;
  }
  const Command* command = find_command(word);
  if (command == nullptr) return usage_error("", "no command '" + word + "'");
  try {
    return command->run(argc, argv, 2);
  } catch (const UsageError& error) {
    return usage_error(command->name, error.what());
  } catch (const std::exception& error) {
    // Partial results go out ahead of the message, which keeps their order when both streams share
    // a terminal.
    std::cout.flush();
    std::cerr << "vexlan " << command->name << ": error: " << error.what() << '\n';
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  route_library_log();
  const int status = dispatch(argc, argv);
  // Buffered output may fail only when written, so flush before testing the stream.
  std::cout.flush();
  // A failed write turns 0 into 1, while an earlier 1 or 2 is kept.
  return std::cout ? status : (status == 0 ? 1 : status);
}

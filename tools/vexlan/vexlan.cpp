// vexlan: the rule engine from the command line. Exit codes: 0 success, 1 a finding or an error
// in the input, 2 misuse.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "library.h"

#if defined(__linux__)
#include <unistd.h>
#endif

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

struct Command {
  const char* name;
  int (*run)(int, char**, int);
  const char* const* help;
};

const Command kCommands[] = {{"compile", compile_command, &kCompileHelp},
                             {"test", test_command, &kTestHelp},
                             {"run", run_command, &kRunHelp},
                             {"analyse", analyse_command, &kAnalyseHelp},
                             {"analyze", analyse_command, &kAnalyseHelp}};

const Command* find_command(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int usage_error(const std::string& command, const std::string& message) {
  const std::string who = command.empty() ? "vexlan" : "vexlan " + command;
  std::cerr << who << ": " << message << "\nTry '" << who << " --help'.\n";
  return 2;
}

int dispatch(int argc, char** argv) {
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
    std::cout.flush();
    std::cerr << "vexlan " << command->name << ": error: " << error.what() << '\n';
    return 1;
  }
}

// An analysis allocates its tokens and readings a few hundred bytes at a time, and on a large
// text the page faults of the growing heap cost about as much as the analysis itself. glibc's
// allocator asks for huge pages for its heap only when a tunable is set at start-up, so the
// tool sets it for itself and starts again, once. A GLIBC_TUNABLES the user set (even empty)
// is left alone, and a failed exec goes on as before.
void start_with_huge_pages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  if (std::getenv("GLIBC_TUNABLES") != nullptr) return;
  if (setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 0) != 0) return;
  execv("/proc/self/exe", argv);
  unsetenv("GLIBC_TUNABLES");
#else
  (void)argv;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  start_with_huge_pages(argv);
  const int status = dispatch(argc, argv);
  std::cout.flush();
  return std::cout ? status : (status == 0 ? 1 : status);
}

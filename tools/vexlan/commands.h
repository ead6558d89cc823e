// The subcommands. Each takes the whole command line with the index of its first own argument
// and returns the exit code: 0 success, 1 a finding or an error in the input. Misuse throws
// UsageError (exit code 2).
#pragma once

namespace vexlan::cli {

int compile_command(int argc, char** argv, int first);
int test_command(int argc, char** argv, int first);
int run_command(int argc, char** argv, int first);
int analyse_command(int argc, char** argv, int first);

extern const char* const kCompileHelp;
extern const char* const kTestHelp;
extern const char* const kRunHelp;
extern const char* const kAnalyseHelp;

}  // namespace vexlan::cli

// A program run through the shell as its user runs it: the exit code, standard output and the
// standard error it wrote to a file.
#pragma once

#include <filesystem>
#include <string>

namespace tir::testing {

struct ProgramRun {
  int status = -1;  // the exit code, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// `argument` as one shell word.
std::string shell_quoted(const std::string& argument);

// Runs the shell `command` (which must leave standard output alone) with its standard error
// sent to `err_file`, which is read back.
ProgramRun run_program(const std::string& command, const std::filesystem::path& err_file);

}  // namespace tir::testing

/*
 * Runs a command through popen, collects its output from the pipe until end of file, then takes
 * the exit code and loads the error file. If the pipe cannot be opened, the result keeps its
 * defaults.
 */
#include "tests/support/program_run.h"

#include <sys/wait.h>

#include <cstdio>

#include "foundation/environment.h"

namespace tir::testing {

std::string shell_quoted(const std::string& argument) {
  std::string shell = "'";
  for (const char c : argument) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
      // and reopens them: it's becomes 'it'\''s'.
      shell += "'\\''";
    } else {
      shell += c;
    }
  }
  return shell + "'";
}

ProgramRun run_program(const std::string& command, const std::filesystem::path& err_file) {
  ProgramRun run;
  const std::string whole = command + " 2>" + shell_quoted(err_file.string());
  FILE* pipe = ::popen(whole.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) run.out.append(chunk, got);
  const int status = ::pclose(pipe);
  // A shell ended by a signal has no exit code, so status stays -1.
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (std::filesystem::exists(err_file)) run.err = tir::file::load(err_file.string().c_str());
  return run;
}

}  // namespace tir::testing

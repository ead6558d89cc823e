// The command line of one subcommand: long options (--name, --name=value), their one-letter
// forms (-o value), the operands, and "--" to end the options. A lone "-" is an operand.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexlan::cli {

// A command line the program cannot act on: reported with a hint to --help, exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  const char* name;  // the long name, without the dashes
  char letter;       // the one-letter form, or 0
  bool takes_value;
};

class Arguments {
 public:
  // Reads arguments [first, argc); throws UsageError on an unknown option or a missing value.
  // A repeated option keeps its last value.
  Arguments(const std::vector<OptionSpec>& specs, int argc, char** argv, int first);

  bool has(const std::string& name) const { return values_.count(name) != 0; }
  std::string value(const std::string& name, const std::string& fallback = "") const;
  // A whole number in [low, high]; `fallback` when the option is absent.
  long number(const std::string& name, long fallback, long low, long high) const;
  const std::vector<std::string>& operands() const { return operands_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> operands_;
};

}  // namespace vexlan::cli

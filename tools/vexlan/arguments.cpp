/*
 * Sorts the words of a command line, in one pass from left to right, into option values and
 * operands, matching options against the caller's table. Both spellings of an option are stored
 * under its long name, so lookups use that name alone. Values stay text until number() converts
 * them, so a malformed number is reported only when asked for.
 */
#include "arguments.h"

#include <cerrno>
#include <cstdlib>

namespace vexlan::cli {

namespace {

const OptionSpec* find_long(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& spec : specs) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

const OptionSpec* find_letter(const std::vector<OptionSpec>& specs, char letter) {
  for (const OptionSpec& spec : specs) {
    if (spec.letter != 0 && spec.letter == letter) return &spec;
  }
  return nullptr;
}

}  // namespace

Arguments::Arguments(const std::vector<OptionSpec>& specs, int argc, char** argv, int first) {
  bool options_ended = false;
  for (int i = first; i < argc; ++i) {
    const std::string argument = argv[i];
    // Past this test the word has at least two characters, so argument[1] below exists.
    if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
      operands_.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::string shown;
    std::string inline_value;
    bool has_inline_value = false;
    if (argument[1] == '-') {
      std::string name = argument.substr(2);
      // The first '=' splits: --data=a=b stores a=b, and --data= stores an empty value that still
      // counts as present.
      const std::size_t equals = name.find('=');
      if (equals != std::string::npos) {
        inline_value = name.substr(equals + 1);
        has_inline_value = true;
        name.resize(equals);
      }
      spec = find_long(specs, name);
      shown = "--" + name;
    } else {
      spec = find_letter(specs, argument[1]);
      shown = argument.substr(0, 2);
      if (argument.size() > 2) {
        // "-j4" gives the value in the same word.
        inline_value = argument.substr(2);
        has_inline_value = true;
      }
    }
    if (spec == nullptr) throw UsageError("unknown option '" + shown + "'");
    if (!spec->takes_value) {
      // Letters cannot be bundled: -vh reads as -v with the value h and is refused here.
      if (has_inline_value) throw UsageError("option '" + shown + "' takes no value");
      values_[spec->name] = "";
      continue;
    }
    if (has_inline_value) {
      values_[spec->name] = inline_value;
    } else if (i + 1 < argc) {
      // The next word is taken whatever it looks like, even -v or --.
      values_[spec->name] = argv[++i];
    } else {
      throw UsageError("option '" + shown + "' needs a value");
    }
  }
}

std::string Arguments::value(const std::string& name, const std::string& fallback) const {
  const auto found = values_.find(name);
  return found == values_.end() ? fallback : found->second;
}

long Arguments::number(const std::string& name, long fallback, long low, long high) const {
  const auto found = values_.find(name);
  // The fallback is not range-checked, so it may lie outside [low, high].
  if (found == values_.end()) return fallback;
  const std::string& text = found->second;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test because strtol turns it into 0 with end at the terminator. For
  // 4x, end stops at x; overflow shows in errno, hence the reset before the call.
  if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
    throw UsageError("option '--" + name + "' needs a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not '" + text + "'");
  }
  return value;
}

}  // namespace vexlan::cli

#include "domain/abbreviations.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/regex.h"

namespace tir::core {

namespace {

constexpr char kUserSuffix[] = ".user";

bool is_strippable(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 13 || byte == ' ';
}

// Missing in the sense of the warning: the file system reports no entry. Other status faults
// (a folder that cannot be searched, say) fall through to the read, which then yields nothing.
bool is_missing(const std::string& file) {
  std::error_code error;
  return std::filesystem::status(file, error).type() == std::filesystem::file_type::not_found;
}

void append_alternatives(const std::string& file, std::string& expression, bool& first) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end && is_strippable(line[begin])) ++begin;
    while (end > begin && is_strippable(line[end - 1])) --end;
    if (begin == end || line[begin] == '#') continue;
    if (!first) expression += '|';
    expression.append(line, begin, end - begin);
    first = false;
  }
}

}  // namespace

std::string generate_abbreviation_expression(const std::vector<std::string>& files) {
  std::string expression;
  bool first = true;
  for (const std::string& file : files) {
    if (is_missing(file)) {
      wlog::write(wlog::general_channel, wlog::warning,
                  [&](std::ostream& out) { out << "Abbreviation file not found: " << file; });
      continue;
    }
    append_alternatives(file, expression, first);
  }
  return expression;
}

std::string build_abbreviation_expression(const std::vector<std::string>& files) {
  std::string expression = generate_abbreviation_expression(files);
  try {
    vex_regex(expression);
  } catch (const std::exception& e) {
    std::ostringstream message;
    message << "Could not load regex pattern invalid expression: " << e.what() << "in [";
    for (const std::string& file : files) message << file << ", ";
    message << "]";
    throw Exception(message);
  }
  return expression;
}

std::string build_abbreviation_expression(const std::string& file) {
  std::vector<std::string> files{file};
  std::string companion = file + kUserSuffix;
  std::error_code error;
  if (std::filesystem::exists(companion, error)) files.push_back(std::move(companion));
  return build_abbreviation_expression(files);
}

}  // namespace tir::core

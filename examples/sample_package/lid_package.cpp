/*
 * Turns word lists, one per language, into a finite-state network file. Each list is parsed into
 * word and output pairs, the pairs are written as escaped arc lines, and build_pair_network makes
 * the network from those lines. Parsing fails on the first malformed line, before anything is
 * written to the network file.
 */
#include "examples/sample_package/lid_package.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core-afst/text_format.h"
#include "examples/sample_package/sample_package.h"

namespace tir::sample {

namespace fs = std::filesystem;

namespace {

// Marked noreturn because callers go on without a return of their own and rely on the checked
// condition afterwards.
[[noreturn]] void fail(const std::string& origin, std::size_t line, const std::string& what) {
  throw std::runtime_error(origin + ":" + std::to_string(line) + ": " + what);
}

bool is_code(const std::string& name) {
  return name.size() == 2 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// An optional minus and at least one digit: "-20" passes, while "-", "+5" and the empty text do
// not.
bool is_decimal(const std::string& text) {
  const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  return text.size() > digits && std::all_of(text.begin() + static_cast<long>(digits), text.end(),
                                             [](char c) { return c >= '0' && c <= '9'; });
}

// The arc-line form: each special character of the word escaped, the output one symbol.
std::string arc_line(const LidEntry& entry) {
  // The word "the" with output "EN20" becomes the:[EN20]; the brackets keep the output together as
  // one symbol.
  const auto& escapes = tir::afst::fst_line_escapes();
  std::string line;
  for (char c : entry.word) {
    if (escapes.count(c) != 0) line.push_back('\\');
    line.push_back(c);
  }
  return line + ":[" + entry.output + "]";
}

}  // namespace

std::vector<LidEntry> parse_lid_words(const std::string& text, const std::string& code,
                                      const std::string& origin) {
  std::vector<LidEntry> entries;
  std::istringstream in(text);
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    // Counted before any line is skipped, so errors name the line's real position in the list.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) fail(origin, number, "expected word TAB score");
    const std::string word = line.substr(0, tab);
    // All that follows the first tab is the score, so a line with a third column fails the decimal
    // check.
    const std::string score = line.substr(tab + 1);
    if (!is_decimal(score)) fail(origin, number, "not a decimal score: [" + score + "]");
    if (word.find_first_of("[]:") != std::string::npos) {
      fail(origin, number, "brackets and colons cannot be written in a word: [" + word + "]");
    }
    entries.push_back({word, code + score});
  }
  return entries;
}

std::vector<LidEntry> read_lid_words(const fs::path& folder) {
  std::vector<fs::path> lists;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.is_regular_file() && item.path().extension() == ".tsv" &&
        is_code(item.path().stem().string())) {
      lists.push_back(item.path());
    }
  }
  // Directory iteration has no defined order; sorting makes the entries come out the same on every
  // run.
  std::sort(lists.begin(), lists.end());
  if (lists.empty()) throw std::runtime_error("no word lists in " + folder.string());
  std::vector<LidEntry> entries;
  for (const auto& list : lists) {
    std::ifstream in(list, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + list.string());
    std::ostringstream text;
    text << in.rdbuf();
    const auto words = parse_lid_words(text.str(), list.stem().string(), list.string());
    // A word found in several lists keeps one entry per list, each with its own code.
    entries.insert(entries.end(), words.begin(), words.end());
  }
  return entries;
}

std::shared_ptr<fst::StdVectorFst> build_lid_network(const std::vector<LidEntry>& entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (const auto& entry : entries) lines.push_back(arc_line(entry));
  return build_pair_network(lines);
}

void write_lid_package(const fs::path& sources, const fs::path& target) {
  fs::create_directories(target);
  // The network is complete before write_network is entered, so a source error leaves an existing
  // target file as it was.
  write_network(*build_lid_network(read_lid_words(sources)), target / kLidNetwork);
}

}  // namespace tir::sample

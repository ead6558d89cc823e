// The sample language-identification network: the word lists of examples/lid/ turned into the
// package's "lid.fst", a network from each listed word to "<code><score>" outputs, built with
// the engine's own Builder. Source errors throw std::runtime_error naming the file and line.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

namespace tir::sample {

// One output of the network: the word as the scanner looks it up, and the text it maps to (a
// two-byte language code and a decimal score, "EN20"; networks of tests may hold any text).
struct LidEntry {
  std::string word;
  std::string output;
};

// The entries of one word list "word TAB score" for the language `code`; '#' lines and empty
// lines are skipped; the score must be a decimal integer.
std::vector<LidEntry> parse_lid_words(const std::string& text, const std::string& code,
                                      const std::string& origin);
// Every list "<CODE>.tsv" of the folder (CODE: two upper-case ASCII letters), in name order.
std::vector<LidEntry> read_lid_words(const std::filesystem::path& folder);

// The network: a word with several outputs keeps them all; arcs sorted by input label.
std::shared_ptr<fst::StdVectorFst> build_lid_network(const std::vector<LidEntry>& entries);

inline constexpr char kLidNetwork[] = "lid.fst";

// Writes `target`/lid.fst from the word lists in `sources`.
void write_lid_package(const std::filesystem::path& sources, const std::filesystem::path& target);

}  // namespace tir::sample

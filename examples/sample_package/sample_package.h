// The sample English language package: readable sources (examples/english/) turned into a data
// folder that the engine loads like any other ("english.language", lexicon networks, postagger
// network, ".hmm" container, tokenizer rules with their compiled cache, word lists). Networks
// are built with the engine's own Builder. Source errors throw std::runtime_error naming the
// file and line. Numbers are read in the "C" locale whatever the process locale is.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

namespace tir::sample {

// One lexicon reading: the word as written in text, its stem, and the part of speech followed
// by any further "+tag"s (for example "Nn-Sg" or "Nn-Sg+abbrev").
struct LexiconEntry {
  std::string word;
  std::string stem;
  std::string tags;
};

// "word TAB stem TAB tags" lines; '#' lines and empty lines are skipped.
std::vector<LexiconEntry> read_lexicon(const std::filesystem::path& file);
std::vector<LexiconEntry> parse_lexicon(const std::string& text, const std::string& origin);

// The Builder's arc line of one entry ("went:go[+V-Past]"), special characters escaped.
std::string arc_line(const LexiconEntry& entry);

// A network of the Builder's arc lines ("in:out[+tags]"): their union, determinised and minimised
// over (input, output) pairs so that an input may keep several outputs; arcs sorted by input
// label. std::runtime_error names a line the Builder refuses.
std::shared_ptr<fst::StdVectorFst> build_pair_network(const std::vector<std::string>& lines);

// A lexicon network: the Builder's union of the entries, then determinised and minimised over
// (input, output) pairs, so that a word may keep several readings (a plain determinisation
// refuses a word with two outputs). Arcs sorted by input label.
std::shared_ptr<fst::StdVectorFst> build_lexicon(const std::vector<LexiconEntry>& entries);

// A network given arc by arc: "FROM TO INPUT OUTPUT", "FROM TO INPUT" (output = input) and
// "STATE" (final) lines; state 0 is the start; arcs stay in the order written; '#' lines and
// empty lines are skipped. Labels enter the Builder's tables after "eps" and "EPS".
std::shared_ptr<fst::StdVectorFst> build_arc_network(const std::vector<std::string>& lines);
std::vector<std::string> read_lines(const std::filesystem::path& file);

// Writes a network in OpenFst's binary form with both symbol tables.
void write_network(const fst::StdVectorFst& network, const std::filesystem::path& path);

// Tagger tables as written in the sources: (key, probability text) rows.
using TableRows = std::vector<std::pair<std::string, std::string>>;

// "key TAB probability" lines; the probability must be a number in the "C" locale.
TableRows read_table(const std::filesystem::path& file);

// Expands the class names of a table's keys over the tag inventory: a key part without '-'
// (and not "dummy" before "^^") stands for every tag of that class. `kind` is "start",
// "emission" or "transition". Exact keys keep their place; the first row of a key wins.
TableRows expand_table(const TableRows& rows, const std::vector<std::string>& tags,
                       const std::string& kind);

// The part-of-speech inventory: every tag of the entries plus the extra ones, sorted, each once.
std::vector<std::string> tag_inventory(const std::vector<LexiconEntry>& entries,
                                       const std::vector<std::string>& extra);

// Writes the FILES container with the rows "start-hmm", "emission-hmm" and "transmission-hmm",
// then the `extra` rows (URI, rows) as they are.
void write_hmm(const std::filesystem::path& path, const TableRows& start, const TableRows& emission,
               const TableRows& transition,
               const std::vector<std::pair<std::string, TableRows>>& extra = {});

// The file names of the package.
inline constexpr char kLanguageFile[] = "english.language";
inline constexpr char kLexiconNetwork[] = "english-lexicon.fst";
inline constexpr char kAbbreviationNetwork[] = "english-abbrev.fst";
inline constexpr char kPostaggerNetwork[] = "english.postagger";
inline constexpr char kHmmContainer[] = "english.hmm";
inline constexpr char kTokenizerRules[] = "english.rules";

// Tokenizer rules compiled ahead of the package (compile_tokenizer_rules): the rule file and
// the cache compiled from it.
struct CompiledRules {
  std::filesystem::path rules;
  std::filesystem::path cache;
};

// Writes the whole package from the sources into `target` (created when missing; files of
// an earlier run are replaced, the compiled tokenizer cache included). The cache of `compiled`
// is taken when its rule file holds the same text as the package's and ICU reads it; otherwise
// the rules are compiled here.
void write_package(const std::filesystem::path& sources, const std::filesystem::path& target,
                   const std::optional<CompiledRules>& compiled = std::nullopt);

}  // namespace tir::sample

/*
 * Turns readable text sources into the binary files of a language package. Word lists become arc
 * lines, the engine's Builder joins those into one network, and the probability tables are widened
 * over the tag inventory and stored as text in a container. write_package drives the whole run and
 * depends on its order: the word lists and tags.txt are read before the tables, because a class
 * name in a table can be expanded only once the inventory is known, and the rule file is copied
 * before its cache is chosen. Input errors throw as they are met, so a failed run can leave some
 * target files already written.
 */
#include "examples/sample_package/sample_package.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fst/arcsort.h>
#include <fst/determinize.h>
#include <fst/encode.h>
#include <fst/minimize.h>
#include <fst/rmepsilon.h>

#include "core-afst/builder.h"
#include "core-afst/serialization.h"
#include "core-afst/text_format.h"
#include "engine/tokenizer_cache.h"
#include "foundation/environment.h"

namespace tir::sample {

namespace fs = std::filesystem;

namespace {

using Arc = fst::StdArc;

[[noreturn]] void fail(const std::string& origin, std::size_t line, const std::string& what) {
  throw std::runtime_error(origin + ":" + std::to_string(line) + ": " + what);
}

std::string read_text(const fs::path& file) {
  // Binary mode leaves any '\r' in the text, which is why the line readers below strip it
  // themselves.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  // Inserting the buffer of an empty file sets failbit on the string stream, yet str() still
  // returns an empty text, so an empty file reads as no lines and not as an error.
  text << in.rdbuf();
  return text.str();
}

// Only a '#' in the first column marks a comment; " #x" is data. The empty test must come first
// because line[0] is read after it.
bool skipped(const std::string& line) { return line.empty() || line[0] == '#'; }

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, separator)) fields.push_back(field);
  // getline reports no field after a final separator, so it is added here: "a TAB b TAB" gives
  // three fields, the last one empty, and parse_lexicon can then report an empty field instead of
  // a wrong count. Empty text gives no fields at all.
  if (!text.empty() && text.back() == separator) fields.emplace_back();
  return fields;
}

// The arc-line escapes (. * \ + ? ( ) [ ] { } , | $) before every special character.
std::string escape(const std::string& text) {
  const auto& escapes = tir::afst::fst_line_escapes();
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // "U.S." becomes "U\.S\.". Bytes of multi-byte UTF-8 characters never equal an ASCII escape
    // character, so testing single bytes does not split them.
    if (escapes.count(c) != 0) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// strtod in the "C" locale, whatever the process locale: a decimal comma locale must not turn
// "0.25" into 0.
bool parse_number(const std::string& text, double& value) {
  // Created at the first call and kept for the life of the process, so later calls pay only for
  // the conversion.
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so a value left by an earlier call
  // would make a good number fail.
  errno = 0;
  value = strtod_l(text.c_str(), &end, c_locale);
  // The whole text must be consumed: "0.5x" stops at the 'x' and is refused, and "1e999" is
  // refused through errno. The caller's value may have been overwritten even when the result is
  // false.
  return errno == 0 && end == text.c_str() + text.size();
}

// The class of a tag: the text before its '-' ("Nn" of "Nn-Sg"), the whole tag without one.
std::string class_of(const std::string& tag) { return tag.substr(0, tag.find('-')); }

// Every tag a key part stands for: itself when it names a tag (has a '-' or is not a class of
// the inventory), else each tag of its class.
std::vector<std::string> expand_part(const std::string& part,
                                     const std::vector<std::string>& tags) {
  if (part.find('-') != std::string::npos) return {part};
  std::vector<std::string> result;
  for (const auto& tag : tags) {
    // A tag without '-' is its own class, so a part "To" finds the tag "To" here. With the tags
    // "Nn-Pl" and "Nn-Sg", the part "Nn" yields both.
    if (class_of(tag) == part) result.push_back(tag);
  }
  // A name that matches no class, such as "dummy", passes through unchanged and is not treated as
  // an error.
  if (result.empty()) result.push_back(part);
  return result;
}

}  // namespace

std::vector<LexiconEntry> parse_lexicon(const std::string& text, const std::string& origin) {
  std::vector<LexiconEntry> entries;
  std::size_t number = 0;
  for (const auto& raw : split(text, '\n')) {
    // Counted before lines are skipped, so messages give the position in the source file.
    ++number;
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (skipped(line)) continue;
    const auto fields = split(line, '\t');
    if (fields.size() != 3) fail(origin, number, "expected word TAB stem TAB tags: [" + line + "]");
    for (const auto& field : fields) {
      if (field.empty()) fail(origin, number, "empty field: [" + line + "]");
      // arc_line puts a bare ':' between word and stem and escape() does not cover colons, so one
      // inside a field could not be told from the separator.
      if (field.find(':') != std::string::npos) {
        fail(origin, number, "a colon cannot be written in a lexicon entry: [" + line + "]");
      }
    }
    // The tags are written between brackets without escaping. Word and stem may hold brackets
    // because arc_line escapes them.
    if (fields[2].find_first_of("[]") != std::string::npos) {
      fail(origin, number, "brackets cannot be written in the tags: [" + line + "]");
    }
    entries.push_back({fields[0], fields[1], fields[2]});
  }
  return entries;
}

std::vector<LexiconEntry> read_lexicon(const fs::path& file) {
  return parse_lexicon(read_text(file), file.string());
}

std::string arc_line(const LexiconEntry& entry) {
  // The tags stay unescaped so that their inner '+' keeps its role: "Nn-Sg+abbrev" is written as
  // "[+Nn-Sg+abbrev]".
  return escape(entry.word) + ":" + escape(entry.stem) + "[+" + entry.tags + "]";
}

std::shared_ptr<fst::StdVectorFst> build_pair_network(const std::vector<std::string>& lines) {
  tir::afst::Builder builder;
  for (const auto& line : lines) {
    builder.open_rule();
    if (tir::afst::push_arcs_line(builder, line) != tir::afst::kArcLinePushed) {
      throw std::runtime_error("the Builder refused the line [" + line + "]");
    }
    builder.close_rule();
  }
  builder.applyUnion(0);
  // Works on a copy of the Builder's network; the symbol tables are still taken from the Builder
  // at the end.
  auto network = std::make_shared<fst::StdVectorFst>(*builder.current->network);

  // Determinising the pairs keeps every output of an ambiguous word and still shares the
  // prefixes, so a lookup walks one path per output instead of trying every entry.
  fst::RmEpsilon(network.get());
  // Packs each input:output pair into one label. Arcs a:x and a:y out of one state become two
  // different labels, so determinisation sees no ambiguity between them. Epsilons are removed
  // beforehand, while they can still be recognised as such.
  fst::EncodeMapper<Arc> encoder(fst::kEncodeLabels, fst::ENCODE);
  fst::Encode(network.get(), &encoder);
  fst::StdVectorFst deterministic;
  fst::Determinize(*network, &deterministic);
  fst::Minimize(&deterministic);
  // Needs the encoder used above, since it holds the table from packed labels back to pairs.
  fst::Decode(&deterministic, encoder);
  *network = deterministic;
  // Sorting has to follow decoding, because the order of packed labels says nothing about the
  // order of input labels.
  fst::ArcSort(network.get(), fst::ILabelCompare<Arc>());
  // OpenFst keeps its own copy of a symbol table set here, so the network remains usable after the
  // local Builder is destroyed.
  network->SetInputSymbols(builder.lower.get());
  network->SetOutputSymbols(builder.upper.get());
  return network;
}

std::shared_ptr<fst::StdVectorFst> build_lexicon(const std::vector<LexiconEntry>& entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  // Entries that are written twice collapse into a single path when the network is determinised.
  for (const auto& entry : entries) lines.push_back(arc_line(entry));
  return build_pair_network(lines);
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  for (auto line : split(read_text(file), '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Comments and empty lines are kept, so that callers can count lines correctly and do the
    // skipping themselves.
    lines.push_back(line);
  }
  return lines;
}

std::shared_ptr<fst::StdVectorFst> build_arc_network(const std::vector<std::string>& lines) {
  tir::afst::Builder builder;
  auto network = builder.newNetwork();
  // State 0 exists and is the start even when no line describes an arc.
  network->AddState();
  network->SetStart(0);
  // State numbers are used directly as OpenFst ids, so every id up to the requested one must exist
  // first: asking for state 5 in a network that has only state 0 adds 1 to 5.
  const auto ensure_state = [&network](long state) {
    while (network->NumStates() <= state) network->AddState();
  };
  const auto label = [](fst::SymbolTable& table, const std::string& text) {
    // Reuses the number of a known text. Input and output use separate tables, so the same text
    // may have different numbers on the two sides.
    const auto key = table.Find(text);
    return static_cast<Arc::Label>(key != fst::kNoSymbol ? key : table.AddSymbol(text));
  };
  const auto state_number = [](const std::string& field, std::size_t line) {
    double value = 0;
    // Comparing with the truncated value refuses fractions: "2.5" becomes 2 and differs, while
    // "2.0" is accepted as state 2.
    if (!parse_number(field, value) || value < 0 || value != static_cast<long>(value)) {
      fail("network", line, "bad state number [" + field + "]");
    }
    return static_cast<long>(value);
  };
  std::size_t number = 0;
  for (const auto& line : lines) {
    ++number;
    if (skipped(line)) continue;
    std::vector<std::string> fields;
    for (auto& field : split(line, ' ')) {
      // Runs of blanks give empty fields, which are dropped so that columns may be aligned.
      if (!field.empty()) fields.push_back(field);
    }
    if (fields.size() == 1) {
      const long state = state_number(fields[0], number);
      ensure_state(state);
      network->SetFinal(static_cast<int>(state), Arc::Weight::One());
    } else if (fields.size() == 3 || fields.size() == 4) {
      const long from = state_number(fields[0], number);
      const long to = state_number(fields[1], number);
      // Both ends must exist before the arc is added; an arc may name a state that no earlier line
      // mentioned.
      ensure_state(std::max(from, to));
      const auto input = label(*builder.lower, fields[2]);
      const auto output = label(*builder.upper, fields.size() == 4 ? fields[3] : fields[2]);
      network->AddArc(static_cast<int>(from),
                      Arc(input, output, Arc::Weight::One(), static_cast<int>(to)));
    } else {
      fail("network", number, "expected FROM TO INPUT [OUTPUT] or STATE: [" + line + "]");
    }
  }
  network->SetInputSymbols(builder.lower.get());
  network->SetOutputSymbols(builder.upper.get());
  return network;
}

void write_network(const fst::StdVectorFst& network, const fs::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The explicit flush brings out errors such as a full disk, which the stream's destructor would
  // swallow.
  if (!out || !network.Write(out, fst::FstWriteOptions(path.string())) || !out.flush()) {
    throw std::runtime_error("cannot write the network " + path.string());
  }
}

TableRows read_table(const fs::path& file) {
  TableRows rows;
  std::size_t number = 0;
  for (const auto& line : read_lines(file)) {
    ++number;
    if (skipped(line)) continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) fail(file.string(), number, "expected key TAB probability");
    // Only the first tab separates, so a third column ends up in this text and parse_number
    // refuses it.
    const std::string probability = line.substr(tab + 1);
    double value = 0;
    if (!parse_number(probability, value) || value < 0 || value > 1) {
      fail(file.string(), number, "not a probability: [" + probability + "]");
    }
    // The text is stored and not the parsed number, so "0.10" reaches the container with the
    // digits as written.
    rows.emplace_back(line.substr(0, tab), probability);
  }
  return rows;
}

TableRows expand_table(const TableRows& rows, const std::vector<std::string>& tags,
                       const std::string& kind) {
  TableRows result;
  std::set<std::string> seen;
  const auto add = [&](const std::string& key, const std::string& probability) {
    // Because the first row of a key wins, exact rows must stand before class rows: "Nn-Sg" 0.3
    // followed by "Nn" 0.5 leaves Nn-Sg at 0.3 and gives 0.5 to the other Nn tags. Each tag gets
    // the full probability of its row, not a share of it.
    if (seen.insert(key).second) result.emplace_back(key, probability);
  };
  for (const auto& [key, probability] : rows) {
    if (kind == "start") {
      for (const auto& tag : expand_part(key, tags)) add(tag, probability);
    } else if (kind == "emission") {
      const auto mark = key.find("^^");
      if (mark == std::string::npos) {
        throw std::runtime_error("emission key without \"^^\": [" + key + "]");
      }
      // The word before the first "^^" is kept literally; only the tag after it is expanded.
      const std::string word = key.substr(0, mark);
      for (const auto& tag : expand_part(key.substr(mark + 2), tags))
        add(word + "^^" + tag, probability);
    } else if (kind == "transition") {
      const auto blank = key.find(' ');
      if (blank == std::string::npos) {
        throw std::runtime_error("transition key without a blank: [" + key + "]");
      }
      // Both sides expand independently, so a class of two tags followed by a class of three gives
      // six rows.
      for (const auto& from : expand_part(key.substr(0, blank), tags)) {
        for (const auto& to : expand_part(key.substr(blank + 1), tags)) {
          add(from + " " + to, probability);
        }
      }
    } else {
      throw std::invalid_argument("unknown table kind [" + kind + "]");
    }
  }
  return result;
}

std::vector<std::string> tag_inventory(const std::vector<LexiconEntry>& entries,
                                       const std::vector<std::string>& extra) {
  std::set<std::string> tags(extra.begin(), extra.end());
  // Only the text before the first '+' counts as the part of speech: "Nn-Sg+abbrev" adds "Nn-Sg".
  for (const auto& entry : entries) tags.insert(entry.tags.substr(0, entry.tags.find('+')));
  return {tags.begin(), tags.end()};
}

void write_hmm(const fs::path& path, const TableRows& start, const TableRows& emission,
               const TableRows& transition,
               const std::vector<std::pair<std::string, TableRows>>& extra) {
  namespace serialization = tir::afst::serialization;
  const auto text = [](const TableRows& rows) {
    std::string out;
    for (const auto& [key, probability] : rows) out += key + "\t" + probability + "\n";
    return out;
  };
  std::error_code ignored;
  // Starting without the old file keeps rows of an earlier run out of the new container. With the
  // error code overload, a failed removal does not throw here.
  fs::remove(path, ignored);
  auto db = serialization::open_file(path);
  serialization::create_cbf_table(db.get());
  for (const auto& [uri, rows] :
       {std::make_pair("start-hmm", &start), std::make_pair("emission-hmm", &emission),
        std::make_pair("transmission-hmm", &transition)}) {
    // The pointed-to rows become one "key TAB probability" line each, and an empty table is stored
    // as zero bytes.
    const std::string data = text(*rows);
    serialization::store_binary_data(db.get(), uri, "", data.data(), data.size());
  }
  for (const auto& [uri, rows] : extra) {
    const std::string data = text(rows);
    serialization::store_binary_data(db.get(), uri, "", data.data(), data.size());
  }
}

void write_package(const fs::path& sources, const fs::path& target,
                   const std::optional<CompiledRules>& compiled) {
  fs::create_directories(target);

  const auto lexicon = read_lexicon(sources / "lexicon.tsv");
  const auto abbreviations = read_lexicon(sources / "abbreviations.tsv");
  write_network(*build_lexicon(lexicon), target / kLexiconNetwork);
  write_network(*build_lexicon(abbreviations), target / kAbbreviationNetwork);
  // The postagger network, for the packages that re-score readings before the tagger.
  if (fs::exists(sources / "postagger.txt")) {
    write_network(*build_arc_network(read_lines(sources / "postagger.txt")),
                  target / kPostaggerNetwork);
  }
  // The unknown-word guesser's keys and tags, for the packages that have one.
  if (fs::exists(sources / "guesser.tsv")) {
    write_network(*build_lexicon(read_lexicon(sources / "guesser.tsv")),
                  target / "english-guesser.fst");
  }

  std::vector<std::string> extra;
  for (const auto& line : read_lines(sources / "tags.txt")) {
    if (!skipped(line)) extra.push_back(line);
  }
  // Guesser entries do not join the inventory, so a tag used only by them must be listed in
  // tags.txt for class names to reach it.
  auto entries = lexicon;
  entries.insert(entries.end(), abbreviations.begin(), abbreviations.end());
  const auto tags = tag_inventory(entries, extra);
  // The tag trigram model's rows, for the packages that have one.
  std::vector<std::pair<std::string, TableRows>> trigram_rows;
  if (fs::exists(sources / "hmm-trigram.tsv")) {
    // The trigram file alone decides whether this model exists; once it is there, a missing tag
    // class file throws. These rows are stored without class expansion.
    trigram_rows.emplace_back("tagclass-hmm", read_table(sources / "hmm-tagclass.tsv"));
    trigram_rows.emplace_back("trigram-hmm", read_table(sources / "hmm-trigram.tsv"));
  }
  write_hmm(
      target / kHmmContainer, expand_table(read_table(sources / "hmm-start.tsv"), tags, "start"),
      expand_table(read_table(sources / "hmm-emission.tsv"), tags, "emission"),
      expand_table(read_table(sources / "hmm-transition.tsv"), tags, "transition"), trigram_rows);

  for (const char* name : {kLanguageFile, kTokenizerRules, "english.abbrev", "english.apostrophe",
                           "english.measure"}) {
    // Overwriting lets a second run use the same target. These files are required, and copy_file
    // throws when one is missing.
    fs::copy_file(sources / name, target / name, fs::copy_options::overwrite_existing);
  }
  // Only a package whose language fuses words without an apostrophe lists them.
  if (fs::exists(sources / "english.splits")) {
    fs::copy_file(sources / "english.splits", target / "english.splits",
                  fs::copy_options::overwrite_existing);
  }
  // The compiled rules go beside the rule file, so the first analysis need not compile them;
  // a cache of an earlier run may belong to other rules. One compiled ahead is taken only for
  // the same text, and the engine's check below compiles again a cache ICU does not read.
  const fs::path rules = target / kTokenizerRules;
  const std::string cache = rules.string() + "_cache";
  std::error_code ignored;
  fs::remove(cache, ignored);
  // Compares with the copy in the target, so the rules must have been copied already. The
  // comparison is byte for byte: even a different line ending leaves the supplied cache unused.
  if (compiled && read_text(compiled->rules) == read_text(rules)) {
    fs::copy_file(compiled->cache, cache, fs::copy_options::overwrite_existing);
  }
  tir::create_tokenizer_cache_file(rules.string());
}

}  // namespace tir::sample

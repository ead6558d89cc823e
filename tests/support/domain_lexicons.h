// Domain files for the lexicon tests: lexicon networks built from readable entries through the
// engine's own Builder, written as rows of a FILES container the way the domain builder writes
// them, loaded into domain facades the way the domain loader does; and documents on a
// blackboard, with their sentence index, for lexicon runs.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

#include "document/blackboard.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"

namespace tir::testing {

// One entry: the stream text it matches (pieces separated by single blanks, as a text stream
// holds them) and its output, the concept text ("Name", "canonical+Name", "Name@key=value").
struct LexiconEntry {
  std::string text;
  std::string output;
};

// A lexicon network: one path per entry reading the text character by character, the output
// written on the first arc. Built from Builder arc lines; characters the line format reserves
// are escaped.
std::shared_ptr<fst::StdVectorFst> domain_lexicon_network(const std::vector<LexiconEntry>& entries);

// One row of a domain file: its name ("entities_literal", say), its ATTRIBUTES text and the
// entries of its network.
struct LexiconRow {
  std::string row;
  std::string attributes;
  std::vector<LexiconEntry> entries;
};

// Writes a FILES container at `path` with the rows, and a row "lexicon_info" holding
// `lexicon_info` as it is when that text is not empty.
void write_domain_file(const std::filesystem::path& path, const std::vector<LexiconRow>& rows,
                       const std::string& lexicon_info = "");

// A facade named `name` over the file, loaded as the domain loader does it: the file name and a
// new information document first, then the lexicons and the lexicon information.
std::shared_ptr<DomainFacade> load_domain_file(const std::string& name,
                                               const std::filesystem::path& path);

// A document for lexicon runs: sentences of space-separated words whose lists open with their
// "Sentence" concept, the blackboard's sentence index and text kept up to date.
class LexiconDocument {
 public:
  // `analyzer_options` carries the debug switches ("dbg"); `document_options` the document's.
  explicit LexiconDocument(const std::string& analyzer_options = "{}",
                           const std::string& document_options = "{}");

  Sentence* add_sentence(const std::string& words);
  Token* token(std::size_t sentence_index, std::size_t token_index) const {
    return builder.token(sentence_index, token_index);
  }
  // Puts the domains on the blackboard as the run's collection, in order.
  void set_domains(const std::vector<std::shared_ptr<DomainFacade>>& domains);

  BlackboardFactory factory;
  std::shared_ptr<Blackboard> blackboard;
  DocumentBuilder builder;
};

// "name[begin,end]" per live concept of the document other than "Sentence", in list order, with
// "@" and the concept's attributes when it has any.
std::vector<std::string> concepts_of(const Blackboard& blackboard);

}  // namespace tir::testing

/*
 * Turns readable lexicon entries into networks, stores those as rows of a domain file and loads
 * the file back into a facade. An entry becomes one arc line, lexicon_network unites the lines,
 * and write_domain_file stores the result under its row name for load_domain_file to read.
 * LexiconDocument supplies the other half of a lexicon run, a blackboard with sentences and
 * domains, and concepts_of renders the concepts found there as text that a test can compare.
 */
#include "tests/support/domain_lexicons.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "core-afst/serialization.h"
#include "core-afst/text_format.h"
#include "domain/domain_facade.h"
#include "language/domain_lexicons.h"
#include "tests/support/lookup_networks.h"

namespace tir::testing {

namespace {

// The input side of an arc line: every reserved character behind a backslash.
std::string escape_input(const std::string& text) {
  const auto& reserved = afst::fst_line_escapes();
  std::string line;
  for (char c : text) {
    // The colon is tested by itself because it parts input from output in an arc line: the text
    // a:b becomes a\:b, so its colon is read as input.
    if (c == ':' || reserved.count(c) != 0) line.push_back('\\');
    line.push_back(c);
  }
  return line;
}

}  // namespace

std::shared_ptr<fst::StdVectorFst> domain_lexicon_network(
    const std::vector<LexiconEntry>& entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (const LexiconEntry& entry : entries) {
    // Text a:b with output Name gives the line a\:b:[Name]; the output goes between the brackets
    // unescaped.
    lines.push_back(escape_input(entry.text) + ":[" + entry.output + "]");
  }
  return lexicon_network(lines);
}

void write_domain_file(const std::filesystem::path& path, const std::vector<LexiconRow>& rows,
                       const std::string& lexicon_info) {
  namespace serialization = afst::serialization;
  auto db = serialization::open_file(path);
  // The table has to exist before the first row is stored.
  serialization::create_cbf_table(db.get());
  for (const LexiconRow& row : rows) {
    serialization::store_fsm(*domain_lexicon_network(row.entries), db, row.row, row.attributes);
  }
  if (!lexicon_info.empty()) {
    serialization::store_binary_data(db.get(), "lexicon_info", "", lexicon_info.data(),
                                     lexicon_info.size());
  }
}

std::shared_ptr<DomainFacade> load_domain_file(const std::string& name,
                                               const std::filesystem::path& path) {
  auto facade = std::make_shared<DomainFacade>(name);
  facade->sqlite_filename = path.string();
  facade->info = std::make_shared<nlohmann::json>(nlohmann::json::object());
  auto db = afst::serialization::open_file(path);
  load_lexicons(*facade, db);
  load_lexicon_info(*facade, db);
  return facade;
}

// Members are initialised in the order the class declares them, and each needs the one before: the
// factory makes the blackboard, and the builder writes into the blackboard's annotations.
LexiconDocument::LexiconDocument(const std::string& analyzer_options,
                                 const std::string& document_options)
    : factory(analyzer_options),
      blackboard(factory.make(document_options)),
      builder(*blackboard->annotations) {}

Sentence* LexiconDocument::add_sentence(const std::string& words) {
  Sentence* sentence = builder.add_sentence(words, true);
  blackboard->sentences.emplace_back(static_cast<unsigned>(sentence->begin),
                                     SentenceInfo(sentence));
  // Set again after each sentence, because a string that grows may move its characters and leave
  // an earlier pointer dangling.
  blackboard->text = builder.text().c_str();
  blackboard->text_length = builder.text().size();
  return sentence;
}

void LexiconDocument::set_domains(const std::vector<std::shared_ptr<DomainFacade>>& domains) {
  // Clearing first makes a second call replace the collection instead of adding to it.
  blackboard->domains.clear();
  for (const auto& domain : domains) blackboard->domains.emplace_back(domain->name(), domain);
}

std::vector<std::string> concepts_of(const Blackboard& blackboard) {
  std::vector<std::string> found;
  for (const Annotation& item : *blackboard.annotations) {
    if (item.type != Sentence::type_id) continue;
    for (const Annotation& member : static_cast<const Sentence&>(item).annotations) {
      if (member.type != Concept::type_id) continue;
      const auto& concept_ = static_cast<const Concept&>(member);
      if (concept_.uri == "Sentence" || concept_.is_deleted()) continue;
      std::ostringstream text;
      text << concept_.uri << '[' << concept_.begin << ',' << concept_.end << ']';
      // Own or shared attributes each bring the @ part; with neither, a concept City from 0 to 8
      // gives just City[0,8].
      if (!concept_.attributes().own.empty() || concept_.attributes().shared) {
        text << '@' << concept_.attributes();
      }
      found.push_back(text.str());
    }
  }
  return found;
}

}  // namespace tir::testing

/*
 * Puts lookup chains answered from in-memory tables into a document's language state. TableChains
 * wraps a table in a TableLookup and that in a LookupProxy, and when a stage asks for a word, up()
 * logs the question and searches the table. The lookups share the log of the TableChains that made
 * them, so its order is the order of the questions across chains.
 */
#include "tests/support/table_lookups.h"

#include <utility>

#include "document/blackboard.h"
#include "language/language_state.h"
#include "language/lookup_chain.h"

namespace tir::testing {

TableLookup::TableLookup(std::string name, LookupTable answers, std::shared_ptr<Texts> log)
    : name(std::move(name)), answers(std::move(answers)), log(std::move(log)) {}

std::vector<std::string> TableLookup::up(const std::string& word) {
  // Logged before the search, so words without an answer show up too: lookup "L1" asked for "dog"
  // logs "L1:dog".
  if (log) log->push_back(name + ":" + word);
  const auto found = answers.find(word);
  return found == answers.end() ? Texts{} : found->second;
}

TableChains::TableChains(Blackboard& document, bool cached) : document_(document), cached_(cached) {
  // lookups() and guessers() dereference morph_data, so it must exist; one that is already there
  // is kept.
  if (!language_state(document_).morph_data)
    language_state(document_).morph_data = std::make_shared<core::MorphData>();
}

std::shared_ptr<core::ILookup> TableChains::proxy(const std::string& name,
                                                  const LookupTable& table) {
  auto lookup = std::make_shared<TableLookup>(name, table, log_);
  return std::make_shared<core::LookupProxy>(std::move(lookup), cached_ ? &document_ : nullptr);
}

TableChains& TableChains::lookups(const std::vector<LookupTable>& tables) {
  language_state(document_).morph_data->lookups.clear();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    language_state(document_).morph_data->add(proxy("L" + std::to_string(i + 1), tables[i]));
  }
  return *this;
}

TableChains& TableChains::guessers(const std::vector<LookupTable>& tables) {
  language_state(document_).morph_data->guessers.clear();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    language_state(document_).morph_data->guessers.push_back(
        proxy("G" + std::to_string(i + 1), tables[i]));
  }
  return *this;
}

TableChains& TableChains::named(const std::string& name, const LookupTable& table) {
  // Appends, where lookups() and guessers() replace: a second call with the same name makes that
  // chain longer.
  language_state(document_).named_lookups[name].push_back(proxy(name, table));
  return *this;
}

Texts TableChains::take_log() {
  Texts taken = std::move(*log_);
  // The vector object is shared with the lookups, so it is emptied in place; a moved-from vector
  // has no guaranteed content.
  log_->clear();
  return taken;
}

}  // namespace tir::testing

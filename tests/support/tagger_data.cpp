/*
 * Makes tagger data from readable lines, either in memory or as files. The HMM tables pass through
 * hmm_row in both cases, so hmm_resource and write_hmm_container start from the same text.
 * emission_score then reads a single emission back out of a finished resource.
 */
#include "tests/support/tagger_data.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "core-afst/serialization.h"
#include "document/pos_table.h"
#include "language/hmm.h"
#include "tests/support/lookup_networks.h"

namespace tir::testing {

std::shared_ptr<tir::afst::AFst> postagger_network(const std::vector<std::string>& lines) {
  return arc_afst(lines);
}

void write_postagger(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  auto network = arc_network(lines);
  std::ofstream out(path, std::ios::binary);
  // A stream that failed to open is caught before Write is tried; either failure ends in the same
  // exception.
  if (!out || !network->Write(out, fst::FstWriteOptions(path.string()))) {
    throw std::runtime_error("write_postagger: cannot write " + path.string());
  }
}

std::string hmm_row(const HmmEntries& entries) {
  std::string text;
  // Entries keep their order and duplicates, and nothing is escaped, so a tab or line feed in a
  // key would change the row's layout.
  for (const auto& [key, probability] : entries) text += key + "\t" + probability + "\n";
  return text;
}

tir::core::hmm::Resource hmm_resource(const HmmTables& tables) {
  namespace detail = tir::core::hmm::detail;
  tir::core::hmm::Resource resource;
  detail::load_probalitity_table(resource.start, hmm_row(tables.start));
  detail::load_emission_table(resource.emission, hmm_row(tables.emission));
  detail::load_transition_table(resource.transition, hmm_row(tables.transition));
  // Indexing comes last, when all three tables are filled.
  detail::index(resource);
  return resource;
}

double emission_score(const tir::core::hmm::Resource& resource, const std::string& key) {
  // Splits at the last "^^", so a word may contain the mark itself: "a^^b^^Nn" gives the word
  // "a^^b" and the tag "Nn".
  const std::size_t separator = key.rfind("^^");
  const std::uint32_t id =
      separator == std::string::npos ? 0 : tir::language::pos_table::id(key.substr(separator + 2));
  // Id 0 covers both a key without "^^" and a tag that has no id. The text table is searched with
  // the whole key, and its value goes through log_probability, while a score row's value is
  // returned as stored.
  if (id == 0) {
    const auto found = resource.emission.find(key);
    return found != resource.emission.end() ? tir::core::hmm::detail::log_probability(found->second)
                                            : std::nan("");
  }
  const auto& scores = resource.scores;
  const tir::core::hmm::EmissionRow* row = scores.row(std::string_view(key).substr(0, separator));
  // NaN compares unequal even to itself, so callers must test for a missing emission with
  // std::isnan.
  if (row == nullptr) return std::nan("");
  for (const auto& entry : *row) {
    if (entry.id == id) return entry.score;
  }
  return std::nan("");
}

void write_files_container(const std::filesystem::path& path,
                           const std::vector<std::pair<std::string, std::string>>& rows) {
  namespace serialization = tir::afst::serialization;
  auto db = serialization::open_file(path);
  serialization::create_cbf_table(db.get());
  for (const auto& [uri, data] : rows) {
    // The empty third argument is the row's attribute text; the data is stored byte for byte.
    serialization::store_binary_data(db.get(), uri, "", data.data(), data.size());
  }
}

void write_hmm_container(const std::filesystem::path& path, const HmmTables& tables) {
  // The transition table goes under the row name "transmission-hmm".
  write_files_container(path, {{"start-hmm", hmm_row(tables.start)},
                               {"emission-hmm", hmm_row(tables.emission)},
                               {"transmission-hmm", hmm_row(tables.transition)}});
}

}  // namespace tir::testing

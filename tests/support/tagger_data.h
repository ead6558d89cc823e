// Tagger data for tests, made from readable text: postagger networks built through the engine's
// own Builder tables, and `.hmm` FILES containers (or in-memory tables) from "key, probability"
// entries. Nothing is read from binary files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "language/hmm_resource.h"

namespace tir::afst {
class AFst;
}

namespace tir::testing {

// A postagger network given arc by arc in the format of arc_network (lookup_networks.h):
// "FROM TO INPUT OUTPUT", "FROM TO INPUT" and "FINAL" lines, state 0 the start. For example a
// network that gives every "Nn..." reading the score 1:
//   {"0 1 N", "1 2 n", "2 3 - #1", "3"}
std::shared_ptr<tir::afst::AFst> postagger_network(const std::vector<std::string>& lines);
// The same network written in OpenFst's binary form to `path` (for language configurations).
void write_postagger(const std::filesystem::path& path, const std::vector<std::string>& lines);

// One table row: (key, probability text) entries, written as "key\tprobability" lines.
using HmmEntries = std::vector<std::pair<std::string, std::string>>;

struct HmmTables {
  HmmEntries start;       // tag
  HmmEntries emission;    // word "^^" tag
  HmmEntries transition;  // tag, one space, tag
};

// The text of one row: every entry on its own line, each ending with '\n'.
std::string hmm_row(const HmmEntries& entries);

// The tables made from these rows through the text tables (load_emission_table, then index):
// what the load reads from a container holding them answers the same.
tir::core::hmm::Resource hmm_resource(const HmmTables& tables);

// The emission of a "word^^tag" key as the tagger reads it: from the score tables when the
// tag has an id, else from the text table; NaN when neither holds it.
double emission_score(const tir::core::hmm::Resource& resource, const std::string& key);

// A FILES container with the rows "start-hmm", "emission-hmm" and "transmission-hmm".
void write_hmm_container(const std::filesystem::path& path, const HmmTables& tables);
// A FILES container with exactly the given (URI, DATA) rows, for damaged files.
void write_files_container(const std::filesystem::path& path,
                           const std::vector<std::pair<std::string, std::string>>& rows);

}  // namespace tir::testing

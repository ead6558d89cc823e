/*
 * Finds networks for an engine and keeps them in memory after the first read. One requested by
 * path is read again when its file becomes newer; the language identification network is searched
 * for in several folders and, once found, returned without another look at the disk.
 */
#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include <fst/vector-fst.h>

#include "core-afst/afst.h"
#include "core-afst/network_file.h"
#include "engine/engine.h"
#include "foundation/data_roots.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "foundation/logging.h"

namespace tir {

namespace {

const char* const kLidFile = "lid.fst";

}  // namespace

// Takes no lock itself, so callers must keep other threads away from afst_cache meanwhile.
std::shared_ptr<afst::AFst> Engine::get_afst(const std::string& path) const {
  const auto cached = afst_cache.find(path);
  if (cached == afst_cache.end()) {
    // When load_afst throws, nothing is inserted, and the next call tries the path again.
    std::shared_ptr<afst::AFst> network = load_afst(path);
    afst_cache.emplace(path, network);
    return network;
  }
  // With a stamp of 100, a file time of 100 keeps the entry and 101 reloads it.
  if (cached->second->time_stamp < get_file_time(path)) cached->second = load_afst(path);
  return cached->second;
}

std::shared_ptr<afst::AFst> Engine::get_language_identifier_data() const {
  // std::mutex is not recursive: a caller already holding it must not call this.
  std::lock_guard<std::mutex> lock(*get_mutex());
  if (lid_data) return lid_data;

  const auto try_candidate = [this](const std::filesystem::path& candidate) {
    wlog::log_general(wlog::debug, [&](std::ostream& out) {
      out << "get_language_identifier_data " << candidate.string();
    });
    const std::shared_ptr<fst::StdVectorFst> network =
        afst::read_network_noting_refusal(candidate.string(), afst::LabelRule::raw_allowed);
    if (network) lid_data = std::make_shared<afst::AFst>(network);
    return static_cast<bool>(network);
  };

  // The first candidate that yields a network wins, so the root's data folder takes precedence
  // over data_paths.
  if (try_candidate(std::filesystem::path(root_path) / kDataFolderName / kLidFile)) return lid_data;
  for (const std::string& folder : data_paths) {
    if (try_candidate(std::filesystem::path(folder) / kLidFile)) return lid_data;
  }
  wlog::log_general(wlog::debug, [&](std::ostream& out) {
    out << "Could not load language identification data. [" << kLidFile << "] in [";
    for (const std::string& folder : data_paths) out << folder << ":";
    out << "]";
  });
  throw Exception("Could not load language identification data. [" + std::string(kLidFile) + "]");
}

}  // namespace tir

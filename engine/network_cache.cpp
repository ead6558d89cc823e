#include "engine/network_cache.h"

#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include <fst/vector-fst.h>

#include "core-afst/afst.h"
#include "core-afst/network_reader.h"
#include "engine/engine.h"
#include "engine/file_time.h"
#include "foundation/exception.h"
#include "foundation/logging.h"

namespace tir {

namespace {

const char* const kLidFile = "lid.fst";
const char* const kDataFolderName = "trimel";

template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  wlog::write(wlog::general_channel, level, std::forward<Compose>(compose));
}

[[noreturn]] void corrupt(const std::string& path) {
  std::ostringstream message;
  message << "Invalid/Corrupt morph file:(get_fst)[" << path << "]";
  throw Exception(message);
}

// Null when the file holds no well-formed network; why a file that exists was refused goes to
// the log (missing candidates of the language identification search are the rule, not news).
std::shared_ptr<fst::StdVectorFst> read_network(const std::string& path, afst::LabelRule labels) {
  afst::NetworkFault fault = afst::NetworkFault::none;
  auto network = afst::read_network_file(path, labels, &fault);
  if (!network && fault != afst::NetworkFault::unreadable_file) {
    log(wlog::debug, [&](std::ostream& out) {
      out << "[afst] refused " << path << ": " << afst::describe(fault);
    });
  }
  return network;
}

}  // namespace

std::shared_ptr<afst::AFst> load_afst(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    std::ostringstream message;
    message << "morph file not found :(get_afst)[" << path << "]";
    throw Exception(message);
  }
  log(wlog::trace, [&](std::ostream& out) { out << "[afst] load" << path; });
  // Lookups walk these networks through their tables' texts, so a network without both tables
  // or with a label they do not hold is as unusable as no network; an empty result would only
  // be dereferenced later by the lookups or by the cache's time check.
  const std::shared_ptr<fst::StdVectorFst> network = read_network(path, afst::LabelRule::in_tables);
  if (!network) corrupt(path);
  auto result = std::make_shared<afst::AFst>(network);
  result->time_stamp = get_file_time(path);
  return result;
}

std::shared_ptr<afst::AFst> Engine::get_afst(const std::string& path) const {
  const auto cached = afst_cache.find(path);
  if (cached == afst_cache.end()) {
    std::shared_ptr<afst::AFst> network = load_afst(path);
    afst_cache.emplace(path, network);
    return network;
  }
  if (cached->second->time_stamp < get_file_time(path)) cached->second = load_afst(path);
  return cached->second;
}

std::shared_ptr<afst::AFst> Engine::get_language_identifier_data() const {
  std::lock_guard<std::mutex> lock(*get_mutex());
  if (lid_data) return lid_data;

  const auto try_candidate = [this](const std::filesystem::path& candidate) {
    log(wlog::debug,
        [&](std::ostream& out) { out << "get_language_identifier_data " << candidate.string(); });
    const std::shared_ptr<fst::StdVectorFst> network =
        read_network(candidate.string(), afst::LabelRule::raw_allowed);
    if (network) lid_data = std::make_shared<afst::AFst>(network);
    return static_cast<bool>(network);
  };

  if (try_candidate(std::filesystem::path(root_path) / kDataFolderName / kLidFile)) return lid_data;
  for (const std::string& folder : data_paths) {
    if (try_candidate(std::filesystem::path(folder) / kLidFile)) return lid_data;
  }
  log(wlog::debug, [&](std::ostream& out) {
    out << "Could not load language identification data. [" << kLidFile << "] in [";
    for (const std::string& folder : data_paths) out << folder << ":";
    out << "]";
  });
  std::ostringstream message;
  message << "Could not load language identification data. [" << kLidFile << "]";
  throw Exception(message);
}

}  // namespace tir

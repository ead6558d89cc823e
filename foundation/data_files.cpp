/*
 * Resolves file names by testing candidates on disk in a fixed order and returning the first that
 * exists. generate_filename tries the name as given, then either passes a stem holding the marker
 * to find_latest or joins the name to the folders in turn. filename_generator does the same plain
 * lookup for a name read from a JSON section, without the version step. Both rest on present, so a
 * missing file is an ordinary negative answer while other file-system faults leave as exceptions.
 * Nothing is cached between calls.
 */
#include "foundation/data_files.h"

#include <cstdlib>
#include <sstream>

#include "foundation/logging.h"
#include "foundation/version.h"

namespace fs = std::filesystem;

namespace tir::core {

namespace {

constexpr char latest_marker[] = "@latest";

template <typename Compose>
void trace(Compose&& compose) {
  wlog::write(wlog::general_channel, wlog::trace, std::forward<Compose>(compose));
}

// Present in the resolvers' sense: following links, neither missing nor of unknown type.
// Faults other than a missing file throw.
bool present(const fs::path& p) {
  // A folder passes this test as well as a file, because only the two absent kinds are ruled out.
  const fs::file_type type = fs::status(p).type();
  return type != fs::file_type::not_found && type != fs::file_type::unknown;
}

// The newest version of `prefix` + "@" + version + `extension` directly inside the folders.
fs::path find_latest(const std::string& name, const std::string& prefix,
                     const std::string& extension, const std::vector<fs::path>& folders) {
  // A file must beat this starting value strictly, so equal versions do not replace each other:
  // with 1.2.0 in both the first and the second folder, the first folder stays chosen.
  version::Version best("0.0.0");
  std::string dev;
  fs::path chosen;
  for (const auto& folder : folders) {
    // directory_iterator throws on a folder that does not exist, so a missing search folder is
    // passed over here.
    if (!present(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const fs::path& path = entry.path();
      // A requested name without an extension turns this filter off.
      if (!extension.empty() && path.extension().string() != extension) continue;
      if (path.string().find(prefix) == std::string::npos) continue;
      // Only the file name: an at sign in a folder name must not be read as a version.
      const std::string text = version::extract_version(path.filename().string(), extension);
      version::Version found(text);
      if (found > best) {
        best = std::move(found);
        chosen = folder;
      }
      if (text == "dev") {
        trace([&](std::ostream& out) {
          out << "-- found DEV filename: " << path.string() << "for " << name;
        });
        dev = "dev";
      }
    }
  }

  std::ostringstream file_name;
  if (best.numbers != std::vector<unsigned int>{0, 0, 0}) {
    file_name << prefix << '@' << best << extension;
  } else if (dev == "dev") {
    file_name << prefix << "@dev" << extension;
  } else {
    return {};
  }
  // The name is rebuilt from prefix, version and extension instead of being taken from the
  // directory entry, so the check below must confirm that a file of exactly that name exists.
  const fs::path candidate = chosen / file_name.str();
  trace([&](std::ostream& out) {
    out << "-- checking filename 1: " << candidate.string() << "for " << name;
  });
  if (!present(candidate)) return {};
  trace([&](std::ostream& out) {
    out << "-- found filename: " << candidate.string() << "for " << name;
  });
  return candidate;
}

}  // namespace

fs::path generate_filename(const std::string& name, const std::vector<fs::path>& folders) {
  trace([&](std::ostream& out) { out << "-- checking filename: " << name; });
  // This comes before the marker is looked for, so a file literally named with "@latest" is
  // returned as it is. A relative name is tested against the working directory.
  if (present(name)) {
    trace([&](std::ostream& out) { out << "-- found filename: " << name; });
    return name;
  }

  const fs::path requested(name);
  const std::string stem = requested.stem().string();
  trace([&](std::ostream& out) { out << "-- stem has @latest version: stem=" << stem; });

  const std::size_t marker = stem.find(latest_marker);
  if (marker != std::string::npos) {
    return find_latest(name, stem.substr(0, marker), requested.extension().string(), folders);
  }

  for (const auto& folder : folders) {
    // Joining an absolute path replaces the folder, so an absolute name gives the same candidate
    // for each folder.
    const fs::path candidate = folder / requested;
    // A path streams in double quotes with its quotes and backslashes escaped.
    trace([&](std::ostream& out) { out << "-- checking filename: " << candidate; });
    if (present(candidate)) {
      trace([&](std::ostream& out) { out << "-- found filename: " << candidate.string(); });
      return candidate;
    }
  }
  return {};
}

void test_generate_filename(const std::string& name) {
  wlog::write(wlog::general_channel, wlog::debug,
              [&](std::ostream& out) { out << "--->>>>>>>>>>" << name; });
}

filename_generator::filename_generator(std::vector<fs::path> paths_, const nlohmann::json& config_,
                                       const std::string& base_name_)
    : paths(std::move(paths_)), config(config_), base_name(base_name_) {}

filename_generator::filename_generator(const fs::path& first, const fs::path& second,
                                       const nlohmann::json& config_, const std::string& base_name_)
    : paths{first, second}, config(config_), base_name(base_name_) {}

fs::path filename_generator::operator()(const char* /*suffix*/, const char* section) const {
  // find answers end() for a configuration that is not an object.
  const auto entry = config.find(section);
  if (entry == config.end()) {
    // A missing section yields nothing: the loader treats every such file as optional.
    if (std::getenv("VEXLAN_STRICT_CONFIG") != nullptr) {
      // The variable only has to be set, even to an empty value, for this message; the result is
      // the empty path either way.
      wlog::write(wlog::general_channel, wlog::warning, [&](std::ostream& out) {
        out << "-- [language.config] `" << section << "` section missing in config file.";
      });
    }
    return {};
  }

  const fs::path configured(entry->get<std::string>());
  if (present(configured)) return configured;
  for (const auto& folder : paths) {
    fs::path candidate = folder / configured;
    if (present(candidate)) return candidate;
  }
  return {};
}

}  // namespace tir::core

namespace std::filesystem {

path change_extension(const path& p, const std::string& extension) {
  path changed = p;
  // Only the last extension is replaced and a missing dot is supplied: "a.tar.gz" with "bin"
  // becomes "a.tar.bin".
  changed.replace_extension(extension);
  return changed;
}

}  // namespace std::filesystem

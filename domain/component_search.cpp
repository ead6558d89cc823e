/*
 * Resolves one pipeline component to a file or folder on disk. The component's text may itself be
 * a path, in which case check_existing_paths describes it in a JSON object and leaves the
 * component unchanged. Otherwise add_identifier looks in one folder, through newest_search for
 * version "latest" and exact_search for anything else. Both searches write their result into the
 * component, and only after a file has been chosen.
 */
#include "domain/component_search.h"

#include <optional>

#include "foundation/logging.h"
#include "foundation/regex.h"
#include "foundation/version.h"

namespace fs = std::filesystem;

namespace tir::pipeline {

namespace {

// Folder and file names are literal text inside the search pattern: "c++" or "x(1)" must match
// themselves, not act as syntax.
std::string regex_escape(const std::string& text) {
  // With a backslash before each of these, "x(1)" becomes "x\(1\)". Characters such as '-', '/'
  // and '@' are ordinary outside brackets and stay as they are.
  static constexpr std::string_view special = "\\^$.|?*+()[]{}";
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// One file chosen by the newest-version search, with the version text read from its name.
struct Choice {
  std::string filename;
  std::string version;
};

bool exact_search(const ComponentSplitter& splitter, Component& component, const fs::path& folder) {
  if (component.extensions.empty()) return false;
  const std::string base = folder.string() + "/";
  // An empty version drops the '@' too, so such a request finds only a file without a version in
  // its name.
  const std::string versioned = component.version.empty() ? "" : "@" + component.version;

  const auto check = [](const std::string& candidate) {
    const bool found = fs::exists(candidate);
    wlog::log_general(wlog::trace, [&](std::ostream& out) {
      out << "[PIPELINE]     -- check:" << candidate << ":" << (found ? "1" : "0");
    });
    return found;
  };
  const auto take = [&component](const std::string& candidate, const std::string& extension) {
    component.filename = candidate;
    // Type 0 counts as not yet known; a type already set is kept whatever the extension says.
    if (component.type == 0) component.type = from_extension_to_component(extension);
  };

  for (const auto& extension : component.extensions) {
    if (!splitter.prefix.empty()) {
      const std::string candidate =
          base + splitter.prefix + "-" + component.name + versioned + extension;
      if (check(candidate)) {
        wlog::log_general(wlog::debug, [&](std::ostream& out) {
          out << "[PIPELINE]   -- Found:" << candidate << ":1";
        });
        take(candidate, extension);
        if (component.language.empty()) component.language = splitter.prefix;
        return true;
      }
    }
    const std::string candidate = base + component.name + versioned + extension;
    if (check(candidate)) {
      wlog::log_general(wlog::trace, [&](std::ostream& out) {
        out << "[PIPELINE]   -- Found:" << candidate << ":1";
      });
      take(candidate, extension);
      return true;
    }
  }
  return false;
}

bool newest_search(const ComponentSplitter& splitter, Component& component,
                   const fs::path& folder) {
  fs::path directory = folder;
  if (!component.folder.empty()) directory /= component.folder;
  // Iterating over a folder that does not exist would throw; here it simply means nothing was
  // found.
  if (!fs::is_directory(directory)) return false;
  const std::string directory_text = directory.string();

  std::vector<Regex> patterns;
  // Without extensions there are no patterns, so no file can match and the search ends in false.
  patterns.reserve(component.extensions.size());
  for (const auto& extension : component.extensions) {
    // For folder "/d", prefix "en", base name "x" and extension ".dom" the pattern is
    // "/d/(?:en-)?x(?:@(.*))?\.dom". Only the version is a capturing group, which is why it is
    // read as group 1 below; another capturing group before it would shift that number.
    std::string pattern = regex_escape(directory_text) + "/";
    if (!splitter.prefix.empty()) pattern += "(?:" + regex_escape(splitter.prefix) + "-)?";
    pattern += regex_escape(component.base_name) + "(?:@(.*))?" + regex_escape(extension);
    wlog::log_general(wlog::trace,
                      [&](std::ostream& out) { out << "[PIPELINE]     -- Pattern:" << pattern; });
    patterns.push_back(vex_regex(pattern));
  }

  // Kept apart so that the listing order cannot matter: an allowed development build wins at
  // once, then the newest numbered version, and a file without a version only when no numbered
  // one is present. Among equal versions the one listed last wins.
  std::optional<Choice> development;
  std::optional<Choice> numbered;
  std::optional<Choice> unversioned;
  version::Version best("0.0.0");

  // Answers whether the listing goes on.
  const auto candidate = [&](const std::string& path_text) {
    // The first pattern that matches settles the file; later patterns are not tried on it.
    for (const auto& pattern : patterns) {
      SMatch match;
      if (!pattern.regex_match(path_text, match)) continue;
      wlog::log_general(wlog::trace, [&](std::ostream& out) {
        out << "[PIPELINE]       --   CANDIDATE:" << path_text;
      });
      const std::string& text = match.matches[1].text;
      // A name ending in a bare '@' before its extension, such as "x@.dom", also counts as having
      // no version.
      if (text.empty()) {
        unversioned = Choice{path_text, ""};
      } else if (text == "dev") {
        // A development build that is not allowed is passed over, and its "dev" never reaches the
        // version parser.
        if (splitter.allow_dev) {
          development = Choice{path_text, text};
          return false;
        }
      } else {
        version::Version found(text);
        if (found > best) {
          best = std::move(found);
          numbered = Choice{path_text, text};
        }
      }
      return true;
    }
    return true;
  };

  for (const auto& entry : fs::directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    const std::string extension = entry.path().extension().string();
    // Whatever extensions the component lists, this search can find only these two kinds of file.
    if (extension != ".dom" && extension != ".language") continue;
    // The path is joined exactly as the patterns were, not taken from the entry: for a folder
    // given as "/d/" the pattern starts with "/d//", which the entry's own path would not match.
    if (!candidate(directory_text + "/" + entry.path().filename().string())) break;
  }

  const std::optional<Choice>& chosen =
      development ? development : (numbered ? numbered : unversioned);
  if (!chosen) return false;
  component.filename = chosen->filename;
  // The request "latest" is replaced by the version found, or by empty text when the unversioned
  // file was chosen.
  component.version = chosen->version;
  wlog::log_general(wlog::debug, [&](std::ostream& out) {
    out << "[PIPELINE]   -- Found " << component.filename;
  });
  if (component.type == 0) {
    component.type = from_extension_to_component(fs::path(component.filename).extension().string());
  }
  if (component.language.empty()) component.language = splitter.prefix;
  return true;
}

}  // namespace

bool ComponentSplitter::check_existing_paths(Component& component, nlohmann::json& object) const {
  const fs::path path(component.text);
  // Without permission, text that happens to name something existing is an error, while any other
  // text is left to the search by name.
  if (!allow_file_paths) {
    if (fs::exists(path))
      throw pipeline_error("Does not have permission for file access.", component);
    return false;
  }
  if (!fs::exists(path)) return false;
  // A path streams in double quotes with its quotes and backslashes escaped.
  wlog::log_general(wlog::trace, [&](std::ostream& out) { out << "[PIPELINE] EXISTS:" << path; });

  if (fs::is_directory(path)) {
    bool has_sources = false;
    // Only files directly in the folder count, not those in subfolders, and one is enough.
    for (const auto& entry : fs::directory_iterator(path)) {
      if (entry.is_regular_file() && entry.path().extension() == ".vex") {
        has_sources = true;
        break;
      }
    }
    // This is decided before `object` is written, so it is still empty when the caller goes on to
    // search by name.
    if (!has_sources) {
      wlog::log_general(wlog::trace, [&](std::ostream& out) {
        out << "[PIPELINE] Could not find vex files in :" << path;
      });
      return false;
    }
    object["type"] = "domain";
    object["options"] = component.options;
    object["filename"] = fs::canonical(path).string();
    return true;
  }

  // Something that exists but is neither folder nor regular file, such as a socket, is treated as
  // not found.
  if (!fs::is_regular_file(path)) return false;
  // These two are set before the type is looked at, so `object` is partly filled if the default
  // case throws.
  object["original"] = component.text;
  object["options"] = component.options;
  switch (component.type) {
    case 1:
      object["type"] = "domain";
      object["filename"] = fs::canonical(path).string();
      return true;
    case 2:
      object["type"] = "language";
      object["filename"] = fs::canonical(path).string();
      return true;
    // An application is reported through `object` and not thrown: the result is true, with
    // exception members and no "filename", so the caller has to look for them.
    case 3:
      object["type"] = "app";
      object["exception_type"] = "not_supported";
      object["exception_msg"] = "Applications can not be filename.";
      return true;
    default:
      wlog::log_general(wlog::trace, [&](std::ostream& out) {
        out << "[PIPELINE] COMPONENT:" << component.text;
      });
      throw pipeline_error("Unkown Extensions, use one of the following [ .language, .dom, .app ]",
                           component);
  }
}

bool ComponentSplitter::add_identifier(Component& component, const fs::path& folder) const {
  if (component.version == "latest") return newest_search(*this, component, folder);
  return exact_search(*this, component, folder);
}

}  // namespace tir::pipeline

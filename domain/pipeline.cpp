/*
 * Turns a comma-separated pipeline description into a JSON array that tells, component by
 * component, what to load or what was not found. expand wraps expand2json, which parses the text,
 * has describe_component derive type, name and version, and then asks a ComponentSplitter folder
 * by folder. The splitter lives for one call, and a language found first changes its prefix, so
 * components must be handled in written order. Failures are converted to JSON-carrying exceptions
 * only in expand.
 */
#include "domain/pipeline.h"

#include <sstream>

#include "document/languages.h"
#include "domain/component_search.h"
#include "foundation/json_throw_exception.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"

namespace fs = std::filesystem;

namespace tir::pipeline {

namespace {

// These values index the two tables in the header, so they must follow the order of the entries
// there.
constexpr int domain_type = 1;
constexpr int language_type = 2;
constexpr int app_type = 3;

int type_of_text(const std::string& text) {
  if (string::ends_with(text, ".dom")) return domain_type;
  if (string::ends_with(text, ".language")) return language_type;
  if (string::ends_with(text, ".app")) return app_type;
  return 0;
}

std::string without_suffix(const std::string& text, std::string_view suffix) {
  if (suffix.empty() || !string::ends_with(text, suffix)) return text;
  return text.substr(0, text.size() - suffix.size());
}

}  // namespace

void describe_component(Component& component) {
  component.type = type_of_text(component.text);
  switch (component.type) {
    case domain_type:
    case language_type:
    case app_type:
      component.extensions = {std::string(from_extension_string_to_component_type[component.type])};
      break;
    default:
      component.extensions = {".language", ".dom"};
  }
  // Read before the type can change below, because it must be the extension the text was written
  // with.
  const std::string_view extension = from_extension_string_to_component_type[component.type];

  // The byte-set splits: every separator splits on its own, so "a@@b" has an empty version.
  const auto pieces = string::split_vector(component.text, "@");
  if (pieces.size() <= 1) {
    component.name = without_suffix(component.text, extension);
  } else {
    component.name = pieces[0];
    component.version = without_suffix(pieces[1], extension);
  }

  const auto parts = string::split_vector(component.name, "-");
  if (parts.empty()) return;
  const std::string& first = parts.front();
  if (component.type != app_type) {
    // Only the part before the first '-' is searched. It starts the name, so the position holds
    // there too: "core/english-x" gives folder "core" and base_name "english-x".
    const std::size_t slash = first.rfind('/');
    if (slash == std::string::npos) {
      component.base_name = component.name;
    } else {
      component.base_name = component.name.substr(slash + 1);
      component.folder = component.name.substr(0, slash);
    }
  }
  if (component.type != language_type) {
    // A name that begins with '-' has an empty first piece: no language to test.
    const auto folders = string::split_vector(first, "/");
    if (folders.empty()) return;
    const std::string& candidate = folders.size() >= 2 ? folders[1] : folders[0];
    if (!language::is_known_language(candidate)) return;
    // A known language with no '-' after it is the language itself: "english" becomes a language
    // component, and only ".language" remains as extension.
    if (parts.size() == 1) {
      component.type = language_type;
      component.extensions = {".language"};
    } else {
      component.language = candidate;
    }
  }
}

namespace {

nlohmann::json found_form(const Component& component) {
  nlohmann::json object = nlohmann::json::object();
  object["type"] = from_component_type_to_string(component.type);
  object["options"] = component.options;
  object["original"] = component.text;
  if (component.type == domain_type || component.type == language_type) {
    object["filename"] = fs::canonical(component.filename).string();
  } else {
    object["name"] =
        component.version.empty() ? component.name : component.name + "@" + component.version;
  }
  return object;
}

// A component of type 0 is reported as a domain. The "latest" that expand2json may have tried does
// not appear here.
nlohmann::json not_found_form(const Component& component) {
  const bool language = component.type == language_type;
  nlohmann::json object = nlohmann::json::object();
  object["original"] = component.text;
  object["options"] = component.options;
  object["type"] = language ? "language" : "domain";
  object["exception_type"] = "not_found";
  object["exception_msg"] =
      language ? "Language component not found." : "Domain component not found.";
  return object;
}

// The first folder that matches ends the search, so the order of the paths is their priority.
bool search_folders(const ComponentSplitter& splitter, Component& component) {
  for (const auto& folder : splitter.paths) {
    // A path streams in double quotes with its quotes and backslashes escaped.
    wlog::log_general(wlog::trace,
                      [&](std::ostream& out) { out << "[PIPELINE]   -- PATH:" << folder; });
    if (splitter.add_identifier(component, folder)) return true;
  }
  return false;
}

}  // namespace

std::string from_component_type_to_string(int type) {
  return std::string(from_component_type_to_string_names[type]);
}

int from_extension_to_component(const std::string& extension) {
  for (int type = 0; type < 4; ++type) {
    if (from_extension_string_to_component_type[type] == extension) return type;
  }
  return -1;
}

// segment and options_start mark where the current component and its options begin. For
// "a,b({x:1})" the comma yields a with "{}", and the end of the text yields b with "{x:1}".
std::vector<Component> parse_components(const std::string& description) {
  std::vector<Component> components;
  int depth = 0;
  std::string name;
  std::string options;
  std::size_t segment = 0;
  std::size_t options_start = 0;

  const auto append = [&components](std::string text, std::string opts) {
    Component component;
    component.text = std::move(text);
    component.options = opts.empty() ? "{}" : std::move(opts);
    components.push_back(std::move(component));
  };

  for (std::size_t k = 0; k < description.size(); ++k) {
    const char c = description[k];
    if (c == '(') {
      if (depth == 0) {
        name = description.substr(segment, k - segment);
        options_start = k + 1;
      }
      ++depth;
    } else if (c == ')') {
      --depth;
      // Only the parenthesis that returns to depth 0 ends the options: "a(f(1),2)" gives "f(1),2",
      // inner comma included.
      if (depth == 0) options = description.substr(options_start, k - options_start);
    } else if (depth != 0) {
      continue;
    } else if (c == ',') {
      append(std::move(name), std::move(options));
      name.clear();
      options.clear();
      segment = k + 1;
    } else {
      name += c;
    }
  }
  if (!name.empty()) append(std::move(name), std::move(options));
  return components;
}

nlohmann::json expand2json(const std::string& description, const std::vector<fs::path>& paths,
                           bool allow_file_paths, bool allow_dev, const std::string& prefix) {
  nlohmann::json result = nlohmann::json::array();
  ComponentSplitter splitter(paths, allow_file_paths, allow_dev, prefix);

  for (auto& component : parse_components(description)) {
    if (component.text.empty()) continue;
    wlog::log_general(wlog::debug,
                      [&](std::ostream& out) { out << "[PIPELINE] COMPONENT:" << component.text; });
    describe_component(component);

    nlohmann::json object = nlohmann::json::object();
    if (splitter.check_existing_paths(component, object)) {
      result.push_back(std::move(object));
      continue;
    }

    bool found = component.type == app_type;
    if (!found) {
      found = search_folders(splitter, component);
      if (!found && component.version.empty()) {
        // The second pass starts only after all folders failed without a version, so a plain match
        // in a later folder wins over a "latest" one in an earlier folder.
        component.version = "latest";
        found = search_folders(splitter, component);
      }
    }

    if (found) {
      object = found_form(component);
      // Must run before the push below, since an empty result marks the first component. In
      // "english,entity" the prefix is "english" before entity is searched, provided english was
      // found.
      if (result.empty() && component.type == language_type) splitter.prefix = component.name;
    } else {
      object = not_found_form(component);
    }
    result.push_back(std::move(object));
  }
  return result;
}

nlohmann::json expand2json(const std::string& description, const std::vector<std::string>& paths,
                           bool allow_file_paths, bool allow_dev, const std::string& prefix) {
  return expand2json(description, convert2paths(paths), allow_file_paths, allow_dev, prefix);
}

std::string expand(const std::string& description, const std::vector<std::string>& paths,
                   bool allow_file_paths, bool allow_dev, const std::string& prefix) {
  const auto failure = [](const std::string& message, const char* type, const std::string& name) {
    nlohmann::json error = nlohmann::json::object();
    error["exception_msg"] = message;
    error["exception_type"] = type;
    error["name"] = name;
    std::ostringstream text;
    text << error.dump();
    return JSONThrowException(text);
  };

  try {
    wlog::set_environment_logger();
    wlog::log_general(wlog::debug,
                      [&](std::ostream& out) { out << "[PIPELINE] DESCRIPTION:" << description; });
    const nlohmann::json expanded =
        expand2json(description, paths, allow_file_paths, allow_dev, prefix);
    // An indent of -1 gives a single line. The ignore handler drops invalid UTF-8 bytes, where the
    // default one would throw.
    return expanded.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
  } catch (const pipeline_error& error) {
    // pipeline_error derives from std::exception, so its handler must come first to keep the
    // component's text.
    throw failure(error.what(), "pipeline_error", error.component.text);
  } catch (const std::exception& error) {
    throw failure(error.what(), "std", "unknown");
  }
}

// The suffixes are tested on the text as given, not on its canonical form, and only for texts that
// exist. If several end in "trimel", the last one supplies the extra folder.
std::vector<fs::path> convert2paths(const std::vector<std::string>& paths) {
  std::vector<fs::path> folders;
  fs::path pending;
  bool has_vexlan = false;
  for (const auto& text : paths) {
    std::error_code error;
    if (!fs::exists(text, error)) continue;
    folders.push_back(fs::canonical(text));
    if (string::ends_with(text, "trimel")) {
      pending = fs::path(text) / "vexlan";
    } else if (string::ends_with(text, "/vexlan")) {
      has_vexlan = true;
    }
  }
  std::error_code error;
  if (!has_vexlan && !pending.empty() && fs::exists(pending, error)) folders.push_back(pending);
  return folders;
}

std::string pipeline2str(const std::vector<std::string>& items) {
  if (items.empty()) return "[]";
  return "['" + string::join(items, "','") + "']";
}

// dump is strict about UTF-8 by default and throws on invalid bytes. That exception is the whole
// check; the text produced is discarded.
bool test_expanded_pipeline(const nlohmann::json& expanded) {
  const auto check = [](const nlohmann::json& value) {
    std::ostringstream out;
    out << value.dump();
  };
  if (expanded.is_structured()) {
    for (const auto& value : expanded) check(value);
  } else if (!expanded.is_null()) {
    check(expanded);
  }
  return true;
}

}  // namespace tir::pipeline

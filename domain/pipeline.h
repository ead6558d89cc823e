// Pipeline descriptions ("english,entity@latest(opts)") and their expansion into the language
// and domain files to load, one JSON object per component. Expansion keeps all its state in the
// call: any number of threads may expand at once.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tir::pipeline {

// Component types: 0 unknown, 1 domain, 2 language, 3 app. Constant-initialised, so readable
// from any static initialiser.
inline constexpr std::string_view from_component_type_to_string_names[4] = {"", "domain",
                                                                            "language", "app"};
inline constexpr std::string_view from_extension_string_to_component_type[4] = {
    "", ".dom", ".language", ".app"};

// One component of a description.
class Component {
 public:
  std::string text;     // as written, without its options
  std::string options;  // the text between its parentheses, "{}" when there was none
  std::string name;     // text without version and without the type's extension
  std::string base_name;
  std::string folder;
  std::string version;   // "latest" after a failed exact search
  std::string language;  // the language it belongs to, when known
  std::vector<std::string> extensions;
  int type = 0;
  std::string filename;  // the file found; empty until then
};

// A failure tied to one component, which it carries whole.
class pipeline_error : public std::runtime_error {
 public:
  pipeline_error(const std::string& message, Component failing)
      : std::runtime_error(message), component(std::move(failing)) {}

  Component component;
};

// The type name; defined for 0 to 3.
std::string from_component_type_to_string(int type);
// The type of an extension written with its dot ("" gives 0); -1 when it is none of them.
int from_extension_to_component(const std::string& extension);

// Splits a description at the commas outside parentheses; fills `text` and `options` only.
// Nothing is trimmed or rejected.
std::vector<Component> parse_components(const std::string& description);

// Fills a parsed component's type, extensions, name, version, base_name, folder and language
// from its text, as expansion does before searching it.
void describe_component(Component& component);

// The JSON array of the components, each found in the folders or reported as not found.
// Throws pipeline_error (a component names an existing file or folder it may not) and
// std::filesystem errors.
nlohmann::json expand2json(const std::string& description,
                           const std::vector<std::filesystem::path>& paths, bool allow_file_paths,
                           bool allow_dev, const std::string& prefix);
// The same over convert2paths(paths).
nlohmann::json expand2json(const std::string& description, const std::vector<std::string>& paths,
                           bool allow_file_paths, bool allow_dev, const std::string& prefix);

// The expansion as compact JSON text. Installs the VEXLAN_LOG_LEVEL loggers on the first call
// in the process. Every failure leaves as tir::JSONThrowException whose message is a JSON object
// with "exception_msg", "exception_type" and "name".
std::string expand(const std::string& description, const std::vector<std::string>& paths,
                   bool allow_file_paths, bool allow_dev, const std::string& prefix);

// The canonical forms of the texts that name something existing, in order; a "...trimel" folder
// also brings its "vexlan" subfolder, last, unless a "/vexlan" folder is already listed.
std::vector<std::filesystem::path> convert2paths(const std::vector<std::string>& paths);

// "['a','b']" for a and b; "[]" for none.
std::string pipeline2str(const std::vector<std::string>& items);

// Checks that every element serialises as strict UTF-8 (raising nlohmann's type_error when
// not); true otherwise.
bool test_expanded_pipeline(const nlohmann::json& expanded);

}  // namespace tir::pipeline

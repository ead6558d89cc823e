// The search of one pipeline component: as an existing file or folder, or by name in one search
// folder, exactly or for its newest version. Made afresh for each expansion; not shared between
// threads.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "domain/pipeline.h"

namespace tir::pipeline {

class ComponentSplitter {
 public:
  ComponentSplitter(std::vector<std::filesystem::path> paths_, bool allow_file_paths_,
                    bool allow_dev_, std::string prefix_)
      : paths(std::move(paths_)),
        allow_file_paths(allow_file_paths_),
        allow_dev(allow_dev_),
        prefix(std::move(prefix_)) {}

  // Handles a component whose text names an existing file or folder, filling `object` (empty
  // on entry). False when the text names nothing usable, so the caller searches by name.
  // Throws pipeline_error when file paths are not allowed, or for a file of unknown type.
  bool check_existing_paths(Component& component, nlohmann::json& object) const;

  // Searches `folder` for the component: under its exact name and version, or, for version
  // "latest", for the newest version present. On success sets `filename` (and `version`,
  // `language`, `type` where the search tells them); on failure leaves the component as it was.
  bool add_identifier(Component& component, const std::filesystem::path& folder) const;

  std::vector<std::filesystem::path> paths;
  bool allow_file_paths;
  bool allow_dev;
  // The language name tried before each name, with a '-'; empty for none.
  std::string prefix;
};

}  // namespace tir::pipeline

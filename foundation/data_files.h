// Turns the names of data files (language configurations, the files they name, lexicons) into
// paths over an ordered list of search folders, with "@latest" version resolution. A file that
// is not found gives the empty path, never an error; file-system faults other than a missing
// file propagate as std::filesystem::filesystem_error.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tir::core {

// The path of `name`: the name itself when it exists; otherwise, for a stem holding "@latest",
// the file of the highest version (or a "dev" build) found directly in the search folders;
// otherwise the first search folder joined with the name that exists. Empty when none does.
std::filesystem::path generate_filename(const std::string& name,
                                        const std::vector<std::filesystem::path>& folders);

// Writes "--->>>>>>>>>>", the name and a line end to standard output; resolves nothing.
void test_generate_filename(const std::string& name);

// Finds the sibling files a language configuration names under its section keys. Holds
// references to the configuration and the base name: the caller keeps both alive while the
// generator is used.
class filename_generator {
 public:
  filename_generator(std::vector<std::filesystem::path> paths, const nlohmann::json& config,
                     const std::string& base_name);
  filename_generator(const std::filesystem::path& first, const std::filesystem::path& second,
                     const nlohmann::json& config, const std::string& base_name);

  // The file named under `section`: as given when it exists, else joined to the first search
  // folder where it exists; empty otherwise, and empty for a section the configuration lacks.
  // A value that is not a string raises nlohmann's type_error 302.
  std::filesystem::path operator()(const char* suffix, const char* section) const;

  std::vector<std::filesystem::path> paths;
  const nlohmann::json& config;
  const std::string& base_name;
};

}  // namespace tir::core

// Lives in std::filesystem because the whole system calls it by this name.
namespace std::filesystem {

// A copy of `p` with its extension replaced as by replace_extension; an empty extension
// removes it.
path change_extension(const path& p, const std::string& extension);

}  // namespace std::filesystem

// Environment variables with defaults, whole-file reading, home-directory expansion, short
// path names for messages, and list-valued options. Stateless; nothing here takes a lock.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "foundation/string_utils.h"

namespace tir::system {

// The variable's value when it is set (an empty value stays empty); the default otherwise.
std::string get_environment(const std::string& name, std::string default_value);

// The default when the variable is not set; otherwise its value read as strtol does in base
// 10 (so text without leading digits gives 0), clamped to the range of int.
int get_environment_int(const std::string& name, int default_value);

}  // namespace tir::system

namespace tir::file {

// The file's bytes, unchanged. Any failure (missing, unreadable, short read) throws
// std::ios_base::failure.
std::string load(const char* path);

}  // namespace tir::file

// These live in std::filesystem because the whole system calls them by these names.
namespace std::filesystem {

// `p` with a leading "~", "$HOME", "${HOME}" or "$(HOME)" followed by a separator and more
// text replaced by the value of HOME. Without HOME, or without such a prefix, `p` as it is.
path resolve_home(const path& p);

// Joins HOME with the part of `text` after `prefix` and the separator that follows it.
path __resolve_name_offset(const std::string& text, std::string prefix);

// The last `n` components of `file`, joined with "/" (e.g. a file with its two parent folders
// for n = 3).
std::string chop_filename(const std::string& file, int n);

}  // namespace std::filesystem

namespace tir::args {

// Adds the comma-separated items of option `key` to `out` (never clearing it). A present but
// empty option adds nothing; an absent one adds the items of `default_value`.
template <typename Collection, typename Source>
void parse_option_collection(Collection& out, const Source& options, const std::string& key,
                             std::string default_value) {
  const auto add_items = [&out](const std::string& text) {
    std::set<std::string> items;
    tir::string::split_set(items, text, ',');
    out.insert(items.begin(), items.end());
  };
  if (options->has(key.c_str())) {
    const std::string value = options->get(key.c_str());
    if (!value.empty()) add_items(value);
  } else if (!default_value.empty()) {
    add_items(default_value);
  }
}

}  // namespace tir::args

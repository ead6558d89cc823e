// The compiled form of a language's ICU tokenizer rules, kept in a cache file beside the rule
// file (its path followed by "_cache") and reused on later loads. The cache is trusted as long
// as ICU accepts it: an edited rule file is picked up only once its cache is removed. The cache
// is replaced atomically, so a reader never sees a partly written one.
#pragma once

#include <filesystem>
#include <string>

namespace tir {

class LanguageModuleData;

// Fills `data` with the compiled rules of `rules`: from the cache file when ICU accepts it,
// otherwise by compiling the rules and (re)writing the cache. `name` is only shown in the
// message announcing a compilation.
void check_tokenizer_cache_file(const std::filesystem::path& rules, const std::string& name,
                                LanguageModuleData& data);

// Compiles `rules` into `data` and writes the cache file. An empty rule file compiles nothing
// and writes nothing. A rule syntax error throws tir::Exception; file errors throw
// std::ios_base::failure (the compiled rules are then already in `data`).
void create_tokenizer_cache_file(const std::filesystem::path& rules, const std::string& name,
                                 LanguageModuleData& data);

// Makes sure a usable cache file exists next to the rule file at `rules`; a valid one is left
// as it is.
void create_tokenizer_cache_file(const std::string& rules);

}  // namespace tir

// Language codes and long language names in both directions, and the genitive suffix of a few
// names. The tables are built on first use and never change, so any thread may read them.
#pragma once

#include <map>
#include <set>
#include <string>

namespace tir {

namespace detail {

// Value to key; for a value that occurs under several keys the smallest key wins.
std::map<std::string, std::string> make_reverse_map(const std::map<std::string, std::string>& map);

}  // namespace detail

namespace language {

// Upper-case code ("EN", "ZH-HANS") to lower-case long name ("english").
const std::map<std::string, std::string>& get_language_map();
const std::map<std::string, std::string>& language_map();
// A new set on each call.
std::set<std::string> get_language_codes();

// A two-byte name is taken as a code (either case) and answers its long name or
// "not-supported". Any other name is answered unchanged when it is the path of an existing
// regular file, else lower-cased; with `check`, a lower-cased name that is not a known long
// name answers "not-supported". File-system errors other than a missing file propagate.
std::string longname(const std::string& name, bool check);

// Exact, case-sensitive look-ups of lower-case long names.
const std::string& get_code(const std::string& name);  // "not-supported" when unknown
bool is_known_language(const std::string& name);
const std::string& get_genitive_form(const std::string& name);  // "s" or the empty text

}  // namespace language
}  // namespace tir

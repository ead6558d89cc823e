// Domain descriptions (the ".dom_info" JSON beside a compiled ".dom" file, or "domain.dom_info"
// inside a domain folder) and the queries that list the concepts a domain outputs. Every
// function works on its own values and takes no lock.
//
// Names and paths. A domain name that exists as given (a file or a folder, absolute or relative
// to the working folder) is the caller's own path and is taken as it stands. Any other name is
// searched inside the search folders only: it may name a subfolder ("sub/entity"), but a name
// that is absolute or holds a ".." component is refused with tir::Exception, so that no name
// reaches files outside the data folders.
//
// Description files are input from outside: one larger than max_dom_info_size is refused with
// tir::Exception before it is read; text that is not JSON raises the JSON library's parse error
// naming the file; values of the wrong type raise its type error 302.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tir {
class OutputFilter;
}

namespace tir::core {

// Member names of the domain information record, shared with the domain loader and handle.
inline constexpr char dom_key[] = "dom";
inline constexpr char dom_info_key[] = "dom_info";
inline constexpr char dom_filename_key[] = "dom_filename";
inline constexpr char dom_info_filename_key[] = "dom_info_filename";
inline constexpr char concepts_key[] = "concepts";

// A description is a few names and switches; anything far larger is not one. Parsed JSON
// takes some tens of times the bytes of its text, so the cap also bounds the memory a read takes.
inline constexpr std::uintmax_t max_dom_info_size = 1024u * 1024u;

// The parsed description of the domain file `name` (its path with the extension ".dom_info").
// Null, with a warning on the general log channel, when there is no such file; a pointer to
// JSON null when the file holds only blanks and control bytes.
std::shared_ptr<nlohmann::json> load_dom_info(const std::string& name);

// Parses the description file `file` into record["dom_info"] and records both file names in
// record["dom"]. An existing "dom"."dom_filename" must be a string (type error 302).
void add_dom_info_from_file(const std::string& file, nlohmann::json& record);

// The information record {"dom": {...file names...}, "dom_info": description or null} of a
// domain folder, a domain file or a domain name searched as a one-component pipeline in
// `folders`. Throws tir::Exception "Domain file not found. <name>" when the name resolves to
// nothing.
nlohmann::json get_domain_info(const std::string& name,
                               const std::vector<std::filesystem::path>& folders);

// The name itself when it exists as a path (a folder is not replaced by its "domain.dom"),
// otherwise the domain file that get_domain_info finds.
std::string get_domain_filename(const std::string& name,
                                const std::vector<std::filesystem::path>& folders);

// The concepts the record's description lists, with "Sentence" added whenever it has the key
// "concepts". Never null.
std::shared_ptr<OutputFilter> get_dom_info_concepts(const std::shared_ptr<nlohmann::json>& record);

// The concepts listed by the description of the domain file `name`; never null, no "Sentence".
std::shared_ptr<OutputFilter> get_dom_info_concepts(const std::string& name);

// The description's concepts joined with the capture-group names of the compiled file, sorted
// by bytes and without duplicates. With `skip`, compiled names beginning with "$", "_" or
// "::vex::" are left out (described names never are). tir::Exception "Cannot open domain
// file:<name>" when the name does not exist.
std::vector<std::string> get_domain_concepts(const std::string& name, bool skip);

// A filter (not yet built) over get_domain_concepts(name, true); null when that list is empty.
std::shared_ptr<OutputFilter> get_output_filter(const std::string& name);

// The sorted union of the concepts of every domain of the comma-separated list (pieces taken
// as they stand), searched in the default data folder. A domain whose description lists
// concepts contributes those; any other its compiled capture-group names. A null list is
// refused with tir::Exception.
std::vector<std::string> get_domain_list_concepts(const char* list, bool skip);
std::vector<std::string> get_domain_list_concepts(const std::string& list, bool skip);

}  // namespace tir::core

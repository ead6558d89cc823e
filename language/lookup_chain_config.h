// The lookup chains of a language configuration ("morph_chain", "not_found", "property_chain")
// read into descriptors at language load. Runs under the engine mutex (networks come from the
// engine's cache). The configuration is only read: each descriptor holds its own copy of its
// entry, with the "file" and "guesser" values resolved to paths.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "language/lookup_chain.h"

namespace tir::afst {
class ILookupConverter;
}

namespace tir::core {

// Lookup kind name -> kind number: "not_set" 0, "plain" 1, "compound" 2, "compound_v2" 3,
// "compound_v3" 4, "compound_numbers" 5, "cleaner" 6, "guesser" 7, "endings" 8, "tag" 9, "icu" 10,
// "suffix" 11 (the suffix guesser, which like "guesser" names its network with "guesser").
const std::map<std::string, unsigned long>& lookup_type_table();

// The entry's "lookup", "not_set" when absent (type error 302 when not a string).
std::string get_lookup_type_name(const nlohmann::json& entry);
// The kind number of a name; 0 (a plain word lookup) for a name the table lacks.
unsigned long get_lookup_type(const std::string& name);
// Null for "transform" "none" (or none given), the lower-case converter for "tolower";
// tir::Exception for any other name (compared exactly).
std::shared_ptr<afst::ILookupConverter> get_convert(const nlohmann::json& entry);
// The result suffix from "properties" (a string or an array of strings): each text longer than
// one byte that lacks a leading '+' gets one. tir::Exception for any other form.
std::string get_additional_properties(const nlohmann::json& entry);

}  // namespace tir::core

namespace tir {

// The descriptors of the chain under `key`, in chain order; empty when the configuration is not
// an object or lacks the key. `paths` are the folders that entry files are searched in. Throws
// (tir::Exception, or the JSON library's type error 302) on the first bad entry, a missing file
// or an unreadable network; nothing is returned then.
std::vector<core::MorphDataDescriptor> create_lookup_chain_descriptors(
    const EngineInterface* engine, const nlohmann::json& config, const std::string& key,
    const std::vector<std::filesystem::path>& paths);

// Builds, at load, the arc index of every plain lexicon of a chain that every document walks
// (the main chain): otherwise the first document of each engine pays for it (a large lexicon's
// index costs more than the analysis of a page of text).
void prepare_walks(const std::vector<core::MorphDataDescriptor>& chain);

// One descriptor chain per key of "property_chain", in key order.
std::map<std::string, std::vector<core::MorphDataDescriptor>> create_named_lookup_descriptors(
    const EngineInterface* engine, const nlohmann::json& config,
    const std::vector<std::filesystem::path>& paths);

}  // namespace tir

/*
 * Turns JSON lookup entries into descriptors at language load, and descriptors into lookup objects
 * for each document. create_lookup_chain_descriptors finds a chain, resolves the file values of
 * each entry and passes the entry to MorphData::create_descriptor, which loads the networks and
 * makes the word caches. MorphData::create later wraps a new lookup in a proxy, handing it the
 * networks and caches that the descriptor holds. Both steps switch on the same kind number, so a
 * new kind needs a name in the table and a case in create; the default case of create_descriptor
 * already loads one network for it.
 */
#include "language/lookup_chain_config.h"

#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core-afst/afst.h"
#include "core-afst/network_file.h"
#include "document/engine_interface.h"
#include "foundation/data_files.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/utf8.h"
#include "language/suffix_guesser.h"
#include "lookup/cleaner_lookup.h"
#include "lookup/compound_lookup.h"
#include "lookup/endings_lookup.h"
#include "lookup/guesser_lookup.h"
#include "lookup/icu_lookup.h"
#include "lookup/lookup_interface.h"
#include "lookup/tag_lookup.h"
#include "lookup/word_lookup.h"

namespace tir::core {

namespace {

using json = nlohmann::json;

// These numbers are what MorphDataDescriptor::type holds. The functions of namespace tir further
// down name them too, as core::type_plain, so they must stay reachable from there.
enum : unsigned long {
  type_not_set = 0,
  type_plain = 1,
  type_compound = 2,
  type_compound_v2 = 3,
  type_compound_v3 = 4,
  type_compound_numbers = 5,
  type_cleaner = 6,
  type_guesser = 7,
  type_endings = 8,
  type_tag = 9,
  type_icu = 10,
  type_suffix = 11,
};

// Raised in two places: by create_descriptor when the entry has no "guesser" key, and by create
// when a descriptor holds no guesser network.
[[noreturn]] void missing_guesser() {
  throw Exception("Missing 'guesser' morph file in the language config file");
}

std::shared_ptr<afst::AFst> network(const EngineInterface* engine, const std::string& path) {
  // Both throw "Invalid/Corrupt morph file:(get_fst)[path]" for a file that holds no usable
  // network, so a descriptor never carries an empty network into document set-up.
  return engine != nullptr ? engine->network(path) : load_afst(path);
}

// Whether a properties text is more than one character (code point). Bytes that do not decode
// count one each; a parsed configuration never holds them.
bool longer_than_one_character(const std::string& text) {
  // Settles empty and one-byte texts first, so next() always has a byte to read.
  if (text.size() <= 1) return false;
  const char* pos = text.data();
  const char* const end = pos + text.size();
  try {
    string::unicode::next(pos, end);
  } catch (const utf8::exception&) {
    return true;
  }
  // The text is longer than one character if bytes remain after the first one: "é" is two bytes
  // but next() reaches the end, giving false, while "ab" leaves one byte, giving true.
  return pos != end;
}

// The parameters of a compound lookup whose descriptor points at no entry.
const json& no_parameters() {
  // Static, because create() holds the result by reference and a local object would be gone by
  // then.
  static const json empty = json::object();
  return empty;
}

}  // namespace

// "compound" has to stay in the table although no lookup is built for it: get_lookup_type would
// turn a name missing here into 0, and the entry would pass as a plain lookup instead of being
// rejected.
const std::map<std::string, unsigned long>& lookup_type_table() {
  static const std::map<std::string, unsigned long> table{
      {"not_set", type_not_set},
      {"plain", type_plain},
      {"compound", type_compound},
      {"compound_v2", type_compound_v2},
      {"compound_v3", type_compound_v3},
      {"compound_numbers", type_compound_numbers},
      {"cleaner", type_cleaner},
      {"guesser", type_guesser},
      {"endings", type_endings},
      {"tag", type_tag},
      {"icu", type_icu},
      {"suffix", type_suffix},
  };
  return table;
}

std::string get_lookup_type_name(const json& entry) {
  const auto found = entry.find("lookup");
  if (found == entry.end()) return "not_set";
  return found->get<std::string>();
}

unsigned long get_lookup_type(const std::string& name) {
  const auto& table = lookup_type_table();
  const auto found = table.find(name);
  return found == table.end() ? type_not_set : found->second;
}

std::shared_ptr<afst::ILookupConverter> get_convert(const json& entry) {
  const auto found = entry.find("transform");
  const std::string name = found == entry.end() ? "none" : found->get<std::string>();
  if (name == "none") return nullptr;
  if (name == "tolower") return afst::get_lowercase_converter();
  throw Exception(
      "invalid config file format, unknown transformer type. supported types are "
      "[tolower] and not:" +
      name);
}

// Texts are joined in order with no separator but the added '+': ["Masc", "+Sg", "x"] gives
// "+Masc", then "+Sg", then "x", so the suffix is "+Masc+Sgx". A missing key gives an empty
// suffix.
std::string get_additional_properties(const json& entry) {
  const auto found = entry.find("properties");
  if (found == entry.end()) return std::string();
  const auto not_a_string = [] {
    throw Exception("invalid config file format, properties should be string:");
  };
  std::string suffix;
  const auto append = [&suffix](const std::string& text) {
    // Length counts in characters, not bytes, so a lone "é" is appended without a '+' just as "x"
    // is.
    if (longer_than_one_character(text) && text.front() != '+') suffix += '+';
    suffix += text;
  };
  if (found->is_string()) {
    append(found->get_ref<const std::string&>());
  } else if (found->is_array()) {
    for (const json& element : *found) {
      // Checked before get_ref, so a wrong element fails with the configuration error and not with
      // the JSON library's type error.
      if (!element.is_string()) not_a_string();
      append(element.get_ref<const std::string&>());
    }
  } else {
    not_a_string();
  }
  return suffix;
}

MorphDataDescriptor MorphData::create_descriptor(const EngineInterface* engine, const json& entry) {
  MorphDataDescriptor descriptor;
  // A full copy of the entry, so the descriptor does not depend on the caller's JSON, which
  // create_lookup_chain_descriptors drops after each item.
  descriptor.entry = std::make_shared<const json>(entry);
  const std::string type_name = get_lookup_type_name(entry);
  descriptor.type = get_lookup_type(type_name);
  std::string file;
  // Without a "file" key the path stays empty; the kinds that load a network still pass it to
  // network().
  if (const auto found = entry.find("file"); found != entry.end()) file = found->get<std::string>();
  descriptor.converter = get_convert(entry);

  switch (descriptor.type) {
    // The kind is known but not supported, so loading stops here, before any network is read.
    case type_compound: {
      throw Exception(
          "invalid config file format, unknown lookup type. supported types are "
          "[plain,compound,compound_v2,compound_v3,compound_numbers,reverse] and not:" +
          type_name);
    }
    case type_guesser:
    case type_suffix: {
      // These kinds need two networks. The guesser is loaded first, so its error is the one
      // reported when both are unusable.
      const auto guesser = entry.find("guesser");
      if (guesser == entry.end()) missing_guesser();
      descriptor.guesser_filename = guesser->get<std::string>();
      descriptor.guesser_fst = network(engine, descriptor.guesser_filename);
      descriptor.filename = file;
      descriptor.fst = network(engine, file);
      break;
    }
    // Takes no network: fst stays null and filename empty, even if the entry has a "file".
    case type_icu:
      break;
    default:
      descriptor.filename = file;
      descriptor.fst = network(engine, file);
      break;
  }
  // Made here and not in create(), because the descriptor outlives the single document: each
  // lookup built from it receives the same cache. The kinds are those whose lookups take a word
  // cache in create().
  if (descriptor.type == type_not_set || descriptor.type == type_plain ||
      descriptor.type == type_suffix) {
    descriptor.word_cache = std::make_shared<afst::WordCache>();
  }
  if (descriptor.type == type_suffix) {
    descriptor.key_cache = std::make_shared<afst::WordCache>();
    if (descriptor.guesser_fst) {
      descriptor.known_keys = suffix_guesser_known_keys(descriptor.guesser_fst);
    }
  }
  descriptor.properties = get_additional_properties(entry);
  return descriptor;
}

std::shared_ptr<ILookup> MorphData::create(const MorphDataDescriptor& descriptor,
                                           Blackboard* blackboard) {
  const auto& fst = descriptor.fst;
  const auto& converter = descriptor.converter;
  // Only the compound_v3 and compound_numbers lookups are given these settings. The reference
  // points into the descriptor's own entry, or to the static empty object when there is none.
  const json& parameters = descriptor.entry != nullptr ? *descriptor.entry : no_parameters();
  std::shared_ptr<afst::LookupInterface> lookup;
  switch (descriptor.type) {
    case type_not_set:
    case type_plain:
      lookup = std::make_shared<afst::WordLookup>(fst, converter, descriptor.word_cache);
      break;
    case type_compound_v2:
      lookup = std::make_shared<afst::CompoundLookupV2>(fst, converter);
      break;
    case type_compound_v3:
      lookup = std::make_shared<afst::CompoundLookupV3>(fst, converter, parameters);
      break;
    case type_compound_numbers:
      lookup = std::make_shared<afst::CompoundLookupNumbers>(fst, converter, parameters);
      break;
    case type_cleaner:
      lookup = std::make_shared<afst::CleanerLookup>(fst, converter);
      break;
    case type_guesser:
      // create_descriptor fills this network for guesser kinds, but the descriptor's fields are
      // public, so one filled in elsewhere may lack it.
      if (!descriptor.guesser_fst) missing_guesser();
      lookup = std::make_shared<afst::GuesserLookup>(descriptor.guesser_fst, fst, converter);
      break;
    case type_suffix:
      if (!descriptor.guesser_fst) missing_guesser();
      lookup = std::make_shared<SuffixGuesserLookup>(descriptor.guesser_fst, fst, converter,
                                                     descriptor.word_cache, descriptor.key_cache,
                                                     descriptor.known_keys);
      break;
    case type_endings:
      lookup = std::make_shared<afst::EndingsLookup>(fst, converter);
      break;
    case type_tag:
      lookup = std::make_shared<afst::TagLookup>(fst, converter);
      break;
    case type_icu:
      lookup = std::make_shared<afst::ICULookup>(converter);
      break;
    default: {
      // Descriptor creation rejects these kinds; only a descriptor made by hand gets here.
      throw Exception("Lookup kind not supported:[" + std::to_string(descriptor.type) + "]");
    }
  }
  auto proxy = std::make_shared<LookupProxy>(std::move(lookup), blackboard);
  // Must be set before the proxy is used: the suffix is added to results before they are stored,
  // so a word looked up earlier would be cached without it.
  proxy->suffix = descriptor.properties;
  return proxy;
}

}  // namespace tir::core

namespace tir {

namespace {

using json = nlohmann::json;

// Resolves an entry's file value against the search folders, in place.
void resolve_file(json& entry, const char* key, const char* trace_text, const char* missing_text,
                  const std::vector<std::filesystem::path>& paths) {
  const auto found = entry.find(key);
  if (found == entry.end()) return;
  // Kept apart from the resolved path, because the error message quotes the value as the
  // configuration wrote it.
  const std::string value = found->get<std::string>();
  const std::filesystem::path resolved = core::generate_filename(value, paths);
  // The path's own output operator writes it in double quotes.
  wlog::write(wlog::general_channel, wlog::trace,
              [&](std::ostream& out) { out << trace_text << resolved; });
  // With an error code the check does not throw on a file system failure; it returns false, and
  // the entry is reported as a missing file.
  std::error_code error;
  if (!std::filesystem::is_regular_file(resolved, error)) {
    throw Exception(missing_text + value + "]");
  }
  *found = resolved.string();
}

}  // namespace

std::vector<core::MorphDataDescriptor> create_lookup_chain_descriptors(
    const EngineInterface* engine, const json& config, const std::string& key,
    const std::vector<std::filesystem::path>& paths) {
  std::vector<core::MorphDataDescriptor> descriptors;
  if (!config.is_object()) return descriptors;
  const auto chain = config.find(key);
  if (chain == config.end() || chain->is_null()) return descriptors;

  // A string item gets its own error, which shows the object form that replaces it; any other item
  // that is not an object gets the general one.
  const auto add = [&](const json& item) {
    if (item.is_string()) {
      throw Exception(
          "Deprecated Config use new format." + item.get_ref<const std::string&>() +
          "ex: { \"file\": \"english.morph\" , \"lookup\" : \"plain\" , \"transform\" : "
          "\"none\" }");
    }
    if (!item.is_object()) {
      throw Exception("invalid config file format for ");
    }
    // Works on a copy to leave the configuration unchanged. Both paths must be resolved before
    // create_descriptor runs, since it loads the networks from them and stores the entry as it
    // then stands.
    json resolved = item;
    resolve_file(resolved, "file", "  -- morph_chain file: ", "Cannot find morph file:[", paths);
    resolve_file(resolved, "guesser", "  -- morph_chain : guesser ",
                 "Cannot find guesser morph file:[", paths);
    descriptors.push_back(core::MorphData::create_descriptor(engine, resolved));
  };
  // An array in order, an object by its (sorted) keys, anything else as the one item.
  if (chain->is_array() || chain->is_object()) {
    // For an object the values are the entries and the keys only set the order. A single entry
    // placed directly under the key is therefore walked value by value, and a string value such as
    // its file name is rejected by add().
    for (const json& item : *chain) add(item);
  } else {
    // Only a string, a number or another single value gets here, so add() always throws.
    add(*chain);
  }
  return descriptors;
}

void prepare_walks(const std::vector<core::MorphDataDescriptor>& chain) {
  for (const core::MorphDataDescriptor& descriptor : chain) {
    const bool plain = descriptor.type == core::type_not_set || descriptor.type == core::type_plain;
    // The returned index is not needed here. The call is made for its effect on the network, which
    // the plain lookups of later documents share through the descriptor.
    if (plain && descriptor.fst != nullptr) descriptor.fst->walk_index();
  }
}

std::map<std::string, std::vector<core::MorphDataDescriptor>> create_named_lookup_descriptors(
    const EngineInterface* engine, const json& config,
    const std::vector<std::filesystem::path>& paths) {
  std::map<std::string, std::vector<core::MorphDataDescriptor>> chains;
  if (!config.is_object()) return chains;
  const auto named = config.find("property_chain");
  if (named == config.end()) return chains;
  // The name is looked up again inside *named, so a name whose value is null still gets an entry,
  // with an empty chain.
  for (const auto& item : named->items()) {
    chains.emplace(item.key(), create_lookup_chain_descriptors(engine, *named, item.key(), paths));
  }
  return chains;
}

}  // namespace tir

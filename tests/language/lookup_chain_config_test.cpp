// Lookup chains read from a language configuration: the kind table, converters and result
// suffixes, the chain shapes, file resolution with its messages, the networks from the engine's
// cache, and the per-document lookup objects made from the descriptors.
#include "language/lookup_chain_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-afst/afst.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "language/lookup_chain.h"
#include "lookup/compound_lookup.h"
#include "lookup/lookup_interface.h"
#include "lookup/word_cache.h"
#include "lookup/word_lookup.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/log_capture.h"
#include "tests/support/lookup_networks.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tir::core::MorphData;
using tir::core::MorphDataDescriptor;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;
using Texts = std::vector<std::string>;

// The tests append the rejected kind's name straight after the final colon, so a "compound" entry
// must give "...and not:compound" with no space between.
const char* const kUnknownType =
    "invalid config file format, unknown lookup type. supported types are "
    "[plain,compound,compound_v2,compound_v3,compound_numbers,reverse] and not:";
const char* const kMissingGuesser = "Missing 'guesser' morph file in the language config file";
// Follows the offending string with no separator, as in "Deprecated Config use new
// format.old.morph" and then this text.
const char* const kDeprecatedExample =
    "ex: { \"file\": \"english.morph\" , \"lookup\" : \"plain\" , \"transform\" : \"none\" }";

// The message of what `call` throws: a tir::Exception's text, or "json <id>: <text>" for the
// JSON library's type errors.
std::string error_of(const std::function<void()>& call) {
  // Only these two exception families are turned into text. An exception of some other type leaves
  // this helper and fails the test, so an unexpected kind of error cannot pass for an expected
  // message.
  try {
    call();
  } catch (const tir::Exception& e) {
    return e.what();
  } catch (const json::type_error& e) {
    return "json " + std::to_string(e.id) + ": " + e.what();
  }
  // Reached only when the call returns normally. Tests compare against this literal to assert
  // success, so changing it means changing those expectations as well.
  return "no exception";
}

// The text the JSON library gives when a non-string value is read as a string, behind the "json
// <id>: " prefix that error_of adds. The name passed in is the library's own type name: "number"
// for 3, "boolean" for true.
std::string type_error(const std::string& type_name) {
  return "json 302: [json.exception.type_error.302] type must be string, but is " + type_name;
}

TEST(LookupTypeTable, NamesAndNumbers) {
  // The whole table is compared, so a kind added, removed or renumbered has to be changed here
  // too. Later tests use these numbers as bare literals, for example 7 for a guesser and 10 for
  // icu.
  const std::map<std::string, unsigned long> expected{
      {"not_set", 0},     {"plain", 1},       {"compound", 2},
      {"compound_v2", 3}, {"compound_v3", 4}, {"compound_numbers", 5},
      {"cleaner", 6},     {"guesser", 7},     {"endings", 8},
      {"tag", 9},         {"icu", 10},        {"suffix", 11},
  };
  EXPECT_EQ(tir::core::lookup_type_table(), expected);
  for (const auto& [name, number] : expected) EXPECT_EQ(tir::core::get_lookup_type(name), number);
  // Unknown names fall back to a plain word lookup; names are compared exactly.
  for (const std::string name : {"reverse", "", "PLAIN", "icu "}) {
    // Zero is also the number of "not_set", so a caller cannot tell a misspelt kind from an absent
    // one by the number alone. The trailing space in "icu " is not trimmed, so that name is
    // unknown too.
    EXPECT_EQ(tir::core::get_lookup_type(name), 0u) << name;
  }
}

TEST(LookupTypeName, ReadsTheEntry) {
  EXPECT_EQ(tir::core::get_lookup_type_name(json::object()), "not_set");
  EXPECT_EQ(tir::core::get_lookup_type_name(json{{"lookup", "tag"}}), "tag");
  // Only an absent key gives the "not_set" default. A value of the wrong type raises the JSON
  // library's error instead of being treated as absent.
  EXPECT_EQ(error_of([] {
              tir::core::get_lookup_type_name(json{{"lookup", 3}});
            }),
            type_error("number"));
}

TEST(Converter, FromTransform) {
  struct Case {
    json entry;
    bool converts;  // a lower-casing converter, else none
    std::string error;
  };
  // The rejected name is appended as written, so an empty transform gives a message that ends
  // right after "not:". An empty string is thus an error, while a missing key means no conversion.
  const std::string unknown =
      "invalid config file format, unknown transformer type. supported types are [tolower] and "
      "not:";
  // In the JSON library's brace syntax a list made up of pairs that start with a string becomes an
  // object, so {{"transform", "none"}} is an object with one member. Dropping a brace level would
  // turn it into an array.
  const std::vector<Case> cases{
      {json::object(), false, ""},
      {{{"transform", "none"}}, false, ""},
      {{{"transform", "tolower"}}, true, ""},
      {{{"transform", "TOLOWER"}}, false, unknown + "TOLOWER"},
      {{{"transform", ""}}, false, unknown},
      {{{"transform", "upper"}}, false, unknown + "upper"},
      {{{"transform", true}}, false, type_error("boolean")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.dump());
    std::shared_ptr<tir::afst::ILookupConverter> converter;
    // The converter is assigned inside the lambda and stays null when get_convert throws, so the
    // result and the error text can be checked separately.
    const std::string error = error_of([&] { converter = tir::core::get_convert(c.entry); });
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(error, "no exception");
    // An assertion that ends the test, because the code below calls through the pointer if it is
    // set. It compares presence with expectation, so an unexpected converter fails as surely as a
    // missing one.
    ASSERT_EQ(converter != nullptr, c.converts);
    if (converter) {
      EXPECT_EQ((*converter)("HoUSE"), "house");
    }
  }
}

// Each string longer than one character gets a leading '+' unless it already has one; single
// characters and empty strings stay as they are, and array items are joined in order. {"a", "bc",
// "", "+d"} becomes "a", "+bc", nothing and "+d", which together give "a+bc+d".
TEST(AdditionalProperties, SuffixFromStringsAndArrays) {
  struct Case {
    json entry;
    std::string suffix;
  };
  const std::vector<Case> cases{
      {json::object(), ""},
      {{{"properties", "x"}}, "x"},  // one character: no '+'
      // Characters, not bytes: one character of two, three or four bytes gets no '+' either.
      {{{"properties", "\xC3\xA9"}}, "\xC3\xA9"},
      {{{"properties", "\xE2\x82\xAC"}}, "\xE2\x82\xAC"},
      {{{"properties", "\xF0\x9F\x98\x80"}}, "\xF0\x9F\x98\x80"},
      {{{"properties", "\xC3\xA9t"}}, "+\xC3\xA9t"},
      {{{"properties", {"\xC3\xA9", "\xC3\xA9\xC3\xA9"}}}, "\xC3\xA9+\xC3\xA9\xC3\xA9"},
      // Bytes that do not decode count one each.
      {{{"properties", "\xFF"}}, "\xFF"},
      {{{"properties", "\xC3\xC3"}}, "+\xC3\xC3"},
      {{{"properties", "nf"}}, "+nf"},
      {{{"properties", "+nf"}}, "+nf"},
      {{{"properties", ""}}, ""},
      {{{"properties", "+"}}, "+"},
      {{{"properties", json::array()}}, ""},
      {{{"properties", {"nf", "+Nn-Std"}}}, "+nf+Nn-Std"},
      {{{"properties", {"a", "bc", "", "+d"}}}, "a+bc+d"},
  };
  for (const Case& c : cases) {
    // The default dump throws on bytes that are not valid UTF-8, and some rows hold such bytes on
    // purpose. The replace handler keeps the trace message from failing the test itself.
    SCOPED_TRACE(c.entry.dump(-1, ' ', false, json::error_handler_t::replace));
    EXPECT_EQ(tir::core::get_additional_properties(c.entry), c.suffix);
  }
  const std::string invalid = "invalid config file format, properties should be string:";
  // The braces make json{{"a", "b"}} an object and json{"nf", 1} an array with a non-string item,
  // so one bad item is enough to refuse an array. A null value is refused as well; it does not
  // count as an absent key.
  for (const json& value : {json(5), json(nullptr), json{{"a", "b"}}, json{"nf", 1}, json(true)}) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(error_of([&] {
                tir::core::get_additional_properties(json{{"properties", value}});
              }),
              invalid);
  }
}

// A configuration folder and a data folder with networks in them, and an engine over them.
class ChainConfig : public ::testing::Test {
 protected:
  // The paths are built from dir, which works because dir is declared before them and members are
  // initialised in declaration order. The folders have to exist before the networks are written
  // into them.
  ChainConfig() : lang(dir.path() / "lang"), data(dir.path() / "data"), root(dir.path() / "root") {
    fs::create_directories(lang);
    fs::create_directories(data);
    fs::create_directories(root / "trimel");
    write_lexicon(lang / "english.morph", {"house:house[+Nn-Std]", "walk:walk[+V]"});
    write_lexicon(data / "shared.morph", {"tree:tree[+Nn-Std]"});
    write_lexicon(data / "guess.fst", {"a:a[+Nn]"});
    // Plain text under a network's file name: the file is found, so path resolution succeeds and
    // the failure comes from reading it.
    dir.write("lang/corrupt.morph", "no network in here");
    const json options{{"root_path", root.string()}, {"trimel", (root / "trimel").string()}};
    // Built last, once its root and trimel folders exist and the environment override below is in
    // place.
    engine.reset(new tir::Engine(tir::convert_string_to_api_options(options.dump())));
  }

  // Writes entries such as "walk:walk[+V]", which a lookup of "walk" later returns as "walk+V". A
  // failed ASSERT returns only from this helper, so the constructor carries on; gtest then skips
  // the test body because a fatal failure was recorded.
  static void write_lexicon(const fs::path& path, const std::vector<std::string>& lines) {
    ASSERT_TRUE(tir::testing::lexicon_network(lines)->Write(path.string()));
  }

  std::vector<MorphDataDescriptor> chain(const json& config,
                                         const std::string& key = "morph_chain") {
    // Both folders are needed: english.morph is only in lang, while shared.morph and guess.fst are
    // only in data. Tests that name files from data therefore also check that the search goes on
    // past the first folder.
    return tir::create_lookup_chain_descriptors(engine.get(), config, key, {lang, data});
  }

  // Descriptors from a successful load are thrown away, and the result is then "no exception".
  std::string chain_error(json config) {
    return error_of([&] { chain(config); });
  }

  std::string path(const fs::path& p) const { return p.string(); }

  // Must stay the first member, since lang, data and root are computed from it. Members are
  // destroyed in reverse order, so the folder is removed only after the engine member has let go
  // of its engine.
  TempDir dir;
  fs::path lang;
  fs::path data;
  fs::path root;
  // As a member initialised before the constructor body runs, this takes effect before the engine
  // is created there. It has to stay a member so that it lasts for the whole test.
  ScopedEnv no_plugin_dir{"VEXLAN_PLUGIN_DIR", nullptr};
  std::shared_ptr<tir::Engine> engine;
};

TEST_F(ChainConfig, AbsentOrEmptyChainsGiveNoDescriptors) {
  // A null or empty chain counts as no chain, and so does a configuration root that is not an
  // object, such as an array, a string or null. None of these may throw, unlike a chain that is
  // itself a string or a number.
  const std::vector<json> configs{
      json::object(),
      json{{"morph_chain", nullptr}},
      json{{"morph_chain", json::array()}},
      json{{"morph_chain", json::object()}},
      json{{"not_found", {{{"file", "english.morph"}}}}},  // another key
      json::array(),
      json("morph_chain"),
      json(nullptr),
  };
  for (json config : configs) {
    SCOPED_TRACE(config.dump());
    EXPECT_TRUE(chain(config).empty());
  }
}

TEST_F(ChainConfig, ChainShapes) {
  struct Case {
    const char* name;
    json chain;
    std::vector<std::string> files;  // resolved, in descriptor order
  };
  const std::string english = path(lang / "english.morph");
  const std::string shared = path(data / "shared.morph");
  // Each {{"file", x}} is an object, so a list of them becomes an array that keeps its order. The
  // icu row names no file and still yields a descriptor, with an empty filename.
  const std::vector<Case> cases{
      {"array in order",
       {{{"file", "shared.morph"}}, {{"file", "english.morph"}}},
       {shared, english}},
      // The JSON library keeps object keys sorted: "a" comes before "z" whatever the text says.
      {"object by sorted keys",
       json::parse(R"({"z": {"file": "english.morph"}, "a": {"file": "shared.morph"}})"),
       {shared, english}},
      {"one icu entry", {{{"lookup", "icu"}}}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json config{{"morph_chain", c.chain}};
    std::vector<std::string> files;
    // Collecting all the filenames into one list checks count, order and resolved path together;
    // an icu descriptor still adds its empty string.
    for (const auto& descriptor : chain(config)) files.push_back(descriptor.filename);
    EXPECT_EQ(files, c.files);
  }
}

TEST_F(ChainConfig, MalformedItemsFailTheWholeChain) {
  struct Case {
    const char* name;
    json chain;
    std::string error;
  };
  // Several rows put a good entry before the bad one, to show that descriptors already made are
  // not returned as a partial chain. The "invalid config file format for " message ends there,
  // without naming the offending value.
  const std::vector<Case> cases{
      {"a string chain", "english.morph",
       std::string("Deprecated Config use new format.english.morph") + kDeprecatedExample},
      {"a string item",
       {{{"file", "english.morph"}}, "old.morph"},
       std::string("Deprecated Config use new format.old.morph") + kDeprecatedExample},
      {"a number chain", 5, "invalid config file format for "},
      {"a number item", {{{"file", "english.morph"}}, 5}, "invalid config file format for "},
      // Spelt out: compilers differ on whether {json::array()} is a copy or a one-element list.
      {"a nested array", json::array({json::array()}), "invalid config file format for "},
      {"file not a string", {{{"file", 3}}}, type_error("number")},
      {"guesser not a string",
       {{{"file", "english.morph"}, {"guesser", false}}},
       type_error("boolean")},
      {"lookup not a string", {{{"file", "english.morph"}, {"lookup", 1}}}, type_error("number")},
      {"unknown transform",
       {{{"file", "english.morph"}, {"transform", "TOLOWER"}}},
       "invalid config file format, unknown transformer type. supported types are [tolower] "
       "and not:TOLOWER"},
      {"bad properties",
       {{{"file", "english.morph"}, {"properties", 5}}},
       "invalid config file format, properties should be string:"},
      {"compound kind",
       {{{"file", "english.morph"}, {"lookup", "compound"}}},
       std::string(kUnknownType) + "compound"},
      {"guesser kind without guesser",
       {{{"file", "english.morph"}, {"lookup", "guesser"}}},
       kMissingGuesser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chain_error(json{{"morph_chain", c.chain}}), c.error);
  }
}

TEST_F(ChainConfig, MissingFilesAreReportedAsWritten) {
  struct Case {
    const char* name;
    json entry;
    std::string error;
  };
  // The message repeats the name from the entry, not a path joined with a search folder. "." does
  // exist in both folders, but as a directory, and that does not count as a morph file.
  const std::vector<Case> cases{
      {"missing file", {{"file", "missing.morph"}}, "Cannot find morph file:[missing.morph]"},
      {"a folder", {{"file", "."}}, "Cannot find morph file:[.]"},
      {"empty name", {{"file", ""}}, "Cannot find morph file:[]"},
      // A plain lookup never uses its guesser, yet the file must exist.
      {"unused guesser",
       {{"file", "english.morph"}, {"guesser", "nowhere/guess.fst"}},
       "Cannot find guesser morph file:[nowhere/guess.fst]"},
      {"guesser kind, missing guesser",
       {{"file", "english.morph"}, {"lookup", "guesser"}, {"guesser", "gone.fst"}},
       "Cannot find guesser morph file:[gone.fst]"},
      // The file is checked before the kind.
      {"compound kind, missing file",
       {{"file", "missing.morph"}, {"lookup", "compound"}},
       "Cannot find morph file:[missing.morph]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chain_error(json{{"morph_chain", {c.entry}}}), c.error);
  }
}

TEST_F(ChainConfig, UnreadableNetworksFailTheLoad) {
  // A file that holds no network never becomes a descriptor without one.
  const std::string corrupt = path(lang / "corrupt.morph");
  // This message carries the resolved path, whereas a file that is not found is reported by the
  // name in the configuration.
  const std::string expected = "Invalid/Corrupt morph file:(get_fst)[" + corrupt + "]";
  for (const char* kind : {"plain", "cleaner", "compound_v3", "tag", "endings"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(chain_error(json{{"morph_chain", {{{"file", "corrupt.morph"}, {"lookup", kind}}}}}),
              expected);
  }
  EXPECT_EQ(
      chain_error(json{
          {"not_found",
           {{{"file", "english.morph"}, {"lookup", "guesser"}, {"guesser", "corrupt.morph"}}}}}),
      "no exception")
      << "not_found is another key";
  // Only the guesser is corrupt here and english.morph loads, so the path in the error shows that
  // the guesser network is read while the chain is built, not at the first lookup.
  json guesser{
      {"not_found",
       {{{"file", "english.morph"}, {"lookup", "guesser"}, {"guesser", "corrupt.morph"}}}}};
  EXPECT_EQ(error_of([&] { chain(guesser, "not_found"); }), expected);
  // A kind that needs a network but names no file: the network cache reports it.
  EXPECT_EQ(chain_error(json{{"morph_chain", {{{"lookup", "plain"}}}}}),
            "morph file not found :(get_afst)[]");
}

TEST_F(ChainConfig, DescriptorsKeepTheResolvedPathsAndTheyAreLogged) {
  // The first entry uses every optional setting and relative names from the data folder. The
  // second gives an absolute path and leaves out the rest, so it shows the defaults and that an
  // absolute path is kept unchanged.
  const json config{{"morph_chain",
                     {{{"file", "shared.morph"},
                       {"lookup", "guesser"},
                       {"guesser", "guess.fst"},
                       {"transform", "tolower"},
                       {"properties", {"nf", "guess"}}},
                      {{"file", path(lang / "english.morph")}}}}};
  // A copy to compare with afterwards: resolved paths belong in each descriptor's own entry, and
  // the caller's configuration must keep the names as written.
  const json as_written = config;
  // Capturing has to begin before the chain is built, because the lines checked below are logged
  // during that call.
  tir::testing::CapturedLog log;
  const auto descriptors = chain(config);
  ASSERT_EQ(descriptors.size(), 2u);
  EXPECT_EQ(config, as_written);

  const std::string shared = path(data / "shared.morph");
  const std::string guess = path(data / "guess.fst");
  const std::string english = path(lang / "english.morph");
  Texts chain_lines;  // other components log their own steps in between
  for (const std::string& text : log.texts(tir::wlog::trace)) {
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    if (text.rfind("  -- morph_chain", 0) == 0) chain_lines.push_back(text);
  }
  // Entries are logged in chain order, and within an entry the file comes before its guesser. The
  // second entry has no guesser and so adds a single line.
  EXPECT_EQ(chain_lines, (Texts{"  -- morph_chain file: \"" + shared + "\"",
                                "  -- morph_chain : guesser \"" + guess + "\"",
                                "  -- morph_chain file: \"" + english + "\""}));

  const MorphDataDescriptor& guesser = descriptors[0];
  EXPECT_EQ(guesser.type, 7u);
  EXPECT_EQ(guesser.filename, shared);
  EXPECT_EQ(guesser.guesser_filename, guess);
  // Compares pointers, not contents: the descriptor must hold the very network that the engine
  // returns for the resolved path.
  EXPECT_EQ(guesser.fst, engine->get_afst(shared));
  EXPECT_EQ(guesser.guesser_fst, engine->get_afst(guess));
  EXPECT_NE(guesser.converter, nullptr);
  EXPECT_EQ(guesser.properties, "+nf+guess");
  // The expected entry is the written one with only the two file names replaced. Its "properties"
  // stays an array, although the descriptor's own properties field holds the joined suffix
  // "+nf+guess".
  json resolved = config["morph_chain"][0];
  resolved["file"] = shared;
  resolved["guesser"] = guess;
  ASSERT_NE(guesser.entry, nullptr);
  EXPECT_EQ(*guesser.entry, resolved);

  const MorphDataDescriptor& plain = descriptors[1];
  EXPECT_EQ(plain.type, 0u);
  EXPECT_EQ(plain.filename, english);
  EXPECT_TRUE(plain.guesser_filename.empty());
  EXPECT_EQ(plain.guesser_fst, nullptr);
  EXPECT_EQ(plain.converter, nullptr);
  EXPECT_TRUE(plain.properties.empty());
}

TEST_F(ChainConfig, DescriptorsOfEveryKind) {
  struct Case {
    std::string lookup;  // empty: no "lookup" key
    unsigned long type;
    bool network;
  };
  // Unknown and absent kinds get number 0 and still load their network. Only icu goes without: it
  // ignores the file named in its entry and leaves the filename empty.
  const std::vector<Case> cases{
      {"", 0, true},
      {"not_set", 0, true},
      {"reverse", 0, true},
      {"plain", 1, true},
      {"compound_v2", 3, true},
      {"compound_v3", 4, true},
      {"compound_numbers", 5, true},
      {"cleaner", 6, true},
      {"endings", 8, true},
      {"tag", 9, true},
      {"icu", 10, false},
  };
  const std::string english = path(lang / "english.morph");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookup);
    json entry{{"file", "english.morph"}};
    // An empty name in the table leaves the key out altogether, which is a different input from a
    // "lookup" key holding an empty string.
    if (!c.lookup.empty()) entry["lookup"] = c.lookup;
    json config{{"morph_chain", {entry}}};
    const auto descriptors = chain(config);
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].type, c.type);
    EXPECT_EQ(descriptors[0].filename, c.network ? english : "");
    EXPECT_EQ(descriptors[0].fst, c.network ? engine->get_afst(english) : nullptr);
    EXPECT_EQ(descriptors[0].guesser_fst, nullptr);
  }
  // An ICU lookup needs no file at all.
  json icu{{"morph_chain", {{{"lookup", "icu"}, {"properties", "nf"}}}}};
  const auto descriptors = chain(icu);
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_EQ(descriptors[0].fst, nullptr);
  EXPECT_EQ(descriptors[0].properties, "+nf");
}

TEST_F(ChainConfig, NamedChains) {
  // Each member of property_chain is a chain of its own, in array or object form. In "abbrev" the
  // keys sort to "a" and then "b", so the icu entry comes first and the kinds are {10, 0}.
  json config = json::parse(R"({
    "property_chain": {
      "apostrophe": [{"file": "english.morph", "properties": "apos"}],
      "abbrev": {"b": {"file": "shared.morph"}, "a": {"lookup": "icu"}},
      "empty": []
    }
  })");
  const auto chains = tir::create_named_lookup_descriptors(engine.get(), config, {lang, data});
  std::map<std::string, std::vector<unsigned long>> types;
  for (const auto& [name, chain] : chains) {
    for (const auto& descriptor : chain) types[name].push_back(descriptor.type);
    // emplace does nothing when the name is already there, so it only adds an empty list for a
    // chain without descriptors. Without it "empty" would be lost from the comparison.
    types.emplace(name, std::vector<unsigned long>{});
  }
  EXPECT_EQ(types, (std::map<std::string, std::vector<unsigned long>>{
                       {"abbrev", {10, 0}}, {"apostrophe", {0}}, {"empty", {}}}));
  EXPECT_EQ(chains.at("apostrophe")[0].properties, "+apos");
  // The entry keeps the raw "apos", while the descriptor's suffix has already become "+apos".
  EXPECT_EQ((*chains.at("apostrophe")[0].entry)["properties"], "apos");
  EXPECT_EQ((*chains.at("abbrev")[1].entry)["file"], path(data / "shared.morph"));
  EXPECT_EQ(config["property_chain"]["abbrev"]["b"]["file"], "shared.morph");

  // An array yields chains named by position, all empty; no key gives no chains.
  json array{{"property_chain", {{{"file", "english.morph"}}, {{"file", "shared.morph"}}}}};
  const auto positional = tir::create_named_lookup_descriptors(engine.get(), array, {lang, data});
  ASSERT_EQ(positional.size(), 2u);
  EXPECT_TRUE(positional.at("0").empty());
  EXPECT_TRUE(positional.at("1").empty());
  json none = json::object();
  EXPECT_TRUE(tir::create_named_lookup_descriptors(engine.get(), none, {lang, data}).empty());
  // A bad entry in one chain fails them all.
  json bad{{"property_chain", {{"a", {{{"file", "english.morph"}}}}, {"b", {{{"file", "x"}}}}}}};
  // Chain "a" is valid and comes first in key order, yet the failure in "b" means that no chains
  // are returned at all.
  EXPECT_EQ(error_of([&] { tir::create_named_lookup_descriptors(engine.get(), bad, {lang}); }),
            "Cannot find morph file:[x]");
}

TEST_F(ChainConfig, NetworksAreSharedThroughTheEngine) {
  json config{{"morph_chain", {{{"file", "english.morph"}}, {{"file", "english.morph"}}}},
              {"not_found", {{{"file", "english.morph"}, {"lookup", "cleaner"}}}}};
  const auto main = chain(config);
  const auto guessers = chain(config, "not_found");
  ASSERT_EQ(main.size(), 2u);
  ASSERT_EQ(guessers.size(), 1u);
  EXPECT_EQ(main[0].fst, main[1].fst);
  EXPECT_EQ(main[0].fst, guessers[0].fst);
  // Three entries, two chain keys and two lookup kinds name one file, so the cache must hold one
  // network. A cache key that included the kind or the chain would raise this count.
  EXPECT_EQ(engine->afst_cache.size(), 1u);
}

TEST_F(ChainConfig, WithoutAnEngineNetworksAreReadDirectly) {
  json config{{"morph_chain", {{{"file", "english.morph"}}, {{"file", "corrupt.morph"}}}}};
  // With a null engine the corrupt file still gives the same message as through the engine's
  // cache, so callers see one error text either way.
  EXPECT_EQ(error_of([&] {
              tir::create_lookup_chain_descriptors(nullptr, config, "morph_chain", {lang});
            }),
            "Invalid/Corrupt morph file:(get_fst)[" + path(lang / "corrupt.morph") + "]");
  json good{{"morph_chain", {{{"file", "english.morph"}}}}};
  const auto descriptors =
      tir::create_lookup_chain_descriptors(nullptr, good, "morph_chain", {lang});
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_NE(descriptors[0].fst, nullptr);
}

// Lookups made for a document from descriptors.
class DocumentLookups : public ChainConfig {
 protected:
  // Lookups are given only the raw pointer from get(), so a test has to keep this shared_ptr alive
  // for as long as it uses them. The tests declare it before the lookups, so it is destroyed after
  // them.
  std::shared_ptr<tir::Blackboard> document() const { return factory.make(); }

  // A cast to a reference throws std::bad_cast if the lookup is of another class, where a pointer
  // cast would give null. The reference is valid only while the lookup itself is held.
  static const tir::core::LookupProxy& proxy(const std::shared_ptr<tir::core::ILookup>& lookup) {
    return dynamic_cast<const tir::core::LookupProxy&>(*lookup);
  }

  tir::testing::BlackboardFactory factory;
};

TEST_F(DocumentLookups, EveryKindBecomesItsLookup) {
  json config{{"morph_chain",
               {{{"file", "english.morph"}},
                {{"file", "english.morph"}, {"lookup", "plain"}},
                {{"file", "english.morph"}, {"lookup", "compound_v2"}},
                {{"file", "english.morph"}, {"lookup", "compound_v3"}, {"max_components", 3}},
                {{"file", "english.morph"}, {"lookup", "compound_numbers"}},
                {{"file", "english.morph"}, {"lookup", "cleaner"}},
                {{"file", "english.morph"}, {"lookup", "guesser"}, {"guesser", "guess.fst"}},
                {{"file", "english.morph"}, {"lookup", "endings"}},
                {{"file", "english.morph"}, {"lookup", "tag"}, {"properties", "tag"}},
                {{"lookup", "icu"}}}}};
  const auto descriptors = chain(config);
  const auto doc = document();
  const auto lookups = tir::create_lookup_chain_from_descriptors(descriptors, doc.get());
  ASSERT_EQ(lookups.size(), descriptors.size());
  std::vector<int> kinds;
  for (const auto& lookup : lookups) {
    EXPECT_EQ(proxy(lookup).blackboard, doc.get());
    kinds.push_back(proxy(lookup).lookup_interface->type());
  }
  // These numbers come from the finished lookups, not the descriptors. The first entry names no
  // kind, so its descriptor has number 0, yet it becomes a plain word lookup and reports 1, like
  // the second.
  EXPECT_EQ(kinds, (std::vector<int>{1, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(lookups[8]->suffix, "+tag");
  EXPECT_TRUE(lookups[0]->suffix.empty());
  // The compound lookup reads its own entry.
  const auto& v3 =
      dynamic_cast<const tir::afst::CompoundLookupV3&>(*proxy(lookups[3]).lookup_interface);
  EXPECT_EQ(v3.max_components(), 3);
  EXPECT_EQ(lookups[0]->lookup_no_cache("walk"), Texts{"walk+V"});
}

// A document sets up its lookups long after the language was loaded: the descriptors must not
// lean on the configuration they were read from.
TEST_F(DocumentLookups, DescriptorsOutliveTheirConfiguration) {
  // Held through a pointer so that it can be destroyed in the middle of the test, after the
  // descriptors are read and before the lookups are made.
  auto config = std::make_unique<json>(
      json{{"morph_chain",
            {{{"file", "english.morph"}, {"lookup", "compound_v3"}, {"max_components", 3}}}}});
  const auto descriptors = chain(*config);
  // From here on, a descriptor that merely pointed into the configuration would refer to freed
  // memory when the compound lookup reads its entry below.
  config.reset();
  const auto doc = document();
  const auto lookups = tir::create_lookup_chain_from_descriptors(descriptors, doc.get());
  ASSERT_EQ(lookups.size(), 1u);
  const auto& v3 =
      dynamic_cast<const tir::afst::CompoundLookupV3&>(*proxy(lookups[0]).lookup_interface);
  EXPECT_EQ(v3.max_components(), 3);
}

TEST_F(DocumentLookups, ConverterAndSuffixApply) {
  json config{{"morph_chain",
               {{{"file", "english.morph"}, {"transform", "tolower"}, {"properties", "nf"}}}}};
  const auto doc = document();
  // The descriptors are a temporary that is gone at the end of this statement, so the lookups have
  // to hold on to whatever they need from them.
  const auto lookups = tir::create_lookup_chain_from_descriptors(chain(config), doc.get());
  ASSERT_EQ(lookups.size(), 1u);
  // "HOUSE" is lower-cased to "house", the network gives "house+Nn-Std", and the suffix "+nf" goes
  // on the end.
  EXPECT_EQ(lookups[0]->lookup("HOUSE"), Texts{"house+Nn-Std+nf"});
  // "tree" is only in shared.morph. A word without analyses gives an empty result, not an entry
  // made up of the suffix alone.
  EXPECT_EQ(lookups[0]->lookup("tree"), Texts{});
}

TEST_F(DocumentLookups, EachDocumentGetsItsOwnLookupsOverSharedNetworks) {
  json config{{"morph_chain", {{{"file", "english.morph"}}}},
              {"property_chain", {{"abbrev", {{{"file", "shared.morph"}}}}}}};
  const auto descriptors = chain(config);
  const auto named = tir::create_named_lookup_descriptors(engine.get(), config, {lang, data});
  const auto first = document();
  const auto second = document();
  const auto a = tir::create_lookup_chain_from_descriptors(descriptors, first.get());
  const auto b = tir::create_lookup_chain_from_descriptors(descriptors, second.get());
  EXPECT_NE(a[0], b[0]);
  EXPECT_NE(proxy(a[0]).lookup_interface, proxy(b[0]).lookup_interface);
  EXPECT_EQ(proxy(a[0]).blackboard, first.get());
  EXPECT_EQ(proxy(b[0]).blackboard, second.get());
  const auto& word_a = dynamic_cast<const tir::afst::WordLookup&>(*proxy(a[0]).lookup_interface);
  const auto& word_b = dynamic_cast<const tir::afst::WordLookup&>(*proxy(b[0]).lookup_interface);
  // Lookup objects are separate for each document because each is bound to its own blackboard, but
  // the network beneath them is the same object.
  EXPECT_EQ(word_a.afst, word_b.afst);
  // One word cache for the documents: a word one document did not find is known to the other.
  ASSERT_NE(word_a.cache, nullptr);
  EXPECT_EQ(word_a.cache, word_b.cache);
  // Despite its name, this call leaves a record in the word cache: the checks below find the miss
  // through the second document's lookup.
  EXPECT_EQ(a[0]->lookup_no_cache("tree"), Texts{});
  // Filled beforehand so that the check can tell a cached empty result, which must overwrite this
  // value, from a find that leaves its output alone.
  Texts held = {"stale"};
  // True means the word is known, even though it has no analyses. That is how a remembered miss
  // differs from a word that was never looked up.
  EXPECT_TRUE(word_b.cache->find("tree", held));
  EXPECT_EQ(held, Texts{});

  const auto chains = tir::create_named_lookup_from_descriptors(named, first.get());
  ASSERT_EQ(chains.size(), 1u);
  ASSERT_EQ(chains.at("abbrev").size(), 1u);
  EXPECT_EQ(chains.at("abbrev")[0]->lookup("tree"), Texts{"tree+Nn-Std"});
}

TEST_F(DocumentLookups, DescriptorsThatCannotMakeALookup) {
  const auto doc = document();
  // A real network goes into the descriptors below, so that their failures come from the kind or
  // the absent guesser and not from a missing main network.
  const auto network = engine->get_afst(path(lang / "english.morph"));
  struct Case {
    const char* name;
    MorphDataDescriptor descriptor;
    std::string error;
  };
  MorphDataDescriptor guesser_without_network;
  // Kind 7 with its main network set and guesser_fst left unset. Reading a configuration refuses a
  // guesser entry without its guesser, so the descriptor is built by hand to reach the check in
  // MorphData::create.
  guesser_without_network.type = 7;
  guesser_without_network.fst = network;
  MorphDataDescriptor compound;
  compound.type = 2;
  compound.fst = network;
  MorphDataDescriptor suffix_without_network = guesser_without_network;
  // Kind 11 depends on a second network just as kind 7 does, and fails with the same message.
  suffix_without_network.type = 11;
  MorphDataDescriptor beyond;
  // One past the highest number in the kind table, which ends at 11.
  beyond.type = 12;
  beyond.fst = network;
  const std::vector<Case> cases{
      {"guesser without its network", guesser_without_network, kMissingGuesser},
      {"suffix guesser without its network", suffix_without_network, kMissingGuesser},
      {"compound", compound, "Lookup kind not supported:[2]"},
      {"kind 12", beyond, "Lookup kind not supported:[12]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] { MorphData::create(c.descriptor, doc.get()); }), c.error);
  }
  // A descriptor without its network fails cleanly instead of leaving a lookup that crashes.
  for (unsigned long type : {0ul, 1ul, 3ul, 4ul, 5ul, 6ul, 8ul, 9ul}) {
    SCOPED_TRACE(type);
    MorphDataDescriptor empty;
    empty.type = type;
    // Kinds 2 and 12 are left out because they fail even with a network, 7 and 11 because they are
    // checked above, and 10 because icu needs none. Only the exception type is checked here, not
    // its text.
    EXPECT_THROW(MorphData::create(empty, doc.get()), tir::Exception);
  }
  // A compound lookup made by hand without an entry takes its defaults.
  MorphDataDescriptor bare;
  // The entry is left unset on purpose: kind 4 reads "max_components" from it when there is one,
  // and must fall back to kDefaultMaxComponents when there is not.
  bare.type = 4;
  bare.fst = network;
  const auto lookup = MorphData::create(bare, doc.get());
  EXPECT_EQ(dynamic_cast<const tir::afst::CompoundLookupV3&>(*proxy(lookup).lookup_interface)
                .max_components(),
            tir::afst::kDefaultMaxComponents);
}

}  // namespace

/*
 * Checks how a domain is found by name or path, how the JSON description beside it is read, and
 * how concept names are gathered from that description and from the capture-group table inside the
 * domain. One small domain is compiled once and copied; the fixture then overwrites the table in
 * the copy, so a test picks its capture names without another compile. Tests build a small tree in
 * a temporary folder, call the functions on it and compare whole records, sorted name lists or
 * exact exception messages. Functions that take search folders receive them as arguments, while
 * the list lookup takes none, so its fixture sets environment variables instead.
 */
#include "domain/domain_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-afst/serialization.h"
#include "document/blackboard.h"
#include "domain/stored_types.h"
#include "foundation/data_files.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "tests/support/current_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Names = std::vector<std::string>;
using tir::core::add_dom_info_from_file;
using tir::core::get_dom_info_concepts;
using tir::core::get_domain_concepts;
using tir::core::get_domain_filename;
using tir::core::get_domain_info;
using tir::core::get_domain_list_concepts;
using tir::core::get_output_filter;
using tir::core::load_dom_info;
using tir::testing::CapturedLog;
using tir::testing::ScopedCurrentDir;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// One domain compiled by the builder for the whole file; tests copy it and give each copy the
// capture-group names they need.
const fs::path& compiled_domain() {
  // Both statics are built on the first call and reused afterwards. The folder comes first because
  // the compile writes into it, and it has to outlive the tests that copy from it.
  static TempDir folder;
  static const fs::path dom =
      tir::testing::compile_domain(folder.path(), {{"a.vex", "rule:{ <\"a\"> } = Aa;\n"}});
  return dom;
}

// Turns a null filter into an empty list, so a comparison through this helper can't tell null from
// empty. Tests that care about the difference compare the pointer itself.
Names filter_names_of(const std::shared_ptr<tir::OutputFilter>& filter) {
  return filter ? Names(filter->names.begin(), filter->names.end()) : Names{};
}

// Runs `call` and returns the message of the exception of type E it raises ("" when none).
template <typename E, typename Call>
std::string message_of(Call&& call) {
  // An exception of a type other than E isn't caught here and fails the test, so the choice of E
  // checks the type as well as the text.
  try {
    call();
  } catch (const E& error) {
    return error.what();
  }
  return "";
}

// A data root, "root/trimel" as its data folder and "root/work" as the working folder, so that
// relative names never meet files of the build tree.
class DomainInfo : public ::testing::Test {
 protected:
  DomainInfo() : cwd_(make_folder("root/work")) {}

  fs::path make_folder(const std::string& relative) const {
    fs::create_directories(tmp.path() / relative);
    return tmp.path() / relative;
  }
  fs::path at(const std::string& relative) const { return tmp.path() / relative; }
  fs::path write(const std::string& relative, const std::string& text) const {
    return tmp.write(relative, text);
  }
  fs::path trimel() const { return at("root/trimel"); }

  // A copy of the compiled domain at `relative` whose capture-group table holds `captures`.
  fs::path domain(const std::string& relative, const std::set<std::string>& captures) const {
    // The table written here takes the place of the one the builder stored: a copy made with only
    // "$tmp" and "_hidden" no longer reports "Aa". The set iterates in sorted order, so {"City",
    // "$tmp"} gives "$tmp" id 1 and "City" id 2. The database handle is local and is released on
    // return, before a test opens the file.
    const fs::path target = at(relative);
    fs::create_directories(target.parent_path());
    fs::copy_file(compiled_domain(), target, fs::copy_options::overwrite_existing);
    tir::compiler::Id2Info table;
    unsigned id = 1;
    for (const auto& name : captures) table[name] = id++;
    auto db = tir::afst::serialization::open_file(target);
    tir::afst::serialization::store_object(db.get(), "uniq_capture_map", table, "");
    return target;
  }

  // Must stay declared before cwd_: members are initialised in declaration order and make_folder()
  // needs this folder to create root/work. Destruction runs the other way round, so cwd_ ends
  // while the folder still exists.
  TempDir tmp;

 private:
  ScopedCurrentDir cwd_;
};

TEST_F(DomainInfo, LoadDomInfoReadsTheDescriptionBesideTheFile) {
  struct Case {
    const char* what;
    std::string text;
    Json expected;
  };
  // The explicit lengths 6 and 5 keep the embedded NUL bytes, at which a plain C string would end.
  // Blank or empty text has to give a JSON null held by a non-null pointer, which differs from the
  // null pointer returned when there is no description file.
  const std::vector<Case> cases = {
      {"object", "{\"concepts\":\"A\"}", Json{{"concepts", "A"}}},
      {"blanks and control bytes around it", std::string(" \r\n\t\0\x0d", 6) + "[1]\n\x01 ",
       Json::array({1})},
      {"only blanks", std::string(" \n\t\0 ", 5), Json()},
      {"empty", "", Json()},
  };
  // The same file is rewritten on each pass, so a result remembered from an earlier load would
  // fail the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("root/trimel/entity.dom_info", c.text);
    const auto description = load_dom_info(at("root/trimel/entity.dom").string());
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(*description, c.expected);
  }
}

TEST_F(DomainInfo, LoadDomInfoWithoutDescriptionWarnsAndGivesNull) {
  CapturedLog log;
  const fs::path dom = at("root/trimel/entity.dom");
  EXPECT_EQ(load_dom_info(dom.string()), nullptr);
  EXPECT_EQ(log.texts(tir::wlog::warning),
            Names{"Domain info file NOT FOUND: " + at("root/trimel/entity.dom_info").string()});
}

TEST_F(DomainInfo, BadDescriptionFilesGiveErrorsThatNameTheFile) {
  const std::string path = at("root/trimel/entity.dom_info").string();
  const std::string name = at("root/trimel/entity.dom").string();
  struct Case {
    const char* what;
    std::string text;
  };
  // Each text goes through both readers: load_dom_info gets the .dom name and derives the
  // description path, while add_dom_info_from_file gets that path directly. The JSON library
  // reports 1e99999 as out_of_range by itself, yet here it must arrive as parse_error like the
  // rest. The 100000 brackets are balanced, so that text is well-formed JSON and can fail only on
  // its depth.
  for (const Case& c :
       std::vector<Case>{{"not JSON", "concepts: A"},
                         {"comment", "{\"concepts\":\"A\"} // all"},
                         {"two values", "{} {}"},
                         {"cut short", "{\"concepts\":[\"A\""},
                         {"number overflow", "{\"concepts\":1e99999}"},
                         {"invalid UTF-8", "{\"concepts\":\"\xff\"}"},
                         {"nested too deep", "{\"concepts\":" + std::string(100000, '[') +
                                                 std::string(100000, ']') + "}"}}) {
    SCOPED_TRACE(c.what);
    write("root/trimel/entity.dom_info", c.text);
    const std::string load = message_of<Json::parse_error>([&] { load_dom_info(name); });
    EXPECT_NE(load.find("in domain info file " + path + ": "), std::string::npos) << load;
    Json record;
    const std::string add =
        message_of<Json::parse_error>([&] { add_dom_info_from_file(path, record); });
    EXPECT_NE(add.find(path), std::string::npos) << add;
  }
}

TEST_F(DomainInfo, OversizedOrSpecialDescriptionFilesAreRefusedBeforeReading) {
  const std::string name = at("root/trimel/entity.dom").string();
  const std::string path = at("root/trimel/entity.dom_info").string();
  // The blanks alone reach the limit and the two brackets take the file 2 bytes past it. The text
  // would otherwise parse as an empty array, so size is the sole reason to refuse it.
  write("root/trimel/entity.dom_info", "[" + std::string(tir::core::max_dom_info_size, ' ') + "]");
  const std::string too_large = message_of<tir::Exception>([&] { load_dom_info(name); });
  // A search limited to position 0 is a prefix test; the sizes that follow the bracket are left
  // open.
  EXPECT_EQ(too_large.rfind("Domain info file too large: " + path + " (", 0), 0u) << too_large;
  Json record;
  EXPECT_THROW(add_dom_info_from_file(path, record), tir::Exception);

  // The file has to go first, since a folder can't be created under a name that a regular file
  // holds.
  fs::remove(path);
  fs::create_directories(path);
  EXPECT_EQ(message_of<tir::Exception>([&] { load_dom_info(name); }),
            "Domain info file is not a regular file: " + path);
}

TEST_F(DomainInfo, AddDomInfoFromFileRecordsBothNames) {
  const fs::path description = write("root/trimel/entity.dom_info", "{\"instances\":true}");
  const std::string path = description.string();

  // With an empty record, the domain name is derived from the description's path by swapping
  // .dom_info for .dom, although no such domain file exists here.
  Json fresh;
  add_dom_info_from_file(path, fresh);
  EXPECT_EQ(fresh, (Json{{"dom",
                          {{"dom_info_filename", path},
                           {"dom_filename", at("root/trimel/entity.dom").string()}}},
                         {"dom_info", {{"instances", true}}}}));

  // A domain name already in the record wins over the derived one, but its extension is still
  // changed: other.vex becomes other.dom. The null dom_info is replaced by the parsed text.
  Json known = {{"dom", {{"dom_filename", "elsewhere/other.vex"}}}, {"dom_info", nullptr}};
  add_dom_info_from_file(path, known);
  EXPECT_EQ(known["dom"]["dom_filename"], "elsewhere/other.dom");

  Json wrong = {{"dom", {{"dom_filename", 7}}}};
  EXPECT_THROW(add_dom_info_from_file(path, wrong), Json::type_error);

  // The text is parsed as it stands: a blank description is no JSON here.
  write("root/trimel/blank.dom_info", " \n");
  // load_dom_info accepts the same kind of text and gives JSON null, so the two readers can't be
  // swapped freely.
  Json blank;
  EXPECT_THROW(add_dom_info_from_file(at("root/trimel/blank.dom_info").string(), blank),
               Json::parse_error);
}

TEST_F(DomainInfo, DomainFolderNamesBothFilesWithOrWithoutDescription) {
  // An existing folder stands for the files domain.dom and domain.dom_info inside it. Both names
  // are reported even though neither file exists yet, and the paths are joined to the folder as
  // given.
  const fs::path folder = make_folder("sources/entity");
  const Json bare = get_domain_info(folder.string(), {trimel()});
  EXPECT_EQ(bare, (Json{{"dom",
                         {{"dom_info_filename", (folder / "domain.dom_info").string()},
                          {"dom_filename", (folder / "domain.dom").string()}}},
                        {"dom_info", nullptr}}));

  write("sources/entity/domain.dom_info", "{\"concepts\":[\"Person\"]}");
  const Json described = get_domain_info(folder.string(), {trimel()});
  EXPECT_EQ(described["dom_info"], (Json{{"concepts", {"Person"}}}));
  EXPECT_EQ(described["dom"]["dom_filename"], (folder / "domain.dom").string());
  // The filename lookup hands the folder back unchanged instead of naming domain.dom within it.
  EXPECT_EQ(get_domain_filename(folder.string(), {trimel()}), folder.string());
}

TEST_F(DomainInfo, DomainNamesAreSearchedInTheDataFolders) {
  // Results are compared in canonical form because the temporary folder may itself be reached
  // through a symbolic link. A domain without a description has no dom_info_filename key at all,
  // unlike the folder case, where the key is present.
  const fs::path plain = domain("root/trimel/plain.dom", {"Aa"});
  const fs::path described = domain("root/trimel/described.dom", {"Aa"});
  write("root/trimel/described.dom_info", "{\"concepts\":\"Person\"}");
  const fs::path nested = domain("root/trimel/sub/nested.dom", {"Aa"});

  EXPECT_EQ(
      get_domain_info("plain", {trimel()}),
      (Json{{"dom", {{"dom_filename", fs::canonical(plain).string()}}}, {"dom_info", nullptr}}));

  const Json record = get_domain_info("described", {trimel()});
  EXPECT_EQ(record["dom"]["dom_filename"], fs::canonical(described).string());
  EXPECT_EQ(record["dom"]["dom_info_filename"],
            fs::change_extension(fs::canonical(described), ".dom_info").string());
  EXPECT_EQ(record["dom_info"], (Json{{"concepts", "Person"}}));

  // A name may contain a subfolder as long as it stays below the data folder.
  EXPECT_EQ(get_domain_filename("sub/nested", {trimel()}), fs::canonical(nested).string());
  EXPECT_EQ(get_domain_filename("plain", {trimel()}), fs::canonical(plain).string());
}

TEST_F(DomainInfo, NamesThatResolveToNothingOrLeaveTheDataFoldersAreRefused) {
  // This domain really exists one level above the data folder, so "../outside" is refused for
  // leaving the folder and not because nothing was found.
  domain("root/outside.dom", {"Aa"});
  domain("root/trimel/inside.dom", {"Aa"});
  struct Case {
    std::string name;
    std::string message;
  };
  const std::string absolute = at("root/outside").string();
  // A comma splits the name into pieces that are checked one by one, and the message quotes only
  // the offending piece: "inside,../outside" reports "../outside". In "sub/../../outside" the
  // first ".." merely cancels "sub"; the second one leaves the folder.
  const std::vector<Case> cases = {
      {"missing", "Domain file not found. missing"},
      {"", "Domain file not found. "},
      {"../outside", "Domain name may not leave the data folders: ../outside"},
      {"sub/../../outside", "Domain name may not leave the data folders: sub/../../outside"},
      {absolute, "Domain name may not leave the data folders: " + absolute},
      {"inside,../outside", "Domain name may not leave the data folders: ../outside"},
      {"inside(x),/etc/outside", "Domain name may not leave the data folders: /etc/outside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_of<tir::Exception>([&] { get_domain_info(c.name, {trimel()}); }), c.message);
    EXPECT_EQ(message_of<tir::Exception>([&] { get_domain_filename(c.name, {trimel()}); }),
              c.message);
  }
  // A path the caller gives that exists is the caller's own choice, wherever it lies.
  EXPECT_EQ(get_domain_filename("../outside.dom", {trimel()}), "../outside.dom");
  // The working folder is root/work, so this path reaches root/outside.dom. The record stores the
  // canonical path, whereas get_domain_filename returns the text as typed.
  EXPECT_EQ(get_domain_info("../outside.dom", {trimel()})["dom"]["dom_filename"],
            fs::canonical(at("root/outside.dom")).string());
}

TEST_F(DomainInfo, DescribedConceptsInBothForms) {
  struct Case {
    const char* description;
    Names from_record;
    Names from_name;
  };
  // A string is split at commas, keeping empty pieces, so "A,,B" yields "", "A" and "B". Array
  // elements stay whole, so "A,B" is one name there, and an object contributes its values, not its
  // keys. The record form adds "Sentence" as soon as the concepts key exists, even when it is
  // null; the name form doesn't add it.
  const std::vector<Case> cases = {
      {"{\"concepts\":\"Person,Company\"}",
       {"Company", "Person", "Sentence"},
       {"Company", "Person"}},
      {"{\"concepts\":[\"A,B\",\"C\"]}", {"A,B", "C", "Sentence"}, {"A,B", "C"}},
      {"{\"concepts\":{\"x\":\"B\",\"y\":\"A\"}}", {"A", "B", "Sentence"}, {"A", "B"}},
      {"{\"concepts\":null}", {"Sentence"}, {}},
      {"{\"concepts\":\"A,,B\"}", {"", "A", "B", "Sentence"}, {"", "A", "B"}},
      {"{\"anaphora\":true}", {}, {}},
      {"[\"Person\"]", {}, {}},
      {"\"Person\"", {}, {}},
  };
  const fs::path dom = at("root/trimel/entity.dom");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const fs::path path = write("root/trimel/entity.dom_info", c.description);
    auto record = std::make_shared<Json>();
    add_dom_info_from_file(path.string(), *record);
    EXPECT_EQ(filter_names_of(get_dom_info_concepts(record)), c.from_record);
    EXPECT_EQ(filter_names_of(get_dom_info_concepts(dom.string())), c.from_name);
  }
  // A null record, or one that isn't an object, has no concepts and must not raise.
  EXPECT_EQ(filter_names_of(get_dom_info_concepts(std::shared_ptr<Json>())), Names{});
  EXPECT_EQ(filter_names_of(get_dom_info_concepts(std::make_shared<Json>(Json::array()))), Names{});
  // No description at all: an empty filter, never a null one.
  EXPECT_NE(get_dom_info_concepts(at("root/trimel/none.dom").string()), nullptr);
}

TEST_F(DomainInfo, DescribedConceptsOfTheWrongTypeRaiseTypeError302) {
  const fs::path dom = at("root/trimel/entity.dom");
  struct Case {
    const char* description;
    const char* type;
  };
  // The reported type is that of the offending element, not of its container: ["A",1] says number.
  // A null inside the object is an error, although null as the whole concepts value is accepted.
  for (const Case& c : std::vector<Case>{{"{\"concepts\":5}", "number"},
                                         {"{\"concepts\":true}", "boolean"},
                                         {"{\"concepts\":[\"A\",1]}", "number"},
                                         {"{\"concepts\":[[\"A\"]]}", "array"},
                                         {"{\"concepts\":{\"x\":null}}", "null"}}) {
    SCOPED_TRACE(c.description);
    const fs::path path = write("root/trimel/entity.dom_info", c.description);
    auto record = std::make_shared<Json>();
    add_dom_info_from_file(path.string(), *record);
    const std::string expected = std::string("type must be string, but is ") + c.type;
    const std::string from_record =
        message_of<Json::type_error>([&] { get_dom_info_concepts(record); });
    EXPECT_NE(from_record.find("type_error.302] " + expected), std::string::npos) << from_record;
    // The call receives nothing but the record, so the file named in the message has to come from
    // the names stored there.
    EXPECT_NE(from_record.find(path.string()), std::string::npos) << from_record;
    const std::string from_name =
        message_of<Json::type_error>([&] { get_dom_info_concepts(dom.string()); });
    EXPECT_NE(from_name.find("type_error.302] " + expected), std::string::npos) << from_name;
  }
}

TEST_F(DomainInfo, DomainConceptsJoinDescriptionAndCaptureNames) {
  const fs::path dom =
      domain("root/trimel/entity.dom", {"City", "$tmp", "_hidden", "::vex::inner", "Aa"});
  write("root/trimel/entity.dom_info", "{\"concepts\":\"Person,$kept\"}");
  // The flag drops capture names that start with "$", "_" or "::vex::", but not names from the
  // description, which is why "$kept" stays while "$tmp" goes. The lists are in byte order: "$",
  // then ":", capitals and "_".
  EXPECT_EQ(get_domain_concepts(dom.string(), true), (Names{"$kept", "Aa", "City", "Person"}));
  EXPECT_EQ(get_domain_concepts(dom.string(), false),
            (Names{"$kept", "$tmp", "::vex::inner", "Aa", "City", "Person", "_hidden"}));
  EXPECT_EQ(filter_names_of(get_output_filter(dom.string())), (Names{"$kept", "Aa", "City", "Person"}));
  // Not yet compiled: the domain loader builds it when it takes the filter.
  EXPECT_EQ(get_output_filter(dom.string())->filter, nullptr);

  const std::string missing = at("root/trimel/missing.dom").string();
  EXPECT_EQ(message_of<tir::Exception>([&] { get_domain_concepts(missing, true); }),
            "Cannot open domain file:" + missing);
  EXPECT_THROW(get_output_filter(missing), tir::Exception);
}

TEST_F(DomainInfo, OutputFilterIsNullWhenTheDomainOutputsNothing) {
  // No description is written and both capture names are filtered out, leaving nothing to output.
  // The result is then a null pointer, where get_dom_info_concepts would give an empty filter.
  const fs::path dom = domain("root/trimel/entity.dom", {"$tmp", "_hidden"});
  EXPECT_EQ(get_output_filter(dom.string()), nullptr);
}

TEST_F(DomainInfo, CaptureNamesOfACompiledDomainAreRead) {
  // Reads the table the builder itself wrote, so the reader is also checked against real builder
  // output and not just the tables the fixture stores.
  EXPECT_EQ(get_domain_concepts(compiled_domain().string(), true), Names{"Aa"});
}

TEST_F(DomainInfo, BrokenCaptureTableIsAnError) {
  const fs::path dom = domain("root/trimel/entity.dom", {"Aa"});
  {
    // The inner block releases the handle before the domain is opened again below. The stored text
    // is valid JSON of the wrong shape, an array where a map is expected, so the failure comes
    // from the conversion and not from parsing.
    auto db = tir::afst::serialization::open_file(dom);
    const std::string text = "[\"not\",\"a map\"]";
    tir::afst::serialization::store_binary_data(db.get(), "uniq_capture_map", "", text.data(),
                                                text.size());
  }
  EXPECT_THROW(get_domain_concepts(dom.string(), true), Json::type_error);
}

class DomainListConcepts : public DomainInfo {
 protected:
  // The list lookup has no folder parameter, so both variables point into the temporary tree. The
  // base class is constructed first, which makes at() and trimel() usable in these initialisers.
  DomainListConcepts()
      : root_("VEXLAN_ROOT", at("root").c_str()), data_("VEXLAN_TRIMEL", trimel().c_str()) {}

 private:
  ScopedEnv root_;
  ScopedEnv data_;
};

TEST_F(DomainListConcepts, DescribedDomainsGiveTheirListOthersTheirCaptureNames) {
  domain("root/trimel/persons.dom", {"Unlisted"});
  write("root/trimel/persons.dom_info", "{\"concepts\":[\"Person\"]}");
  domain("root/trimel/cities.dom", {"City", "$tmp"});

  // A described domain contributes its description alone, so "Unlisted" doesn't appear;
  // get_domain_concepts would join the two sources. "cities" has no description and falls back to
  // its capture names, where the flag removes "$tmp".
  EXPECT_EQ(get_domain_list_concepts("persons,cities", true), (Names{"City", "Person"}));
  EXPECT_EQ(get_domain_list_concepts(std::string("cities"), false), (Names{"$tmp", "City"}));
  // A description whose concepts are null lists none, so the compiled names count.
  write("root/trimel/persons.dom_info", "{\"concepts\":null}");
  EXPECT_EQ(get_domain_list_concepts("persons", true), Names{"Unlisted"});
}

TEST_F(DomainListConcepts, EveryPieceMustResolve) {
  domain("root/trimel/cities.dom", {"City"});
  struct Case {
    const char* list;
    std::string message;
  };
  // One bad piece fails the whole list. A trailing comma makes an empty last piece, and blanks
  // aren't trimmed, hence the two spaces before "cities" in the second message. "../trimel/cities"
  // is refused even though it leads back into the data folder.
  for (const Case& c : std::vector<Case>{
           {"cities,", "Domain file not found. "},
           {"cities, cities", "Domain file not found.  cities"},
           {"cities,nowhere", "Domain file not found. nowhere"},
           {"../trimel/cities", "Domain name may not leave the data folders: ../trimel/cities"}}) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(message_of<tir::Exception>([&] { get_domain_list_concepts(c.list, true); }),
              c.message);
  }
  // A null list has to raise an exception of its own before it is treated as text.
  EXPECT_EQ(message_of<tir::Exception>([] { get_domain_list_concepts(nullptr, true); }),
            "Domain list is null");
}

}  // namespace

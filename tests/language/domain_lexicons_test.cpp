/*
 * Tests how lexicons and lexicon information stored in a domain file end up in a DomainFacade.
 * Each test writes a fresh domain file through the fixture, opens it as a database and passes it
 * to load_lexicons or load_lexicon_info. The first is judged by which row answers a probe word
 * under which stream type, the second by comparing the whole information document. Both are also
 * tried with absent and with bad data, to pin down what remains in the facade afterwards.
 */
#include "language/domain_lexicons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-afst/serialization.h"
#include "domain/domain_facade.h"
#include "foundation/exception.h"
#include "language/lexicon_facade.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/temp_dir.h"

namespace {

using tir::testing::LexiconRow;
using Texts = std::vector<std::string>;

// A row whose lexicon answers the word "w" with the row's own name, so tests can tell which row
// a facade came from.
LexiconRow row(const std::string& stream, const std::string& attributes = "") {
  // With no attributes given, the row reads its own stream: row("stem") is named "entities_stem",
  // has the attributes "input=stem" and maps "w" to "stem".
  return {
      "entities_" + stream, attributes.empty() ? "input=" + stream : attributes, {{"w", stream}}};
}

class DomainLexicons : public ::testing::Test {
 protected:
  // Writes the rows to a new domain file and returns it opened. Tests may call this repeatedly, as
  // the loops over cases do.
  std::shared_ptr<sqlite3> write(const std::vector<LexiconRow>& rows,
                                 const std::string& lexicon_info = "") {
    // The counter is raised before use, so the files of one test are d1.dom, d2.dom and so on, and
    // no call reuses an earlier file.
    const auto path = dir.path() / ("d" + std::to_string(++files) + ".dom");
    tir::testing::write_domain_file(path, rows, lexicon_info);
    return tir::afst::serialization::open_file(path);
  }

  // Stream type -> the answer of its lexicon to "w", in iteration order.
  static std::vector<std::pair<int, Texts>> lexicons_of(const tir::DomainFacade& facade) {
    // A vector of pairs makes the comparison cover order as well as content, so expected lists
    // must follow the iteration order of the facade, which is ascending by stream type.
    std::vector<std::pair<int, Texts>> found;
    for (const auto& [type, lexicon] : facade.lexicons) {
      found.emplace_back(static_cast<int>(type), lexicon->up("w"));
    }
    return found;
  }

  tir::testing::TempDir dir;
  int files = 0;
};

// Where two names share a stream type, as lemma and stem share 1, only one lexicon is filed. The
// cases put the losing row first in the file, which shows that the precedence belongs to the
// loader and not to the row order.
TEST_F(DomainLexicons, OneLexiconPerStreamTypeTheFirstNameWins) {
  struct Case {
    const char* what;
    std::vector<LexiconRow> rows;
    std::vector<std::pair<int, Texts>> expected;
  };
  const std::vector<Case> cases = {
      {"no entities rows", {{"token_encoder", "", {{"w", "x"}}}}, {}},
      {"lemma hides stem", {row("stem"), row("lemma")}, {{1, {"lemma"}}}},
      {"normalized_lemma hides normalized_stem",
       {row("normalized_stem"), row("normalized_lemma")},
       {{3, {"normalized_lemma"}}}},
      {"literal and stem, literal first",
       {row("stem"), row("literal")},
       {{0, {"literal"}}, {1, {"stem"}}}},
      {"canonical is keyed 6", {row("canonical")}, {{6, {"canonical"}}}},
      {"every stream",
       {row("literal"), row("stem"), row("normalized_literal"), row("normalized_stem"),
        row("component"), row("head"), row("canonical")},
       {{0, {"literal"}},
        {1, {"stem"}},
        {2, {"normalized_literal"}},
        {3, {"normalized_stem"}},
        {4, {"component"}},
        {5, {"head"}},
        {6, {"canonical"}}}},
      {"a row name that is no stream name", {row("words", "input=literal")}, {}},
  };
  for (const Case& c : cases) {
    tir::DomainFacade facade("d");
    tir::load_lexicons(facade, write(c.rows));
    EXPECT_EQ(lexicons_of(facade), c.expected) << c.what;
  }
}

// Lexicons are filed under the stream of their row; the stream they read is their own "input".
TEST_F(DomainLexicons, RowStreamKeysTheFacadeInputAttributeSetsItsStream) {
  tir::DomainFacade facade("d");
  // The literal row is filed under literal but reads stem. The head row has attributes without an
  // "input", so its stream falls back to literal, not to head.
  tir::load_lexicons(facade, write({row("literal", "input=stem"), row("head", "lang=en")}));
  ASSERT_EQ(facade.lexicons.size(), 2U);
  EXPECT_EQ(facade.lexicons.at(tir::literal_stream)->input_stream, tir::stem_stream);
  EXPECT_EQ(facade.lexicons.at(tir::head_stream)->input_stream, tir::literal_stream);
}

// A type that is already filled keeps its lexicon, checked by pointer identity, while the file's
// literal row still fills the free type 0.
TEST_F(DomainLexicons, LexiconsAlreadyPresentStay) {
  tir::DomainFacade facade("d");
  auto earlier = std::make_shared<tir::core::LexiconFacade>(
      tir::testing::domain_lexicon_network({{"w", "earlier"}}), "earlier", "");
  facade.lexicons[tir::stem_stream] = earlier;
  tir::load_lexicons(facade, write({row("stem"), row("literal")}));
  EXPECT_EQ(facade.lexicons.at(tir::stem_stream), earlier);
  EXPECT_EQ(lexicons_of(facade),
            (std::vector<std::pair<int, Texts>>{{0, {"literal"}}, {1, {"earlier"}}}));
}

TEST_F(DomainLexicons, NoDatabaseLoadsNothing) {
  tir::DomainFacade facade("d");
  facade.info = std::make_shared<nlohmann::json>(nlohmann::json::object());
  tir::load_lexicons(facade, nullptr);
  tir::load_lexicon_info(facade, nullptr);
  EXPECT_TRUE(facade.lexicons.empty());
  EXPECT_EQ(*facade.info, nlohmann::json::object());
}

// A bad row ends the load with an error that names it; what was filed before it stays.
TEST_F(DomainLexicons, BadRowsEndTheLoad) {
  const std::string garbage = "garbage";
  {
    auto db = write({row("canonical")});
    // The broken row is added to the open database directly, because the row helper can only
    // describe a network built from word pairs.
    tir::afst::serialization::store_binary_data(db.get(), "entities_component", "input=component",
                                                garbage.data(), garbage.size());
    tir::DomainFacade facade("d");
    try {
      tir::load_lexicons(facade, db);
      FAIL() << "no error for an unreadable network";
    } catch (const tir::Exception& error) {
      EXPECT_STREQ(error.what(),
                   "The row [entities_component] of the domain file does not hold a valid "
                   "lexicon: Could not read data from stream.");
    }
    // Canonical survives although its key 6 is above component's 4: the load does not run in key
    // order, and canonical is filed before component is read.
    EXPECT_EQ(lexicons_of(facade), (std::vector<std::pair<int, Texts>>{{6, {"canonical"}}}));
  }
  {
    // Built before its type is checked: a bad "stem" row fails even behind a good "lemma" row.
    auto db = write({row("lemma"), row("stem", "input=Stem")});
    tir::DomainFacade facade("d");
    try {
      tir::load_lexicons(facade, db);
      FAIL() << "no error for a bad input attribute";
    } catch (const tir::Exception& error) {
      EXPECT_STREQ(error.what(),
                   "The row [entities_stem] of the domain file does not hold a valid lexicon: "
                   "map::at");
    }
    EXPECT_EQ(lexicons_of(facade), (std::vector<std::pair<int, Texts>>{{1, {"lemma"}}}));
  }
}

TEST_F(DomainLexicons, LexiconInfoIsStoredUnderDomLexicons) {
  struct Case {
    const char* what;
    std::string data;
    nlohmann::json before;
    nlohmann::json after;
  };
  const auto stats = nlohmann::json::parse(R"({"entries":3,"names":["a","b"]})");
  // The value may be any JSON type and replaces an earlier "lexicons" entry: "old" becomes 7,
  // while dom_filename and dom_info are kept.
  const std::vector<Case> cases = {
      {"an object", stats.dump(), nlohmann::json::object(), {{"dom", {{"lexicons", stats}}}}},
      {"an array unchanged",
       "[1, \"two\", null]",
       nlohmann::json::object(),
       {{"dom", {{"lexicons", nlohmann::json::parse("[1,\"two\",null]")}}}}},
      {"next to what dom holds",
       "7",
       {{"dom", {{"dom_filename", "d.dom"}, {"lexicons", "old"}}}, {"dom_info", 1}},
       {{"dom", {{"dom_filename", "d.dom"}, {"lexicons", 7}}}, {"dom_info", 1}}},
      {"white space around the value",
       " \n{}\n ",
       nlohmann::json::object(),
       {{"dom", {{"lexicons", nlohmann::json::object()}}}}},
  };
  for (const Case& c : cases) {
    tir::DomainFacade facade("d");
    facade.info = std::make_shared<nlohmann::json>(c.before);
    tir::load_lexicon_info(facade, write({}, c.data));
    EXPECT_EQ(*facade.info, c.after) << c.what;
  }
}

TEST_F(DomainLexicons, WithoutLexiconInfoTheInformationStaysAsItWas) {
  tir::DomainFacade facade("d");
  facade.info = std::make_shared<nlohmann::json>(nlohmann::json{{"dom", {{"x", 1}}}});
  tir::load_lexicon_info(facade, write({row("literal")}));
  EXPECT_EQ(*facade.info, (nlohmann::json{{"dom", {{"x", 1}}}}));

  // Without lexicon information, a facade that has no document does not get an empty one either.
  tir::DomainFacade bare("d");
  tir::load_lexicon_info(bare, write({row("literal")}));
  EXPECT_EQ(bare.info, nullptr);
}

// The row is named, and so is what the JSON reader found; nesting that the information
// document's writers could not recurse through is refused like broken text.
TEST_F(DomainLexicons, InvalidLexiconInfoThrowsAndChangesNothing) {
  const std::string prefix =
      "The row [lexicon_info] of the domain file does not hold a valid JSON document: "
      "[json.exception.parse_error.101] parse error at ";
  // The brackets balance, so this text is well-formed JSON and is refused for its depth of 100000
  // alone.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& data : {std::string("{"), std::string("{} {}"), std::string("[1,]"),
                                  std::string("not json"), deep}) {
    // Cuts the trace to 20 characters, since the deep input is 200000 long.
    SCOPED_TRACE(data.substr(0, 20));
    tir::DomainFacade facade("d");
    const nlohmann::json before{{"dom", {{"lexicons", "old"}}}};
    facade.info = std::make_shared<nlohmann::json>(before);
    try {
      tir::load_lexicon_info(facade, write({}, data));
      // Unlike FAIL, this does not return from the test, so the document is still compared and the
      // remaining inputs still run.
      ADD_FAILURE() << "loaded";
    } catch (const tir::Exception& error) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test;
      // the position and detail after it differ per input.
      EXPECT_EQ(std::string(error.what()).rfind(prefix, 0), 0u) << error.what();
    }
    EXPECT_EQ(*facade.info, before);
  }
}

// The loader makes the information document first; a facade without one still gets the value.
TEST_F(DomainLexicons, LexiconInfoCreatesAMissingInformationDocument) {
  tir::DomainFacade facade("d");
  tir::load_lexicon_info(facade, write({}, "[]"));
  // Must be an ASSERT, as the next line dereferences the pointer.
  ASSERT_NE(facade.info, nullptr);
  EXPECT_EQ(*facade.info, (nlohmann::json{{"dom", {{"lexicons", nlohmann::json::array()}}}}));
}

}  // namespace

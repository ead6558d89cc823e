// Loading several domains by name in one call through the object layer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/domain_collection.h"
#include "tests/api/object_layer_fixture.h"

namespace {

using vexlan::common::Options;
using vexlan::engine::Engine;
using vexlan::testing::count_of;
using vexlan::testing::HostFixture;

// A text with n commas gives n + 1 names: "a," gives "a" and an empty name, and "," gives two
// empty ones. The empty text is the exception, since it gives no name at all. Blanks stay part of
// the name they touch.
TEST(DomainNames, EveryCommaSeparatedPieceCounts) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{
      {"", {}},          {"a", {"a"}},    {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}}, {",", {"", ""}}, {",a", {"", "a"}},   {" a , b ", {" a ", " b "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tir::split_domain_names(c.text), c.names);
  }
}

// The cases below call the library through its main-road exports (analysis, domains, result
// JSON); the build enables them where the library defines those exports.
#ifdef VEXLAN_OBJECT_LAYER_HOST_TESTS

class DomainCollection : public HostFixture {
 protected:
  DomainCollection() : engine(engine_options()) {}
  Engine engine;
};

// The count of 1 is the fixture's own hold on the engine, so it shows that nothing else was left
// holding it.
TEST_F(DomainCollection, NoNamesLoadNothing) {
  EXPECT_TRUE(tir::make_domain_collection(engine, std::vector<std::string>{}, {}).empty());
  EXPECT_TRUE(tir::make_domain_collection(engine, std::string(), {}).empty());
  EXPECT_EQ(count_of(engine), 1);
}

TEST_F(DomainCollection, OneDomainPerNameInOrder) {
  const std::string first = sample_domain("first");
  const std::string second = sample_domain("second");
  const Options options{{"annotation_filter", ".*"}};
  {
    const auto domains = tir::make_domain_collection(engine, {first, second, first}, options);
    ASSERT_EQ(domains.size(), 3u);
    // A domain's options are the caller's plus a "name" entry, which is how the checks below tell
    // the domains apart.
    EXPECT_EQ(domains[0].options(), (Options{{"annotation_filter", ".*"}, {"name", first}}));
    EXPECT_EQ(domains[1].options().at("name"), second);
    EXPECT_EQ(domains[2].options().at("name"), first);
    // A name given twice is loaded twice.
    EXPECT_NE(domains[0].handle(), domains[2].handle());
    for (const auto& domain : domains) EXPECT_EQ(count_of(domain), 1);
    // The fixture's hold plus one for each live domain: 1 + 3 = 4. When the block ends the domains
    // give theirs back, and the count is 1 again.
    EXPECT_EQ(count_of(engine), 4);
  }
  EXPECT_EQ(count_of(engine), 1);

  const auto from_text = tir::make_domain_collection(engine, first + "," + second, options);
  ASSERT_EQ(from_text.size(), 2u);
  EXPECT_EQ(from_text[1].options().at("name"), second);
}

// When a later name fails, the caller gets an exception and no collection, so the domain already
// loaded for the first name must be released on the way out. If it were kept, the engine's count
// would stay above 1.
TEST_F(DomainCollection, AFailingNameReleasesTheDomainsBeforeIt) {
  const std::string first = sample_domain("first");
  const std::string missing = (dir.path() / "missing.dom").string();
  struct Case {
    std::string name;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{
      {"missing second of three", {first, missing, first}},
      {"empty second of three", {first, "", first}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(tir::make_domain_collection(engine, c.names, {}), std::exception);
    EXPECT_EQ(count_of(engine), 1);
  }
  // The text overload passes the empty name between two commas on.
  EXPECT_THROW(tir::make_domain_collection(engine, first + ",," + first, {}), std::exception);
  EXPECT_EQ(count_of(engine), 1);
}

TEST_F(DomainCollection, OptionsThatAreNotTextFailBeforeAnyLoad) {
  // The byte \xff is not valid UTF-8, so the JSON library throws its type_error when the options
  // are written out. Asking for exactly that type shows that the options failed, not the load of
  // "a".
  EXPECT_THROW(tir::make_domain_collection(engine, std::vector<std::string>{"a"}, {{"x", "\xff"}}),
               nlohmann::json::type_error);
  EXPECT_EQ(count_of(engine), 1);
}

#endif  // VEXLAN_OBJECT_LAYER_HOST_TESTS

}  // namespace

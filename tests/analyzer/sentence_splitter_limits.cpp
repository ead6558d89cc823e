// Runs with VEXLAN_MAX_FIELD_SIZE=10 and VEXLAN_MAX_VALUE_SIZE=5 set by CTest: the limits are
// read once when the library loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/sentence_splitter.h"
#include "tests/support/split_document.h"

namespace tir {
namespace {

using Sentences = std::vector<std::string>;

TEST(FieldLineLimits, ComeFromTheEnvironment) {
  EXPECT_EQ(max_field_size(), 10);
  EXPECT_EQ(max_value_size(), 5);
}

TEST(FieldLineLimits, LongerFieldsOrValuesAreNoFields) {
  struct Case {
    const char* name;
    const char* text;
    Sentences expected;
  };
  // With the default limits (60, 80) each of these texts is cut after its field line.
  const std::vector<Case> cases = {
      {"field too long",
       "Intro line\nName: Jo\nCity: Paris",
       {"Intro line\nName: Jo\nCity: Paris"}},
      {"value too long", "Intro\nN: John\nCity: Paris", {"Intro\nN: John\nCity: Paris"}},
      {"both short", "Intro\nN: Jo\nCity: Paris", {"Intro\nN: Jo", "City: Paris"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SplitDocument document(c.text);
    document.split_rule_based();
    EXPECT_EQ(document.sentences(), c.expected);
  }
}

}  // namespace
}  // namespace tir

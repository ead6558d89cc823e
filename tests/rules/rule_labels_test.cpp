/*
 * Pins down three things with case tables: which predicates accept a label, judged mainly by its
 * top bits, what text a kind prints as, and how two environment variables become a result cap and
 * a debug switch. Each test walks its own table and calls the function anew for every row. The
 * environment tests set the variable inside the loop, so an implementation that remembered the
 * first value it read would fail on later rows.
 */
#include "rules/rule_labels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace matcher = tir::matcher;

TEST(RuleLabels, PredicatesOverLabelKinds) {
  struct Case {
    std::uint32_t label;
    bool concept_begin;
    bool capture_group;
    bool capture_begin;
    bool capture_end;
    bool submatcher;
  };
  // In these rows a concept begin is a label with bits 28 and 29 both set, and a submatcher also
  // needs bit 31: 0xB0000002 passes both tests, 0x30000007 only the first, 0xA0000003 neither.
  const std::vector<Case> cases = {
      // Plain labels count as capture-group labels.
      {0x00000000, false, true, false, false, false},
      {0x00000005, false, true, false, false, false},
      {0x00FFFFFF, false, true, false, false, false},
      {0x10000007, false, false, false, false, false},
      {0x20000007, false, false, false, false, false},
      {0x30000007, true, false, false, false, false},
      {0x40000007, false, false, false, false, false},
      {0x05000000, false, false, false, false, false},
      {0x50000007, false, false, false, false, false},
      {0x60000007, false, true, true, false, false},
      // A sub-kind keeps the capture-group test but not the exact begin test.
      {0x61000007, false, true, false, false, false},
      // Capture ends pass the concept-begin test as well (bits 28 and 29).
      {0x70000007, true, true, false, true, false},
      {0x71000007, true, true, false, false, false},
      {0x80000000, false, false, false, false, false},
      {0x90000000, false, false, false, false, false},
      {0xA0000003, false, false, false, false, false},
      {0xB0000002, true, false, false, false, true},
      {0xC0000000, false, false, false, false, false},
      {0xC3000000, false, false, false, false, false},
      {0xF0000000, true, true, false, false, true},
      {0xFFFFFFFE, true, true, false, false, true},
      // The label of items without one fails every test.
      {matcher::invalid_id, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Hexadecimal, so that a failure names the label as the table writes it.
    SCOPED_TRACE(::testing::Message() << std::hex << c.label);
    EXPECT_EQ(matcher::is_concept_begin(c.label), c.concept_begin);
    EXPECT_EQ(matcher::is_capture_group(c.label), c.capture_group);
    EXPECT_EQ(matcher::is_capture_group_begin(c.label), c.capture_begin);
    EXPECT_EQ(matcher::is_capture_group_end(c.label), c.capture_end);
    EXPECT_EQ(matcher::is_submatcher(c.label), c.submatcher);
  }
}

TEST(RuleLabels, PrintedKindNames) {
  struct Case {
    std::uint32_t kind;
    const char* text;
  };
  // Texts are compared letter for letter, so respelling a name in the printer fails here.
  const std::vector<Case> cases = {
      {0x00000000, "LABLE"},
      {0x10000000, "TK"},
      {0x20000000, "CNCPT"},
      {0x30000000, "CNCPT_BEG"},
      {0x40000000, "CNCPT_END"},
      {0x50000000, "ATT"},
      {0x60000000, "CAPBEG"},
      {0x70000000, "CAPEND"},
      {0x80000000, "SHRTMATCH"},
      {0x90000000, "ANYTK"},
      {0xA0000000, "PROP"},
      {0xC0000000, "NEGATION"},
      {0xC3000000, "VEX_NEGATION_END"},
      // The value is compared whole: ids, sub-kinds and the unnamed kinds need a mapping.
      {0x10000001, "NEED MAPPING:x10000001"},
      {0x31000000, "NEED MAPPING:x31000000"},
      {0xB0000000, "NEED MAPPING:xb0000000"},
      {0xC1000000, "NEED MAPPING:xc1000000"},
      {0xC2000000, "NEED MAPPING:xc2000000"},
      {0xFFFFFFFF, "NEED MAPPING:xffffffff"},
  };
  for (const Case& c : cases) {
    // A fresh stream for each row, since an unmapped kind changes the number base of the stream it
    // is printed to.
    std::ostringstream out;
    // The printer must return the very stream it was given, which lets callers chain further
    // output as the next test does.
    EXPECT_EQ(&matcher::forward::print_type_string(out, c.kind), &out);
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST(RuleLabels, AnUnmappedKindLeavesTheStreamInHexadecimal) {
  std::ostringstream out;
  matcher::forward::print_type_string(out, 0x31000000u) << ' ' << 255;
  EXPECT_EQ(out.str(), "NEED MAPPING:x31000000 ff");

  // A named kind sets no number base, so 255 stays decimal. This needs its own stream, because the
  // first one still prints in hexadecimal.
  std::ostringstream named;
  matcher::forward::print_type_string(named, 0x30000000u) << ' ' << 255;
  EXPECT_EQ(named.str(), "CNCPT_BEG 255");
}

// Unset gives the default of 100, while a set value without leading digits gives 0, not the
// default. Leading blanks are skipped, reading stops at the first non-digit ("7x" is 7), negatives
// pass through, and 99999999999 is held at the largest 32-bit int.
TEST(RuleLabels, ResultsCapFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    int cap;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 100}, {"25", 25},  {"abc", 0}, {"", 0},
      {"7x", 7},           {" 12", 12}, {"-3", -3}, {"99999999999", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    tir::testing::ScopedEnv environment("VEXLAN_MAX_RESULTS", c.value ? c.value->c_str() : nullptr);
    EXPECT_EQ(matcher::get_vexlan_max_results(), c.cap);
  }
}

// Any number but zero turns the switch on, negatives included; text that is no number counts as
// zero and leaves it off.
TEST(RuleLabels, DebugResultsSwitchFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false}, {"0", false}, {"abc", false}, {"1", true}, {"-1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    tir::testing::ScopedEnv environment("VEXLAN_DEBUG_MAX_RESULTS",
                                        c.value ? c.value->c_str() : nullptr);
    EXPECT_EQ(matcher::debug_vexlan_max_results(), c.on);
  }
}

}  // namespace

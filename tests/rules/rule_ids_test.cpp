// What rule names say about their rules: namespace path and priority group.
#include "rules/rule_ids.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "domain/domain_facade.h"

namespace {

TEST(RuleIds, NamespaceIsThePathBeforeTheLastSourceMark) {
  const std::pair<const char*, const char*> cases[] = {
      {"rule_grammar_$MCF:0_a.vex__l001_rule:Extra", "grammar"},
      // Underscores inside the path stay.
      {"rule_people_names_$MCF:0_a.vex__l001_rule:Name", "people_names"},
      // Greedy: up to the underscore before the last source mark.
      {"rule_x_$MCF:1_y_$MCF:2_rule:z", "x_$MCF:1_y"},
      // No namespace part: "rule_" is followed by the mark at once.
      {"rule_$MCF:0_a.vex__l003_rule:Alt", ""},
      // The mark may not borrow the underscore of "rule_", nor may a path start before it.
      {"rule_$MCF:0_x_$MCF:1_rule:y", "$MCF:0_x"},
      {"rule__$MCF:0_rule:y", ""},
      {"rule_a\nb_$MCF:0_rule:c\nd", "a\nb"},
      {"rule_grammar_rule:Extra", ""},
      {"grammar_$MCF:0_rule:Extra", ""},
      {"", ""},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(tir::get_namespace(id), expected) << id;
}

TEST(RuleIds, PriorityGroupRunsFromTheLastGroupMarkToTheLastUnderscore) {
  const std::pair<const char*, const char*> cases[] = {
      {"rule_e_$MCF:0_a.vex__l002_$GRUUID:8f09fb7a-20c6-0_rule:Ex{lxl}", "8f09fb7a-20c6-0"},
      {"rule_e_$MCF:0_a.vex__l002_$GRUUID:group_rule:Ex", "group"},
      // Greedy: an underscore in the rule text moves the group's end.
      {"rule_e_$MCF:0_$GRUUID:g-1_rule:a_b", "g-1_rule:a"},
      {"rule_e_$MCF:0_$GRUUID:a-1_$GRUUID:b-2_rule:x", "b-2"},
      {"rule_grammar_$MCF:0_a.vex__l001_rule:Extra", ""},
      {"rule_e_$MCF:0_$GRUUID:nounderscore", ""},
      // The last mark has no underscore after it: the group starts at the one before.
      {"rule_e_$MCF:0_$GRUUID:g-1_x$GRUUID:tail", "g-1"},
      {"rule_e_$MCF:0_$GRUUID:g-1$GRUUID:_", ""},
      // A mark that starts inside "rule_" does not count.
      {"rule$GRUUID:a_b", ""},
      {"rule_$GRUUID:a_b", "a"},
      {"rule_$GRUUID:_", ""},
      {"rule_x\n$GRUUID:a\nb_c\nd", "a\nb"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(tir::get_priority_group(id), expected) << id;
}

TEST(RuleIds, CountRuleSumsEveryCollection) {
  tir::DomainFacade facade("test");
  EXPECT_EQ(tir::count_rule(facade), 0u);
  facade.rule_collections.emplace_back(
      "grammar", tir::RuleCollectionBase("grammar", "a", tir::plain_collection));
  facade.rule_collections.back().second.rules.resize(2);
  facade.rule_collections.emplace_back(
      "instances", tir::RuleCollectionBase("instances", "instances", tir::plain_collection));
  facade.rule_collections.emplace_back(
      "unnamed", tir::RuleCollectionBase("unnamed", "b", tir::priority_group));
  facade.rule_collections.back().second.rules.resize(3);
  EXPECT_EQ(tir::count_rule(facade), 5u);
}

}  // namespace

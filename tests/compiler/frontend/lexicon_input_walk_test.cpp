/*
 * Runs the two lexicon passes over syntax trees instead of plain entry lists. The visit pass walks
 * the statements, going into namespaces and priority groups, records a normalised form beside each
 * entry that needs one and files warnings and errors under the Blackboard's source name. The apply
 * pass then puts the recorded forms in place of the texts, so it has no effect without a visit
 * before it. The fixture makes the Blackboard's diagnostics the thread's current target, because
 * the tests read the reports through it.
 */
#include <gtest/gtest.h>
#include <boost/variant/get.hpp>

#include <string>
#include <vector>

#include "compiler/frontend/ast.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/lexicon_input.h"
#include "tests/support/source_ranges.h"

namespace {

namespace is = tir::compiler::input_stream;
namespace node = tir::compiler::ast::node;
namespace results = tir::compiler::results;
using tir::compiler::Blackboard;
using tir::compiler::DiagnosticsScope;
using tir::compiler::DiagnosticsTarget;
using tir::compiler::ast::Position;

Position at_line(int line) { return tir::testing::blank_line_start(line); }

node::Lexicon lexicon(const std::string& input, std::vector<std::pair<std::string, int>> entries) {
  node::Lexicon result;
  // An empty `input` adds no option at all, which leaves the stream unknown and the entries as
  // written.
  if (!input.empty()) result.options.emplace_back("input", input);
  for (auto& [text, line] : entries) {
    node::LexiconEntry entry;
    entry.text = text;
    entry.location = at_line(line);
    result.entries.push_back(std::move(entry));
  }
  return result;
}

std::vector<std::string> texts(const node::Lexicon& lexicon) {
  std::vector<std::string> out;
  for (const auto& entry : lexicon.entries) out.push_back(entry.text);
  return out;
}

const node::Lexicon& lexicon_at(const node::Statements& statements, std::size_t i) {
  // Fails by exception if the index is out of range or the statement is no lexicon. The reference
  // points into the tree, so one taken before a pass shows what the pass changed.
  return boost::get<node::Lexicon>(statements.at(i));
}

class InputStreamWalk : public ::testing::Test {
 protected:
  // The results are read through the thread's target, so the Blackboard's is made current.
  InputStreamWalk() : scope_(board_.diagnostics) {
    board_.set_source_filename("a.vex");
    board_.diagnostics.warning_mask = ~0ULL;
  }
  // The destructor's body runs before the members are destroyed, so scope_ still has the board's
  // target current during the reset.
  ~InputStreamWalk() override { results::ApiErrorInfo::reset(); }

  // A source with lexicons of several streams at the top, in a namespace, in a namespace's
  // priority group, and a rule between them that the passes must walk past.
  static node::Root sample() {
    // The tests address the statements by index: at the top 0 is a normalised lexicon, 1 the rule,
    // 2 the namespace and 3 the canonical lexicon; in the namespace 0 is the head lexicon, 1 the
    // one without an option and 2 the group, which holds two more.
    node::Root root;
    root.statements.emplace_back(lexicon("normalized_literal", {{"Café - Bar", 2}, {"Ünïon", 3}}));
    node::Rule rule;
    node::RuleToken token;
    // The same text as a lexicon entry that does get normalised, so a pass that touched rules
    // would show.
    token.literal = "Café - Bar";
    rule.capture.elements.emplace_back(token);
    root.statements.emplace_back(rule);
    node::Namespace space;
    space.name = "ns";
    space.statements.emplace_back(lexicon("\"head\"", {{"ÉCOLE - Haus", 5}}));
    space.statements.emplace_back(lexicon("", {{"Café - Bar", 6}}));
    node::PriorityGroup chain;
    chain.statements.emplace_back(
        lexicon("normalized_stem", {{"x - Y", 8}, {R"("""Raw - Ä""")", 9}, {"a-b - C", 10}}));
    chain.statements.emplace_back(lexicon("literal", {{"Café - Bar", 11}}));
    space.statements.emplace_back(node::PriorityGroup(chain));
    root.statements.emplace_back(space);
    root.statements.emplace_back(lexicon("canonical", {{"Café - Bar", 12}}));
    return root;
  }

  Blackboard board_;
  DiagnosticsScope scope_;
};

TEST_F(InputStreamWalk, RecordsThenAppliesAtAnyDepth) {
  node::Root root = sample();
  is::visit(board_, root);

  const auto& top = lexicon_at(root.statements, 0);
  const auto& space = boost::get<node::Namespace>(root.statements.at(2));
  const auto& chain = boost::get<node::PriorityGroup>(space.statements.at(2));
  // Between the passes both forms are there.
  EXPECT_EQ(texts(top), (std::vector<std::string>{"Café - Bar", "Ünïon"}));
  EXPECT_EQ(top.entries[0].normalized, std::optional<std::string>("cafe bar"));
  EXPECT_EQ(top.entries[1].normalized, std::optional<std::string>("union"));
  EXPECT_EQ(lexicon_at(space.statements, 0).entries[0].normalized,
            std::optional<std::string>("école - haus"));
  EXPECT_FALSE(lexicon_at(space.statements, 1).entries[0].normalized);
  EXPECT_FALSE(lexicon_at(chain.statements, 0).entries[1].normalized);  // raw

  EXPECT_STREQ(results::to_string(),
               "{\"return\":true,\"sink\":{\"a.vex\":["
               "{\"code\":128,\"column\":0,\"line\":2,\"msg\":\"lexicon entry 'Café - Bar' has "
               "been normalized to 'cafe bar'\",\"type\":\"warning\"},"
               "{\"code\":128,\"column\":0,\"line\":8,\"msg\":\"lexicon entry 'x - Y' has been "
               "normalized to 'x y'\",\"type\":\"warning\"}]}}");

  is::apply(board_, root);
  EXPECT_EQ(texts(top), (std::vector<std::string>{"cafe bar", "union"}));
  EXPECT_EQ(texts(lexicon_at(space.statements, 0)), std::vector<std::string>{"école - haus"});
  EXPECT_EQ(texts(lexicon_at(space.statements, 1)), std::vector<std::string>{"Café - Bar"});
  EXPECT_EQ(texts(lexicon_at(chain.statements, 0)),
            (std::vector<std::string>{"x y", R"("""Raw - Ä""")", "a-b - c"}));
  EXPECT_EQ(texts(lexicon_at(chain.statements, 1)), std::vector<std::string>{"Café - Bar"});
  EXPECT_EQ(texts(lexicon_at(root.statements, 3)), std::vector<std::string>{"Café - Bar"});
  // Rules are not lexicons.
  const auto& rule = boost::get<node::Rule>(root.statements.at(1));
  EXPECT_EQ(boost::get<node::RuleToken>(rule.capture.elements.at(0)).literal,
            std::optional<std::string>("Café - Bar"));
}

TEST_F(InputStreamWalk, MaskedWarningStillNormalises) {
  // All bits but 128, the code of this warning: the report is dropped while the form is still
  // recorded and applied.
  board_.diagnostics.warning_mask = ~0ULL & ~std::uint64_t{128};
  node::Root root = sample();
  is::visit(board_, root);
  is::apply(board_, root);
  EXPECT_EQ(texts(lexicon_at(root.statements, 0)), (std::vector<std::string>{"cafe bar", "union"}));
  EXPECT_STREQ(results::to_string(), R"({"return":true,"sink":null})");
}

TEST_F(InputStreamWalk, ApplyWithoutVisitChangesNothing) {
  node::Root root = sample();
  is::apply(board_, root);
  EXPECT_EQ(texts(lexicon_at(root.statements, 0)),
            (std::vector<std::string>{"Café - Bar", "Ünïon"}));
  EXPECT_STREQ(results::to_string(), R"({"return":true,"sink":null})");
}

TEST_F(InputStreamWalk, MalformedEntryIsAnErrorAndTheOthersGoOn) {
  node::Root root;
  root.statements.emplace_back(lexicon("component", {{"caf\xC3", 4}, {"ÉCOLE", 5}}));
  ASSERT_NO_THROW(is::visit(board_, root));
  is::apply(board_, root);
  EXPECT_EQ(texts(lexicon_at(root.statements, 0)), (std::vector<std::string>{"caf\xC3", "école"}));
  EXPECT_TRUE(results::has_errors());
  const auto& sink = results::sink("a.vex");
  // One report for two entries: "ÉCOLE" is lowered without a warning, as component streams leave
  // dashes alone.
  ASSERT_EQ(sink.size(), 1u);
  EXPECT_EQ(sink[0].type, tir::compiler::DiagnosticsInfo::error);
  EXPECT_EQ(sink[0].line, 4);
  EXPECT_EQ(sink[0].column, 0);
  EXPECT_EQ(sink[0].message.rfind("lexicon entry is not valid UTF-8: ", 0), 0u) << sink[0].message;
}

// The passes file under the Blackboard whatever the thread's target, and leave that target as
// it found it.
TEST_F(InputStreamWalk, ReportsGoToTheBlackboardAndTheThreadsTargetIsKept) {
  DiagnosticsTarget other;
  other.source_filename = "other.vex";
  other.warning_mask = ~0ULL;
  // Stacked on the fixture's scope, so `other` is the thread's target while the passes run, and a
  // report filed through the thread would land there.
  DiagnosticsScope scope(other);
  node::Root root = sample();
  is::visit(board_, root);
  EXPECT_EQ(tir::compiler::current_diagnostics_target(), &other);
  is::apply(board_, root);
  EXPECT_EQ(tir::compiler::current_diagnostics_target(), &other);
  EXPECT_EQ(texts(lexicon_at(root.statements, 0)), (std::vector<std::string>{"cafe bar", "union"}));
  EXPECT_EQ(board_.diagnostics.sinks.sinks["a.vex"].size(), 2u);
  // results::sinks() reads the thread's target, here `other`, so the two warnings counted on the
  // board must not show up in it.
  EXPECT_TRUE(results::sinks().empty());
}

TEST_F(InputStreamWalk, WarningReporter) {
  // The reporter does not compare the two forms: equal ones are reported as well, which is what an
  // entry like "a _ b" needs.
  is::compiler_warning_different_normalization("a _ b", "a _ b", 7);
  EXPECT_STREQ(results::to_string(),
               "{\"return\":true,\"sink\":{\"a.vex\":[{\"code\":128,\"column\":0,\"line\":7,"
               "\"msg\":\"lexicon entry 'a _ b' has been normalized to 'a _ b'\","
               "\"type\":\"warning\"}]}}");
}

}  // namespace

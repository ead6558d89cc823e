// Rule tests written in the sources. Decorators before a rule ("@test: ...", "@expected: ...",
// "@dependency: ...", "@not_expected: ...", "@language: ...", "@stem: ...") describe sentences and
// the concepts the rule must (or must not) make of them. After a successful build the test pass
// analyses each sentence with an analyzer of its own, runs the freshly built domain over it
// through the public interface (the host's RuleTestHost), compares the result with the expectations
// and reports every test as diagnostics of its source, and the totals as one application note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/vexlan_results.h"
#include "compiler/builder/domain_builder_interface.h"
#include "compiler/frontend/ast.h"

namespace tir::compiler {

class Blackboard;

// Decorator texts longer than this are refused with an error: a test sentence is analysed and
// an expectation compared, and neither should cost more than the source that holds it.
inline constexpr std::size_t kMaxTestText = 64 * 1024;

// One expected concept: the text it must cover and its name (empty: the tested rule's concept).
struct ExpectedResult {
  // Parses "text = uri", split at the last '='; without '=' the whole is the text.
  explicit ExpectedResult(const std::string& spec);
  // The expectation a test without "expected" decorators has: its whole sentence as `uri`.
  ExpectedResult(const std::string& text, const std::string& uri);

  std::string text;
  std::string identifier;  // `text` without white space: what comparisons look at
  std::string uri;
  bool matched = false;
  std::vector<std::string> warnings;
};

// A concept name that must not appear in a test's result.
struct NotExpectedResult {
  std::string uri;
  std::vector<std::string> messages;
};

struct TestCase {
  std::string text;
  std::string language;
  std::vector<ExpectedResult> expected;
  std::vector<ExpectedResult> dependencies;
  std::vector<NotExpectedResult> not_expected;
};

// The text a concept of a result covers: the literals of its tokens joined by blanks.
struct TokenData {
  std::string text;
  std::string identifier;
};

// What the comparisons need of a result's concept.
struct CollectedConcept {
  std::string name;
  std::int32_t begin = 0;
  std::int32_t end = 0;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// The concepts of one result but "Sentence", in document order.
using CollectConcepts = std::vector<std::pair<CollectedConcept, TokenData>>;

// Trims blanks off `text` itself; returns it without white space, U+2019 read as "'".
std::string make_string_identifier(std::string& text);

// The concepts of `sentences` (the parsed result of one test) with the text each covers.
CollectConcepts collect_concepts(
    const vexlan::common::RawPtrList<vexlan::common::Annotation>& sentences);

// The host side of the test pass: the analyzer the tests run with and the domains under test,
// made by the layer that hosts the compiler (the C interface), so that the compiler does not
// reach it itself.
class RuleTestHost {
 public:
  virtual ~RuleTestHost() = default;
  // "Sentence" and every concept the domains under test and their dependencies make or import.
  virtual const std::set<std::string>& available_concepts() const = 0;
  // Analyses `text`, runs the domains over it and gives the concepts of the result.
  virtual CollectConcepts run(const std::string& text) = 0;
  // The result of the last run, printed for a failure report (with tags when `rich`).
  virtual std::string print_last(bool rich) const = 0;
};

// What the host installs: a check that the build's test language is usable (throws with the
// reason when not), and the maker of one build's test environment.
struct RuleTestHostFactory {
  void (*check_language)(Blackboard& bb) = nullptr;
  std::unique_ptr<RuleTestHost> (*make)(Blackboard& bb) = nullptr;
};
void install_rule_test_host_factory(RuleTestHostFactory factory);
// The installed factory; empty before a host installs one.
RuleTestHostFactory rule_test_host_factory();
// The installed factory's check and maker; tir::Exception when no host has installed one.
void check_rule_test_language(Blackboard& bb);
std::unique_ptr<RuleTestHost> make_rule_test_host(Blackboard& bb);

// Walks the pass's pending list over the statements of one source. Public for the tests: the
// decorator table is checked without an analyzer.
class StatementDecoratorsVisitor {
 public:
  using RuleCallback = std::function<void(const ast::node::Rule&)>;

  StatementDecoratorsVisitor(std::vector<TestCase>& pending, RuleCallback on_rule,
                             std::string build_language);

  void visit(const ast::node::Statements& statements);

 private:
  struct Walker;
  void decorator(const ast::node::StatementDecorator& decorator);
  TestCase* current_test();

  std::vector<TestCase>& pending_;
  RuleCallback on_rule_;
  bool enabled_ = true;
  std::ptrdiff_t current_ = -1;
  std::string language_;
  std::string build_language_;
};

// The test pass: made once per build that asks for tests, after the domain file was written.
class StatementDecorators : public DomainBuilderInterface {
 public:
  explicit StatementDecorators(Blackboard& bb);

  void open(const std::string& file) override;
  void collect(const ast::node::Root& root) override;
  void close(const std::string& file) override;
  // The application note with the totals.
  void finalize() override;

  // Checks the rule's concept references and runs the pending tests against it.
  void test(const ast::node::Rule& rule);
  void check_concpet_dependencies(const ast::node::Rule& rule);

  const std::map<std::string, std::int32_t>& counters() const { return counters_; }
  const std::set<std::string>& available_concepts() const { return available_; }

 private:
  void run(const ast::node::Rule& rule, const std::string& key, TestCase& test);
  void report_failure(const ast::node::Rule& rule);

  std::vector<TestCase> pending_;
  Blackboard& bb_;
  std::unique_ptr<RuleTestHost> host_;
  std::set<std::string> available_;
  std::string debug_id_;
  std::map<std::string, std::int32_t> counters_;
};

std::shared_ptr<DomainBuilderInterface> get_visitor_statement_decorator(Blackboard& bb);

// Comparisons of one test's result; see the test run in rule_tests.cpp.
bool check_for_not_expected_results(const ast::node::Rule& rule,
                                    std::vector<NotExpectedResult>& list,
                                    const CollectConcepts& collected);
void collect_results(const ast::node::Rule& rule, const std::string& key,
                     std::vector<ExpectedResult>& list, const CollectConcepts& collected);
bool check_for_errors(const std::vector<ExpectedResult>& list);
void set_default_uri(std::vector<ExpectedResult>& list, const std::string& uri);
void LOG_TEST_RESULTS(Blackboard& bb, bool failed, const ast::node::Rule& rule,
                      const std::string& key, const TestCase& test);
void add_test_diagnostics(const ast::node::Rule& rule, const ExpectedResult& expectation);
const std::string& status_msg(bool ok);

}  // namespace tir::compiler

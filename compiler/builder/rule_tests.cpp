/*
 * Turns the test decorators of a source into pending test cases and settles them at the rule that
 * follows. collect walks the statements in source order; each rule it meets takes the whole
 * pending list, has its concept references checked, and sends every sentence through the host. The
 * returned concepts are then compared with the expectations, which record their own matches and
 * warnings, and those records become diagnostics. open must come before collect, since the key
 * that ties a concept to its rule starts with the id set there, and finalize comes last because it
 * prints the counters gathered over all sources.
 */
#include "compiler/builder/rule_tests.h"

#include <atomic>
#include <iostream>
#include <sstream>
#include <utility>

#include "compiler/builder/result_store.h"
#include "compiler/builder/rule_text.h"
#include "compiler/frontend/ast_visitor.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "foundation/exception.h"
#include "foundation/options.h"
#include "foundation/string_utils.h"
#include "foundation/unicode.h"

namespace tir::compiler {

namespace {

// These codes mark test outcomes and unknown concepts; errors about malformed decorators are sent
// with code 0 instead.
constexpr long kTestDisabledCode = 256;
constexpr long kTestFailedCode = 512;
constexpr long kTestPassedCode = 1024;
constexpr long kUnknownConceptCode = 2048;

// Blank bytes as the expectations trim them: the space and every control byte up to CR.
bool is_blank(unsigned char c) { return c == 0x20 || c <= 0x0D; }

// Narrower than is_blank: a control byte such as 0x01 is trimmed at the ends of a text but kept
// inside it.
bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The unsigned parameter of is_blank matters here: as negative chars, the bytes of UTF-8 letters
// would pass the "<= 0x0D" test and be cut off.
void trim_blanks(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && is_blank(static_cast<unsigned char>(text[end - 1]))) --end;
  // Bounded by `end`, so a text of blanks alone stops at once and becomes empty.
  std::size_t begin = 0;
  while (begin < end && is_blank(static_cast<unsigned char>(text[begin]))) ++begin;
  text = text.substr(begin, end - begin);
}

// Blanks inside the text go too, so "New York" and "NewYork" compare as equal.
std::string without_white_space(const std::string& text) {
  std::string copy;
  copy.reserve(text.size());
  for (char c : text) {
    if (!is_white_space(c)) copy += c;
  }
  return copy;
}

int rule_line(const ast::node::Rule& rule) { return static_cast<int>(rule.line); }

const std::string& rule_concept(const ast::node::Rule& rule) {
  return rule.capture.annotation.uri();
}

// The concept names a rule refers to, at every depth; capture names are what it makes, not
// what it needs.
struct RuleConceptsVisitor {
  // A set, so a concept that one rule refers to several times is reported once for that rule.
  std::set<std::string> names;

  bool enter(const ast::node::RuleConcept& reference) {
    names.insert(reference.name);
    return true;
  }
};

}  // namespace

// ----- expectations -----

std::string make_string_identifier(std::string& text) {
  // Changes the caller's string as well as returning a new one: " John’s car " leaves "John’s car"
  // in `text` and gives "John'scar".
  trim_blanks(text);
  std::string identifier = without_white_space(text);
  tir::string::replace_all(identifier, "\xE2\x80\x99", "'");
  return identifier;
}

ExpectedResult::ExpectedResult(const std::string& spec) {
  // The last '=' splits, so the text may hold others: "a = b = Person" gives the text "a = b" and
  // the name "Person". Nothing after the '=' leaves the name empty, to be filled in by
  // set_default_uri.
  const std::size_t equals = spec.rfind('=');
  if (equals == std::string::npos) {
    text = spec;
  } else {
    text = spec.substr(0, equals);
    uri = spec.substr(equals + 1);
    trim_blanks(uri);
  }
  // Must follow the split, because it also trims the blanks that the split left around `text`.
  identifier = make_string_identifier(text);
}

// Takes the sentence whole, without looking for '='. `identifier` is computed from the member
// `text`, so `text` has to stay declared before it in the struct.
ExpectedResult::ExpectedResult(const std::string& text_, const std::string& uri_)
    : text(tir::string::cleanup_input_data(text_)),
      identifier(without_white_space(text)),
      uri(uri_) {}

// ----- decorators -----

StatementDecoratorsVisitor::StatementDecoratorsVisitor(std::vector<TestCase>& pending,
                                                       RuleCallback on_rule,
                                                       std::string build_language)
    : pending_(pending), on_rule_(std::move(on_rule)), build_language_(std::move(build_language)) {}

// The current test is kept as an index because pending_ may reallocate as it grows. The upper
// bound also covers the rule callback emptying the list: an "@expected" that comes after the rule
// finds no test and is ignored.
TestCase* StatementDecoratorsVisitor::current_test() {
  if (current_ < 0 || static_cast<std::size_t>(current_) >= pending_.size()) return nullptr;
  return &pending_[static_cast<std::size_t>(current_)];
}

// Descends into namespaces and priority groups with the same visitor, so the "@stem" and
// "@language" settings and the current test carry across these borders.
struct StatementDecoratorsVisitor::Walker : boost::static_visitor<void> {
  StatementDecoratorsVisitor& self;
  explicit Walker(StatementDecoratorsVisitor& s) : self(s) {}
  // The callback runs in the middle of the walk, while later decorators are still unread; that is
  // what limits a rule to the tests written before it.
  void operator()(const ast::node::Rule& rule) const {
    if (self.on_rule_) self.on_rule_(rule);
  }
  void operator()(const ast::node::Namespace& space) const { self.visit(space.statements); }
  void operator()(const ast::node::PriorityGroup& group) const { self.visit(group.statements); }
  void operator()(const ast::node::StatementDecorator& decorator) const {
    self.decorator(decorator);
  }
  // Takes the statement kinds without an overload above; they neither use up nor drop pending
  // tests.
  template <typename Other>
  void operator()(const Other&) const {}
};

void StatementDecoratorsVisitor::visit(const ast::node::Statements& statements) {
  const Walker walker(*this);
  for (const auto& statement : statements) boost::apply_visitor(walker, statement);
}

void StatementDecoratorsVisitor::decorator(const ast::node::StatementDecorator& decorator) {
  const std::string& keyword = decorator.name();
  const std::string& value = decorator.value();
  const int line = static_cast<int>(decorator.line());

  // Handled before the enabled_ checks, otherwise "@stem: on" could not switch the tests back on.
  // A value other than "on" switches them off.
  if (keyword == "stem") {
    enabled_ = value == "on";
    return;
  }
  const bool known = keyword == "test" || keyword == "expected" || keyword == "dependency" ||
                     keyword == "not_expected" || keyword == "language";
  // Other decorators are not an error here; they pass without effect.
  if (!known) return;
  // Comes before the enabled_ and language checks, so an oversized text is reported even where the
  // test would be skipped. The limit itself is allowed: 65536 bytes pass, 65537 do not.
  if (value.size() > kMaxTestText) {
    // A test this size is no sentence to analyse; the test it belongs to goes too.
    std::ostringstream message;
    message << "Invalid test statement '@" << keyword << "': its text has " << value.size()
            << " bytes, more than " << kMaxTestText;
    compiler_error(message.str(), line, 0, "", 0);
    // An oversized "@test" belongs to no earlier test, so the one before it stays; the other
    // decorators take their test with them, as it would run with an expectation missing.
    if (current_test() != nullptr && keyword != "test") {
      pending_.erase(pending_.begin() + current_);
    }
    // Without this reset the decorators that follow could attach to an earlier test; now they are
    // ignored until the next "@test".
    current_ = -1;
    return;
  }

  if (keyword == "test") {
    if (!enabled_) {
      compiler_warning("Test disabled: '" + value + "'", line, 0, kTestDisabledCode);
      return;
    }
    // An earlier "@language" in the source also governs the tests after it. A test for another
    // language is passed over without a warning, and clearing current_ makes its expectations fall
    // away too.
    if (!language_.empty() && language_ != build_language_) {
      current_ = -1;
      return;
    }
    TestCase test;
    test.text = value;
    pending_.push_back(std::move(test));
    current_ = static_cast<std::ptrdiff_t>(pending_.size()) - 1;
    return;
  }
  // While tests are off, expectations and language changes are ignored as well, so language_ keeps
  // the value it had before.
  if (!enabled_) return;

  if (keyword == "language") {
    // Stored even without a current test, since it also decides about the tests to come. It holds
    // until the next "@language" or the end of the source.
    language_ = value;
    TestCase* test = current_test();
    // An empty value lifts the restriction, so the tests after it run in whatever language the
    // build has.
    if (value.empty() || value == build_language_) {
      if (test != nullptr) test->language = value;
      return;
    }
    // The decorator may follow its test, which is then already pending and must be taken out. With
    // an "en" build, "@test: Bonjour" and then "@language: fr" removes that test here, and the
    // next "@test" is stopped by the language check above.
    if (test != nullptr) {
      compiler_warning("Test disabled: '" + test->text + "'", line, 0, kTestDisabledCode);
      pending_.erase(pending_.begin() + current_);
      current_ = -1;
    }
    return;
  }

  TestCase* test = current_test();
  if (test == nullptr) return;
  if (keyword == "expected") {
    test->expected.emplace_back(value);
  } else if (keyword == "dependency") {
    test->dependencies.emplace_back(value);
  } else if (value.find(' ') != std::string::npos || value.find('=') != std::string::npos) {
    // Only this exclusion is dropped; the test stays pending with its other expectations.
    compiler_error(
        "Invalid test statement '@not_expected' only accepts a URI, ex: '@not_expected: Person'", 0,
        0, "", 0);
  } else {
    NotExpectedResult excluded;
    excluded.uri = value;
    test->not_expected.push_back(std::move(excluded));
  }
}

// ----- the test environment -----

namespace {

// Hosts install from any thread (every engine made through the C interface does): the two
// parts are kept apart, each read and written whole.
struct InstalledHostFactory {
  std::atomic<void (*)(Blackboard&)> check_language{nullptr};
  std::atomic<std::unique_ptr<RuleTestHost> (*)(Blackboard&)> make{nullptr};
};

// A local static is built on first use and under the language's own lock, so a host may install
// from any thread, even during static initialisation.
InstalledHostFactory& installed_host_factory() {
  static InstalledHostFactory factory;
  return factory;
}

}  // namespace

// The two stores are not one step: on a first install a reader in between sees a null `make`,
// which usable_host_factory refuses. Storing with release and loading with acquire lets a thread
// that sees a pointer also see what the installer wrote before it.
void install_rule_test_host_factory(RuleTestHostFactory factory) {
  installed_host_factory().check_language.store(factory.check_language, std::memory_order_release);
  installed_host_factory().make.store(factory.make, std::memory_order_release);
}

RuleTestHostFactory rule_test_host_factory() {
  RuleTestHostFactory factory;
  factory.check_language = installed_host_factory().check_language.load(std::memory_order_acquire);
  factory.make = installed_host_factory().make.load(std::memory_order_acquire);
  return factory;
}

namespace {

// Both parts must be there, so a half-installed factory counts as none, and callers may call
// through the pointers unchecked.
RuleTestHostFactory usable_host_factory() {
  const RuleTestHostFactory factory = rule_test_host_factory();
  if (factory.check_language == nullptr || factory.make == nullptr) {
    throw tir::Exception("No host has installed the environment the rule tests run in");
  }
  return factory;
}

}  // namespace

void check_rule_test_language(Blackboard& bb) { usable_host_factory().check_language(bb); }

std::unique_ptr<RuleTestHost> make_rule_test_host(Blackboard& bb) {
  return usable_host_factory().make(bb);
}

// ----- the pass -----

StatementDecorators::StatementDecorators(Blackboard& bb)
    : bb_(bb), host_(make_rule_test_host(bb)), available_(host_->available_concepts()) {}

// The id is the first half of the key that test builds, so it has to be set for each source before
// its rules are collected.
void StatementDecorators::open(const std::string& file) { debug_id_ = get_debug_id(file); }

// Each source gets a new visitor, so "@stem" and "@language" settings end with it.
void StatementDecorators::collect(const ast::node::Root& root) {
  StatementDecoratorsVisitor visitor(
      pending_, [this](const ast::node::Rule& rule) { test(rule); }, bb_.language);
  visitor.visit(root.statements);
}

void StatementDecorators::close(const std::string& /*file*/) {}

// Reading a missing counter through operator[] creates it as 0, so a build without tests still
// prints complete totals. The rules counted include those that have no tests.
void StatementDecorators::finalize() {
  std::ostringstream message;
  message << "TestResult: " << counters_["all"] << " rules, " << counters_["tested"] << " tests, "
          << counters_["failed"] << " failed";
  application_note(message.str());
}

// Unknown names are reported as errors but do not stop the rule's tests from running.
void StatementDecorators::check_concpet_dependencies(const ast::node::Rule& rule) {
  RuleConceptsVisitor names;
  ast::Visitor<RuleConceptsVisitor> walker(names);
  // Only the elements inside the capture are walked, so the concept the rule itself makes is not
  // looked up unless the rule refers to it.
  for (const auto& element : rule.capture.elements) boost::apply_visitor(walker, element);
  for (const std::string& name : names.names) {
    if (available_.count(name) != 0) continue;
    compiler_error(" Concept '" + name +
                       "' is not found in project or in the dependencies of the project or you "
                       "meant '" +
                       name + "' to be a literal or a stem.",
                   rule_line(rule), 0, "", kUnknownConceptCode);
  }
}

void StatementDecorators::test(const ast::node::Rule& rule) {
  const std::string key = debug_id_ + ":" + std::to_string(rule.line);
  check_concpet_dependencies(rule);
  // Taken out first: whatever a run throws, these tests belong to this rule only.
  std::vector<TestCase> tests = std::move(pending_);
  // A moved-from vector is valid but has no promised content; the clear makes it surely empty for
  // the next rule.
  pending_.clear();
  for (TestCase& test : tests) run(rule, key, test);
  ++counters_["all"];
}

void StatementDecorators::run(const ast::node::Rule& rule, const std::string& key, TestCase& test) {
  const CollectConcepts collected = host_->run(test.text);

  // A test without "@expected" asks for its whole sentence as the rule's concept. This also holds
  // when it has only "@dependency" or "@not_expected" decorators.
  if (test.expected.empty()) test.expected.emplace_back(test.text, rule_concept(rule));
  // Has to come before the comparison, which looks concepts up by name.
  set_default_uri(test.expected, rule_concept(rule));
  const bool not_found = check_for_not_expected_results(rule, test.not_expected, collected);
  collect_results(rule, key, test.expected, collected);
  // The empty key turns off the rule check: a dependency may be made by any rule, while an
  // expected concept must come from this one.
  collect_results(rule, "", test.dependencies, collected);
  const bool failed =
      not_found || check_for_errors(test.expected) || check_for_errors(test.dependencies);
  ++counters_["tested"];
  LOG_TEST_RESULTS(bb_, failed, rule, key, test);
  // Must stay ahead of the next host run, because the report prints the host's last result.
  if (failed) {
    report_failure(rule);
    ++counters_["failed"];
  }
}

void StatementDecorators::report_failure(const ast::node::Rule& rule) {
  std::ostringstream printed_rule;
  ast_print(printed_rule, rule);
  compiler_error("  @match(failed): rule:" + printed_rule.str(), rule_line(rule), 0, "", 0);
  // A build without options gets the plain form, as does one that leaves the option unset.
  const bool rich = bb_.options && bb_.options->get_bool("tag_output", false);
  compiler_error("\n  " + host_->print_last(rich), rule_line(rule), 0, "", kTestFailedCode);
}

// Throws tir::Exception when no host is installed, since the constructor asks for the environment
// at once.
std::shared_ptr<DomainBuilderInterface> get_visitor_statement_decorator(Blackboard& bb) {
  return std::make_shared<StatementDecorators>(bb);
}

// ----- comparisons and reports -----

CollectConcepts collect_concepts(
    const vexlan::common::RawPtrList<vexlan::common::Annotation>& sentences) {
  using vexlan::common::Annotation;
  // Holds copies of names, offsets, attributes and texts, so it does not depend on the annotations
  // after the return.
  CollectConcepts collected;
  std::vector<const Annotation*> members;
  for (const Annotation& annotation : sentences) {
    if (annotation.type != vexlan::common::kSentenceType) continue;
    const auto& sentence = static_cast<const vexlan::common::Sentence&>(annotation);
    members.clear();
    for (const Annotation& member : sentence.members) members.push_back(&member);
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i]->type != vexlan::common::kConceptType) continue;
      const auto& found = static_cast<const vexlan::common::Concept&>(*members[i]);
      // It would otherwise show up as one more concept to compare.
      if (found.uri == "Sentence") continue;
      TokenData data;
      // Gathers tokens forward from the concept's own place in the list, so it counts on the
      // concept standing before its first token. With an end of 8 and the tokens "New" (end 3) and
      // "York" (end 8), it stops after "York" with "New York". Other concepts in between are
      // stepped over.
      for (std::size_t j = i; j < members.size(); ++j) {
        if (members[j]->type != vexlan::common::kTokenType) continue;
        const auto& token = static_cast<const vexlan::common::Token&>(*members[j]);
        if (!data.text.empty()) data.text += ' ';
        data.text += token.literal;
        if (token.end >= found.end) break;
      }
      trim_blanks(data.text);
      // Dropping the joining blanks makes the comparison independent of how the text was cut:
      // tokens "can" and "not" still equal an expected "cannot".
      data.identifier = without_white_space(data.text);
      CollectedConcept copy;
      copy.name = found.uri;
      copy.begin = found.begin;
      copy.end = found.end;
      copy.attributes = found.attributes;
      collected.emplace_back(std::move(copy), std::move(data));
    }
  }
  return collected;
}

// Stops at the first excluded concept it finds, so one call records at most one message, kept in
// the entry it belongs to.
bool check_for_not_expected_results(const ast::node::Rule& /*rule*/,
                                    std::vector<NotExpectedResult>& list,
                                    const CollectConcepts& collected) {
  for (NotExpectedResult& excluded : list) {
    for (const auto& [found, data] : collected) {
      if (found.name != excluded.uri) continue;
      excluded.messages.push_back("  @not_expected" + status_msg(false) + "found : " + found.name +
                                  ";");
      return true;
    }
  }
  return false;
}

// Looks for a concept with the expected name, then the same text, then the right rule. A concept
// that fails a later step leaves a warning and the search goes on, so an expectation can end up
// matched and still carry warnings.
void collect_results(const ast::node::Rule& /*rule*/, const std::string& key,
                     std::vector<ExpectedResult>& list, const CollectConcepts& collected) {
  for (ExpectedResult& expectation : list) {
    for (const auto& [found, data] : collected) {
      // An expected "vex::filter" stands for every name that begins with it; all other names must
      // be equal.
      const bool name_matches =
          found.name == expectation.uri ||
          (expectation.uri == "vex::filter" && tir::string::starts_with(found.name, "vex::filter"));
      if (!name_matches) continue;
      // Not a failure yet: when "New York" is expected, a "York" of the same name only warns, and
      // a later concept may still match.
      if (data.identifier != expectation.identifier) {
        expectation.warnings.push_back("  @match(warning): rule matches also '" + data.text +
                                       "' as '" + expectation.uri + "'.");
        continue;
      }
      if (key.empty()) {
        expectation.matched = true;
        break;
      }
      // Points into the attributes of `collected`, which stays unchanged for the whole call.
      std::vector<const std::string*> rules;
      for (const auto& [name, value] : found.attributes) {
        if (name != "_rule") continue;
        rules.push_back(&value);
        // One concept can carry several "_rule" values. One that ends with the key is enough, and
        // the others are noted as overlapping.
        if (tir::string::ends_with(value, key)) {
          expectation.matched = true;
        } else {
          expectation.warnings.push_back("    Found overlapping rule : " + value);
        }
      }
      // A concept a lexicon made carries no rule.
      if (rules.empty()) expectation.matched = true;
      if (expectation.matched) break;
      // Name and text fit but another rule made the concept: with the key "a:12" and the single
      // value "a:7" the list reads "[a:7,]".
      std::string message = "    Rule matches but from rule : [";
      for (const std::string* value : rules) message += *value + ",";
      message += "]";
      expectation.warnings.push_back(std::move(message));
    }
  }
}

// An empty list has no errors, so a test without dependencies passes this part.
bool check_for_errors(const std::vector<ExpectedResult>& list) {
  for (const auto& expectation : list) {
    if (!expectation.matched) return true;
  }
  return false;
}

void set_default_uri(std::vector<ExpectedResult>& list, const std::string& uri) {
  for (auto& expectation : list) {
    if (expectation.uri.empty()) expectation.uri = uri;
  }
}

const std::string& status_msg(bool ok) {
  static const std::string passed = "(ok)";
  static const std::string failed = "(failed)";
  return ok ? passed : failed;
}

// Runs for matched expectations too, so a passing test can still print warnings.
void add_test_diagnostics(const ast::node::Rule& rule, const ExpectedResult& expectation) {
  for (const std::string& warning : expectation.warnings) {
    compiler_warning(warning, rule_line(rule), 0, kTestFailedCode);
  }
}

void LOG_TEST_RESULTS(Blackboard& /*bb*/, bool failed, const ast::node::Rule& rule,
                      const std::string& /*key*/, const TestCase& test) {
  const int line = rule_line(rule);
  // The outcome of the whole test sets the severity of each line: in a failed test an expectation
  // that matched is also sent as an error, with "(ok)" in its text.
  const auto report = [&](const std::string& message) {
    if (failed) {
      compiler_error(message, line, 0, "", kTestFailedCode);
    } else {
      compiler_note(message, line, 0, kTestPassedCode);
    }
  };
  const auto expectation_line = [](const char* kind, const ExpectedResult& x) {
    return std::string("  @") + kind + status_msg(x.matched) + ": { " + x.text + " } = " + x.uri +
           ";";
  };
  report("@test" + status_msg(!failed) + ": " + test.text);
  for (const auto& x : test.dependencies) {
    report(expectation_line("dependency", x));
    add_test_diagnostics(rule, x);
  }
  for (const auto& x : test.expected) {
    report(expectation_line("expected", x));
    add_test_diagnostics(rule, x);
  }
  for (const auto& excluded : test.not_expected) {
    // A failed test prints only the exclusions that were found; the "(ok)" lines appear when the
    // test as a whole passed.
    if (failed) {
      for (const std::string& message : excluded.messages) report(message);
    } else {
      report("  @not_expected" + status_msg(true) + ": " + excluded.uri + "; has been filterd.");
    }
  }
}

}  // namespace tir::compiler

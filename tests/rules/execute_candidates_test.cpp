/*
 * Checks how an executor made by create_matcher turns rule matches into requests for concepts, and
 * in which order it tries the rules. Scripted rules hand out prepared matches and write each
 * attempt into a log; the sink writes its requests into the same log, so most tests compare one
 * ordered list of strings. Some tests pass prepared items straight to insert_optimized_results,
 * others run a whole candidate collection whose kind picks the strategy: 0 runs each rule over the
 * sentence, 1 tries the rules as a group at each position. Matchers outlive an executor on its
 * thread, so tests that count them start a thread of their own or use rules whose matcher cannot
 * be shared. The trace tests share a process-wide counter and logger, and therefore compare
 * against the counter's value at their start.
 */
#include "rules/execute_candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "foundation/logging.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"
#include "tests/support/capture.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/scripted_rules.h"

namespace {

using tir::Annotation;
using tir::Concept;
using tir::testing::capture_begin_label;
using tir::testing::capture_end_label;
using tir::testing::Log;
using tir::testing::NamedAnnotations;
using tir::testing::RecordingSink;
using tir::testing::ScriptedRule;

// Steps of a scripted match carry these labels: B opens a capture on its annotation and E closes
// it, with the closing annotation left out. {"a", B1}, {"c", E1} is therefore capture 1 over
// [a,c), which covers a and b.
constexpr unsigned B1 = capture_begin_label(1), E1 = capture_end_label(1);
constexpr unsigned B2 = capture_begin_label(2), E2 = capture_end_label(2);

// Builds a new domain at each call, so a test can replace or change one without touching
// another's. Ids other than 1 to 3 have no name, which the case with id 7 relies on.
std::shared_ptr<tir::DomainFacade> test_domain() {
  auto domain = std::make_shared<tir::DomainFacade>("test");
  domain->concept_groups = {{1, "Outer"}, {2, "Inner"}, {3, "Third"}};
  return domain;
}

// A document whose one sentence is "Sentence a b c d /Sentence $" (a at 0 ... d at 6), a
// domain naming captures 1, 2 and 3 "Outer", "Inner" and "Third", the scripted sink and an
// executor over them. `prepare` may add to the sentence before the names are taken.
class Executor : public ::testing::Test {
 protected:
  // The options go to the document's constructor, so a fixture that needs a debug switch passes it
  // here rather than setting it in a test body.
  explicit Executor(const std::string& analyzer_options = "{}")
      : doc(analyzer_options), sink(log), domain(test_domain()) {
    sentence = doc.add_sentence("a b c d");
  }

  // The names are taken on the first call and kept. A fixture that adds concepts has to do so
  // before names(), at() or path() is first used, as InsertionAfterConcept does in its
  // constructor.
  const NamedAnnotations& names() {
    if (!named) named = std::make_unique<NamedAnnotations>(*sentence);
    return *named;
  }
  const Annotation* at(const std::string& name) { return names()(name); }

  // Makes a new executor at each call. Tests about what an executor keeps between runs hold on to
  // one result instead of calling this again.
  std::shared_ptr<tir::IExecuteCandidates> executor() {
    return tir::create_matcher(*doc.blackboard, domain, sink);
  }
  // The cast is to a reference, so an executor of another type throws std::bad_cast and fails the
  // test. The result refers into the executor, which the caller has to keep alive while using it.
  tir::ExecuteCandidatesBase& base_of(tir::IExecuteCandidates& executor) {
    return dynamic_cast<tir::ExecuteCandidates&>(executor).base;
  }

  // Kind 0 selects the plain strategy and 1 the priority group. The order of `rules` matters in
  // both: it is the running order in the first and the precedence at a position in the second.
  void run(int kind, const std::vector<ScriptedRule*>& rules) {
    tir::RuleCandidateCollectionBase candidates(kind);
    for (ScriptedRule* rule : rules) candidates.push_back(rule);
    (*executor())(candidates, sentence->annotations);
  }

  // A match of (annotation name, label) pairs.
  tir::matcher::Match path(const std::vector<std::pair<std::string, unsigned>>& steps) {
    // Steps keep the given order. A label need not be a capture boundary: one test adds the label
    // 5 to reach the lookup of attribute symbols.
    tir::matcher::Match made;
    for (const auto& [name, label] : steps) made.emplace_back(at(name), label);
    return made;
  }

  tir::testing::LexiconDocument doc;
  tir::Sentence* sentence = nullptr;
  // Has to stay declared before `sink`, which is constructed over it, since members are
  // initialised in the order of their declaration.
  Log log;
  RecordingSink sink;
  std::shared_ptr<tir::DomainFacade> domain;
  std::unique_ptr<NamedAnnotations> named;
};

using Insertion = Executor;

// Works on prepared items without any matching: "1:a-d 2:b-c" is one result with capture 1 over
// [a,d) and capture 2 over [b,c). A uri in `refused` still shows up in the log, because the
// request is written down before it is turned away.
TEST_F(Insertion, CapturesBecomeNestedConcepts) {
  struct Case {
    const char* what;
    std::vector<std::string> results;
    std::set<std::string> refused;
    Log requests;
  };
  // Position decides the parent. In 1:a-$ 2:a-b 3:c-d, Inner has ended by the time Third opens at
  // c, while Outer is still open up to $, so Third goes into Outer. A refusal without a parent
  // ends its own result and no other: in the fifth case Inner is dropped, yet Third from the next
  // result is still requested.
  const std::vector<Case> cases = {
      {"a capture inside another gets it as parent",
       {"1:a-d 2:b-c"},
       {},
       {"add Outer[a,d) in - by rule_t", "add Inner[b,c) in Outer by rule_t"}},
      {"a capture after another has no parent",
       {"1:a-b 2:c-d"},
       {},
       {"add Outer[a,b) in - by rule_t", "add Inner[c,d) in - by rule_t"}},
      {"the parent is the latest concept still open",
       {"1:a-$ 2:a-b 3:c-d"},
       {},
       {"add Outer[a,$) in - by rule_t", "add Inner[a,b) in Outer by rule_t",
        "add Third[c,d) in Outer by rule_t"}},
      {"every result starts without parents",
       {"1:a-d", "2:b-c"},
       {},
       {"add Outer[a,d) in - by rule_t", "add Inner[b,c) in - by rule_t"}},
      {"a refused outermost capture drops its match only",
       {"1:a-d 2:b-c", "3:a-b"},
       {"Outer"},
       {"add Outer[a,d) in - by rule_t", "add Third[a,b) in - by rule_t"}},
      {"a refused inner capture passes its parent on",
       {"1:a-$ 2:b-d 3:c-d"},
       {"Inner"},
       {"add Outer[a,$) in - by rule_t", "add Inner[b,d) in Outer by rule_t",
        "add Third[c,d) in Outer by rule_t"}},
      {"a refused capture without parent drops the rest",
       {"1:a-b 2:c-d 3:c-d"},
       {"Inner"},
       {"add Outer[a,b) in - by rule_t", "add Inner[c,d) in - by rule_t"}},
      {"an id the domain does not name asks for the empty uri",
       {"7:a-b"},
       {},
       {"add [a,b) in - by rule_t"}},
  };
  ScriptedRule rule("rule_t", log);
  for (const Case& c : cases) {
    log.clear();
    sink.refused = c.refused;
    std::vector<std::vector<tir::optimisation::Item>> results;
    for (const std::string& text : c.results) results.push_back(names().result(text));
    auto run = executor();
    base_of(*run).insert_optimized_results(results, &rule);
    EXPECT_EQ(log, c.requests) << c.what;
  }
}

// One executor inserting for many capture ids, in two rounds, then for the same ids under
// another domain: each insertion asks for the uri the current domain's table gives its id (an
// id the table lacks, for the empty uri), whatever ids came before it.
TEST_F(Insertion, EveryCaptureGetsItsOwnDomainsUri) {
  // Large enough that many different ids pass through one executor, so a uri remembered under the
  // wrong id would show up in the comparison.
  constexpr std::uint32_t kIds = 200;
  const auto domain_naming = [](const std::string& prefix) {
    auto named = std::make_shared<tir::DomainFacade>(prefix);
    for (std::uint32_t id = 1; id <= kIds; id += 1) {
      // Leaves the 28 multiples of 7 up to 196 out of the table, so ids without a name lie between
      // ids that have one.
      if (id % 7 != 0) named->concept_groups[id] = prefix + std::to_string(id);
    }
    return named;
  };
  auto run = executor();
  tir::ExecuteCandidatesBase& base = base_of(*run);
  ScriptedRule rule("rule_t", log);
  for (const std::string prefix : {"First", "First", "Second"}) {
    SCOPED_TRACE(prefix);
    // The first round replaces the fixture's domain "test", the second keeps the table and meets
    // the same ids again, and the third swaps the table under the same executor. Id 8 must give
    // First8, First8 and then Second8, while id 7 gives the empty uri in all three.
    if (base.domain->name() != prefix) base.domain = domain_naming(prefix);
    Log expected;
    std::vector<std::vector<tir::optimisation::Item>> results;
    for (std::uint32_t id = 1; id <= kIds; ++id) {
      results.push_back(names().result(std::to_string(id) + ":a-b"));
      // Every seventh id is not in the table: the empty uri.
      const std::string uri = id % 7 != 0 ? prefix + std::to_string(id) : "";
      expected.push_back("add " + uri + "[a,b) in - by rule_t");
    }
    log.clear();
    base.insert_optimized_results(results, &rule);
    EXPECT_EQ(log, expected);
  }
}

// "X a /X b c d": a capture opening on X's end annotation opens at b, after X's span.
class InsertionAfterConcept : public Executor {
 protected:
  // Runs before any name is taken, so X and /X can be used in the results below.
  InsertionAfterConcept() { doc.builder.add_concept("X", doc.token(0, 0), doc.token(0, 0)); }
};

// Outer closes at /X and Inner would open on that same annotation. Inner is moved on to b, which
// lies behind Outer's text, and so it gets no parent.
TEST_F(InsertionAfterConcept, CaptureOpeningOnAnEndAnnotationOpensAfterIt) {
  ScriptedRule rule("rule_t", log);
  std::vector<std::vector<tir::optimisation::Item>> results = {names().result("1:a-/X 2:/X-c")};
  auto run = executor();
  base_of(*run).insert_optimized_results(results, &rule);
  EXPECT_EQ(log, (Log{"add Outer[a,/X) in - by rule_t", "add Inner[b,c) in - by rule_t"}));
  // The move is written back into the caller's item and not only into the request.
  EXPECT_EQ(results[0][1].begin, at("b"));
}

// Parenthood here goes by text offsets. Outer covers "ab" and ends at 2; the full stop begins at 2
// and still counts as inside, while "cd" begins at 3 and does not. In "a b c d" a space separates
// the words, so a following capture does not touch the one before it.
TEST_F(Insertion, CaptureOpeningExactlyWhereAConceptEndsIsInsideIt) {
  // "ab.cd": the full stop touches the word before it.
  tir::Sentence tight(0, 5);
  tight.annotations.push_back(new tir::Token(0, 2, "ab"));
  tight.annotations.push_back(new tir::Token(2, 3, "."));
  tight.annotations.push_back(new tir::Token(3, 5, "cd"));
  // Supplies the annotation named $, which the second result needs as the excluded end of its
  // capture over "cd".
  tight.annotations.push_back(new tir::EndOfStream(5, 5));
  const NamedAnnotations tight_names(tight);
  ScriptedRule rule("rule_t", log);
  std::vector<std::vector<tir::optimisation::Item>> results = {tight_names.result("1:ab-. 2:.-cd"),
                                                               tight_names.result("1:ab-. 2:cd-$")};
  auto run = executor();
  base_of(*run).insert_optimized_results(results, &rule);
  EXPECT_EQ(log, (Log{"add Outer[ab,.) in - by rule_t", "add Inner[.,cd) in Outer by rule_t",
                      "add Outer[ab,.) in - by rule_t", "add Inner[cd,$) in - by rule_t"}));
}

// The "_rule" addition by debug switch, the rule's "debug_info" and the item's own text.
TEST(InsertionRuleInfo, ItemsNameTheirRule) {
  // `dbg` is the document's debug switch, `debug_info` the rule's own attribute in the form file
  // id, colon, line, and `attributes` the text that the items already carry.
  struct Case {
    const char* dbg;
    const char* debug_info;
    const char* attributes;
    const char* expected;
  };
  // With rule_info, "f1:12" is looked up in rule_files and becomes "file:/rules/main.vex:12"; f9
  // is not in that table, so "f9:3" stays as it is. The short form keeps the id even though f1 is
  // known. Text already present stays in front, joined by a semicolon, and a rule without
  // debug_info adds nothing.
  const std::vector<Case> cases = {
      {"", "f1:12", "", ""},
      {"", "f1:12", "@k=v", "@k=v"},
      {"rule_info", "", "", ""},
      {"rule_info", "", "@k=v", "@k=v"},
      {"rule_info", "f1:12", "", "@_rule=\"file:/rules/main.vex:12\""},
      {"rule_info", "f1:12", "@k=v", "@k=v;_rule=\"file:/rules/main.vex:12\""},
      {"rule_info", "f9:3", "", "@_rule=\"f9:3\""},
      {"rule_info_short", "f1:12", "", "@_rule=\"f1:12\""},
  };
  for (const Case& c : cases) {
    const std::string options = std::string(R"({"dbg":")") + c.dbg + "\"}";
    tir::testing::LexiconDocument doc(options);
    doc.blackboard->rule_files["f1"] = "rules/main.vex";
    tir::Sentence* sentence = doc.add_sentence("a b c");
    const NamedAnnotations names(*sentence);
    Log log;
    RecordingSink sink(log);
    ScriptedRule rule("rule_t", log);
    // The empty case leaves the attribute unset, so it stands for a rule that has no debug_info at
    // all.
    if (*c.debug_info != '\0') rule.attributes["debug_info"] = c.debug_info;
    std::vector<std::vector<tir::optimisation::Item>> results = {names.result("1:a-c 2:b-c")};
    // Both captures get the same text, which shows that the rule is named on the nested concept as
    // well as on the outer one.
    for (auto& item : results[0]) item.attributes = c.attributes;
    auto run = tir::create_matcher(*doc.blackboard, test_domain(), sink);
    dynamic_cast<tir::ExecuteCandidates&>(*run).base.insert_optimized_results(results, &rule);
    const std::string expected = c.expected;
    EXPECT_EQ(log, (Log{"add Outer[a,c)" + expected + " in - by rule_t",
                        "add Inner[b,c)" + expected + " in Outer by rule_t"}))
        << c.dbg << " " << c.debug_info << " " << c.attributes;
    // The items keep the text they were inserted with.
    EXPECT_EQ(results[0][1].attributes, expected);
  }
}

TEST(CreateMatcher, TakesTheDocumentsSwitchesAndProfiler) {
  struct Case {
    const char* dbg;
    bool rule_trigger;
    bool rule_info;
  };
  const std::vector<Case> cases = {
      {"", false, false},
      {"rule_trigger", true, false},
      {"rule_info", false, true},
      {"rule_info_short", false, true},
      {"rule_trigger,rule_info", true, true},
  };
  for (const Case& c : cases) {
    tir::testing::LexiconDocument doc(std::string(R"({"dbg":")") + c.dbg + "\"}");
    // The state owns the profiler and the executor holds a plain pointer to it, so it is put in
    // place before create_matcher and has to outlive the executor.
    rule_state(*doc.blackboard).profiler = std::make_shared<tir::profiler::Profiler>();
    Log log;
    RecordingSink sink(log);
    const auto domain = test_domain();
    auto run = tir::create_matcher(*doc.blackboard, domain, sink);
    const tir::ExecuteCandidatesBase& base = dynamic_cast<tir::ExecuteCandidates&>(*run).base;
    EXPECT_EQ(base.document, doc.blackboard.get());
    EXPECT_EQ(base.domain, domain);
    EXPECT_EQ(base.sink, &sink);
    EXPECT_EQ(base.rule_trigger, c.rule_trigger) << c.dbg;
    EXPECT_EQ(base.rule_info, c.rule_info) << c.dbg;
    EXPECT_EQ(base.profiler, rule_state(*doc.blackboard).profiler.get());
    EXPECT_TRUE(base.parents.empty());
  }
}

using PlainStrategy = Executor;

// What an insertion queues runs before the next rule starts: "run Outer" stands before R2's match.
// The second match of R1, [a,b), lies within [a,c) and leads to no request.
TEST_F(PlainStrategy, RulesRunInOrderWithTheirFunctionsAfterEach) {
  sink.queue_on = doc.blackboard.get();
  ScriptedRule r1("R1", log), r2("R2", log), r3("R3", log);
  // R1's second match lies inside its first and is pruned.
  r1.script.whole = {path({{"a", B1}, {"c", E1}}), path({{"a", B1}, {"b", E1}})};
  r3.script.whole = {path({{"c", B2}, {"d", E2}})};
  run(0, {&r1, &r2, &r3});
  EXPECT_EQ(log, (Log{"R1 match from Sentence", "add Outer[a,c) in - by R1", "run Outer",
                      "R2 match from Sentence", "R3 match from Sentence",
                      "add Inner[c,d) in - by R3", "run Inner"}));
}

// The match of R1 opens and closes on b, so it covers nothing and asks for no concept, yet the
// queue is emptied after it. R0 finds no match at all, and the function queued before the run is
// still waiting when R1 starts.
TEST_F(PlainStrategy, MatchesWithoutCapturesStillRunTheQueuedFunctions) {
  ScriptedRule r0("R0", log), r1("R1", log);
  r1.script.whole = {path({{"b", B1}, {"b", E1}})};
  doc.blackboard->delayed_functions.emplace_back(
      [this](const tir::runtime::Context&) {
        log.push_back("run queued");
        return std::string();
      },
      tir::runtime::Context());
  run(0, {&r0, &r1});
  EXPECT_EQ(log, (Log{"R0 match from Sentence", "R1 match from Sentence", "run queued"}));
}

// The head of the list is the Sentence concept, so with that deleted the matcher has to start from
// the token a.
TEST_F(PlainStrategy, StartsAtTheFirstAnnotationThatIsNotDeleted) {
  static_cast<Concept*>(sentence->annotations.head)->flags |= Concept::deleted;
  ScriptedRule r1("R1", log);
  run(0, {&r1});
  EXPECT_EQ(log, (Log{"R1 match from a"}));
}

// Kind 2 belongs to neither strategy. The rule has a match ready, so an empty log means that it
// was not asked, and no matcher was made for it either.
TEST_F(PlainStrategy, OtherKindsRunNothing) {
  ScriptedRule r1("R1", log);
  r1.script.whole = {path({{"a", B1}, {"b", E1}})};
  run(2, {&r1});
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(r1.matchers_made, 0);
}

TEST_F(PlainStrategy, CandidatesAreIntactAfterTheRunAndAfterAnError) {
  ScriptedRule r1("R1", log), r2("R2", log);
  // The table has a single entry, index 0, so the label 5 further down lies past its end and the
  // lookup throws.
  r1.script.symbols = {"<eps>"};
  tir::RuleCandidateCollectionBase candidates(0);
  candidates.push_back(&r1);
  candidates.push_back(&r2);
  auto run = executor();
  (*run)(candidates, sentence->annotations);
  EXPECT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates.kind, 0);

  // An attribute label outside the rule's symbols ends the run.
  r1.script.whole = {path({{"a", B1}, {"b", E1}, {"b", 5}})};
  EXPECT_THROW((*run)(candidates, sentence->annotations), std::out_of_range);
  EXPECT_EQ(candidates.size(), 2u);
  // The order has to survive the error too, as the same collection may be handed over again.
  EXPECT_EQ(candidates.front(), &r1);
}

// An executor serves every sentence pass of a document: each rule's matcher is made once and
// starts each later run empty, whichever strategy ran it before.
TEST_F(PlainStrategy, EachRuleKeepsOneMatcherThatStartsEveryRunEmpty) {
  struct Case {
    const char* what;
    int first_kind;
    int second_kind;
  };
  const Case cases[] = {
      {"plain twice", 0, 0}, {"group then plain", 1, 0}, {"plain then group", 0, 1}};
  for (const Case& c : cases) {
    log.clear();
    ScriptedRule r1("R1", log);
    // Such a matcher is made for this rule alone. With a shareable one, the count could be 0,
    // because an earlier executor on this thread may have left a matcher to take over.
    r1.rebindable = false;
    // Both scripts are filled because the strategies ask differently: plain takes the matches of
    // the whole sentence, a group those at one position.
    r1.script.whole = {path({{"a", B1}, {"b", E1}})};
    r1.script.at = {{at("a"), {path({{"a", B1}, {"b", E1}})}}};
    auto run = executor();
    for (const int kind : {c.first_kind, c.second_kind}) {
      tir::RuleCandidateCollectionBase candidates(kind);
      candidates.push_back(&r1);
      (*run)(candidates, sentence->annotations);
    }
    EXPECT_EQ(r1.matchers_made, 1) << c.what;
    // One request for each of the two runs; results left in the matcher from the first run would
    // upset this count.
    EXPECT_EQ(std::count(log.begin(), log.end(), "add Outer[a,b) in - by R1"), 2) << c.what;
  }
}

// Rules run one at a time, so an executor points one matcher at rule after rule; a matcher
// that cannot be pointed elsewhere stays with its own rule. Either way every rule finds its own
// matches.
TEST_F(PlainStrategy, OneMatcherServesEveryRuleThatLetsItBePointedAtIt) {
  struct Case {
    const char* what;
    int kind;
    std::vector<bool> rebindable;
    int matchers_made;
  };
  // Pointable rules share one matcher and the others have one each: for {true, false, true}, R1
  // and R3 share and R2 has its own, which makes 2. The second pass makes no more.
  const Case cases[] = {
      {"plain, all pointable", 0, {true, true, true}, 1},
      {"group, all pointable", 1, {true, true, true}, 1},
      {"plain, none pointable", 0, {false, false, false}, 3},
      {"plain, one kept apart", 0, {true, false, true}, 2},
      {"group, one kept apart", 1, {false, true, true}, 2},
  };
  for (const Case& c : cases) {
    log.clear();
    std::vector<std::unique_ptr<ScriptedRule>> rules;
    std::vector<ScriptedRule*> order;
    const char* const starts[] = {"a", "b", "c"};
    const char* const ends[] = {"b", "c", "d"};
    for (std::size_t i = 0; i < c.rebindable.size(); ++i) {
      rules.push_back(std::make_unique<ScriptedRule>("R" + std::to_string(i + 1), log));
      ScriptedRule& rule = *rules.back();
      rule.rebindable = c.rebindable[i];
      // The spans [a,b), [b,c) and [c,d) follow one another. In a group each rule therefore wins
      // at its own start, and the scan goes on exactly where the next rule matches.
      const auto found = path({{starts[i], B1}, {ends[i], E1}});
      rule.script.whole = {found};
      rule.script.at = {{at(starts[i]), {found}}};
      order.push_back(&rule);
    }
    // On a thread of its own, which no executor served before.
    std::thread([&] {
      auto run = executor();
      for (int pass = 0; pass < 2; ++pass) {
        tir::RuleCandidateCollectionBase candidates(c.kind);
        for (ScriptedRule* rule : order) candidates.push_back(rule);
        (*run)(candidates, sentence->annotations);
      }
    }).join();
    // Only the sum is compared, so it does not matter which of the sharing rules the common
    // matcher was made for.
    int made = 0;
    for (const auto& rule : rules) made += rule->matchers_made;
    EXPECT_EQ(made, c.matchers_made) << c.what;
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const std::string added =
          std::string("add Outer[") + starts[i] + "," + ends[i] + ") in - by " + rules[i]->id();
      EXPECT_EQ(std::count(log.begin(), log.end(), added), 2) << c.what << ": " << added;
    }
  }
}

// The next document's executor on the same thread takes the matchers the last one left, whose
// rules may be gone by then; an executor on another thread makes its own.
TEST_F(PlainStrategy, TheNextExecutorOfAThreadTakesTheMatchersTheLastOneLeft) {
  // The executor is a temporary that ends with the statement, so each call stands for the next
  // document's executor on the calling thread.
  const auto run_one = [this](ScriptedRule& rule) {
    tir::RuleCandidateCollectionBase candidates(0);
    candidates.push_back(&rule);
    (*executor())(candidates, sentence->annotations);
  };
  // On a new thread no earlier test can have left a matcher, so the first rule has to make one.
  std::thread([&] {
    {
      // The block destroys this rule before the next one exists, so the matcher that is taken over
      // must not reach back to the rule it served last.
      ScriptedRule gone("Gone", log);
      run_one(gone);
      EXPECT_EQ(gone.matchers_made, 1);
    }
    ScriptedRule next("Next", log);
    next.script.whole = {path({{"b", B1}, {"c", E1}})};
    run_one(next);
    EXPECT_EQ(next.matchers_made, 0);
    // Runs while the outer thread still has its matcher, which shows that matchers are kept by
    // thread and not for the whole process. The immediate join keeps two threads from writing to
    // `log` together.
    std::thread([&] {
      ScriptedRule elsewhere("Elsewhere", log);
      run_one(elsewhere);
      EXPECT_EQ(elsewhere.matchers_made, 1);
    }).join();
  }).join();
  EXPECT_EQ(log, (Log{"Gone match from Sentence", "Next match from Sentence",
                      "add Outer[b,c) in - by Next", "Elsewhere match from Sentence"}));
}

TEST_F(PlainStrategy, EachRuleIsTimedUnderItsId) {
  rule_state(*doc.blackboard).profiler = std::make_shared<tir::profiler::Profiler>();
  ScriptedRule r1("R1", log), r2("R2", log);
  r2.script.whole = {path({{"a", B1}, {"b", E1}})};
  // Each rule starts once in each of the two runs; without the first start that leaves 1, whether
  // the rule matches, as R2 does, or not.
  run(0, {&r1, &r2});
  run(0, {&r1, &r2});
  const auto& records = rule_state(*doc.blackboard).profiler->records;
  ASSERT_EQ(records.size(), 2u);
  // The first start of a key is not counted.
  EXPECT_EQ(records.at("R1").triggered, 1);
  EXPECT_EQ(records.at("R2").triggered, 1);
}

TEST_F(PlainStrategy, InsertsThroughTheDocumentsCollector) {
  ScriptedRule r1("R1", log);
  r1.script.whole = {path({{"a", B1}, {"b", B2}, {"c", E2}, {"d", E1}})};
  tir::RuleCandidateCollectionBase candidates(0);
  candidates.push_back(&r1);
  (*tir::create_matcher(*doc.blackboard, domain, *doc.blackboard->collector))(
      candidates, sentence->annotations);
  // Outer closes at d, which is left out, so it ends with c at offset 5. Inner covers b alone,
  // from 2 to 3.
  EXPECT_EQ(tir::testing::concepts_of(*doc.blackboard),
            (std::vector<std::string>{"Outer[0,5]", "Inner[2,3]"}));
  for (const Annotation& member : sentence->annotations) {
    if (member.type != Concept::type_id) continue;
    const auto& found = static_cast<const Concept&>(member);
    if (found.uri != "Inner") continue;
    ASSERT_TRUE(found.parents().has_value());
    ASSERT_EQ(found.parents()->size(), 1u);
    EXPECT_EQ(found.parents()->front()->uri, "Outer");
  }
}

using PriorityGroup = Executor;

// R1 wins at a, so R2 is not tried there and its match [a,c) is lost. The scan goes on at b, where
// R1's capture closed, and R2 gets its turn at c. Functions run straight after the insertion,
// before the next position is tried.
TEST_F(PriorityGroup, TheFirstRuleThatMatchesAtAPositionWins) {
  sink.queue_on = doc.blackboard.get();
  ScriptedRule r1("R1", log), r2("R2", log);
  r1.script.at[at("a")] = {path({{"a", B1}, {"b", E1}})};
  r2.script.at[at("a")] = {path({{"a", B2}, {"c", E2}})};
  r2.script.at[at("c")] = {path({{"c", B2}, {"d", E2}})};
  run(1, {&r1, &r2});
  EXPECT_EQ(log, (Log{"R1 try Sentence", "R2 try Sentence",                  //
                      "R1 try a", "add Outer[a,b) in - by R1", "run Outer",  //
                      "R1 try b", "R2 try b",                                //
                      "R1 try c", "R2 try c", "add Inner[c,d) in - by R2", "run Inner", "R1 try d",
                      "R2 try d",                              //
                      "R1 try /Sentence", "R2 try /Sentence",  //
                      "R1 try $", "R2 try $"}));
  // One matcher serves both rules at every position: made for the first one unless an earlier
  // executor of the thread left one.
  EXPECT_LE(r1.matchers_made, 1);
  EXPECT_EQ(r2.matchers_made, 0);
}

// Position b gets no try although Inner ends there: the end of Outer, the first capture, decides,
// and that is c.
TEST_F(PriorityGroup, TheScanGoesOnAfterTheFirstCaptureOfTheFirstResult) {
  ScriptedRule r1("R1", log), r2("R2", log);
  // The outer capture ends at c, the inner one at b; the second match is pruned.
  r1.script.at[at("a")] = {path({{"a", B1}, {"a", B2}, {"b", E2}, {"c", E1}}),
                           path({{"a", B1}, {"a", B2}, {"b", E2}, {"b", E1}})};
  run(1, {&r1, &r2});
  EXPECT_EQ(log, (Log{"R1 try Sentence", "R2 try Sentence", "R1 try a", "add Outer[a,c) in - by R1",
                      "add Inner[a,b) in Outer by R1", "R1 try c", "R2 try c", "R1 try d",
                      "R2 try d", "R1 try /Sentence", "R2 try /Sentence", "R1 try $", "R2 try $"}));
}

// "Sentence a X b /X c d /Sentence $" with X deleted.
class PriorityGroupDeleted : public Executor {
 protected:
  PriorityGroupDeleted() {
    Concept* x = doc.builder.add_concept("X", doc.token(0, 1), doc.token(0, 1));
    // Deletes the concept but leaves its end annotation live, so the scan passes over X and still
    // stops at /X.
    x->flags |= Concept::deleted;
  }
};

TEST_F(PriorityGroupDeleted, WithoutMatchesEveryLivePositionMeetsEveryRule) {
  ScriptedRule r1("R1", log), r2("R2", log), r3("R3", log);
  run(1, {&r1, &r2, &r3});
  // The position is the outer loop and the rule the inner one: all three rules are tried at one
  // place before the scan moves on. X is absent from the list because it is deleted.
  Log expected;
  for (const char* position : {"Sentence", "a", "b", "/X", "c", "d", "/Sentence", "$"}) {
    for (const char* rule : {"R1", "R2", "R3"}) {
      expected.push_back(std::string(rule) + " try " + position);
    }
  }
  EXPECT_EQ(log, expected);
}

// The request still names X as its end, but the scan cannot go on at a deleted annotation and
// takes the next live one, b.
TEST_F(PriorityGroupDeleted, ACaptureEndingOnADeletedConceptGoesOnAfterIt) {
  ScriptedRule r1("R1", log);
  r1.script.at[at("a")] = {path({{"a", B1}, {"X", E1}})};
  run(1, {&r1});
  EXPECT_EQ(log, (Log{"R1 try Sentence", "R1 try a", "add Outer[a,X) in - by R1", "R1 try b",
                      "R1 try /X", "R1 try c", "R1 try d", "R1 try /Sentence", "R1 try $"}));
}

// R1's match opens and closes on a and so yields no capture. R2 is then tried at the same
// position, wins with [a,d), and the scan goes on at d.
TEST_F(PriorityGroup, ARuleWhoseMatchesHaveNoCaptureDoesNotWin) {
  ScriptedRule r1("R1", log), r2("R2", log);
  r1.script.at[at("a")] = {path({{"a", B1}, {"a", E1}})};
  r2.script.at[at("a")] = {path({{"a", B2}, {"d", E2}})};
  run(1, {&r1, &r2});
  EXPECT_EQ(log, (Log{"R1 try Sentence", "R2 try Sentence", "R1 try a", "R2 try a",
                      "add Inner[a,d) in - by R2", "R1 try d", "R2 try d", "R1 try /Sentence",
                      "R2 try /Sentence", "R1 try $", "R2 try $"}));
}

// Wherever the first capture ends, the scan moves forward by at least one position.
TEST_F(PriorityGroup, TheScanAlwaysMovesForward) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, unsigned>> path;
  };
  // The match is found at c in all three cases. Going on where the capture ends would try c again
  // in the second case and return to b in the third, and the same match would be found without
  // end; the next try has to be at d each time.
  const std::vector<Case> cases = {
      {"ending at the end position", {{"c", B1}, {"~", E1}}},
      {"ending at the position itself", {{"a", B1}, {"c", E1}}},
      {"ending before the position", {{"a", B1}, {"b", E1}}},
  };
  for (const Case& c : cases) {
    log.clear();
    ScriptedRule r1("R1", log);
    r1.script.at[at("c")] = {path(c.path)};
    run(1, {&r1});
    const std::string added =
        "add Outer[" + c.path[0].first + "," + c.path[1].first + ") in - by R1";
    EXPECT_EQ(log, (Log{"R1 try Sentence", "R1 try a", "R1 try b", "R1 try c", added, "R1 try d",
                        "R1 try /Sentence", "R1 try $"}))
        << c.what;
  }
}

TEST_F(PriorityGroup, EachTryIsTimedUnderTheRulesId) {
  rule_state(*doc.blackboard).profiler = std::make_shared<tir::profiler::Profiler>();
  ScriptedRule r1("R1", log), r2("R2", log);
  r1.script.at[at("b")] = {path({{"b", B1}, {"c", E1}})};
  run(1, {&r1, &r2});
  // R1 is tried at Sentence, a, b, c, d, /Sentence and $; R2 everywhere but at b. The first
  // start of a key is not counted.
  const auto& records = rule_state(*doc.blackboard).profiler->records;
  // R1 has 7 tries, less the uncounted first, which gives 6. R2 misses the one at b, where R1 wins
  // and the scan goes on at c, so its 6 tries give 5.
  EXPECT_EQ(records.at("R1").triggered, 6);
  EXPECT_EQ(records.at("R2").triggered, 5);
}

TEST_F(PriorityGroup, AnEmptyGroupRunsNothing) {
  run(1, {});
  EXPECT_TRUE(log.empty());
}

class RuleTrigger : public Executor {
 protected:
  RuleTrigger() : Executor(R"({"dbg":"rule_trigger"})") {}
};

// The trace lines logged while it lives, taken under a lock, since documents on several threads
// log at once: a logger of this file's own.
class LockedTrace {
 public:
  // Starts from an empty list. The state is shared by all objects of this class, so two must not
  // be alive together: the second would clear the lines of the first.
  LockedTrace() {
    const std::lock_guard<std::mutex> lock(state().mutex);
    state().lines.clear();
    state().on = true;
  }
  // Stops the recording but leaves the logger registered; messages that arrive between two objects
  // are dropped.
  ~LockedTrace() {
    const std::lock_guard<std::mutex> lock(state().mutex);
    state().on = false;
  }
  // A copy would switch the recording off in its destructor while the original is still in use.
  LockedTrace(const LockedTrace&) = delete;
  LockedTrace& operator=(const LockedTrace&) = delete;

  // Returns a copy made under the lock, so the caller can walk through it while other threads go
  // on logging.
  std::vector<std::string> lines() const {
    const std::lock_guard<std::mutex> lock(state().mutex);
    return state().lines;
  }

 private:
  struct State {
    // Not recursive, and the logger's callback takes it too, so code that holds it must not log.
    std::mutex mutex;
    std::vector<std::string> lines;
    bool on = false;
  };
  static State& state() {
    // A local static is initialised once even when threads race, so the logger is added a single
    // time. The state is deliberately not deleted: the logger keeps a raw pointer to it and may be
    // called until the process ends.
    static State* made = [] {
      auto* created = new State;
      tir::wlog::add_logger({tir::wlog::general_channel, tir::wlog::debug,
                             [created](unsigned short, const char* message) {
                               const std::lock_guard<std::mutex> lock(created->mutex);
                               if (created->on) created->lines.emplace_back(message);
                             }});
      return created;
    }();
    return *made;
  }
};

// The sentence has seven positions, yet three lines are expected: a rule is traced once for the
// group's run, not at each try. Standard output has to stay empty, as the trace goes to the
// logger.
TEST_F(RuleTrigger, AGroupTracesEachRuleWithTheProcessWideCounter) {
  ScriptedRule r1("rule_one", log), r2("rule_two", log), r3("rule_three", log);
  // Other tests in the process raise the same counter, so the numbers are compared relative to
  // this value.
  const int before = tir::global_debug_rule_counter.load();
  tir::testing::CaptureStdout output;
  const LockedTrace trace;
  run(1, {&r1, &r2, &r3});
  const std::string bar(54, '=');
  EXPECT_EQ(output.finish(), "");
  EXPECT_EQ(trace.lines(),
            (std::vector<std::string>{
                bar + "MATCH RULE:(" + std::to_string(before + 1) + "):rule_one",
                bar + "MATCH RULE:(" + std::to_string(before + 2) + "):rule_two",
                bar + "MATCH RULE:(" + std::to_string(before + 3) + "):rule_three"}));
  EXPECT_EQ(tir::global_debug_rule_counter.load(), before + 3);
}

// Neither a plain run nor an empty group may use up a number, so the counter is compared as well
// as the lines.
TEST_F(RuleTrigger, PlainCollectionsAndEmptyGroupsWriteNoTrace) {
  ScriptedRule r1("rule_one", log);
  const int before = tir::global_debug_rule_counter.load();
  const LockedTrace trace;
  run(0, {&r1});
  run(1, {});
  EXPECT_TRUE(trace.lines().empty());
  EXPECT_EQ(tir::global_debug_rule_counter.load(), before);
}

// Documents on several threads share the trace counter: each number is given out once, and
// each trace stays one whole line.
TEST(RuleTriggerThreads, EveryTraceNumberIsGivenOutOnce) {
  constexpr int documents = 4;
  constexpr int rules_per_document = 300;
  // Everything one thread works on. Nothing in it is shared with another run, which leaves the
  // trace counter and the logger as the common state under test.
  struct Run {
    tir::testing::LexiconDocument doc{R"({"dbg":"rule_trigger"})"};
    Log log;
    RecordingSink sink{log};
    std::vector<std::unique_ptr<ScriptedRule>> rules;
    tir::RuleCandidateCollectionBase candidates{1};
    std::shared_ptr<tir::IExecuteCandidates> executor;
  };
  // Held by pointer because a Run must not move when the vector grows: its sink refers to its log,
  // and its executor to its sink.
  std::vector<std::unique_ptr<Run>> runs;
  for (int d = 0; d < documents; ++d) {
    auto& run = *runs.emplace_back(std::make_unique<Run>());
    run.doc.add_sentence("a");
    for (int r = 0; r < rules_per_document; ++r) {
      run.rules.push_back(std::make_unique<ScriptedRule>("rule_" + std::to_string(r), run.log));
      run.candidates.push_back(run.rules.back().get());
    }
    run.executor = tir::create_matcher(*run.doc.blackboard, test_domain(), run.sink);
  }

  const int before = tir::global_debug_rule_counter.load();
  LockedTrace trace;
  std::vector<std::thread> threads;
  for (auto& run : runs) {
    // `run` refers to the element in `runs` and not to a copy local to the loop, so the capture
    // stays valid; `runs` is not changed until the threads are joined.
    threads.emplace_back([&run] {
      // The document has a single sentence, which is therefore the head of its annotation list.
      const auto& list = run->doc.blackboard->annotations->head;
      (*run->executor)(run->candidates, static_cast<tir::Sentence*>(list)->annotations);
    });
  }
  // All threads have to end before the lines are read, or some of the 1200 could still be on their
  // way.
  for (std::thread& thread : threads) thread.join();

  const std::string prefix = std::string(54, '=') + "MATCH RULE:(";
  std::vector<int> numbers;
  for (const std::string& line : trace.lines()) {
    // Two messages mixed into one line would fail here or give a wrong number below.
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    // Reading stops at the closing bracket, so "17):rule_4" gives 17.
    numbers.push_back(std::stoi(line.substr(prefix.size())));
  }
  // The threads interleave freely, so the numbers arrive in no fixed order. Once sorted they have
  // to be before + 1 to before + 1200; a number given out twice or left out breaks the equality.
  std::sort(numbers.begin(), numbers.end());
  std::vector<int> expected(documents * rules_per_document);
  std::iota(expected.begin(), expected.end(), before + 1);
  EXPECT_EQ(numbers, expected);
}

// The counterpart to RuleTrigger: the same kind of run with default options leaves both the logger
// and the counter alone.
TEST_F(PriorityGroup, NoTraceWithoutTheSwitch) {
  ScriptedRule r1("rule_one", log);
  const int before = tir::global_debug_rule_counter.load();
  const LockedTrace trace;
  run(1, {&r1});
  EXPECT_TRUE(trace.lines().empty());
  EXPECT_EQ(tir::global_debug_rule_counter.load(), before);
}

}  // namespace

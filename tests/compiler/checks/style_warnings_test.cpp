#include <gtest/gtest.h>
#include <link.h>
#include <pthread.h>
#include <boost/variant/get.hpp>

#include <cstddef>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/checks/style_warnings.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/capture_groups.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "tests/support/rule_elements.h"

namespace {

namespace compiler = tir::compiler;
namespace node = tir::compiler::ast::node;
using compiler::DiagnosticsInfo;

const char* const style_file_name = "rules/style.vex";

const std::string literal_hint =
    R"x( Try reducing the or statement in the literal or stem. ex: "(w1|w2|w3)" instead of ("w1"|"w2"|"w3"))x";
const std::string stem_hint =
    R"x( Try reducing the or statement in the literal or stem. ex: '(w1|w2|w3)' instead of ('w1'|'w2'|'w3'))x";

std::string on_hint(const std::string& concept_name, const std::string& name) {
  return " Use a 'on' statement:  'on " + concept_name + ":{ map = [ " + name + " ]};'";
}

// The rule as the builder hands it over: parsed, with its unnamed captures given generated
// names.
node::Rule builder_rule(const std::string& source) {
  auto parsed = compiler::unit_test::parse_data(source, style_file_name);
  EXPECT_TRUE(parsed.ok) << source << (parsed.errors.empty() ? "" : "\n" + parsed.errors.front());
  if (!parsed.ok || parsed.root.statements.empty()) return {};
  node::Rule rule = boost::get<node::Rule>(parsed.root.statements.front());
  compiler::rename_capture_groups(rule);
  return rule;
}

class StyleWarnings : public ::testing::Test {
 protected:
  // "<line> 0x<id>: <message>" for every warning filed; anything but a warning at column 0 fails.
  std::vector<std::string> hints(const std::string& source,
                                 const std::vector<std::string>& namespaces = {}) {
    return hints(builder_rule(source), namespaces);
  }

  std::vector<std::string> hints(const node::Rule& rule,
                                 const std::vector<std::string>& namespaces = {}) {
    board_ = compiler::unit_test::set_context(text_, style_file_name);
    board_->set_warning_mask(mask_);
    compiler::warnings::check_for_warning(rule, namespaces);
    std::vector<std::string> out;
    const auto& sinks = board_->sinks().sinks;
    const auto found = sinks.find(style_file_name);
    if (found == sinks.end()) return out;
    for (const DiagnosticsInfo& info : found->second) {
      EXPECT_EQ(info.type, DiagnosticsInfo::warning) << info.message;
      EXPECT_EQ(info.column, 0) << info.message;
      std::ostringstream line;
      line << info.line << " 0x" << std::hex << info.id << ": " << info.message;
      out.push_back(line.str());
    }
    return out;
  }

  std::int64_t mask_ = -1;
  const std::string text_;
  std::shared_ptr<compiler::Blackboard> board_;
};

TEST_F(StyleWarnings, OnStatementHint) {
  struct Case {
    const char* source;
    std::vector<std::string> namespaces;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"rule:{ Person }=Name;", {}, {"1 0x4: " + on_hint("Person", "Name")}},
      {"rule:{ Person }=Name;", {"people"}, {}},
      // The inner capture is the only named one; the rule's generated name does not count.
      {"rule:{ { Person }=Name };", {}, {"1 0x4: " + on_hint("Person", "Name")}},
      {"rule:{ { Person }=Inner }=Outer;", {}, {}},
      // Any uri names the rule, a function call too.
      {"\n\nrule:{ Person }=vex::delete;", {}, {"3 0x4: " + on_hint("Person", "vex::delete")}},
      {"rule:{ Person[<\"a\">] }=Name;", {}, {}},
      {"rule:{ Person <\"a\"> }=Name;", {}, {}},
      {"rule:{ Person Place }=Name;", {}, {}},
      {"rule:{ (Person) }=Name;", {}, {}},
      {"rule:{ Person };", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hints(c.source, c.namespaces), c.expected) << c.source;
  }
}

TEST_F(StyleWarnings, OrGroupHint) {
  struct Case {
    const char* source;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {R"(rule:{ ( <"a"> | <"b"> | <"c"> ) }=Xx;)", {"1 0x8: " + literal_hint}},
      {R"(rule:{ ( <'a'> | <'b'> | <'c'> ) }=Xx;)", {"1 0x8: " + stem_hint}},
      {R"(rule:{ ( <"a"> | <"b"> ) }=Xx;)", {}},
      // A stem wins over a literal on the first token.
      {R"(rule:{ ( <"a",'x'> | <"b"> | <'c'> ) }=Xx;)", {}},
      {R"(rule:{ ( <"a",Nn> | <"b"> | <"c"> ) }=Xx;)", {}},
      {R"(rule:{ ( <"a"> | <"b",+p> | <"c"> ) }=Xx;)", {}},
      {R"(rule:{ ( <"a"> | <"b">* | <"c"> ) }=Xx;)", {}},
      {R"(rule:{ ( <"a"> | <"b"> | <'c'> ) }=Xx;)", {}},
      {R"(rule:{ ( <Nn> | <"b"> | <"c"> ) }=Xx;)", {}},
      // Without operators only the first token counts.
      {R"(rule:{ ( <"a"> <"b"> <"c"> ) }=Xx;)", {}},
      {R"(rule:{ ( <"a"> | <"b"> | <"c"> | <"d"> ) }=Xx;)", {"1 0x8: " + literal_hint}},
      // Each qualifying group hints; the outer one counts the inner group's tokens.
      {R"(rule:{ ( ( <"a"> | <"b"> | <"c"> ) | <"d"> | <"e"> ) }=Xx;)",
       {"1 0x8: " + literal_hint, "1 0x8: " + literal_hint}},
      {R"(rule:{ ( <"a"> | ( <"b"> | <"c"> ) ) }=Xx;)", {"1 0x8: " + literal_hint}},
      // Captures and concept sub-patterns inside a group are counted through.
      {R"(rule:{ ( { <"a"> }=Aa | Person[<"b">] | <"c"> ) }=Xx;)", {"1 0x8: " + literal_hint}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hints(c.source), c.expected) << c.source;
  }
}

// Rules where the order of tokens and operators, not their number alone, decides the hint.
TEST_F(StyleWarnings, OrGroupHintFollowsTheOrderOfTokensAndOperators) {
  const std::string lit = "1 0x8: " + literal_hint;
  const std::string stem = "1 0x8: " + stem_hint;
  struct Case {
    const char* source;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // A token right after a counted one is passed over, whatever it holds.
      {R"(rule:{ ( <"a"> <Nn> | <"b"> | <"c"> ) }=Xx;)", {lit}},
      {R"(rule:{ ( <"a"> <'x'> | <"b"> | <"c"> ) }=Xx;)", {lit}},
      {R"(rule:{ ( <"a"> | <"b"> <'c'> <Nn> | <"d"> ) }=Xx;)", {lit}},
      // Any kind of operator separates the tokens.
      {R"(rule:{ ( <"a"> .. <"b"> .. <"c"> ) }=Xx;)", {lit}},
      {R"(rule:{ ( <'a'> % <'b'> % <'c'> ) }=Xx;)", {stem}},
      // A first token with both takes the stem's quote; a later one breaks either quote.
      {R"(rule:{ ( <"a",'x'> | <'b'> | <'c'> ) }=Xx;)", {stem}},
      {R"(rule:{ ( <'a'> | <"b",'y'> | <'c'> ) }=Xx;)", {}},
      {R"(rule:{ ( <'a'> | <"b"> | <"c"> ) }=Xx;)", {}},
      // Two inner groups of two: only the outer group has three tokens.
      {R"(rule:{ ( ( <"a"> | <"b"> ) | ( <"c"> | <"d"> ) ) }=Xx;)", {lit}},
      // Outer groups hint before the groups inside them, siblings in order; the outer count
      // breaks on the second group's stems.
      {R"(rule:{ ( ( <"a"> | <"b"> | <"c"> ) | ( <'d'> | <'e'> | <'f'> ) ) }=Xx;)", {lit, stem}},
      {R"(rule:{ ( <"a"> | ( <"b"> | <'c'> ) ) }=Xx;)", {}},
      {R"(rule:{ ( ( <'a'> | <'b'> | <'c'> ) | <'d'> | <'e'> ) ( <"f"> | <"g"> | <"h"> ) }=Xx;)",
       {stem, stem, lit}},
      // A capture counts through; it is no group of its own.
      {R"(rule:{ ( { ( <'a'> | <'b'> ) }=Aa | <'c'> ) }=Xx;)", {stem}},
      // A concept's sub-pattern counts for the groups around it, operators included, but its own
      // groups give no hint.
      {R"(rule:{ ( Person[( <"a"> | <"b"> | <"c"> )] | <"d"> | <"e"> ) }=Xx;)", {lit}},
      {R"(rule:{ ( Person[<"a"> .. <"b">] | <"c"> ) }=Xx;)", {lit}},
      {R"(rule:{ Person[{ ( <"a"> | <"b"> | <"c"> ) }=Aa] }=Xx;)", {}},
      {R"(rule:{ ( Person | <"a"> | <"b"> ) }=Xx;)", {}},
      // A group's closure or negation is not the token's: it neither counts nor breaks the count.
      {R"(rule:{ ( ( <"a"> | <"b"> )* | <"c"> ) }=Xx;)", {lit}},
      {R"(rule:{ ( <"a"> | <"b"> | <"c"> )+ }=Xx;)", {lit}},
      {R"(rule:{ ( !( <"a"> ) | <"b"> | <"c"> ) }=Xx;)", {lit}},
      {R"(rule:{ !( <"a"> <"b"> <"c"> ) }=Xx;)", {}},
      // A group of one element holding a qualifying group: only the inner one hints.
      {R"(rule:{ ( ( <"a"> | <"b"> | <"c"> ) ) }=Xx;)", {lit}},
      // The hint stands at the rule's first line.
      {"\nrule:{ (\n <\"a\"> |\n <\"b\"> | <\"c\"> ) }=Xx;", {"2 0x8: " + literal_hint}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hints(c.source), c.expected) << c.source;
  }
}

TEST_F(StyleWarnings, OrGroupHintsInsideNamespaces) {
  EXPECT_EQ(hints(R"(rule:{ ( <"a"> | <"b"> | <"c"> ) };)", {"n"}),
            std::vector<std::string>{"1 0x8: " + literal_hint});
}

TEST_F(StyleWarnings, IgnoredIdsAreDropped) {
  struct Case {
    std::int64_t ignored;
    std::vector<std::string> expected;
  };
  const char* source = R"(rule:{ Person }=Name; )";
  const char* group = R"(rule:{ ( <"a"> | <"b"> | <"c"> ) }=Xx;)";
  const std::vector<Case> cases = {
      {0, {"1 0x4: " + on_hint("Person", "Name")}},
      {compiler::diagnostic_id::use_on_statement, {}},
      {12, {}},
      {compiler::diagnostic_id::reduce_or_group, {"1 0x4: " + on_hint("Person", "Name")}},
      {-1, {}},
  };
  for (const auto& c : cases) {
    mask_ = ~c.ignored;
    EXPECT_EQ(hints(source), c.expected) << c.ignored;
    if (c.ignored & compiler::diagnostic_id::reduce_or_group) {
      EXPECT_TRUE(hints(group).empty()) << c.ignored;
    }
  }
}

// The two hints as defined, element after element and without the checker's shortcuts: the
// expectations for generated rules.
struct PlainGroupCount {
  void count(const node::Elements& elements) {
    for (const auto& element : elements) {
      if (const auto* token = boost::get<node::RuleToken>(&element)) {
        count(*token);
      } else if (boost::get<node::RuleOperator>(&element) != nullptr) {
        ++operators;
      } else if (const auto* capture = boost::get<node::RuleCapture>(&element)) {
        count(capture->elements);
      } else if (const auto* reference = boost::get<node::RuleConcept>(&element)) {
        count(reference->elements);
      } else if (const auto* group = boost::get<node::RuleGroup>(&element)) {
        count(group->elements);
      }
    }
  }

  void count(const node::RuleToken& token) {
    const bool plain = !token.pos && token.properties.empty() && token.closure.empty() &&
                       token.components.empty() && !token.head && !token.length;
    if (tokens == 0) {
      if (token.literal) quote = '"';
      if (token.stem) quote = '\'';
      complex = !plain;
      tokens = 1;
    } else if (tokens == operators) {
      if ((quote == '"' && token.stem) || (quote == '\'' && token.literal) || !plain) {
        complex = true;
      }
      ++tokens;
    }
  }

  bool qualifies() const {
    return tokens >= 3 && !complex && quote != '\xff' && operators == tokens - 1;
  }

  int tokens = 0;
  int operators = 0;
  char quote = '\xff';
  bool complex = false;
};

struct PlainRuleWalk {
  void walk(const node::Elements& elements) {
    for (const auto& element : elements) {
      if (const auto* capture = boost::get<node::RuleCapture>(&element)) {
        walk(*capture);
      } else if (const auto* reference = boost::get<node::RuleConcept>(&element)) {
        concepts.push_back(reference->name);
        weight += reference->elements.empty() ? 1 : 2;
      } else if (const auto* group = boost::get<node::RuleGroup>(&element)) {
        ++others;
        if (group->elements.size() >= 3) {
          PlainGroupCount count;
          count.count(group->elements);
          if (count.qualifies()) {
            hints.push_back("1 0x8: " + (count.quote == '"' ? literal_hint : stem_hint));
          }
        }
        walk(group->elements);
      } else {
        ++others;
      }
    }
  }

  void walk(const node::RuleCapture& capture) {
    walk(capture.elements);
    const std::string& uri = capture.annotation.uri();
    if (uri.empty() || uri[0] != '$') captures.push_back(uri);
  }

  std::vector<std::string> expected(const node::Rule& rule) {
    walk(rule.capture);
    if (weight == 1 && others == 0 && concepts.size() == 1 && captures.size() == 1) {
      hints.push_back("1 0x4: " + on_hint(concepts.front(), captures.front()));
    }
    return hints;
  }

  int weight = 0;
  int others = 0;
  std::vector<std::string> concepts;
  std::vector<std::string> captures;
  std::vector<std::string> hints;
};

// Random rules, shaped like or-groups more often than chance would, so that many of their groups
// come close to the hint and are decided by one token or operator.
class RuleGenerator {
 public:
  explicit RuleGenerator(unsigned seed) : random_(seed) {}

  node::Rule rule() {
    node::Rule rule;
    rule.line = 1;
    rule.capture.annotation.uri() = below(3) == 0 ? "$0" : "Out";
    rule.capture.elements = elements(0);
    return rule;
  }

 private:
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  node::Elements elements(int depth) {
    node::Elements out;
    const int size = 1 + below(6);
    const bool or_shaped = below(3) != 0;
    for (int i = 0; i < size; ++i) {
      if (or_shaped && i % 2 == 1) {
        out.emplace_back(op());
      } else if (!or_shaped && below(4) == 0) {
        out.emplace_back(op());
      } else {
        out.push_back(item(depth));
      }
    }
    return out;
  }

  node::Element item(int depth) {
    const int choice = below(depth < 4 ? 10 : 6);
    if (choice < 6) return token();
    if (choice < 8) {
      node::RuleGroup group;
      group.elements = elements(depth + 1);
      if (below(4) == 0) group.closure = "*";
      return group;
    }
    if (choice == 8) {
      node::RuleCapture capture;
      capture.elements = elements(depth + 1);
      capture.annotation.uri() = below(2) == 0 ? "$1" : "Inner";
      return capture;
    }
    node::RuleConcept reference;
    reference.name = below(2) == 0 ? "Person" : "Place";
    if (below(2) == 0) reference.elements = elements(depth + 1);
    return reference;
  }

  node::RuleOperator op() {
    static const node::RuleOperator::Type types[] = {
        node::RuleOperator::alternative, node::RuleOperator::alternative, node::RuleOperator::skip,
        node::RuleOperator::permutation, node::RuleOperator::sequence};
    node::RuleOperator out;
    out.type = types[below(5)];
    return out;
  }

  node::RuleToken token() {
    node::RuleToken out;
    switch (below(12)) {
      case 0:
        out.stem = "s";
        out.literal = "l";
        break;
      case 1:
        out.pos = "Nn";
        break;
      case 2:
        break;  // neither literal nor stem, and plain
      case 3:
        out.literal = "l";
        out.closure = "+";
        break;
      case 4:
        out.stem = "s";
        out.properties.insert("p");
        break;
      case 5:
        out.literal = "l";
        out.head = "h";
        break;
      case 6:
      case 7:
        out.stem = "s";
        break;
      default:
        out.literal = "l";
        break;
    }
    return out;
  }

  std::mt19937 random_;
};

TEST_F(StyleWarnings, GeneratedRulesGetTheHintsOfAPlainCount) {
  RuleGenerator generator(20261213);
  bool or_hint_seen = false;
  bool on_hint_seen = false;
  for (int i = 0; i < 4000; ++i) {
    const node::Rule rule = generator.rule();
    const std::vector<std::string> expected = PlainRuleWalk{}.expected(rule);
    for (const auto& hint : expected) {
      if (hint.find(" 0x8: ") != std::string::npos) {
        or_hint_seen = true;
      } else {
        on_hint_seen = true;
      }
    }
    ASSERT_EQ(hints(rule), expected) << "rule " << i;
  }
  // The generator reaches both hints, so the comparison is not between empty lists only.
  EXPECT_TRUE(or_hint_seen);
  EXPECT_TRUE(on_hint_seen);
}

TEST(StyleWarningsDepth, DeeplyNestedGroupsAreWalked) {
  // A long chain of nested or-groups: every level qualifies, and none is lost to the walk.
  const int depth = 200;
  std::string group = R"(( <"a"> | <"b"> | <"c"> ))";
  for (int i = 1; i < depth; ++i) group = "( " + group + R"( | <"d"> | <"e"> ))";
  const std::string source = "rule:{ " + group + " }=Xx;";
  auto parsed = compiler::unit_test::parse_data(source, style_file_name);
  ASSERT_TRUE(parsed.ok);
  const std::string text;
  auto board = compiler::unit_test::set_context(text, style_file_name);
  board->set_warning_mask(-1);
  compiler::warnings::check_for_warning(boost::get<node::Rule>(parsed.root.statements.front()), {});
  EXPECT_EQ(board->sinks().sinks[style_file_name].size(), static_cast<std::size_t>(depth));
}

using tir::testing::alternative_operator;
using tir::testing::literal_token;

// The thread-local storage of the objects loaded at start, which glibc lays at the top of every
// thread's stack: a small stack must come on top of it, or the thread gets less room than asked
// for, and none at all (pthread_create fails) once the program's thread-local tables grow.
std::size_t startup_thread_local_bytes() {
  std::size_t bytes = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& header = info->dlpi_phdr[i];
          if (header.p_type == PT_TLS) {
            *static_cast<std::size_t*>(data) += header.p_memsz + header.p_align;
          }
        }
        return 0;
      },
      &bytes);
  return bytes;
}

TEST(StyleWarningsDepth, NestingBeyondTheParsersReachTakesNoStack) {
  // Each level an or-group around a named capture around the next level; deeper than a parse on
  // the main thread reaches, and walked on a thread with a small stack.
  const int depth = 6000;
  node::RuleGroup group;
  group.elements = {literal_token("a"), alternative_operator(), literal_token("b"),
                    alternative_operator(), literal_token("c")};
  for (int i = 1; i < depth; ++i) {
    node::RuleCapture capture;
    capture.annotation.uri() = "Aa";
    capture.elements.emplace_back(std::move(group));
    group = node::RuleGroup{};
    // Room first, and no initializer list: either would copy the whole chain at every level.
    group.elements.reserve(5);
    group.elements.emplace_back(std::move(capture));
    for (const auto& element :
         {node::Element(alternative_operator()), node::Element(literal_token("d")),
          node::Element(alternative_operator()), node::Element(literal_token("e"))}) {
      group.elements.push_back(element);
    }
  }
  struct Walk {
    node::Rule rule;
    std::vector<std::string> messages;
  };
  auto* owned = new Walk;
  Walk& walk = *owned;
  walk.rule.line = 1;
  walk.rule.capture.elements.emplace_back(std::move(group));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024 + startup_thread_local_bytes());
  const auto run = [](void* data) -> void* {
    auto* out = static_cast<Walk*>(data);
    const std::string text;
    auto board = compiler::unit_test::set_context(text, style_file_name);
    board->set_warning_mask(-1);
    compiler::warnings::check_for_warning(out->rule, {});
    for (const DiagnosticsInfo& info : board->sinks().sinks[style_file_name]) {
      out->messages.push_back(info.message);
    }
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &walk), 0);
  pthread_join(thread, nullptr);
  EXPECT_EQ(walk.messages, std::vector<std::string>(depth, literal_hint));
  // The tree's own destructor recurses once per level; it gets a thread with room for that
  // (address sanitizer frames included), which only reserves the address space.
  pthread_attr_setstacksize(&attributes, std::size_t{1} << 30);
  const auto destroy = [](void* data) -> void* {
    delete static_cast<Walk*>(data);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, destroy, owned), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace

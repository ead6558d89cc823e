/*
 * Pins the text forms of rules and tokens: the identity written by operator<<, the identifier from
 * make_id and the source-like form from ast_print or print_vex_token. Rules come from parsed
 * snippets where the syntax matters and are built by hand elsewhere. Tables fix the exact strings,
 * and two further tests compare the identifiers of many tokens with each other, since differing
 * tokens must not share one. The tests share only the small helpers at the top and no state.
 */
#include "compiler/builder/rule_text.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/frontend/parse.h"
#include "foundation/exception.h"

namespace {

namespace node = tir::compiler::ast::node;
using tir::compiler::make_id;
using tir::compiler::operator<<;

// The first rule of a parsed snippet; the snippet text must outlive the tree.
node::Rule first_rule(const std::string& text) {
  auto parsed = tir::compiler::unit_test::parse_data(text);
  EXPECT_TRUE(parsed.ok) << text;
  for (const auto& error : parsed.errors) ADD_FAILURE() << text << ": " << error;
  for (const auto& statement : parsed.root.statements) {
    // Returns a copy, because the parsed tree ends with this function.
    if (const auto* rule = boost::get<node::Rule>(&statement)) return *rule;
  }
  // The failure is recorded and an empty rule returned, so the caller's comparisons still run and
  // fail as well.
  ADD_FAILURE() << "no rule in " << text;
  return {};
}

std::string identity(const node::Rule& rule) {
  std::ostringstream out;
  out << rule;
  return out.str();
}

std::string source_like(const node::Rule& rule) {
  std::ostringstream out;
  tir::compiler::ast_print(out, rule);
  return out.str();
}

// An absent part and an empty text are different things here: std::nullopt leaves the part out,
// while "" sets it.
node::RuleToken token(std::optional<std::string> literal, std::optional<std::string> stem = {}) {
  node::RuleToken result;
  result.literal = std::move(literal);
  result.stem = std::move(stem);
  return result;
}

std::string identity(const node::RuleToken& t) {
  std::ostringstream out;
  out << t;
  return out.str();
}

std::string source_like(const node::RuleToken& t) {
  std::ostringstream out;
  tir::compiler::print_vex_token(out, t);
  return out.str();
}

// In the identifier a literal stands between two l and a stem between two s, so "he" becomes lhel
// and 'run' becomes sruns. Quotes inside a text turn into ~q and ~a; an attribute value still
// carries its quotes, hence a=~qb~q. Attributes are separated by ';' in the identity and the
// identifier but by ',' in the source-like form, and a repetition changes from {2,3} to [2,3].
TEST(RuleTextForms, ParsedRules) {
  struct Case {
    std::string source;
    std::string identity;
    std::string id;
    std::string source_like;
  };
  const std::vector<Case> cases = {
      {R"(rule:{ <"he"> }= Person;)", R"(rule:Person{"he"})", "rule:Person{lhel}",
       R"({ "he" }= Person )"},
      {R"(rule:{ <'run'> }= Person;)", "rule:Person{'run'}", "rule:Person{sruns}",
       "{ 'run' }= Person "},
      {"rule:{ <> }= Xx;", "rule:Xx{}", "rule:Xx{}", "{ <> }= Xx "},
      {R"(rule:{ Org@(a="b") }= Xx;)", R"(rule:Xx{Org@(a="b")})", "rule:Xx{Org@(a=~qb~q)}",
       R"({ Org@(a="b")  }= Xx )"},
      {R"(rule:{ Org@(a="b",c="d") }= Xx;)", R"(rule:Xx{Org@(a="b";c="d")})",
       "rule:Xx{Org@(a=~qb~q;c=~qd~q)}", R"({ Org@(a="b",c="d")  }= Xx )"},
      {"rule:{ Person[ <'dr'> ] }= Xx;", "rule:Xx{Person['dr']}", "rule:Xx{Person[sdrs]}",
       "{ Person[ 'dr' ] }= Xx "},
      {"rule:{ Aa .. Bb }= Xx;", "rule:Xx{Aa..Bb}", "rule:Xx{Aa..Bb}", "{ Aa  .. Bb  }= Xx "},
      {"rule:{ ( Aa | Bb ){2,3} }= Xx;", "rule:Xx{(Aa|Bb)[2,3]}", "rule:Xx{(Aa|Bb)[2,3]}",
       "{ ( Aa  | Bb  ){2,3} }= Xx "},
      {"rule:{ ( Aa | Bb )* }= Xx;", "rule:Xx{(Aa|Bb)*}", "rule:Xx{(Aa|Bb)*}",
       "{ ( Aa  | Bb  )* }= Xx "},
      {"rule:{ !( Aa ) Bb }= Xx;", "rule:Xx{!(Aa)Bb}", "rule:Xx{!(Aa)Bb}", "{ !( Aa  ) Bb  }= Xx "},
      {R"(rule:{ { <"a"> }= Inner@(k="v") }= Xx;)", R"(rule:Xx{Inner@(k="v"){"a"}})",
       "rule:Xx{Inner@(k=~qv~q){lal}}", R"({ { "a" }= Inner@(k="v") }= Xx )"},
      // Quotes inside texts (the literal keeps its backslash as written) are escaped in the
      // identifier, so they never reach a row key.
      {R"(rule:{ <"a\'s"> }= Xx;)", R"(rule:Xx{"a\'s"})", R"(rule:Xx{la\~asl})",
       R"({ "a\'s" }= Xx )"},
  };
  for (const auto& c : cases) {
    const auto rule = first_rule(c.source);
    EXPECT_EQ(identity(rule), c.identity) << c.source;
    EXPECT_EQ(make_id(rule), c.id) << c.source;
    EXPECT_EQ(source_like(rule), c.source_like) << c.source;
  }
}

TEST(RuleTextForms, TokenParts) {
  struct Case {
    node::RuleToken token;
    std::string identity;
    std::string id;
    std::string source_like;
  };
  // A token without conditions has an empty identity and identifier; only the source-like form
  // shows it, as "<>".
  node::RuleToken any;
  node::RuleToken length3;
  // A length without a maximum prints one number. The source-like form leaves lengths out, so this
  // token prints there like the one without conditions.
  length3.length = node::RuleToken::Length{3, std::nullopt};
  node::RuleToken length2to5;
  length2to5.length = node::RuleToken::Length{2, 5};
  node::RuleToken run = token(std::nullopt, "run");
  run.pos = "V";
  run.head = "run";
  // Differs from run in the head alone, which has to be enough for a different identifier.
  node::RuleToken run_other_head = run;
  run_other_head.head = "ran";
  node::RuleToken he = token("he");
  // Properties and components print in sorted order, whatever the order given here.
  he.properties = {"sg", "plural"};
  node::RuleToken components;
  components.components = {"b", "a"};
  node::RuleToken everything = token("x", "y");
  everything.length = node::RuleToken::Length{-1, 2};
  everything.pos = "N";
  everything.properties = {"p"};
  everything.components = {"c"};
  everything.head = "h";
  everything.closure = "*";  // a token's closure and id are no part of either form
  everything.id = 5;

  const std::vector<Case> cases = {
      {any, "", "", "<>"},
      {length3, "len(3)", "len(3)", "<>"},
      {length2to5, "len(2,5)", "len(2,5)", "<>"},
      {run, "'run',V,h'run'", "sruns,V,hsruns", "'run',V,h'run'"},
      {run_other_head, "'run',V,h'ran'", "sruns,V,hsrans", "'run',V,h'ran'"},
      {he, R"("he",plural;sg)", "lhel,plural;sg", R"("he",+plural,+sg)"},
      {components, "c'a';c'b'", "csas;csbs", "c'a';c'b'"},
      {everything, R"(len(-1,2),"x",'y',N,p,c'c',h'h')", "len(-1,2),lxl,sys,N,p,cscs,hshs",
       R"("x",'y',N,+p,c'c',h'h')"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(identity(c.token), c.identity) << c.identity;
    EXPECT_EQ(make_id(c.token), c.id) << c.identity;
    EXPECT_EQ(source_like(c.token), c.source_like) << c.identity;
  }
}

// The plain letter replacement made literals such as a's and ass one token; identifiers must
// tell every pair of differing texts apart and never hold a quote.
TEST(RuleTextForms, IdentifiersAreDistinctAndQuoteFree) {
  // Pairs that would collide under incomplete escaping. With a bare comma, the literal "xl,sy"
  // with stem "Z" and the literal "x" with stem "yl,sZ" would both read lxl,syl,sZs. Since a's is
  // written with ~a, the tilde needs escaping too, or the literal "a~as" would look the same. An
  // empty stem must also differ from no stem.
  const std::vector<node::RuleToken> tokens = {
      token("a's"),        token("ass"),
      token("a\"s"),       token("als"),
      token("a~as"),       token("a~'s"),
      token("a~~s"),       token("a"),
      token("a", ""),      token(std::nullopt, "a"),
      token("xl,sy", "Z"), token("x", "yl,sZ"),
      token("a;b"),        token("a~pb"),
      token(","),          token("~c"),
  };
  std::set<std::string> ids;
  for (const auto& t : tokens) {
    const auto id = make_id(t);
    EXPECT_EQ(id.find('\''), std::string::npos) << id;
    EXPECT_EQ(id.find('"'), std::string::npos) << id;
    EXPECT_TRUE(ids.insert(id).second) << "shared id " << id << " for " << identity(t);
  }

  // The escaping also applies to a rule's uri and attribute values, not just to its tokens.
  node::Rule rule;
  rule.capture.annotation.uri() = "it's";
  rule.capture.annotation.attributes() = {{"k", "\"v'\""}};
  rule.capture.elements.push_back(token("o'brien"));
  EXPECT_EQ(make_id(rule), "rule:it~as@(k=~qv~a~q){lo~abrienl}");
}

// Every short text over the characters that the identifier writes or escapes, in every part of
// a token that holds free text: no two tokens may share an identifier.
TEST(RuleTextForms, TokenIdentifiersAreInjective) {
  // The nine characters give 92 texts: none, the empty one, 9 single characters and 81 pairs.
  // Literal with stem and head with component each make 92 times 92 tokens, 16928 in all.
  const std::string alphabet = "sl'\"~,;ch";
  std::vector<std::optional<std::string>> texts = {std::nullopt, ""};
  for (const char a : alphabet) {
    texts.push_back(std::string(1, a));
    // The braces build a string of these two characters; parentheses would take the first as a
    // count.
    for (const char b : alphabet) texts.push_back(std::string{a, b});
  }
  std::vector<node::RuleToken> tokens;
  for (const auto& literal : texts) {
    for (const auto& stem : texts) tokens.push_back(token(literal, stem));
  }
  for (const auto& head : texts) {
    for (const auto& component : texts) {
      auto t = token(std::nullopt, "h");
      // The fixed stem puts a second text beside the head and components, so that their borders
      // are tested too.
      t.head = head;
      if (component) t.components = {*component, "c"};
      tokens.push_back(t);
    }
  }
  using Parts = std::tuple<std::optional<std::string>, std::optional<std::string>,
                           std::optional<std::string>, std::set<std::string>>;
  // Maps each identifier to the parts of the first token that had it.
  std::map<std::string, Parts> owners;
  for (const auto& t : tokens) {
    const auto id = make_id(t);
    ASSERT_EQ(id.find_first_of("'\""), std::string::npos) << id;
    const Parts parts{t.literal, t.stem, t.head, t.components};
    const auto [owner, inserted] = owners.emplace(id, parts);
    // A repeated identifier is fine for equal tokens, and such repeats occur: the stem "h" alone
    // is built by both loops above.
    EXPECT_TRUE(inserted || owner->second == parts) << "shared id " << id;
  }
}

TEST(RuleTextForms, ConceptAndCaptureIdsAreTheirNames) {
  node::RuleConcept concept_reference;
  concept_reference.name = "Org's";
  concept_reference.attributes = {{"a", "b"}, {"c", "d"}};
  // Made alone, a concept's identifier is its bare name: the attributes are left out and the
  // apostrophe stays, unlike in a rule's identifier.
  EXPECT_EQ(make_id(concept_reference), "Org's");
  std::ostringstream concept_text;
  concept_text << concept_reference;
  EXPECT_EQ(concept_text.str(), "Org's@(a=b;c=d)");

  node::RuleCapture capture;
  capture.annotation.uri() = "vex::filter";
  EXPECT_EQ(make_id(capture), "vex::filter");
  std::ostringstream capture_text;
  capture_text << capture;
  EXPECT_EQ(capture_text.str(), "vex::filter");
}

// An empty list writes nothing at all, not even "@()". The two writers differ only in the
// separator, ';' for attribute_printer and ',' for print_attributes.
TEST(RuleTextForms, AttributeWriters) {
  const node::PairList none;
  const node::PairList two = {{"a", "1"}, {"b", "x y"}};
  std::ostringstream out;
  out << tir::compiler::attribute_printer{none} << '|' << tir::compiler::attribute_printer{two};
  tir::compiler::print_attributes(out, none);
  out << '|';
  tir::compiler::print_attributes(out, two);
  EXPECT_EQ(out.str(), "|@(a=1;b=x y)|@(a=1,b=x y)");
}

TEST(RuleTextForms, OperatorSymbols) {
  // The position in this list is the operator's enum value, so the order must follow
  // RuleOperator::Type. Each pair holds the identity and the source-like text; ">>" leaves just a
  // blank in the latter.
  const std::vector<std::pair<std::string, std::string>> symbols = {
      {">>", " "},   {"..", ".. "},   {"|", "| "},   {"%", "% "},
      {"%%", "%% "}, {"%%%", "%%% "}, {".?", ".? "}, {"...", "... "}};
  for (std::size_t type = 0; type < symbols.size(); ++type) {
    node::Rule rule;
    rule.capture.annotation.uri() = "X";
    rule.capture.elements.push_back(
        node::RuleOperator{static_cast<node::RuleOperator::Type>(type)});
    EXPECT_EQ(identity(rule), "rule:X{" + symbols[type].first + "}");
    EXPECT_EQ(source_like(rule), "{ " + symbols[type].second + "}= X ");
  }
}

TEST(RuleTextForms, InvalidOperatorThrowsFromBothForms) {
  // The valid values run from 0 to 7, so these are the nearest ones outside on either side.
  for (const int type : {8, -1}) {
    node::Rule rule;
    rule.capture.elements.push_back(
        node::RuleOperator{static_cast<node::RuleOperator::Type>(type)});
    const std::string expected =
        "Vexlanian Parser: invalid operator.[" + std::to_string(type) + "]";
    for (const bool source_form : {false, true}) {
      try {
        source_form ? source_like(rule) : make_id(rule);
        // Reached only when nothing was thrown.
        ADD_FAILURE() << type;
      } catch (const tir::Exception& error) {
        EXPECT_EQ(std::string(error.what()), expected);
      }
    }
  }
}

}  // namespace

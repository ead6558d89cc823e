// Anaphora from end to end: rules mark mentions and pronouns, the anaphora cluster's calls of
// vex::anaphora are resolved at the end of that cluster, and the referent concepts over the
// pronouns are compared with tables of expected concepts.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "document/blackboard.h"
#include "examples/sample_package/sample_analysis.h"
#include "tests/support/english_rules.h"

namespace {

// Runs small rule sets over short English texts and compares the whole list of resulting concepts,
// so a wrong referent and a surplus concept both fail. One namespace marks names as Person,
// another puts a vex::anaphora call on a pronoun. A resolved call shows as an extra Person over
// the pronoun with canonical set to the referent, an unresolved one as the call alone. rules() and
// except_rules() build the rule text around the arguments under test for the inherited run().
class AnaphoraRules : public tir::testing::EnglishRulesTest {};

struct Case {
  std::string name;
  std::string source;
  std::string text;
  // Compared element by element with what run() returns, so the order of the concepts and of the
  // attributes inside a string counts too.
  std::vector<std::string> expected;
};

// Names with a gender, and the calls that resolve "he" and "she" (with their arguments).
std::string rules(const std::string& he, const std::string& she) {
  // Both parameters land right after the comma that follows concept, so each must hold at least
  // one argument and not start with a comma. Anna alone has no gender, which the case about the
  // missing weighted attribute relies on.
  return "namespace entities {\n"
         "  rule:{ <\"John\"> }=Person@(gender=\"male\");\n"
         "  rule:{ <\"Paul\"> }=Person@(gender=\"male\");\n"
         "  rule:{ <\"Mary\"> }=Person@(gender=\"female\");\n"
         "  rule:{ <\"Anna\"> }=Person;\n"
         "}\n"
         "namespace anaphora {\n"
         "  rule:{ <'he'> }=vex::anaphora@(concept=\"Person\", " +
         he +
         ");\n"
         "  rule:{ <'she'> }=vex::anaphora@(concept=\"Person\", " +
         she +
         ");\n"
         "}\n";
}

// relevancy ranks the mentions against each other, while required drops those without the
// attribute. Both scopes run from two sentences before the pronoun's to its own, so a pronoun in
// the fourth sentence reaches back to the second.
const std::string kHe = "scope=\"-2:0\", relevancy=\"gender:male:0.7\"";
const std::string kShe = "scope=\"-2:0\", required=\"gender:female\"";
// The call stays among the concepts, resolved or not. Its arguments are expected sorted by name
// and without quotes, so relevancy precedes scope here although kHe writes scope first.
const std::string kHeCall =
    "vex::anaphora [He] concept=Person relevancy=gender:male:0.7 scope=-2:0";
const std::string kSheCall = "vex::anaphora [She] concept=Person required=gender:female scope=-2:0";

TEST_F(AnaphoraRules, ReferentTables) {
  // In "John met Mary. He smiled." Mary is nearer, but John has the weighted gender=male, so He
  // gets canonical=John. In "John left. Paul came. He sat." both have it, and the nearer sentence
  // gives Paul.
  const std::vector<Case> cases = {
      {"a pronoun takes the mention before it",
       rules(kHe, kShe),
       "John came home. He slept.",
       {"Person [John] gender=male", "Person [He] canonical=John gender=male", kHeCall}},
      {"the weighted attribute outranks a nearer mention",
       rules(kHe, kShe),
       "John met Mary. He smiled.",
       {"Person [John] gender=male", "Person [Mary] gender=female",
        "Person [He] canonical=John gender=male", kHeCall}},
      {"each pronoun finds its own referent",
       rules(kHe, kShe),
       "John met Mary. He smiled. She left.",
       {"Person [John] gender=male", "Person [Mary] gender=female",
        "Person [He] canonical=John gender=male", kHeCall,
        "Person [She] canonical=Mary gender=female", kSheCall}},
      {"among equals the nearer sentence wins",
       rules(kHe, kShe),
       "John left. Paul came. He sat.",
       {"Person [John] gender=male", "Person [Paul] gender=male",
        "Person [He] canonical=Paul gender=male", kHeCall}},
      {"a required attribute rules out the other mentions",
       rules(kHe, kShe),
       "Mary met John. She smiled.",
       {"Person [Mary] gender=female", "Person [John] gender=male",
        "Person [She] canonical=Mary gender=female", kSheCall}},
      {"a mention without the required attribute is not taken",
       rules(kHe, kShe),
       "John met Paul. She smiled.",
       {"Person [John] gender=male", "Person [Paul] gender=male", kSheCall}},
      {"a mention before the scope is not taken",
       rules(kHe, kShe),
       "John left. It rained. It snowed. He came back.",
       {"Person [John] gender=male",
        "vex::anaphora [He] concept=Person "
        "relevancy=gender:male:0.7 scope=-2:0"}},
      {"a wider scope reaches it",
       rules("scope=\"-3:0\"", kShe),
       "John left. It rained. It snowed. He came back.",
       {"Person [John] gender=male", "Person [He] canonical=John gender=male",
        "vex::anaphora [He] concept=Person scope=-3:0"}},
      {"a mention without the weighted attribute ranks below one with it",
       rules(kHe, kShe),
       "John met Anna. He smiled.",
       {"Person [John] gender=male", "Person [Anna]", "Person [He] canonical=John gender=male",
        kHeCall}},
      {"a mention after the pronoun is not a referent",
       rules(kHe, kShe),
       "He slept. John came.",
       {kHeCall, "Person [John] gender=male"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.source, c.text), c.expected);
  }
}

// The rules of one "he" call with the given extra arguments.
std::string except_rules(const std::string& arguments) {
  // The extra arguments follow the closing quote of scope, so they must be empty or begin with a
  // comma. No person has a gender here, which leaves position and the break to decide.
  return "namespace entities {\n"
         "  rule:{ <\"John\"> }=Person;\n"
         "  rule:{ <\"Paul\"> }=Person;\n"
         "  rule:{ <\"Meanwhile\"> }=Break;\n"
         "}\n"
         "namespace anaphora {\n"
         "  rule:{ <'he'> }=vex::anaphora@(concept=\"Person\", scope=\"-3:0\"" +
         arguments +
         ");\n"
         "}\n";
}

TEST_F(AnaphoraRules, ExceptClosesOffWhatComesBeforeIt) {
  // Paul is two sentences before He, inside the scope of three. The first run takes him, which
  // shows that the break alone causes his loss in the second.
  const std::string text = "Paul left. Meanwhile it rained. He sat.";
  EXPECT_EQ(
      run(except_rules(""), text),
      (std::vector<std::string>{"Person [Paul]", "Break [Meanwhile]", "Person [He] canonical=Paul",
                                "vex::anaphora [He] concept=Person scope=-3:0"}));
  // The break in the sentence before the pronoun's leaves only the pronoun's sentence.
  const std::string call = "vex::anaphora [He] concept=Person except=Break scope=-3:0";
  EXPECT_EQ(run(except_rules(", except=\"Break\""), text),
            (std::vector<std::string>{"Person [Paul]", "Break [Meanwhile]", call}));
  // John stands after the same break, in the pronoun's own sentence, so he is still within reach
  // while Paul is not.
  EXPECT_EQ(
      run(except_rules(", except=\"Break\""), "Paul left. Meanwhile it rained. John said he sat."),
      (std::vector<std::string>{"Person [Paul]", "Break [Meanwhile]", "Person [John]",
                                "Person [he] canonical=John",
                                "vex::anaphora [he] concept=Person except=Break scope=-3:0"}));
  // A break in the pronoun's own sentence leaves nothing before the pronoun.
  EXPECT_EQ(
      run(except_rules(", except=\"Break\""), "John left. Meanwhile he sat."),
      (std::vector<std::string>{"Person [John]", "Break [Meanwhile]",
                                "vex::anaphora [he] concept=Person except=Break scope=-3:0"}));
}

TEST_F(AnaphoraRules, ANoReferentMarkerCancelsTheReferent) {
  const std::string calls =
      "namespace anaphora {\n"
      "  rule:{ <\"Nobody\"> }=vex::anaphora@(concept=\"Person\", scope=\"-1:0\");\n"
      "}\n";
  const std::string text = "John left. Nobody came.";
  const std::string call = "vex::anaphora [Nobody] concept=Person scope=-1:0";
  EXPECT_EQ(run("namespace entities { rule:{ <\"John\"> }=Person; }\n" + calls, text),
            (std::vector<std::string>{"Person [John]", "Person [Nobody] canonical=John", call}));
  // The source differs from the run above just by the rule that marks Nobody. No Person with a
  // canonical is expected any more: the call and the marked mention remain, with the call listed
  // first.
  EXPECT_EQ(run("namespace entities {\n"
                "  rule:{ <\"John\"> }=Person;\n"
                "  rule:{ <\"Nobody\"> }=Person@(_ana=\"no_referent\");\n"
                "}\n" +
                    calls,
                text),
            (std::vector<std::string>{"Person [John]", call, "Person [Nobody] _ana=no_referent"}));
}

}  // namespace

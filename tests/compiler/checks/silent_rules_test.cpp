// Rule parts that compile but never match are reported by every build, each at its line and
// column with a code of its own, as the author of the sources sees them.
#include "compiler/checks/silent_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/builder/build_driver.h"
#include "tests/support/temp_dir.h"

namespace {

namespace compiler = tir::compiler;
namespace checks = tir::compiler::checks;
using nlohmann::json;
using Sources = std::vector<std::pair<std::string, std::string>>;

// Without a near name the message ends in advice on quoting the word; with one it asks about that
// name instead. The wording must match the check's message exactly, since the tests compare whole
// strings.
std::string unknown_concept(const std::string& name, const std::string& meant = "") {
  return "Concept '" + name +
         "' is produced by no rule, lexicon or 'on' statement of this domain, so the rule matches "
         "only where another domain adds it; " +
         (meant.empty()
              ? "write \"" + name + "\" or '" + name + "' if a literal or a stem was meant."
              : "did you mean '" + meant + "'?");
}

// An empty nearest name closes the sentence with a full stop; otherwise the suggestion follows
// after a semicolon.
std::string unknown_property(const std::string& name, const std::string& nearest) {
  return "Property '+" + name +
         "' is none the analyzer sets, so this token matches only where language data gives it" +
         (nearest.empty() ? "." : "; did you mean '+" + nearest + "'?");
}

// Builds the sources (file name, text) as a fresh domain and lists the warnings of the codes
// these checks use, as "<file>:<line>:<column> 0x<code>: <message>".
std::vector<std::string> silent_parts(const Sources& sources, json options = json::object()) {
  tir::testing::TempDir folder;
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // on disk before the build reads them.
  for (const auto& [name, text] : sources) std::ofstream(folder.path() / name) << text;
  // These two keys are set after the caller's options and override them, so a caller can add
  // settings such as ignore_codes but cannot point the build elsewhere.
  options["domains"] = folder.path().string();
  options["force"] = "true";
  const json result = json::parse(compiler::build_domain(options.dump()));
  // Warnings must not fail the build. The sink is added to the failure text because it holds the
  // reason.
  EXPECT_TRUE(result["return"].get<bool>()) << result.dump();
  std::vector<std::string> out;
  // The JSON object iterates in key order, so reports are grouped by file path, and within a file
  // they keep the order the build gave them. The expected lists rely on both.
  for (const auto& [file, reports] : result["sink"].items()) {
    for (const auto& report : reports) {
      // A report without a code counts as 0 and is dropped by the next line, together with the
      // other codes under 0x1000.
      const auto code = report.value("code", 0u);
      if (code < 0x1000) continue;
      std::ostringstream line;
      // Line and column go out before std::hex, which stays set on the stream and would turn them
      // hexadecimal too. A new stream for each report keeps the setting from leaking into the
      // next.
      line << std::filesystem::path(file).filename().string() << ':' << report["line"].get<int>()
           << ':' << report["column"].get<int>() << " 0x" << std::hex << code << ": "
           << report["msg"].get<std::string>();
      out.push_back(line.str());
    }
  }
  return out;
}

TEST(SilentRules, AConceptNothingProducesIsReportedAtTheReference) {
  struct Case {
    std::string name;
    Sources sources;
    std::vector<std::string> expected;
  };
  // Columns count from 1: in the first case "rule:{ " fills 1 to 7, the token 8 to 12 and a blank
  // 13, so Cc stands at 14. An empty expected list means that something counts as a producer,
  // wherever it stands: a rule after the reference or in another source will do. A guess tolerates
  // letter case, an underscore or one letter too many or too few; "Pers" is two letters short of
  // "Person" and gets none.
  const std::vector<Case> cases = {
      {"no producer",
       {{"a.vex", "rule:{ <\"x\"> Cc }=Aa;\n"}},
       {"a.vex:1:14 0x1000: " + unknown_concept("Cc")}},
      {"inside a concept's sub-pattern and a group, on a later line",
       {{"a.vex", "rule:{ <\"y\"> }=Bb;\nrule:{\n  Bb[ <\"x\"> (Dd | <\"z\">) ] }=Aa;\n"}},
       {"a.vex:3:14 0x1000: " + unknown_concept("Dd")}},
      {"each reference of the name",
       {{"a.vex", "rule:{ Cc <\"x\"> }=Aa;\nrule:{ Cc <\"y\"> }=Bb;\n"}},
       {"a.vex:1:8 0x1000: " + unknown_concept("Cc"),
        "a.vex:2:8 0x1000: " + unknown_concept("Cc")}},
      {"a rule produces it", {{"a.vex", "rule:{ <\"y\"> }=Cc;\nrule:{ Cc <\"x\"> }=Aa;\n"}}, {}},
      {"a rule of a later source produces it",
       {{"a.vex", "rule:{ Cc <\"x\"> }=Aa;\n"}, {"b.vex", "rule:{ <\"y\"> }=Cc;\n"}},
       {}},
      {"a nested capture produces it",
       {{"a.vex", "rule:{ { <\"y\"> }=Cc <\"z\"> }=Bb;\nrule:{ Cc <\"x\"> }=Aa;\n"}},
       {}},
      {"a lexicon produces it", {{"a.vex", "lexicon:{ y }=Cc;\nrule:{ Cc <\"x\"> }=Aa;\n"}}, {}},
      {"an on statement names it",
       {{"a.vex", "on Cc :{ triggers = Bb };\nrule:{ <\"y\"> }=Bb;\nrule:{ Cc <\"x\"> }=Aa;\n"}},
       {}},
      {"the runtime makes sentences", {{"a.vex", "rule:{ Sentence <\"x\"> }=Aa;\n"}}, {}},
      {"a function call produces nothing",
       {{"a.vex", "rule:{ { <\"y\"> }=vex::delete Cc }=Aa;\n"}},
       {"a.vex:1:30 0x1000: " + unknown_concept("Cc")}},
      {"a near miss of a produced name says which was meant",
       {{"a.vex",
         "rule:{ <\"y\"> }=Person;\nlexicon:{ z }=Org_Unit;\n"
         "rule:{ Persn person Perrson OrgUnit Persons }=Aa;\n"}},
       {"a.vex:3:8 0x1000: " + unknown_concept("Persn", "Person"),
        "a.vex:3:14 0x1000: " + unknown_concept("person", "Person"),
        "a.vex:3:21 0x1000: " + unknown_concept("Perrson", "Person"),
        "a.vex:3:29 0x1000: " + unknown_concept("OrgUnit", "Org_Unit"),
        "a.vex:3:37 0x1000: " + unknown_concept("Persons", "Person")}},
      {"a name far from every produced one gets no guess",
       {{"a.vex", "rule:{ <\"y\"> }=Person;\nrule:{ Pers Company }=Aa;\n"}},
       {"a.vex:2:8 0x1000: " + unknown_concept("Pers"),
        "a.vex:2:13 0x1000: " + unknown_concept("Company")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the whole list also checks the order and catches an extra warning from any other
    // code of 0x1000 or above.
    EXPECT_EQ(silent_parts(c.sources), c.expected);
  }
}

TEST(SilentRules, APropertyTheAnalyzerNeverSetsIsReportedAtItsToken) {
  struct Case {
    std::string source;
    std::vector<std::string> expected;
  };
  // Property names are compared exactly, so "IPAddress" is reported although it differs from
  // "ipaddress" in case alone. The report stands at the token's opening bracket, which is why two
  // bad properties in one token share 2:5. The tab before that token fills columns 1 to 4.
  const std::vector<Case> cases = {
      {"rule:{ <+init-cap> <+nf,+abbrev> <+prop_1002> }=Aa;\n", {}},
      {"rule:{ <\"x\"> <+initcap> }=Aa;\n",
       {"a.vex:1:14 0x2000: " + unknown_property("initcap", "init-cap")}},
      {"rule:{\n\t<+Init_Cap,+abrev> }=Aa;\n",
       {"a.vex:2:5 0x2000: " + unknown_property("Init_Cap", "init-cap"),
        "a.vex:2:5 0x2000: " + unknown_property("abrev", "abbrev")}},
      {"rule:{ (<\"x\"> | <+plural>) }=Aa;\n",
       {"a.vex:1:17 0x2000: " + unknown_property("plural", "")}},
      // The properties of the tokenizer's token map.
      {"rule:{ <+e-mail> <+breakline> <+markup> <+separator> <+emoticon> <+ipaddress>\n"
       "  <+code-block> <+sequence> <+uuid> <+tag> <+internet> <+currency> }=Aa;\n",
       {}},
      {"rule:{ <+email> <+IPAddress> <+codeblock> <+emoticons> }=Aa;\n",
       {"a.vex:1:8 0x2000: " + unknown_property("email", "e-mail"),
        "a.vex:1:17 0x2000: " + unknown_property("IPAddress", "ipaddress"),
        "a.vex:1:30 0x2000: " + unknown_property("codeblock", "code-block"),
        "a.vex:1:43 0x2000: " + unknown_property("emoticons", "emoticon")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(silent_parts({{"a.vex", c.source}}), c.expected) << c.source;
  }
}

// The owner arrives with its quotes, because it may be more than one name, as in "'Tr' in 'on Mx,
// My'". The tail is what separates the warning from the error that refuses the build.
std::string computed(const std::string& key, const std::string& owner, const std::string& tail) {
  return "The attribute '" + key + "' of " + owner +
         " is computed (an f-string): only the plug-in function that the analyzer option "
         "resolve_formated_attribute_function names can compute it" +
         tail;
}

TEST(SilentRules, ComputedAttributesNeedAResolvingPlugin) {
  const std::string dropped = "; where no such plug-in answers, the attribute is dropped.";
  // The column is that of the f-string's value, not of the attribute's name: label starts at 30
  // and its f stands at 36. The plain string given to kind brings no report. The second rule
  // checks a nested capture, which is named as the owner in place of the rule's own result.
  const Sources sources = {{"a.vex",
                            "rule:{ <\"x\"> }=Aa@(kind=\"k\", label=f\"{capture.text}\");\n"
                            "rule:{\n  { <\"y\"> }=Cc@(n=f\"{this.name()}\") <\"z\"> }=Bb;\n"}};
  EXPECT_EQ(silent_parts(sources),
            (std::vector<std::string>{"a.vex:1:36 0x8000: " + computed("label", "'Aa'", dropped),
                                      "a.vex:3:19 0x8000: " + computed("n", "'Cc'", dropped)}));

  // A build that allows no plug-in call cannot have them computed: refused.
  tir::testing::TempDir folder;
  std::ofstream(folder.path() / "a.vex") << sources[0].second;
  // The same source is built directly here because silent_parts expects the build to succeed.
  const json result = json::parse(compiler::build_domain(
      json{{"domains", folder.path().string()}, {"disable_plugin_calls", "true"}}.dump()));
  EXPECT_FALSE(result["return"].get<bool>());
  std::vector<std::string> errors;
  for (const auto& [file, reports] : result["sink"].items()) {
    for (const auto& report : reports) {
      // Warnings may stand beside the errors, so the list keeps the errors alone. Their positions
      // are the same as those of the warnings above.
      if (report["type"] != "error") continue;
      errors.push_back(std::to_string(report["line"].get<int>()) + ":" +
                       std::to_string(report["column"].get<int>()) + " " +
                       report["msg"].get<std::string>());
    }
  }
  const std::string refused = ", and this build disables plug-in calls.";
  EXPECT_EQ(errors, (std::vector<std::string>{"1:36 " + computed("label", "'Aa'", refused),
                                              "3:19 " + computed("n", "'Cc'", refused)}));
}

TEST(SilentRules, ComputedAttributesOfOnStatementsNeedAResolvingPlugin) {
  const std::string dropped = "; where no such plug-in answers, the attribute is dropped.";
  // Attributes set by the statement belong to the statement, and those on a trigger belong to the
  // triggered concept, with the statement's full name list added. Mx and My are both produced by
  // rules, and Ts has no attributes, so the computed values are all there is to report.
  const Sources sources = {{"a.vex",
                            "rule:{ <\"x\"> }=Mx;\n"
                            "on Mx :{ attributes = @(kind=\"k\", label=f\"{this.text}\") };\n"
                            "on Mx, My :{\n  triggers = [ Tr@(n=f\"{this.name()}\"), Ts ] };\n"
                            "rule:{ <\"y\"> }=My;\n"}};
  EXPECT_EQ(silent_parts(sources),
            (std::vector<std::string>{
                "a.vex:2:41 0x8000: " + computed("label", "'on Mx'", dropped),
                "a.vex:4:22 0x8000: " + computed("n", "'Tr' in 'on Mx, My'", dropped)}));
}

TEST(SilentRules, ColumnsAfterADefineReferenceAreThoseOfTheSourceAsWritten) {
  // The value is longer than its reference, so columns in the substituted text would be larger.
  const Sources sources = {{"a.vex",
                            "define: LONG = <\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">;\n"
                            "rule:{ ${LONG} <+initcap> Cc }=Aa@(label=f\"{capture.text}\");\n"
                            "rule:{ ${LONG}\t${LONG} Dd }=Bb;\n"}};
  const std::string dropped = "; where no such plug-in answers, the attribute is dropped.";
  // The reference ${LONG} fills columns 8 to 14 as written, so the next token is at 16. On the
  // third line the tab at 15 moves to the stop at 17, the second reference ends at 23, and Dd
  // stands at 25. The unknown concepts come after the other codes, even where their column is
  // smaller, since a later source could still produce them.
  EXPECT_EQ(
      silent_parts(sources),
      (std::vector<std::string>{"a.vex:2:16 0x2000: " + unknown_property("initcap", "init-cap"),
                                "a.vex:2:42 0x8000: " + computed("label", "'Aa'", dropped),
                                "a.vex:2:27 0x1000: " + unknown_concept("Cc"),
                                "a.vex:3:25 0x1000: " + unknown_concept("Dd")}));
}

TEST(SilentRules, AnEmptySourceIsReported) {
  // No text, blanks alone and a comment alone must give the same report.
  for (const std::string text : {"", "\n  \n", "// a comment only\n"}) {
    tir::testing::TempDir folder;
    std::ofstream(folder.path() / "a.vex") << text;
    // A second source with a real rule keeps the domain from being empty, and must itself stay
    // unreported.
    std::ofstream(folder.path() / "b.vex") << "rule:{ <\"x\"> }=Aa;\n";
    // The sink is read here directly, because silent_parts drops codes under 0x1000 and does not
    // show a report's type.
    const json result = json::parse(compiler::build_domain(
        json{{"domains", folder.path().string()}, {"force", "true"}}.dump()));
    EXPECT_TRUE(result["return"].get<bool>()) << result.dump();
    std::vector<std::string> reports;
    for (const auto& [file, list] : result["sink"].items()) {
      for (const auto& report : list) {
        reports.push_back(std::filesystem::path(file).filename().string() + " " +
                          report["type"].get<std::string>() + ": " +
                          report["msg"].get<std::string>());
      }
    }
    EXPECT_EQ(reports,
              std::vector<std::string>{
                  "a.vex warning: The source holds no statement, so it adds nothing to the "
                  "domain."})
        << "[" << text << "]";
  }
}

TEST(SilentRules, ATokenWhoseCaseConditionsNoLiteralMeetsIsReported) {
  const std::string both =
      "This token never matches: the analyzer gives a token '+init-cap' or "
      "'+all-cap', never both.";
  const auto never = [](const std::string& literal, const std::string& property) {
    return "This token never matches: the analyzer never gives the literal '" + literal +
           "' the property '+" + property + "'.";
  };
  // A single capital such as "A" may carry +init-cap, while "ABC" may not, and "Ab" may not carry
  // +all-cap. The unescaped dot makes "a.c" a pattern rather than one plain text, so it gets no
  // report despite its small first letter. The first token has no literal: its two properties
  // exclude each other.
  const std::string source =
      "rule:{ <+init-cap,+all-cap> <\"abc\",+init-cap> <\"Abc\",+init-cap> <\"ABC\",+all-cap>\n"
      "  <\"ABC\",+init-cap> <\"A\",+init-cap> <\"Ab\",+all-cap> <\"a.c\",+init-cap> }=Aa;\n";
  EXPECT_EQ(silent_parts({{"a.vex", source}}),
            (std::vector<std::string>{"a.vex:1:8 0x20000: " + both,
                                      "a.vex:1:29 0x20000: " + never("abc", "init-cap"),
                                      "a.vex:2:3 0x20000: " + never("ABC", "init-cap"),
                                      "a.vex:2:37 0x20000: " + never("Ab", "all-cap")}));
}

TEST(SilentRules, EachCodeIsSilencedOnItsOwn) {
  const Sources sources = {{"a.vex", "rule:{ Cc <+initcap> }=Aa;\n"}};
  // Both warnings must appear without the option, or the two checks below would prove nothing
  // about silencing.
  EXPECT_EQ(silent_parts(sources).size(), 2u);
  EXPECT_EQ(
      silent_parts(sources, {{"ignore_codes", "0x1000"}}),
      std::vector<std::string>{"a.vex:1:11 0x2000: " + unknown_property("initcap", "init-cap")});
  // The option takes decimal as well as hexadecimal: 8192 is 0x2000, so the property warning goes
  // and the concept warning stays.
  EXPECT_EQ(silent_parts(sources, {{"ignore_codes", "8192"}}),
            std::vector<std::string>{"a.vex:1:8 0x1000: " + unknown_concept("Cc")});
}

TEST(SilentRules, NearestPropertyNamesOnlyCloseSpellings) {
  // Case and underscores are folded before comparing, and one letter of difference is accepted in
  // longer names such as "abrev". Short names get no such leeway: "tags" finds nothing although
  // "tag" is a property. An empty result means no suggestion.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"initcap", "init-cap"},
      {"INIT_TOKEN", "init-token"},
      {"abrev", "abbrev"},
      {"measures", "measure"},
      {"nff", ""},
      {"plural", ""},
      {"tags", ""},
      {"", ""},
  };
  for (const auto& [name, nearest] : cases) {
    EXPECT_EQ(checks::nearest_property(name), nearest) << name;
  }
}

TEST(SilentRules, ColumnsCountFromTheLineStartWithTabStops) {
  const std::string text = "ab\n\tx y\n";
  // column_of is given a bare position, so the scope tells it which text to search for the line
  // start. The text must outlive the scope, which holds its address.
  const checks::SourceText scope(&text);
  using Position = compiler::ast::Position;
  EXPECT_EQ(checks::column_of(Position(text.cbegin() + 1)), 2);
  // Offset 3 is the tab that opens the second line. It stands at column 1 and moves on to the next
  // stop, so x at offset 4 has column 5 and y, two characters on, column 7.
  EXPECT_EQ(checks::column_of(Position(text.cbegin() + 4)), 5);
  EXPECT_EQ(checks::column_of(Position(text.cbegin() + 6)), 7);
  // Asked out of order: found from the line start again.
  EXPECT_EQ(checks::column_of(Position(text.cbegin() + 3)), 1);
  const std::string other = "zz";
  // A position in a text that no scope announced gives 0, which cannot be mistaken for a real
  // column because those start at 1.
  EXPECT_EQ(checks::column_of(Position(other.cbegin())), 0);
}

}  // namespace

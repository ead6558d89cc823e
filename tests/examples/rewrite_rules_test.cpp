// Rules that rewrite tokens and write document metadata, from end to end: .vex sources compiled
// by the project's builder and run over texts that the sample English package analyses. Each
// case compares the concepts, the tokens afterwards and the document's metadata.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "document/annotation.h"
#include "document/blackboard.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/logging.h"
#include "tests/support/capture.h"
#include "tests/support/english_rules.h"
#include "tests/support/log_capture.h"

namespace {

// run() of the base class leaves the processed document in document_, and tokens() and metadata()
// read that same document, so they describe the state after the rules have run. Calling either
// before run() has no document to read. A failed comparison shows whether a rewrite changed the
// tokens, the metadata or only the concept list.
class RewriteRules : public tir::testing::EnglishRulesTest {
 protected:
  // Every token of the document: its literal, its first reading as pos/stem (or "-" without
  // one) and its properties, each after a '+'.
  std::vector<std::string> tokens() const {
    std::vector<std::string> result;
    for (const tir::Annotation& top : *document_->annotations) {
      // The type check is what makes the static_cast below valid; top-level annotations of other
      // types are passed over.
      if (top.type != tir::Sentence::type_id) continue;
      for (const tir::Annotation& member : static_cast<const tir::Sentence&>(top).annotations) {
        // A sentence also holds the concepts the rules made, in the same list as its tokens.
        if (member.type != tir::Token::type_id) continue;
        const auto& token = static_cast<const tir::Token&>(member);
        std::string line = std::string(token.text()) + " ";
        // Only the first reading is shown, so a new literal with the old reading stays visible:
        // "gentleman Nn-Sg/man" is the token "man" after a rewrite that gave no morphology.
        line += token.readings.empty()
                    ? std::string("-")
                    : token.readings.front().pos + "/" + token.readings.front().stem;
        for (const auto& property : token.properties) line += " +" + property;
        result.push_back(std::move(line));
      }
    }
    return result;
  }

  // A document without metadata gives "null", which is what the cases that only rewrite tokens
  // expect.
  std::string metadata() const {
    return document_->metadata ? document_->metadata->dump() : "null";
  }
};

struct RewriteCase {
  std::string name;
  std::string source;
  std::string text;
  // As run() describes them, in text order; a call that was carried out ends in "deleted", one
  // that was refused does not.
  std::vector<std::string> concepts;
  std::vector<std::string> tokens;
  std::string metadata;
  // Compared with the logged warnings that begin with "Domain:Warning", joined without a
  // separator; empty means none was logged.
  std::string warnings;  // standard error
};

TEST_F(RewriteRules, Tables) {
  // Entries of _tokens pair with tokens by position from the start of the match: in the second
  // case the match is "old", and the third entry reaches "walked" and makes its literal "went". An
  // entry changes only the members it names, so "went" keeps the stem "walk". In the last case
  // month 13 keeps 2020-13-40 out of the metadata, though the concept still shows it, while the
  // leap day 2020-02-29 is accepted.
  const std::vector<RewriteCase> cases = {
      {"literal and reading of the matched tokens",
       "rule:{ <\"old\"> <\"man\"> }=vex::rewrite@(_tokens=\"\"\"[{\"literal\":\"elder\","
       "\"morphology\":{\"pos\":\"Nn-Sg\",\"stem\":\"elder\"}},{\"literal\":\"gentleman\"}]\"\"\");"
       "\n",
       "The old man walked.",
       {"vex::rewrite [old man] _tokens=[{\"literal\":\"elder\",\"morphology\":{\"pos\":\"Nn-Sg\","
        "\"stem\":\"elder\"}},{\"literal\":\"gentleman\"}] deleted"},
       {"The Det-Def/the +init-cap +init-token", "elder Nn-Sg/elder", "gentleman Nn-Sg/man",
        "walked V-Past/walk", ". Punct-Sent/."},
       "null",
       ""},
      {"properties replaced, and the rewrite runs on past a one-token match",
       "rule:{ <\"old\"> }=vex::rewrite@(_tokens=\"\"\"[{\"properties\":[\"age\"]},"
       "{\"properties\":[]},{\"literal\":\"went\"}]\"\"\");\n",
       "The old man walked.",
       {"vex::rewrite [old] _tokens=[{\"properties\":[\"age\"]},{\"properties\":[]},"
        "{\"literal\":\"went\"}] deleted"},
       {"The Det-Def/the +init-cap +init-token", "old Adj-Std/old +age", "man Nn-Sg/man",
        "went V-Past/walk", ". Punct-Sent/."},
       "null",
       ""},
      {"a value that is not an array warns and keeps the call",
       "rule:{ <\"man\"> }=vex::rewrite@(_tokens=\"\"\"{\"literal\":\"boy\"}\"\"\");\n",
       "The old man walked.",
       {"vex::rewrite [man] _tokens={\"literal\":\"boy\"}"},
       {"The Det-Def/the +init-cap +init-token", "old Adj-Std/old", "man Nn-Sg/man",
        "walked V-Past/walk", ". Punct-Sent/."},
       "null",
       "Domain:Warning: tokens is not an array:{\"literal\":\"boy\"}"},
      {"metadata collects the values of every call, in the order the calls run",
       "rule:{ <\"market\"> }=vex::set_metadata@(place=\"market\", source=\"rules\");\n"
       "rule:{ <\"man\"> }=vex::set_metadata@(source=\"people\");\n",
       "The old man walked to the market.",
       {"vex::set_metadata [man] source=people deleted",
        "vex::set_metadata [market] place=market source=rules deleted"},
       {"The Det-Def/the +init-cap +init-token", "old Adj-Std/old", "man Nn-Sg/man",
        "walked V-Past/walk", "to Prep-to/to", "the Det-Def/the", "market Nn-Sg/market",
        ". Punct-Sent/."},
       R"({"place":["market"],"source":["rules","people"]})",
       ""},
      {"a document date that is no date is left out of the metadata",
       "rule:{ <\"Monday\"> }=vex::set_metadata@(document_date=\"2020-13-40\", day=\"monday\");\n"
       "rule:{ <\"market\"> }=vex::set_metadata@(document_date=\"2020-02-29\");\n",
       "On Monday he went to the market.",
       {"vex::set_metadata [Monday] day=monday document_date=2020-13-40 deleted",
        "vex::set_metadata [market] document_date=2020-02-29 deleted"},
       {"On Prep-Std/on +init-cap +init-token", "Monday Prop-Std/Monday +init-cap",
        "he Pron-Pers/he", "went V-Past/go", "to Prep-to/to", "the Det-Def/the",
        "market Nn-Sg/market", ". Punct-Sent/."},
       R"({"day":["monday"],"document_date":["2020-02-29"]})",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tir::testing::CaptureStderr err;
    // Declared outside the block because the log capture ends with it, before standard error is
    // checked.
    std::string warnings;
    {
      const tir::testing::CapturedLog log;
      // Has to come before the token and metadata checks, which read the document this call leaves
      // behind.
      EXPECT_EQ(run(c.source, c.text), c.concepts);
      // The rewrite's own warnings, not the load's notes on a missing description.
      for (const std::string& text : log.texts(tir::wlog::warning)) {
        if (text.rfind("Domain:Warning", 0) == 0) warnings += text;
      }
    }
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(tokens(), c.tokens);
    EXPECT_EQ(metadata(), c.metadata);
  }
}

// The array lacks its closing bracket, so parsing throws and the exception passes out of run().
// Valid JSON of the wrong kind, such as the single object in the table above, only logs a warning.
TEST_F(RewriteRules, TokensThatAreNotJsonFailTheRun) {
  EXPECT_THROW(
      run("rule:{ <\"man\"> }=vex::rewrite@(_tokens=\"\"\"[{\"literal\":\"boy\"}\"\"\");\n",
          "The old man walked."),
      nlohmann::json::parse_error);
}

}  // namespace

// Instance resolution from end to end: .vex rules that find persons in texts the sample English
// package analyses, a domain whose description enables instances, and the ids and shared
// attributes the mentions of one person come to hold.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/analyzer_handle.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/options.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPackage = VEXLAN_SAMPLE_TRIMEL;

// Given and family names are marked first; persons are built from them, longest form first.
const char* const kPersonRules =
    "namespace grammar {\n"
    "  rule:{ ( <\"Barack\"> | <\"Michelle\"> | <\"Anna\"> ) }=GivenName;\n"
    "  rule:{ ( <\"Obama\"> | <\"Smith\"> ) }=FamilyName;\n"
    "}\n"
    "namespace entities {\n"
    "  rule:{ { GivenName }=PersonGiv { FamilyName }=PersonFam }=Person;\n"
    "  rule:{ { <\"B.\"> }=PersonGiv { FamilyName }=PersonFam }=Person;\n"
    "  rule:{ { FamilyName }=PersonFam }=Person;\n"
    "  rule:{ { GivenName }=PersonGiv }=Person;\n"
    "  rule:{ <\"Paris\"> }=City;\n"
    "}\n";

class InstanceRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = tir::sample::make_engine(kPackage);
    analyzer_ = tir::sample::make_analyzer(engine_, "english").release();
  }
  static void TearDownTestSuite() {
    delete analyzer_;
    analyzer_ = nullptr;
    engine_.reset();
  }

  // Compiles the rules with the domain description next to them, analyses the text in a
  // document with the given options and runs the rules. One line per live "Person" or "City"
  // concept: its text, "#" and its short-term id ("-" for none), and its "canonical" attribute
  // in parentheses when it has one.
  std::vector<std::string> run(const std::string& source, const std::string& description,
                               const std::string& options, const std::string& text) {
    text_ = text;
    const fs::path dom = tir::testing::compile_domain(folder_.path(), {{"rules.vex", source}});
    std::ofstream(fs::path(dom).replace_extension(".dom_info")) << description;
    domain_ = tir::sample::load_domain(dom);
    document_ = std::make_shared<tir::Blackboard>(analyzer_->analyzer,
                                                  tir::convert_string_to_api_options(options));
    document_->set_analyzer(analyzer_->analyzer);
    tir::sample::analyse(*document_, text_.data(), text_.size());
    tir::sample::run_rules(*document_, domain_);

    std::vector<std::string> lines;
    for (tir::Annotation& top : *document_->annotations) {
      if (top.type != tir::Sentence::type_id) continue;
      for (tir::Annotation& at : static_cast<tir::Sentence&>(top).annotations) {
        if (at.type != tir::Concept::type_id) continue;
        const auto& concept = static_cast<const tir::Concept&>(at);
        if (concept.is_deleted() || (concept.uri != "Person" && concept.uri != "City")) continue;
        std::string line = text_.substr(static_cast<std::size_t>(concept.begin),
                                        static_cast<std::size_t>(concept.end - concept.begin));
        line += " #";
        line += concept.short_term_id() ? std::to_string(*concept.short_term_id()) : "-";
        const std::string& canonical = concept.get_attribute("canonical");
        if (!canonical.empty()) line += " (" + canonical + ")";
        lines.push_back(line);
      }
    }
    return lines;
  }

  static std::shared_ptr<tir::Engine> engine_;
  static tir::api::Analyzer* analyzer_;
  tir::testing::TempDir folder_;
  std::string text_;
  std::shared_ptr<tir::DomainFacade> domain_;
  std::shared_ptr<tir::Blackboard> document_;
};

std::shared_ptr<tir::Engine> InstanceRules::engine_;
tir::api::Analyzer* InstanceRules::analyzer_ = nullptr;

struct Case {
  std::string name;
  std::string description;
  std::string options;
  std::string text;
  std::vector<std::string> expected;
};

TEST_F(InstanceRules, MentionsOfOnePersonShareAnId) {
  const std::string on = R"({"instances": true})";
  const std::vector<Case> cases = {
      {"full name, then family name, abbreviated given name and given name",
       on,
       "{}",
       "Barack Obama visited Paris. Reporters saw Obama there. Anna Smith met B. Obama and Smith "
       "thanked Barack.",
       {"Barack Obama #1 (Barack Obama)", "Paris #-", "Obama #1 (Barack Obama)",
        "Anna Smith #2 (Anna Smith)", "B. Obama #1 (Barack Obama)", "Smith #2 (Anna Smith)",
        "Barack #1 (Barack Obama)"}},
      {"a family name alone means its first person; a given name alone waits for the full name",
       on,
       "{}",
       "Michelle spoke first. Barack Obama came. Michelle Obama came too. Obama left.",
       {"Michelle #2 (Michelle Obama)", "Barack Obama #1 (Barack Obama)",
        "Michelle Obama #2 (Michelle Obama)", "Obama #1 (Barack Obama)"}},
      {"a family name before the full name",
       on,
       "{}",
       "Reporters saw Smith. Then Anna Smith spoke.",
       {"Smith #1 (Anna Smith)", "Anna Smith #1 (Anna Smith)"}},
      {"a domain without instances links nothing",
       R"({"instances": false})",
       "{}",
       "Barack Obama visited Paris. Reporters saw Obama there.",
       {"Barack Obama #-", "Paris #-", "Obama #-"}},
      {"the document chooses what is tracked",
       on,
       R"({"instances": "City"})",
       "Barack Obama visited Paris. Obama left Paris.",
       {"Barack Obama #-", "Paris #1", "Obama #-", "Paris #1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(kPersonRules, c.description, c.options, c.text), c.expected);
  }
}

// Instances are resolved at the end of their cluster, before the anaphora cluster runs: a
// pronoun's referent carries the attributes of the person its mention was resolved to (no id of
// its own: the instance pass has run by then).
TEST_F(InstanceRules, APronounJoinsThePersonOfItsReferent) {
  const std::string rules =
      std::string(kPersonRules) +
      "namespace anaphora {\n"
      "  rule:{ <'he'> }=vex::anaphora@(concept=\"Person\", scope=\"-2:0\");\n"
      "}\n";
  EXPECT_EQ(run(rules, R"({"instances": true})", "{}",
                "Barack Obama visited Paris. Reporters saw Obama there. He smiled."),
            (std::vector<std::string>{"Barack Obama #1 (Barack Obama)", "Paris #-",
                                      "Obama #1 (Barack Obama)", "He #- (Barack Obama)"}));
}

}  // namespace

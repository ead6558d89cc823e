// A domain handle from end to end over the sample English package: the sample rules compiled
// into a domain file, loaded through the engine as a host loads it, and run over the sample
// text. The run leaves the concepts a plain rule run leaves, without the intermediate concepts
// and without anything that still points at them, and marks the handle's output concepts.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "document/blackboard.h"
#include "domain/domain.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/options.h"
#include "tests/support/english_rules.h"

namespace {

namespace fs = std::filesystem;

// Two fresh analyses of the sample text are compared: one gets the compiled rules through
// run_rules, the other through a Domain handle made by load(). Both read the one domain file that
// the fixture's constructor compiles for each test. Results are compared first as descriptions,
// then by the address of each concept, because a pointer left behind by a removed concept does not
// show in a description. A second test varies only the handle's options and looks at the import
// flag.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class DomainHandleRules : public tir::testing::EnglishRulesTest {
 protected:
  DomainHandleRules()
      : examples(fs::path(VEXLAN_SAMPLE_SOURCES).parent_path()),
        text(read_file(examples / "sample.txt")) {
    fs::create_directories(folder_.path() / "sample");
    dom = tir::testing::compile_domain(folder_.path() / "sample",
                                       {{"sample.vex", read_file(examples / "sample.vex")}});
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test loads the domain.
    std::ofstream(fs::path(dom).replace_extension(".dom_info")) << "{}";
  }

  std::unique_ptr<tir::Domain> load(const std::string& options = "{}") const {
    return std::make_unique<tir::Domain>(engine_, dom.string().c_str(),
                                         tir::convert_string_to_api_options(options));
  }

  std::shared_ptr<tir::Blackboard> analysed() const {
    auto document = tir::sample::make_document(*analyzer_);
    tir::sample::analyse(*document, text.data(), text.size());
    return document;
  }

  // Members are initialised in this order, and the constructor reads text from a path under
  // examples, so examples must stay first.
  fs::path examples;
  std::string text;
  fs::path dom;
};

// The pointers refer into the document and hold only while it lives and keeps those annotations.
// Concepts that lie outside a sentence are not returned.
std::vector<const tir::Concept*> sentence_concepts(const tir::Blackboard& document) {
  std::vector<const tir::Concept*> concepts;
  for (const tir::Annotation& top : *document.annotations) {
    if (top.type != tir::Sentence::type_id) continue;
    for (const tir::Annotation& inner : static_cast<const tir::Sentence&>(top).annotations) {
      if (inner.type == tir::Concept::type_id) {
        concepts.push_back(static_cast<const tir::Concept*>(&inner));
      }
    }
  }
  return concepts;
}

TEST_F(DomainHandleRules, ARunLeavesTheRuleConceptsWithoutIntermediates) {
  const auto plain = analysed();
  tir::sample::run_rules(*plain, tir::sample::load_domain(dom));
  bool had_intermediates = false;
  for (const tir::Concept* concept_ : sentence_concepts(*plain)) {
    had_intermediates |= concept_->uri.str().front() == '$';
  }
  // If the plain run had no '$' concepts, the check below that none remain would prove nothing.
  ASSERT_TRUE(had_intermediates) << "the sample rules make intermediate concepts";

  const auto document = analysed();
  load()->process(*document);
  const auto described = tir::sample::describe_concepts(*document, text);
  EXPECT_EQ(described, tir::sample::describe_concepts(*plain, text));
  // Two empty lists would also be equal, so one known concept is required.
  EXPECT_NE(std::find(described.begin(), described.end(), "Place [the park]"), described.end());

  std::unordered_set<const tir::Concept*> live;
  for (const tir::Concept* concept_ : sentence_concepts(*document)) live.insert(concept_);
  for (const tir::Concept* concept_ : live) {
    EXPECT_NE(concept_->uri.str().front(), '$') << concept_->uri;
    if (concept_->parents()) {
      // The lookup uses the parent's address without dereferencing it, so a pointer to a removed
      // concept gives a failed expectation.
      for (const tir::Concept* parent : *concept_->parents()) EXPECT_EQ(live.count(parent), 1u);
    }
  }
  for (const tir::Annotation& top : *document->annotations) {
    if (top.type != tir::Sentence::type_id) continue;
    for (const tir::Annotation& inner : static_cast<const tir::Sentence&>(top).annotations) {
      if (inner.type != tir::EndAnnotation::type_id) continue;
      const auto& ends = static_cast<const tir::EndAnnotation&>(inner).concepts;
      // An end annotation that has lost all its concepts must be gone too, not left empty.
      EXPECT_FALSE(ends.empty());
      for (const tir::Concept* ended : ends) EXPECT_EQ(live.count(ended), 1u);
    }
  }
}

TEST_F(DomainHandleRules, TheHandlesFilterChoosesTheImportedConcepts) {
  struct Case {
    std::string options;
    std::set<std::string> imported;
  };
  // The last row names everything the sample rules can import, nine names; of these "D.*" must
  // pick exactly the two that begin with D.
  const std::vector<Case> cases = {
      {R"({"annotation_filter": "Place|Time"})", {"Place", "Time"}},
      {R"({"annotation_filter": "D.*"})", {"Day", "Doctor"}},
      {R"({"annotation_filter": ".*"})",
       {"Day", "Doctor", "Event", "NounPhrase", "Place", "Purchase", "Sentence", "Surname",
        "Time"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto document = analysed();
    // The handle is destroyed at the end of this statement, so the flags are read after it is
    // gone.
    load(c.options)->process(*document);
    std::set<std::string> imported;
    for (const tir::Concept* concept_ : sentence_concepts(*document)) {
      if ((concept_->flags & tir::Concept::import) != 0) imported.insert(concept_->uri);
    }
    EXPECT_EQ(imported, c.imported);
  }
}

}  // namespace

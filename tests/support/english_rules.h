// A fixture for rules from end to end over the sample English package: .vex sources compiled by
// the project's builder, texts analysed by the package's analyzer, the rules run over them.
// Header-only: only suites that link the sample package (and define VEXLAN_SAMPLE_TRIMEL, the
// generated package's folder) include it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace tir::testing {

class EnglishRulesTest : public ::testing::Test {
 protected:
  // One engine and analyzer per suite.
  static void SetUpTestSuite() {
    engine_ = sample::make_engine(VEXLAN_SAMPLE_TRIMEL);
    analyzer_ = sample::make_analyzer(engine_, "english");
  }
  static void TearDownTestSuite() {
    analyzer_.reset();
    engine_.reset();
  }

  // Compiles the source into a fresh domain, analyses the text, runs the domain's rules over it
  // the way a domain run does (encoding, clusters, then the queued rule functions) and returns
  // the concepts of every sentence in list order (sample::describe_concepts).
  std::vector<std::string> run(const std::string& source, const std::string& text) {
    text_ = text;
    const auto dom = compile_domain(folder_.path(), {{"rules.vex", source}});
    domain_ = sample::load_domain(dom);
    document_ = sample::make_document(*analyzer_);
    sample::analyse(*document_, text_.data(), text_.size());
    sample::run_rules(*document_, domain_);
    return sample::describe_concepts(*document_, text_);
  }

  inline static std::shared_ptr<Engine> engine_;
  inline static std::unique_ptr<api::Analyzer> analyzer_;
  TempDir folder_;
  std::string text_;
  std::shared_ptr<DomainFacade> domain_;
  std::shared_ptr<Blackboard> document_;
};

}  // namespace tir::testing

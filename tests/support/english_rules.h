// A fixture for rules from end to end over the sample English package: .vex sources compiled by
// the project's builder, texts analysed by the package's analyzer, the rules run over them.
// Header-only: only suites that link the sample package (and define VEXLAN_SAMPLE_TRIMEL, the
// generated package's folder) include it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/analyzer_handle.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "engine/engine.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/options.h"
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

  // Compiles the source into a fresh domain, analyses the text in a document with the given
  // options (JSON text) of the analyzer (the suite's when null), runs the domain's rules over it
  // the way a domain run does (encoding, clusters, then the queued rule functions) and returns
  // the concepts of every sentence in list order (sample::describe_concepts).
  std::vector<std::string> run(const std::string& source, const std::string& text,
                               const std::string& document_options = "{}",
                               api::Analyzer* analyzer = nullptr) {
    if (analyzer == nullptr) analyzer = analyzer_.get();
    text_ = text;
    const auto dom = compile_domain(folder_.path(), {{"rules.vex", source}});
    domain_ = sample::load_domain(dom);
    document_ = std::make_shared<Blackboard>(analyzer->analyzer,
                                             convert_string_to_api_options(document_options));
    document_->set_analyzer(analyzer->analyzer);
    sample::analyse(*document_, text_.data(), text_.size());
    sample::run_rules(*document_, domain_);
    return sample::describe_concepts(*document_, text_);
  }

  // The metadata of the last document run, as JSON text; "null" when it has none.
  std::string metadata() const {
    return document_ && document_->metadata ? document_->metadata->dump() : "null";
  }

  inline static std::shared_ptr<Engine> engine_;
  inline static std::unique_ptr<api::Analyzer> analyzer_;
  TempDir folder_;
  std::string text_;
  std::shared_ptr<DomainFacade> domain_;
  std::shared_ptr<Blackboard> document_;
};

// A folder of plug-ins for a suite's engine: one library copied in under the file name the engine
// looks for, and VEXLAN_PLUGIN_DIR naming the folder while the object lives (the engine reads the
// variable whenever it first looks for a plug-in).
class PluginFolder {
 public:
  PluginFolder(const std::filesystem::path& library, const std::string& file_name) {
    std::filesystem::copy_file(library, folder_.path() / file_name);
  }

 private:
  TempDir folder_;
  ScopedEnv variable_{"VEXLAN_PLUGIN_DIR", folder_.path().c_str()};
};

}  // namespace tir::testing

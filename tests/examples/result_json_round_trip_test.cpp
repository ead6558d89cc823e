// The result JSON of an analysed and processed text, given back to the analyzer as its input:
// the document it reads gives the same result again.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/analyzer_handle.h"
#include "api/output_filter.h"
#include "api/result_json.h"
#include "document/blackboard.h"
#include "foundation/environment.h"
#include "foundation/options.h"
#include "tests/support/english_rules.h"

namespace {

namespace fs = std::filesystem;

class ResultJsonRoundTrip : public tir::testing::EnglishRulesTest {
 protected:
  static std::string result(tir::Blackboard& document) {
    std::ostringstream out;
    tir::stream_json_api_format(document, out);
    return out.str();
  }
};

TEST_F(ResultJsonRoundTrip, TheSampleTextReadsBackToTheSameResult) {
  const fs::path examples = fs::path(VEXLAN_SAMPLE_SOURCES).parent_path();
  const std::string rules = tir::file::load((examples / "sample.vex").c_str());
  // Line ends, quotes and characters beyond ASCII in literals, stems and offsets.
  const std::string text = tir::file::load((examples / "sample.txt").c_str()) +
                           "\n\"Café\" au lait, said Zoë \xF0\x9F\x98\x80 in Paris.\n";
  run(rules, text);
  // Shown as a domain run shows the concepts of a domain without an output list; the text
  // intake's "Sentence" concepts carry the sentence attributes and are read back as such.
  std::size_t shown = 0;
  for (tir::Annotation& top : *document_->annotations) {
    if (top.type != tir::Sentence::type_id) continue;
    for (tir::Annotation& item : static_cast<tir::Sentence&>(top).annotations) {
      if (item.type != tir::Concept::type_id) continue;
      auto& concept = static_cast<tir::Concept&>(item);
      if (concept.uri == "Sentence" || tir::do_not_return(concept)) continue;
      concept.flags |= tir::Concept::import;
      ++shown;
    }
  }
  ASSERT_GT(shown, 3u);
  const std::string written = result(*document_);
  EXPECT_TRUE(nlohmann::json::accept(written));

  auto copy = std::make_shared<tir::Blackboard>(
      analyzer_->analyzer, tir::convert_string_to_api_options(R"({"input_type":"json"})"));
  ASSERT_TRUE(analyzer_->analyzer->generate(*copy, written.data(), written.size()));
  EXPECT_EQ(result(*copy), written);
}

}  // namespace

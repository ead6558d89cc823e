// Lexicon statements from end to end: .vex sources with lexicons compiled by the project's
// builder, loaded through the engine as a host loads a domain, and run over English text that
// the sample package analyses. Each lexicon hit becomes a concept over the words it spells, and
// rules see those concepts like any other.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "domain/domain.h"
#include "examples/sample_package/sample_analysis.h"
#include "foundation/options.h"
#include "tests/support/english_rules.h"

namespace {

namespace fs = std::filesystem;

class LexiconRules : public tir::testing::EnglishRulesTest {
 protected:
  // Compiles the source, loads it as a domain handle and returns the concepts the handle leaves
  // over the text. Each source gets its own folder: the engine keeps a domain it loaded by path.
  std::vector<std::string> process(const std::string& source, const std::string& text) {
    text_ = text;
    const fs::path folder = folder_.path() / std::to_string(++domains_);
    const fs::path dom = tir::testing::compile_domain(folder, {{"lexicons.vex", source}});
    std::ofstream(fs::path(dom).replace_extension(".dom_info")) << "{}";
    const tir::Domain domain(engine_, dom.string().c_str(),
                             tir::convert_string_to_api_options(R"({"annotation_filter":".*"})"));
    auto document = tir::sample::make_document(*analyzer_);
    tir::sample::analyse(*document, text_.data(), text_.size());
    domain.process(*document);
    return tir::sample::describe_concepts(*document, text_);
  }

  int domains_ = 0;
};

struct Case {
  std::string name;
  std::string source;
  std::string text;
  std::vector<std::string> expected;
};

TEST_F(LexiconRules, LexiconHitsBecomeConcepts) {
  const std::vector<Case> cases = {
      {"a one-word entry",
       "lexicon:{ market }=Place;\n",
       "The old man walked to the market.",
       {"Place [market]"}},
      {"a multi-word entry covers every word it spells",
       "lexicon:{ old man }=Elder;\n",
       "The old man walked to the market.",
       {"Elder [old man]"}},
      {"attributes of the capture travel with the hit",
       "lexicon:{ market, park }=Place@(kind=\"outdoor\");\n",
       "The old man walked to the park.",
       {"Place [park] kind=outdoor"}},
      {"the same text in two lexicons gives both concepts",
       "lexicon:{ market }=Place;\n"
       "lexicon:{ market }=Shop;\n",
       "He went to the market.",
       {"Shop [market]", "Place [market]"}},
      {"a pattern entry matches every word it describes",
       "lexicon:{ mark(et|s) }=Place;\n",
       "He went to the market.",
       {"Place [market]"}},
      {"a raw entry is matched as written",
       "lexicon:{ \"\"\"market\"\"\" }=Place;\n",
       "He went to the market.",
       {"Place [market]"}},
      {"a rule sees the lexicon's concept",
       "lexicon:{ old man }=Elder;\n"
       "rule:{ Elder <'walk'> }=Walk;\n",
       "The old man walked to the market.",
       {"Walk [old man walked]", "Elder [old man]"}},
      {"a stem lexicon is found under either name of the stream",
       "lexicon:(input=\"stem\"){ go }=Aa;\n"
       "lexicon:(input=\"lemma\"){ walk }=Bb;\n",
       "I go and walk.",
       {"Aa [go]", "Bb [walk]"}},
      {"nothing in the text, nothing found",
       "lexicon:{ zebra }=Animal;\n",
       "The old man walked to the market.",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process(c.source, c.text), c.expected);
  }
}

}  // namespace

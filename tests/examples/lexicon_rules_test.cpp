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

struct LexiconCase {
  std::string name;
  std::string source;
  std::string text;
  std::vector<std::string> expected;
};

TEST_F(LexiconRules, LexiconHitsBecomeConcepts) {
  const std::vector<LexiconCase> cases = {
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

// The backtracking matcher: where a token that may be left out, repeated or written in one of
// several alternatives could also take the first word of what follows, the longer reading
// failing must not hide the shorter one; where both hold, the longer one is kept.
TEST_F(LexiconRules, AShorterReadingIsFoundWhenTheLongerOneFails) {
  const std::string legal_forms = "lexicon:{ Ltd, Corp, Inc, GmbH, PLC }=LegalForm;\n";
  const std::string text = "He works for Acme Corp. in London. Big Acme Corp sold bread.";
  const std::vector<std::string> both = {"Organisation [Acme Corp]", "LegalForm [Corp]",
                                         "Organisation [Big Acme Corp]", "LegalForm [Corp]"};
  const std::vector<LexiconCase> cases = {
      {"an optional token", "rule:{ <+init-cap> ( <+init-cap> )? LegalForm }=Organisation;\n", text,
       both},
      {"an optional token with ?", "rule:{ <+init-cap> <+init-cap>? LegalForm }=Organisation;\n",
       text, both},
      {"one or more", "rule:{ <+init-cap>+ LegalForm }=Organisation;\n", text, both},
      {"none or more", "rule:{ <+init-cap> <+init-cap>* LegalForm }=Organisation;\n", text, both},
      {"one to three", "rule:{ <+init-cap>{1,3} LegalForm }=Organisation;\n", text, both},
      {"alternatives of two lengths",
       "rule:{ ( <+init-cap> LegalForm | <+init-cap> <+init-cap> LegalForm ) }=Organisation;\n",
       text, both},
      {"an optional literal that is the legal form",
       "rule:{ <\"Acme\"> <\"Corp\">? LegalForm }=Organisation;\n",
       "Acme Corp sold bread.",
       {"Organisation [Acme Corp]", "LegalForm [Corp]"}},
      {"the longer reading is kept where both hold",
       "rule:{ <+init-cap> ( <+init-cap> )? LegalForm }=Organisation;\n",
       "Big Acme Corp sold bread.",
       {"Organisation [Big Acme Corp]", "LegalForm [Corp]"}},
      {"a property branch that fails leaves the other property branch to try",
       "rule:{ <\"by\"> ( <+init-cap> <\"Corp\"> | <+nf> <\"Ltd\"> ) }=Made;\n",
       "Made by Zorblax Ltd today. Made by Zorblax Corp today.",
       {"Made [by Zorblax Ltd]", "LegalForm [Ltd]", "Made [by Zorblax Corp]", "LegalForm [Corp]"}},
      {"the same with the properties the other way round",
       "rule:{ <\"by\"> ( <+nf> <\"Corp\"> | <+init-cap> <\"Ltd\"> ) }=Made;\n",
       "Made by Zorblax Ltd today. Made by Zorblax Corp today.",
       {"Made [by Zorblax Ltd]", "LegalForm [Ltd]", "Made [by Zorblax Corp]", "LegalForm [Corp]"}},
      {"a name of one or two words keeps both where both hold",
       "rule:{ <+init-cap> <+init-cap>? }=Name;\n",
       "Yesterday, Anna Smith walked home.",
       {"Name [Yesterday]", "Name [Anna Smith]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process(legal_forms + c.source, c.text), c.expected);
  }
}

}  // namespace

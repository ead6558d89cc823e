// The domain handle and its run: the output filter a handle builds from its options and the
// domain's description, the run of a dependency-ordered collection over a document (each domain
// file once per document), the handle's information text, and the clean-up passes that take
// intermediate and deleted concepts out of the document without leaving references to them.
#include "domain/domain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/action_state.h"
#include "actions/anaphora.h"
#include "actions/conjecture.h"
#include "api/internal_json.h"
#include "document/blackboard.h"
#include "document/call_context.h"
#include "domain/domain_facade.h"
#include "domain/lexicon_lookup.h"
#include "engine/engine.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace fs = std::filesystem;
using tir::Concept;
using tir::testing::LexiconDocument;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// Copying into a set makes the comparison independent of order and of repeated names.
std::set<std::string> names_of(const tir::OutputFilter& filter) {
  return {filter.begin(), filter.end()};
}

// Every concept of the document (in sentences and at top level), for checks of what still
// points at concepts.
std::unordered_set<const Concept*> live_concepts(const tir::Blackboard& blackboard) {
  // Concepts sit at two levels, directly in the document's list and inside its sentences, so both
  // are walked. The type is checked before each cast. Flags are not looked at: a concept marked as
  // deleted still counts as long as it is in a list.
  std::unordered_set<const Concept*> live;
  for (const tir::Annotation& top : *blackboard.annotations) {
    if (top.type == Concept::type_id) live.insert(static_cast<const Concept*>(&top));
    if (top.type != tir::Sentence::type_id) continue;
    for (const tir::Annotation& inner : static_cast<const tir::Sentence&>(top).annotations) {
      if (inner.type == Concept::type_id) live.insert(static_cast<const Concept*>(&inner));
    }
  }
  return live;
}

std::vector<const Concept*> concepts_named(const tir::Blackboard& blackboard,
                                           const std::string& uri) {
  // The order comes from an unordered set, so callers may rely on the size, or on the single
  // element when there is just one, but not on positions.
  std::vector<const Concept*> found;
  for (const Concept* concept_ : live_concepts(blackboard)) {
    if (concept_->uri == uri) found.push_back(concept_);
  }
  return found;
}

// Domains compiled from .vex sources into a data folder, with their descriptions, and an engine
// over that folder.
class DomainHandleTest : public ::testing::Test {
 protected:
  DomainHandleTest() : root(dir.path() / "root"), trimel(root / "trimel") {
    fs::create_directories(trimel);
  }

  // trimel/<name>.dom compiled from the source, described by `description`; its canonical path.
  std::string place(const std::string& name, const std::string& source,
                    const nlohmann::json& description = nlohmann::json::object()) const {
    // A source folder per name keeps the sources of one domain out of the compilation of another.
    const fs::path sources = dir.path() / ("src_" + name);
    fs::create_directories(sources);
    const fs::path compiled = tir::testing::compile_domain(sources, {{name + ".vex", source}});
    const fs::path dom = trimel / (name + ".dom");
    // A test may place the same name twice, as the one that first learns a generated name does.
    // Without overwrite_existing the second copy_file would throw.
    fs::copy_file(compiled, dom, fs::copy_options::overwrite_existing);
    // The description lies beside the compiled file under the same name. Write it before the
    // domain is first loaded, since the engine keeps a description once it has read it.
    dir.write("root/trimel/" + name + ".dom_info", description.dump());
    // Handles report canonical paths, so tests can compare this value directly with filename and
    // with the entries of a collection.
    return fs::canonical(dom).string();
  }

  // Built on first use and then shared, so the handles of one test work with the same engine. The
  // folders are passed as options, not through the environment.
  const std::shared_ptr<tir::Engine>& engine() {
    if (!engine_) {
      const nlohmann::json options{{"root_path", root.string()}, {"trimel", trimel.string()}};
      engine_.reset(new tir::Engine(tir::convert_string_to_api_options(options.dump())));
    }
    return engine_;
  }

  // Creates a new handle at each call over the shared engine. The options text is JSON, and the
  // default is an empty object.
  std::unique_ptr<tir::Domain> load(const std::string& file, const std::string& options = "{}") {
    return std::make_unique<tir::Domain>(engine(), file.c_str(),
                                         tir::convert_string_to_api_options(options));
  }

  // Has to stay the first member: root is built from dir and trimel from root, in declaration
  // order.
  TempDir dir;
  fs::path root;
  fs::path trimel;
  // These three are held at null for the length of a test, so that settings of the machine running
  // it do not mix with the folders given in the engine's options.
  ScopedEnv no_root{"VEXLAN_ROOT", nullptr};
  ScopedEnv no_trimel{"VEXLAN_TRIMEL", nullptr};
  ScopedEnv no_plugin_dir{"VEXLAN_PLUGIN_DIR", nullptr};
  std::shared_ptr<tir::Engine> engine_;
};

const char* const kHereRules = "rule:{ <\"here\"> } = Here;\n";

// The choice goes in order: the option annotation_filter, then the concepts of the description,
// then the names of the domain itself. Option names stand alone, while names from the other two
// sources get "Sentence" added. The text "Here|There" is split in an option, but "A|B" in a
// description stays one name. A null filter stands for letting everything pass.
TEST_F(DomainHandleTest, OutputFilterFromOptionsDescriptionOrDomain) {
  struct Case {
    std::string name;
    std::string options;
    nlohmann::json description;
    bool null_filter;
    std::set<std::string> names;  // when not null; "*" stands for the domain's own names
  };
  const nlohmann::json none = nlohmann::json::object();
  const std::vector<Case> cases = {
      {"option .* passes everything", R"({"annotation_filter": ".*"})", none, true, {}},
      {"option names replace Sentence",
       R"({"annotation_filter": "Here|There"})",
       none,
       false,
       {"Here", "There"}},
      {"an empty option holds no name", R"({"annotation_filter": ""})", none, false, {}},
      {"the option wins over the description",
       R"({"annotation_filter": "A"})",
       {{"concepts", ".*"}},
       false,
       {"A"}},
      {"description .* passes everything", "{}", {{"concepts", ".*"}}, true, {}},
      {"a description text is one name", "{}", {{"concepts", "A|B"}}, false, {"A|B", "Sentence"}},
      {"a description list", "{}", {{"concepts", {"A", "B"}}}, false, {"A", "B", "Sentence"}},
      {"a description without concepts takes the domain's", "{}", {{"other", 1}}, false, {"*"}},
  };
  // Each case its own domain file: the engine keeps a loaded description.
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = place("case" + std::to_string(++number), kHereRules, c.description);
    const auto domain = load(file, c.options);
    if (c.null_filter) {
      EXPECT_EQ(domain->output_filter, nullptr);
      continue;
    }
    ASSERT_NE(domain->output_filter, nullptr);
    EXPECT_NE(domain->output_filter->filter, nullptr) << "the pattern is built";
    std::set<std::string> expected = c.names;
    // The names a domain brings are read from its facade instead of being written into the table.
    // The facade may have no concept filter, and then "Sentence" alone is expected.
    if (expected.count("*") != 0) {
      expected = {"Sentence"};
      if (domain->facade->concept_filter) {
        for (const auto& name : *domain->facade->concept_filter) expected.insert(name);
      }
    }
    EXPECT_EQ(names_of(*domain->output_filter), expected);
  }
}

// One number among the strings is enough to fail the whole load: the entry is neither skipped nor
// converted. 302 is the id nlohmann::json gives to a type_error for a value of the wrong type.
TEST_F(DomainHandleTest, DescriptionConceptsOfTheWrongTypeAreATypeError) {
  const std::string file = place("main", kHereRules, {{"concepts", {"A", 7}}});
  try {
    load(file);
    FAIL() << "no error";
  } catch (const nlohmann::json::type_error& e) {
    EXPECT_EQ(e.id, 302);
    EXPECT_NE(std::string(e.what()).find("type must be string, but is number"), std::string::npos);
  }
}

// A collection is in run order, dependencies first, so the domain itself is the last entry and its
// facade is the one the handle exposes. The information text stays empty until info() is called.
TEST_F(DomainHandleTest, HandleKeepsItsFileFacadeAndCollection) {
  const std::string base = place("base", "rule:{ <\"acme\"> } = Firm;\n");
  const std::string file = place("main", kHereRules, {{"dependencies", "base"}});
  const auto domain = load(file);
  EXPECT_EQ(domain->filename, file);
  ASSERT_EQ(domain->collection.size(), 2u);
  EXPECT_EQ(domain->collection[0].first, base);
  EXPECT_EQ(domain->collection[1].first, file);
  EXPECT_EQ(domain->facade, domain->collection[1].second);
  EXPECT_TRUE(domain->info_text.empty());
}

TEST_F(DomainHandleTest, ARunRunsEachDomainFileOncePerDocument) {
  const std::string base = place("base", "rule:{ <\"acme\"> } = Firm;\n");
  const std::string first_file = place("first", kHereRules, {{"dependencies", "base"}});
  const std::string second_file =
      place("second", "rule:{ <\"now\"> } = Now;\n", {{"dependencies", "base"}});
  const auto first = load(first_file);
  const auto second = load(second_file);

  LexiconDocument doc;
  doc.add_sentence("acme is here now");
  // A marker for the stored result. A run that executes a domain must clear it; further down
  // "kept" must survive a run in which nothing is left to execute.
  doc.blackboard->result_json = "stale";
  first->process(*doc.blackboard);

  EXPECT_EQ(doc.blackboard->processed_domains, (std::set<std::string>{base, first_file}));
  EXPECT_EQ(doc.blackboard->domains, first->collection);
  EXPECT_TRUE(doc.blackboard->result_json.empty());
  EXPECT_EQ(concepts_named(*doc.blackboard, "Firm").size(), 1u);
  EXPECT_EQ(concepts_named(*doc.blackboard, "Here").size(), 1u);
  EXPECT_TRUE(concepts_named(*doc.blackboard, "Now").empty());

  // A domain that runs is touched; one that does not keeps its time.
  const auto& base_facade = first->collection[0].second;
  // A facade that has run reports something other than -1 here. Setting the time to 0 afterwards
  // makes the next check sharp: a domain that runs again gets a new time, so a value still at 0
  // shows that it was skipped.
  EXPECT_NE(base_facade->last_access(), -1);
  base_facade->last_access_time = 0;
  first->facade->last_access_time = 0;

  // The same handle again: nothing runs, the output concepts are marked again.
  for (const Concept* concept_ : live_concepts(*doc.blackboard)) {
    // Clears the flag left by the first run, so that finding it set below can only come from the
    // second call to process.
    const_cast<Concept*>(concept_)->flags &= ~Concept::import;
  }
  doc.blackboard->result_json = "kept";
  first->process(*doc.blackboard);
  EXPECT_EQ(base_facade->last_access(), 0);
  EXPECT_EQ(first->facade->last_access(), 0);
  EXPECT_EQ(doc.blackboard->result_json, "kept");
  for (const Concept* concept_ : concepts_named(*doc.blackboard, "Here")) {
    EXPECT_NE(concept_->flags & Concept::import, 0u);
  }

  // A second handle sharing the dependency runs only its own file.
  second->process(*doc.blackboard);
  // The shared dependency was already done by the first handle, so its time is still 0, and there
  // is still one Firm. Running it again would have touched the time.
  EXPECT_EQ(base_facade->last_access(), 0);
  EXPECT_NE(second->facade->last_access(), -1);
  EXPECT_EQ(doc.blackboard->processed_domains,
            (std::set<std::string>{base, first_file, second_file}));
  EXPECT_EQ(concepts_named(*doc.blackboard, "Now").size(), 1u);
  EXPECT_EQ(concepts_named(*doc.blackboard, "Firm").size(), 1u);
}

// The internal view's text of the document (its streams last).
std::string internal_view(tir::Blackboard& blackboard) {
  std::ostringstream out;
  tir::stream_internal_results_json_format(blackboard, out);
  return out.str();
}

// The lexicons' stream positions and the literal stream's text grow with the document; once the
// lexicons have run they are freed, the internal view still prints the stream, and the next run
// over the same document builds them again.
TEST_F(DomainHandleTest, ARunFreesItsStreamPositionsAndTheNextBuildsThemAgain) {
  const std::string base = place("base", "lexicon:{ acme }=Firm;\n");
  const std::string first_file =
      place("first", "lexicon:{ here }=Here;\n", {{"dependencies", "base"}});
  const std::string second_file = place("second", "lexicon:{ now }=Now;\n");
  LexiconDocument doc;
  doc.add_sentence("acme is here now");
  // Adds up both position maps over all streams of the document, so one zero covers each of them.
  const auto positions_left = [&doc] {
    std::size_t left = 0;
    for (const tir::annotation_stream_info& record : *tir::get_stream_collection(*doc.blackboard)) {
      left += record.begin_map.size() + record.end_map.size();
    }
    return left;
  };

  // The handle is a temporary that is gone after this statement. The concepts it made belong to
  // the document and stay, which is why they can be counted afterwards.
  load(first_file)->process(*doc.blackboard);
  EXPECT_EQ(concepts_named(*doc.blackboard, "Firm").size(), 1u);
  EXPECT_EQ(concepts_named(*doc.blackboard, "Here").size(), 1u);
  EXPECT_EQ(positions_left(), 0u);
  // A reference into the document's stream collection, not a copy, so the check after the second
  // run reads the state at that time.
  const auto& literal = (*tir::get_stream_collection(*doc.blackboard))[tir::literal_stream];
  EXPECT_TRUE(literal.buffer.empty());
  // The buffer is already empty at this point, yet the view must still print the sentence, with a
  // space after every token, including the last.
  const std::string streams = "\"streams\" : [{ \"type\":\"literal\",\"text\":\"acme is here now \"}]}";
  EXPECT_NE(internal_view(*doc.blackboard).find(streams), std::string::npos)
      << internal_view(*doc.blackboard);

  load(second_file)->process(*doc.blackboard);
  EXPECT_EQ(concepts_named(*doc.blackboard, "Now").size(), 1u);
  EXPECT_EQ(concepts_named(*doc.blackboard, "Here").size(), 1u);
  EXPECT_EQ(positions_left(), 0u);
  EXPECT_TRUE(literal.buffer.empty());
  EXPECT_NE(internal_view(*doc.blackboard).find(streams), std::string::npos);
}

// The lexicons' positions are freed as soon as the lexicons have run, before the rules match:
// conjecture propagation, which reads the literal stream's positions while rules run, builds
// them again and still reaches every mention of a recorded name, and the stream texts stay.
TEST_F(DomainHandleTest, ConjectureAfterTheLexiconsFindsItsMentionsOnceThePositionsAreFreed) {
  // The rule matches "Dr. Brown" in the first sentence and makes a Person of "Brown". No rule
  // matches the lone "Brown" in the second sentence, so the second Person can only come from
  // conjecture.
  const std::string file = place("conjecture",
                                 "lexicon:{ home }=Place;\n"
                                 "namespace conjecture { rule:{ <\"Dr.\"> { <\"Brown\"> }=Person }; }\n");
  LexiconDocument doc;
  doc.add_sentence("Dr. Brown came home");
  doc.add_sentence("later Brown left");
  load(file)->process(*doc.blackboard);
  EXPECT_EQ(concepts_named(*doc.blackboard, "Place").size(), 1u);
  EXPECT_EQ(concepts_named(*doc.blackboard, "Person").size(), 2u);
  const auto& literal = (*tir::get_stream_collection(*doc.blackboard))[tir::literal_stream];
  // In contrast to the test before, the buffer holds text after the run, because conjecture needed
  // the stream again once the lexicons' positions had been freed. The position maps must be empty
  // all the same.
  EXPECT_EQ(std::string(literal.buffer.begin(), literal.buffer.end()),
            "Dr. Brown came home later Brown left ");
  EXPECT_TRUE(literal.begin_map.empty() && literal.end_map.empty());
}

// Matching encodes ids on the tokens and labels on the sentences; once the run is over they are
// given back (a large document holds a block per token), and the next domain over the same
// document encodes for itself and still matches.
TEST_F(DomainHandleTest, ARunGivesBackItsEncodingAndTheNextEncodesAgain) {
  const std::string first = place("first", "rule:{ <\"acme\"> <\"is\"> } = Firm;\n");
  const std::string second = place("second", kHereRules);
  LexiconDocument doc;
  doc.add_sentence("acme is here");
  doc.add_sentence("here acme is");
  // The capacity is counted along with the size, because a vector that was merely cleared has size
  // 0 but can still hold its memory block.
  const auto encoding_left = [&doc] {
    std::size_t left = 0;
    for (std::size_t s = 0; s < 2; ++s) {
      const tir::Sentence* sentence = doc.builder.sentence(s);
      left += sentence->labels.size();
      for (const tir::Token* token : tir::testing::tokens_of(sentence)) {
        left += token->ids.size() + token->ids.capacity();
      }
    }
    return left;
  };

  // Checks after each run, so a leftover is reported with the file of the domain that left it.
  const auto run = [&](const std::string& file) {
    load(file)->process(*doc.blackboard);
    EXPECT_EQ(encoding_left(), 0u) << file;
  };
  run(first);
  EXPECT_EQ(concepts_named(*doc.blackboard, "Firm").size(), 2u);
  run(second);
  EXPECT_EQ(concepts_named(*doc.blackboard, "Here").size(), 2u);
  // The concepts of the first run must outlive the second: giving back the encoding takes away ids
  // and labels, not results.
  EXPECT_EQ(concepts_named(*doc.blackboard, "Firm").size(), 2u);
}

// Each name in the option is a pattern that has to match a whole concept name: "N.*" accepts Now,
// while "ere" does not accept Here. "Sentence" is marked just in the row with ".*", as option
// names do not add it.
TEST_F(DomainHandleTest, MarkedConceptsFollowTheHandlesFilter) {
  const std::string source =
      "rule:{ <\"acme\"> } = Firm;\n"
      "rule:{ <\"here\"> } = Here;\n"
      "rule:{ <\"now\"> } = Now;\n";
  struct Case {
    std::string options;
    std::set<std::string> imported;
  };
  const std::vector<Case> cases = {
      {R"({"annotation_filter": ".*"})", {"Firm", "Here", "Now", "Sentence"}},
      {R"({"annotation_filter": "Here|N.*"})", {"Here", "Now"}},
      {R"({"annotation_filter": ""})", {}},
      {R"({"annotation_filter": "ere"})", {}},  // a whole-name match
  };
  const std::string file = place("main", source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // A new document for each row. On a shared one the domain would count as already processed,
    // and import flags set for an earlier row would still be there.
    LexiconDocument doc;
    doc.add_sentence("acme is here now");
    load(file, c.options)->process(*doc.blackboard);
    std::set<std::string> imported;
    for (const Concept* concept_ : live_concepts(*doc.blackboard)) {
      if ((concept_->flags & Concept::import) != 0) imported.insert(concept_->uri);
    }
    EXPECT_EQ(imported, c.imported);
  }
}

TEST_F(DomainHandleTest, IntermediateConceptsLeaveTheDocumentAfterTheRun) {
  // The unnamed rule makes an intermediate concept over "in the park", the capture's parent.
  const std::string file = place("main", "rule:{ <\"in\"> { <\"the\"> <\"park\"> }=Place };\n");
  LexiconDocument doc;
  doc.add_sentence("we walk in the park");
  load(file)->process(*doc.blackboard);
  const auto places = concepts_named(*doc.blackboard, "Place");
  ASSERT_EQ(places.size(), 1u);
  // A concept without parents may have no list at all or an empty one; both are accepted.
  EXPECT_TRUE(!places[0]->parents() || places[0]->parents()->empty());
  const auto live = live_concepts(*doc.blackboard);
  // A leading "$" marks an intermediate concept, so no such name may be left anywhere in the
  // document.
  for (const Concept* concept_ : live) EXPECT_NE(concept_->uri.str().front(), '$') << concept_->uri;
  for (const tir::Annotation& inner : doc.builder.sentence(0)->annotations) {
    if (inner.type != tir::EndAnnotation::type_id) continue;
    const auto& ends = static_cast<const tir::EndAnnotation&>(inner).concepts;
    // An end annotation that closes nothing must have been removed with its concepts, and those
    // that stay may point only at concepts still in the document.
    EXPECT_FALSE(ends.empty());
    for (const Concept* ended : ends) EXPECT_EQ(live.count(ended), 1u);
  }
}

TEST_F(DomainHandleTest, PrintAnnotationsLogsTheDocumentAfterEachDomain) {
  const std::string file = place("main", kHereRules);
  // The switch for this output is an option of the document, not of the handle that runs over it.
  LexiconDocument doc(R"({"dbg": "print_annotations"})");
  doc.add_sentence("here");
  const auto domain = load(file);
  ::testing::internal::CaptureStdout();
  std::string out;
  {
    const tir::testing::CapturedLog log;
    domain->process(*doc.blackboard);
    // Read inside the block, because the log object ends with it.
    out = log.joined(tir::wlog::debug);
  }
  // The annotations must go to the log alone, with nothing written to standard output.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const std::string header = "Domain: " + file + "\n" + std::string(58, '-') + "\n";
  // The later searches start behind the header, so they prove that the annotations are printed
  // after the name of the domain and not merely somewhere in the log.
  const std::size_t at = out.find(header);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.find("Sentence:(0,4)", at + header.size()), std::string::npos) << out;
  EXPECT_NE(out.find(":Here {", at + header.size()), std::string::npos) << out;
}

TEST_F(DomainHandleTest, InfoAddsTheRunOrderToTheDescription) {
  const std::string base = place("base", "rule:{ <\"acme\"> } = Firm;\n");
  const std::string file = place("main", kHereRules, {{"dependencies", "base"}});
  const auto domain = load(file);
  const char* text = domain->info();
  // The pointer returned is the handle's own string, so it is tied to the life of the handle and
  // callers do not free it.
  EXPECT_EQ(text, domain->info_text.c_str());
  const auto info = nlohmann::json::parse(text);
  // A copy, so that adding the run order here leaves the facade's description alone. The rest of
  // the description must come through info() unchanged.
  nlohmann::json expected = *domain->facade->info;
  expected["dom"]["run_order"] = {base, file};
  EXPECT_EQ(info, expected);
  EXPECT_EQ(std::string(text), expected.dump()) << "compact";
}

// An engine whose collection is set by the test.
class CollectionEngine : public tir::testing::FakeEngine {
 public:
  // Ignores the name and hands out whatever the test has put into collection, so a test decides
  // whether a domain can be found.
  tir::DomainCollection get_domains(const std::string& /*domain*/, bool cache) const override {
    last_cache = cache;
    return collection;
  }
  // The added "resolved/" makes the resolved name differ from the one passed in, which shows by
  // which of the two a handle looks for its own entry.
  std::string get_domain_filename(const std::string& domain) const override {
    return "resolved/" + domain;
  }

  tir::DomainCollection collection;
  // Mutable because get_domains is const and still has to record the argument for the test.
  mutable bool last_cache = false;
};

// A handle looks for its own entry under the resolved file name. A collection holding just
// "resolved/other" is therefore an error for "main", and the message gives the resolved name.
TEST(DomainHandle, TheCollectionMustHoldTheDomainItself) {
  auto engine = std::make_shared<CollectionEngine>();
  engine->collection = {{"resolved/other", std::make_shared<tir::DomainFacade>("")}};
  try {
    tir::Domain(engine, "main", std::make_shared<tir::Options>());
    FAIL() << "no error";
  } catch (const tir::Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot find domain file resolved/main");
  }
  EXPECT_TRUE(engine->last_cache) << "cache defaults to true";
  // A null name and a null engine are both refused in the constructor, with different exception
  // types.
  EXPECT_THROW(tir::Domain(engine, nullptr, nullptr), std::logic_error);
  EXPECT_THROW(tir::Domain(nullptr, "main", nullptr), tir::Exception);
  // With its own entry added, the same name can be constructed. The option is the text "false" and
  // not a JSON boolean, and it still has to reach the engine as false.
  engine->collection.emplace_back("resolved/main", std::make_shared<tir::DomainFacade>(""));
  tir::Domain(engine, "main", tir::convert_string_to_api_options(R"({"cache": "false"})"));
  EXPECT_FALSE(engine->last_cache);
}

// A facade loaded under an empty name has neither information document nor token encoder.
TEST(DomainHandle, AnEmptyFacadeReportsItsRunOrderAndRunsWithoutRules) {
  auto engine = std::make_shared<CollectionEngine>();
  const auto empty = std::make_shared<tir::DomainFacade>("");
  engine->collection = {{"resolved/main", empty}};
  // Null options are accepted and lead to the default filter, which holds "Sentence".
  const tir::Domain domain(engine, "main", nullptr);
  ASSERT_NE(domain.output_filter, nullptr);
  EXPECT_EQ(names_of(*domain.output_filter), std::set<std::string>{"Sentence"});
  EXPECT_STREQ(domain.info(), R"({"dom":{"run_order":[""]}})");

  LexiconDocument doc;
  doc.add_sentence("a b");
  domain.process(*doc.blackboard);
  EXPECT_EQ(doc.blackboard->processed_domains, std::set<std::string>{""});
  // Without an encoder no ids are put on the tokens, and the run must still finish and mark the
  // sentence concept below.
  for (const tir::Token* token : tir::testing::tokens_of(doc.builder.sentence(0))) {
    EXPECT_TRUE(token->ids.empty());
  }
  const auto sentences = concepts_named(*doc.blackboard, "Sentence");
  ASSERT_EQ(sentences.size(), 1u);
  EXPECT_NE(sentences[0]->flags & Concept::import, 0u);

  // The collection is asked for when a handle is constructed, so emptying it makes the next
  // construction fail even though the same name worked before.
  engine->collection.clear();
  EXPECT_THROW(tir::Domain(engine, "main", nullptr), tir::Exception);
}

// The bar is the sole separator, so "A,B" stays one name; repeats collapse and empty pieces are
// dropped. The function collects names without building the pattern, which takes a separate call
// to build(). The "unbuilt filter" row of the marking test depends on that.
TEST(DomainHandle, MakeOutputFilterSplitsAtBarsOnly) {
  const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
      {"", {}},
      {"A", {"A"}},
      {"A|B|A", {"A", "B"}},
      {"A,B|C", {"A,B", "C"}},
      {"A||B", {"A", "B"}},  // an empty piece is no name
  };
  for (const auto& [text, names] : cases) {
    const auto filter = tir::make_output_filter(nullptr, text);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(names_of(*filter), names) << text;
    EXPECT_EQ(filter->filter, nullptr) << "not built";
  }
}

TEST(DomainHandle, ProcessedDomainsAreKnownByTheirFileNames) {
  LexiconDocument doc;
  auto one = std::make_shared<tir::DomainFacade>("one");
  one->sqlite_filename = "/data/one.dom";
  // A different facade with a different name but the same file. Once the first is recorded as
  // done, this one must count as done too, because the file name is what gets stored in
  // processed_domains.
  auto same_file = std::make_shared<tir::DomainFacade>("other name");
  same_file->sqlite_filename = "/data/one.dom";
  EXPECT_TRUE(tir::needs_to_run_domain(*doc.blackboard, one));
  tir::domain_done_processing(*doc.blackboard, one);
  EXPECT_FALSE(tir::needs_to_run_domain(*doc.blackboard, one));
  EXPECT_FALSE(tir::needs_to_run_domain(*doc.blackboard, same_file));
  EXPECT_EQ(doc.blackboard->processed_domains, std::set<std::string>{"/data/one.dom"});
  EXPECT_THROW(tir::needs_to_run_domain(*doc.blackboard, nullptr), tir::Exception);
}

TEST(DomainHandle, MarkingSetsTheImportFlagOnAcceptedConcepts) {
  // Sets the names and then builds the pattern. Without build() a filter accepts everything, as
  // the second row below shows, so names alone have no effect on marking.
  auto built = [](std::set<std::string> names) {
    auto filter = std::make_shared<tir::OutputFilter>();
    filter->names = std::move(names);
    filter->build();
    return filter;
  };
  struct Case {
    std::string name;
    std::shared_ptr<tir::OutputFilter> filter;
    std::set<std::string> imported;
  };
  // "Done" appears in every row because it carries the flag before marking begins: marking adds
  // flags and does not take them away. A null filter and an unbuilt one accept every name, whereas
  // a built filter without names accepts none.
  const std::vector<Case> cases = {
      {"null filter", nullptr, {"Person", "Place", "Top", "Done"}},
      {"unbuilt filter",
       tir::make_output_filter(nullptr, "Person"),
       {"Person", "Place", "Top", "Done"}},
      {"names", built({"Person", "Top"}), {"Person", "Top", "Done"}},
      {"pattern", built({"P.*"}), {"Person", "Place", "Done"}},
      {"no names", built({}), {"Done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LexiconDocument doc;
    doc.add_sentence("John lives in Paris");
    doc.builder.add_concept("Person", doc.token(0, 0), doc.token(0, 0));
    doc.builder.add_concept("Place", doc.token(0, 3), doc.token(0, 3));
    Concept* done = doc.builder.add_concept("Done", doc.token(0, 1), doc.token(0, 1));
    done->flags |= Concept::import;
    // Sits directly in the document's list, outside any sentence, and is flagged as deleted.
    // Marking must reach it all the same and leave its deleted flag in place.
    auto* top = new Concept(0, 4, "Top");
    top->flags |= Concept::deleted;
    doc.blackboard->annotations->push_back(top);
    // The sentence's own "Sentence" concept is left out of these cases.
    for (const Concept* sentence : concepts_named(*doc.blackboard, "Sentence")) {
      const_cast<Concept*>(sentence)->flags |= Concept::import;
    }
    // Marking is for concepts; the flags of the sentence annotation that contains them must come
    // out unchanged.
    const std::uint64_t sentence_flags = doc.builder.sentence(0)->flags;

    tir::mark_output_concepts_as_import(*doc.blackboard, c.filter);
    std::set<std::string> imported;
    for (const Concept* concept_ : live_concepts(*doc.blackboard)) {
      if ((concept_->flags & Concept::import) != 0 && concept_->uri != "Sentence") {
        imported.insert(concept_->uri);
      }
    }
    EXPECT_EQ(imported, c.imported);
    EXPECT_EQ(top->flags & Concept::deleted, Concept::deleted);
    EXPECT_EQ(doc.builder.sentence(0)->flags, sentence_flags);
  }
}

TEST(DomainHandle, CleanUpRemovesIntermediatesTheirEndsAndParentLinks) {
  LexiconDocument doc;
  tir::Sentence* sentence = doc.builder.add_sentence("a b c d", false);
  // The intermediate opens the list, so the sentence's first pointer has to move.
  Concept* tmp = doc.builder.add_concept("$tmp", doc.token(0, 0), doc.token(0, 0));
  Concept* child = doc.builder.add_concept("Child", doc.token(0, 1), doc.token(0, 1));
  Concept* gone = doc.builder.add_concept("Gone", doc.token(0, 2), doc.token(0, 2));
  gone->flags |= Concept::deleted;
  Concept* other = doc.builder.add_concept("Other", doc.token(0, 2), doc.token(0, 3));
  // After this, Child has the intermediate as its parent, and Other has two parents, Gone and
  // Child. The clean-up should leave Child without parents and Other with Child alone.
  tir::add_parent(child, tmp);
  tir::add_parent(other, gone);
  tir::add_parent(other, child);
  auto* top = new Concept(0, 7, "$top");
  doc.blackboard->annotations->push_back(top);
  tir::add_parent(top, tmp);
  ASSERT_EQ(sentence->annotations.front(), tmp);
  // Kept for comparing addresses. The annotation is taken out by the clean-up, so this pointer
  // must not be read through afterwards.
  const tir::EndAnnotation* tmp_end = tmp->end_annotation;

  // The clean-up has two steps. This one flags intermediates and cuts parent links inside
  // sentences, and the flagged concepts can still be read; purge_deleted_concepts then takes them
  // out of the document.
  tir::remove_intermediate_concepts(*doc.blackboard);
  EXPECT_EQ(tmp->flags & Concept::to_delete, Concept::to_delete);
  EXPECT_TRUE(child->parents()->empty());
  EXPECT_EQ(top->flags & Concept::to_delete, 0u) << "only sentences are walked";

  tir::purge_deleted_concepts(*doc.blackboard);
  std::vector<std::string> list;
  for (const tir::Annotation& at : sentence->annotations) {
    if (at.type == Concept::type_id) list.push_back(static_cast<const Concept&>(at).uri);
    if (at.type == tir::EndAnnotation::type_id) {
      EXPECT_NE(&at, tmp_end);
      for (const Concept* ended : static_cast<const tir::EndAnnotation&>(at).concepts) {
        list.push_back("}" + ended->uri);
      }
    }
  }
  // Gone is flagged as deleted, not to_delete, so it stays in the list with its end and is dropped
  // merely as a parent. Other covers tokens 2 and 3 and Gone just token 2, so Other opens first
  // and closes last.
  EXPECT_EQ(list,
            (std::vector<std::string>{"Child", "}Child", "Other", "Gone", "}Gone", "}Other"}));
  EXPECT_NE(sentence->annotations.front(), nullptr);
  // The first element was removed, so the new one must not point back to it.
  EXPECT_EQ(sentence->annotations.front()->prev, nullptr);
  EXPECT_EQ(*other->parents(), std::vector<Concept*>{child}) << "deleted parents go";
  // The parent link of a top-level concept is cut as well, though the walk over sentences did not
  // reach it. A remaining link would point at a concept that is gone.
  EXPECT_TRUE(top->parents()->empty());
  EXPECT_EQ(doc.blackboard->annotations->back(), top) << "top level stays";
}

// The clean-up exactly as first written: every concept and end annotation is checked against
// the whole list of intermediates seen so far in its sentence.
void reference_remove_intermediate_concepts(tir::AnnotationCollection& sentences) {
  for (tir::Annotation* top = sentences.front(); top != nullptr; top = top->next) {
    if (top->type != tir::Sentence::type_id) continue;
    auto& list = static_cast<tir::Sentence*>(top)->annotations;
    // Starts empty for each sentence, so a parent in another sentence is not cut here. The same
    // goes for an intermediate that comes later in the list than its child. The faster version has
    // to match both results.
    std::vector<Concept*> seen;
    for (tir::Annotation* at = list.front(); at != nullptr;) {
      // Read before anything is erased, since the current annotation may be removed below and its
      // next pointer with it.
      tir::Annotation* next = at->next;
      if (at->type == Concept::type_id) {
        auto* concept_ = static_cast<Concept*>(at);
        if (concept_->uri.str().front() == '$') {
          seen.push_back(concept_);
          concept_->flags |= Concept::to_delete;
        } else {
          for (Concept* intermediate : seen) tir::remove_parent(concept_, intermediate);
        }
      } else if (at->type == tir::EndAnnotation::type_id) {
        auto& ends = static_cast<tir::EndAnnotation*>(at)->concepts;
        for (Concept* intermediate : seen) {
          ends.erase(std::remove(ends.begin(), ends.end(), intermediate), ends.end());
        }
        // Only an end annotation left without concepts is taken out; one shared with a named
        // concept stays.
        if (ends.empty()) list.erase(at);
      }
      at = next;
    }
  }
}

// Two long sentences with many overlapping intermediates and named concepts, parents drawn from
// both sentences (a few listed twice), built the same way for the same seed.
void build_generated(tir::testing::DocumentBuilder& builder, unsigned seed) {
  constexpr std::size_t kTokens = 300;
  for (int sentence = 0; sentence < 2; ++sentence) {
    std::string words;
    for (std::size_t i = 0; i < kTokens; ++i) words += (i == 0 ? "w" : " w") + std::to_string(i);
    builder.add_sentence(words, true);
  }
  // The standard fixes the sequence of mt19937 for a given seed. Taking remainders instead of
  // using a distribution keeps the numbers the same across standard libraries as well.
  std::mt19937 random(seed);
  std::vector<Concept*> made;
  for (int i = 0; i < 600; ++i) {
    const std::size_t sentence = random() % 2;
    const std::size_t first = random() % kTokens;
    // Limits the range to the last token: a start of 298 plus 5 would give 303 and becomes 299.
    const std::size_t last = std::min<std::size_t>(kTokens - 1, first + random() % 6);
    // About two in three are intermediates. The running number makes each generated name unique,
    // so a parent can be recognised by name in the description of the document.
    const std::string uri = (random() % 3 != 0 ? "$m" : "C") + std::to_string(i);
    Concept* concept_ =
        builder.add_concept(uri, builder.token(sentence, first), builder.token(sentence, last));
    for (int p = 0; p < 3 && !made.empty(); ++p) {
      Concept* parent = made[random() % made.size()];
      tir::add_parent(concept_, parent);
      // Pushes straight into the list, so the parent is listed twice whatever add_parent does with
      // a repeat. Removal has to cope with such duplicates.
      if (random() % 20 == 0) concept_->edit_parents()->push_back(parent);
    }
    made.push_back(concept_);
  }
  // Parents that come later in the list as well.
  for (int i = 0; i < 150; ++i) tir::add_parent(made[random() % 300], made[300 + random() % 300]);
}

// Turns a document into text with type, range, name, flags, parents and ended concepts. Two
// documents built separately hold different addresses, so names stand in for pointers. Flags are
// included, which makes a missing to_delete visible.
std::vector<std::string> describe(const tir::AnnotationCollection& sentences) {
  std::vector<std::string> lines;
  for (const tir::Annotation& top : sentences) {
    if (top.type != tir::Sentence::type_id) continue;
    for (const tir::Annotation& at : static_cast<const tir::Sentence&>(top).annotations) {
      std::string line = std::to_string(at.type) + "(" + std::to_string(at.begin) + "," +
                         std::to_string(at.end) + ")";
      if (at.type == Concept::type_id) {
        const auto& concept_ = static_cast<const Concept&>(at);
        line += concept_.uri + " f" + std::to_string(concept_.flags);
        if (concept_.parents()) {
          for (const Concept* parent : *concept_.parents()) line += " p:" + parent->uri;
        }
      } else if (at.type == tir::EndAnnotation::type_id) {
        for (const Concept* ended : static_cast<const tir::EndAnnotation&>(at).concepts) {
          line += " }" + ended->uri;
        }
      }
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(DomainHandle, IntermediateRemovalMatchesTheWholeListWalk) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    LexiconDocument fast;
    build_generated(fast.builder, seed);
    tir::testing::DocumentBuilder reference;
    build_generated(reference, seed);
    // Both documents must start out equal, otherwise the comparison after the removal would say
    // nothing about the two methods.
    ASSERT_EQ(describe(fast.builder.collection()), describe(reference.collection()));

    // Just the first clean-up step runs here, so flagged concepts are still in the list and their
    // flags take part in the comparison.
    tir::remove_intermediate_concepts(*fast.blackboard);
    reference_remove_intermediate_concepts(reference.collection());
    EXPECT_EQ(describe(fast.builder.collection()), describe(reference.collection()));
  }
}

// Several stores keep pointers to concepts outside the sentence lists. Purging has to drop an
// entry whose own concept goes, and to set a secondary pointer to null where the entry itself can
// stay.
TEST(DomainHandle, PurgedConceptsLeaveTheDocumentsStores) {
  LexiconDocument doc;
  doc.add_sentence("John said he came");
  Concept* who = doc.builder.add_concept("$Who", doc.token(0, 0), doc.token(0, 0));
  Concept* person = doc.builder.add_concept("Person", doc.token(0, 0), doc.token(0, 0));
  Concept* call = doc.builder.add_concept("vex::anaphora", doc.token(0, 2), doc.token(0, 2));
  Concept* tmp_call = doc.builder.add_concept("$call", doc.token(0, 3), doc.token(0, 3));
  // The call survives the purge but its capture "$Who" does not, so this context should remain
  // with a null capture. The next one sits on "$call", which is itself removed, so it should
  // disappear completely.
  tir::runtime::Context on_call(doc.blackboard.get(), nullptr, call, who);
  tir::runtime::Context on_tmp(doc.blackboard.get(), nullptr, tmp_call, nullptr);

  tir::anaphora::Store* store = tir::anaphora::get_store(*doc.blackboard);
  store->record(on_call);
  store->record(on_tmp);
  // The first candidate points at "$Who" and has to go, although it has the higher score. The
  // second points at Person and stays.
  store->candidates = {{call, who, 0.5, true}, {call, person, 0.2, true}};
  auto noop = [](const tir::runtime::Context&) { return std::string(); };
  doc.blackboard->delayed_functions = {{noop, on_call}, {noop, on_tmp}};
  action_state(*doc.blackboard).conjecture_collector =
      tir::create_conjecture_collector(*doc.blackboard);
  auto entry = std::make_shared<tir::conjecture::ConceptData>();
  entry->uri = "$Who";
  entry->concept_ = who;
  // This entry is kept by its text "john", so the entry stays and only its pointer to the concept
  // is cleared.
  action_state(*doc.blackboard).conjecture_collector->entries["john"] = entry;

  tir::remove_intermediate_concepts(*doc.blackboard);
  tir::purge_deleted_concepts(*doc.blackboard);

  const auto live = live_concepts(*doc.blackboard);
  // From here on "who" serves as an address to look up, since the concept behind it has been
  // removed.
  ASSERT_EQ(live.count(who), 0u);
  ASSERT_EQ(store->candidates.size(), 1u);
  EXPECT_EQ(store->candidates[0].candidate, person);
  ASSERT_EQ(store->contexts.size(), 1u);
  EXPECT_EQ(store->contexts[0].concept, call);
  EXPECT_EQ(store->contexts[0].capture, nullptr);
  ASSERT_EQ(doc.blackboard->delayed_functions.size(), 1u);
  EXPECT_EQ(doc.blackboard->delayed_functions[0].second.concept, call);
  EXPECT_EQ(doc.blackboard->delayed_functions[0].second.capture, nullptr);
  EXPECT_EQ(entry->concept_, nullptr);
  // The index follows: the surviving call is still found as recorded.
  EXPECT_FALSE(store->record(on_call));
  EXPECT_EQ(store->contexts.size(), 1u);
}

// The first domain resolves a pronoun to an intermediate concept, which the clean-up destroys;
// the anaphora pass of the second domain resolves every recorded call again and must not meet
// the destroyed concepts (the address sanitizer build reads them as use after free).
TEST_F(DomainHandleTest, ALaterDomainDoesNotSeeConceptsAnEarlierOneDestroyed) {
  // An unnamed capture is named after its file and line: compiled once to learn the name.
  const std::string who_rule = "namespace entities { rule:{ { <\"John\"> } <\"came\"> }=Intro; }\n";
  place("first", who_rule);
  std::string who;
  const auto learnt = tir::testing::load_test_domain(trimel / "first.dom");
  for (const auto& entry : learnt->concept_groups) {
    // The generated name is the one that starts with "$". It is needed because the anaphora rule
    // added below has to refer to the capture by name.
    if (entry.second.front() == '$') who = entry.second;
  }
  ASSERT_FALSE(who.empty());
  // The rule comes first and unchanged, so it keeps its file and line and with them the name just
  // learnt. The new text is added behind it for the same reason.
  place("first", who_rule +
                     "namespace anaphora {\n"
                     "  rule:{ <\"he\"> }=vex::anaphora@(concept=\"" +
                     who + "\", scope=\"-1:0\");\n}\n");
  // Depending on "first" puts that domain ahead in the collection, so its clean-up is over before
  // the anaphora pass of this one starts.
  const std::string file = place("second",
                                 "namespace entities { rule:{ <\"Mary\"> }=Person; }\n"
                                 "namespace anaphora {\n"
                                 "  rule:{ <\"she\"> }=vex::anaphora@(concept=\"Person\", "
                                 "scope=\"-1:0\");\n"
                                 "}\n",
                                 {{"dependencies", "first"}});
  const auto domain = load(file);
  ASSERT_EQ(domain->collection.size(), 2u);

  LexiconDocument doc;
  doc.add_sentence("John came");
  doc.add_sentence("he slept");
  doc.add_sentence("Mary came");
  doc.add_sentence("she slept");
  domain->process(*doc.blackboard);

  const auto live = live_concepts(*doc.blackboard);
  const tir::anaphora::Store* store = action_state(*doc.blackboard).anaphora_store.get();
  ASSERT_NE(store, nullptr);
  // Both calls, on "he" and on "she", are still recorded. Their own concepts survive; what the
  // clean-up took away is the intermediate that "he" referred to.
  EXPECT_EQ(store->contexts.size(), 2u);
  for (const auto& context : store->contexts) EXPECT_EQ(live.count(context.concept), 1u);
  for (const auto& candidate : store->candidates) {
    EXPECT_EQ(live.count(candidate.anaphor), 1u);
    EXPECT_EQ(live.count(candidate.candidate), 1u);
  }
  for (const Concept* concept_ : live) EXPECT_NE(concept_->uri.str().front(), '$') << concept_->uri;
  // The second domain's own call found its referent.
  EXPECT_EQ(concepts_named(*doc.blackboard, "Person").size(), 2u);
}

// The result is an array of pairs, not an object. Namespaces come in the order of the map, and the
// names within one are sorted: "B", "A" is written as "A", "B".
TEST(DomainHandle, NamespaceActionsAsJson) {
  EXPECT_EQ(tir::to_json({}), nlohmann::json::array());
  std::map<std::string, tir::NamespaceAction> actions;
  actions["grammar"].names = {"B", "A"};
  actions["last"].names = {"C"};
  EXPECT_EQ(tir::to_json(actions).dump(), R"([["grammar",["A","B"]],["last",["C"]]])");
  actions.erase("last");
  EXPECT_EQ(tir::to_json(actions).dump(), R"([["grammar",["A","B"]]])");
}

TEST(DomainHandle, DomainFileNamesResolveInTheWorkingAndDataFolders) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  const fs::path data = root / "data";
  fs::create_directories(data);
  fs::create_directories(root / "empty");
  dir.write("root/data/news.dom", "x");
  // Exists in the data folder, but without an extension, so looking up "plain" passes it over.
  dir.write("root/data/plain", "x");
  const fs::path existing = dir.write("local.dom", "x");
  ScopedEnv set_root("VEXLAN_ROOT", root.c_str());
  // The variable holds several folders separated by colons. The first is empty, so "news" is found
  // only if the search goes on to the second.
  const std::string trimel = (root / "empty").string() + ":" + data.string();
  ScopedEnv set_trimel("VEXLAN_TRIMEL", trimel.c_str());
  ScopedEnv no_plugin_dir("VEXLAN_PLUGIN_DIR", nullptr);

  // A path that exists is returned as it is, and ".dom" is added where it is missing. A name found
  // nowhere is no error: it comes back with ".dom" but without a folder, so "nowhere" gives
  // "nowhere.dom".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {existing.string(), existing.string()},
      {(dir.path() / "local").string(), existing.string()},
      {"news", (data / "news.dom").string()},
      {"news.dom", (data / "news.dom").string()},
      {"plain", "plain.dom"},  // only the name with ".dom" is looked for in the data folders
      {"nowhere", "nowhere.dom"},
      {"nowhere.dom", "nowhere.dom"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(tir::get_domain_filename(name.c_str()), expected) << name;
  }
  EXPECT_THROW(tir::get_domain_filename(nullptr), std::logic_error);
}

}  // namespace

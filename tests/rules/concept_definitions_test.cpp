// Concept definitions as new concepts meet them: attributes (formatted ones resolved), actions
// that add concepts over the same span or call functions, and what stops definitions from
// running again.
#include "rules/concept_definitions.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "actions/rule_functions.h"
#include "document/blackboard.h"
#include "domain/definition_chains.h"
#include "domain/domain_facade.h"
#include "foundation/exception.h"
#include "rules/add_concept.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

using tir::Annotation;
using tir::Concept;
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Action {
  std::string uri;
  Pairs arguments;
};

// The live concepts of the sentence other than "Sentence", as uri[@attributes], in list order.
std::vector<std::string> concepts_of(const tir::Sentence* sentence) {
  std::vector<std::string> found;
  for (const Annotation& annotation : sentence->annotations) {
    if (annotation.type != Concept::type_id) continue;
    const auto& concept_ = static_cast<const Concept&>(annotation);
    if (concept_.uri == "Sentence" || concept_.is_deleted()) continue;
    std::ostringstream text;
    text << concept_.uri;
    if (!concept_.attributes().own.empty()) text << '@' << concept_.attributes();
    found.push_back(text.str());
  }
  return found;
}

// "a b c" on a document bound to an analyzer whose plug-in "python" resolves formatted values,
// with a current domain whose definitions the tests write.
struct DefinitionDocument {
  DefinitionDocument()
      : plugin(std::make_shared<tir::testing::FakePlugin>()),
        domain(std::make_shared<tir::DomainFacade>("definitions.dom")) {
    factory.engine->plugins->emplace("python", plugin);
    blackboard = factory.make_bound();
    builder = std::make_unique<tir::testing::DocumentBuilder>(*blackboard->annotations);
    sentence = builder->add_sentence("a b c", true);
    blackboard->sentences.emplace_back(static_cast<unsigned>(sentence->begin),
                                       tir::SentenceInfo(sentence));
    blackboard->text = builder->text().c_str();
    blackboard->text_length = builder->text().size();
    blackboard->set_current_domain(domain);
  }

  void define(const std::string& name, const Pairs& attributes,
              const std::vector<Action>& actions = {}) {
    tir::ConceptDefinition& definition = domain->concept_definitions[name];
    for (const auto& [key, value] : attributes) definition.attributes.add(key, value);
    for (const Action& action : actions) {
      definition.functions.emplace_back(action.uri, action.arguments);
    }
  }

  // A concept over tokens `first` to `last` through the document's collector.
  Concept* add(const std::string& uri, std::size_t first = 0, std::size_t last = 1,
               const std::string& attributes = "") {
    tir::IAddConcept& collector = *blackboard->collector;
    return collector(static_cast<const Annotation*>(builder->token(0, first)),
                     static_cast<const Annotation*>(builder->token(0, last)->next), uri, attributes,
                     nullptr, "rule");
  }

  std::vector<std::string> concepts() const { return concepts_of(sentence); }

  tir::testing::BlackboardFactory factory;
  std::shared_ptr<tir::testing::FakePlugin> plugin;
  std::shared_ptr<tir::DomainFacade> domain;
  std::shared_ptr<tir::Blackboard> blackboard;
  std::unique_ptr<tir::testing::DocumentBuilder> builder;
  tir::Sentence* sentence = nullptr;
};

class ConceptDefinitions : public ::testing::Test, public DefinitionDocument {};

TEST_F(ConceptDefinitions, ANameWithoutDefinitionIsLeftAsItIs) {
  define("Other", {{"kind", "x"}}, {{"Meeting", {}}});
  add("Person", 0, 1, "@a=1");
  EXPECT_EQ(concepts(), std::vector<std::string>{"Person@a=1;"});
}

TEST_F(ConceptDefinitions, AttributesAreCopiedAndFormattedValuesResolved) {
  plugin->answer = "Paris";
  define("City", {{"kind", "entity"},
                  {"_private", "p"},
                  {"label", "f\"{capture.text}\""},
                  {"no_placeholder", "f\"plain\""},  // nothing to resolve: dropped
                  {"empty", "f\""},                  // an empty formatted value: dropped
                  {"fancy", "fine"}});               // an 'f' without a quote is plain text
  Concept* city = add("City");
  ASSERT_NE(city, nullptr);
  EXPECT_EQ(concepts(),
            std::vector<std::string>{"City@_private=p;fancy=fine;kind=entity;label=Paris;"});
  // Only the value with a placeholder reaches the resolver, with the new concept as context.
  ASSERT_EQ(plugin->arguments, std::vector<std::vector<std::string>>{{"{capture.text}"}});
  ASSERT_EQ(plugin->contexts.size(), 1u);
  EXPECT_EQ(plugin->contexts[0].function, city);
  // The definition itself keeps its texts for the next concept.
  EXPECT_EQ(domain->concept_definitions.at("City").attributes.get_attribute("label"),
            "f\"{capture.text}\"");
}

TEST_F(ConceptDefinitions, ActionsAddConceptsOverTheSameSpanAndChain) {
  define("A", {}, {{"B", {{"role", "\"x\""}}}});
  define("B", {{"from_b", "1"}}, {{"C", {}}});
  Concept* a = add("A", 1, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(concepts(), (std::vector<std::string>{"C", "B@from_b=1;role=x;", "A"}));
  for (const Annotation& annotation : sentence->annotations) {
    if (annotation.type != Concept::type_id || &annotation == sentence->annotations.head) continue;
    EXPECT_EQ(annotation.begin, a->begin);
    EXPECT_EQ(annotation.end, a->end);
    EXPECT_EQ(static_cast<const Concept&>(annotation).end_annotation, a->end_annotation);
  }
}

// Definitions that name each other stop: the second insertion of a name over the same span is
// an update, and updates run no definition.
TEST(ConceptDefinitionCycles, DefinitionsNamingEachOtherTerminate) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<Action>>> definitions;
    std::vector<std::string> concepts;
  };
  const std::vector<Case> cases = {
      {"itself", {{"A", {{"A", {}}}}}, {"A"}},
      {"two names", {{"A", {{"B", {}}}}, {"B", {{"A", {}}}}}, {"B", "A"}},
      {"three names, each named twice",
       {{"A", {{"B", {}}, {"C", {}}}}, {"B", {{"C", {}}, {"A", {}}}}, {"C", {{"A", {}}}}},
       {"C", "B", "A"}},
  };
  for (const Case& c : cases) {
    DefinitionDocument d;
    for (const auto& [name, actions] : c.definitions) d.define(name, {}, actions);
    ASSERT_NE(d.add("A"), nullptr) << c.what;
    EXPECT_EQ(d.concepts(), c.concepts) << c.what;
  }
}

// Definitions nest inside the insertion of their concept. A chain deeper than any built domain
// has (a damaged file, a cycle of function calls) ends in an error that fails the document,
// not in a run out of stack; the insertions after it nest from the start again.
TEST_F(ConceptDefinitions, InsertionsNestedTooDeeplyThrow) {
  for (std::size_t at = 0; at + 1 < 20000; ++at) {
    define("C" + std::to_string(at), {}, {{"C" + std::to_string(at + 1), {}}});
  }
  try {
    add("C0");
    ADD_FAILURE() << "no error";
  } catch (const tir::Exception& error) {
    const std::string bound = std::to_string(tir::max_insertion_depth);
    EXPECT_EQ(std::string(error.what()),
              "Concept insertions nest more than " + bound +
                  " deep: concept definitions or rule functions keep adding concepts inside the "
                  "insertion of others [C" +
                  bound + "]");
  }
  domain->concept_definitions.clear();
  EXPECT_NE(add("Other", 1, 2), nullptr);
}

TEST_F(ConceptDefinitions, AnUpdatedConceptDoesNotRunItsDefinitionAgain) {
  define("P", {{"defined", "yes"}}, {{"Q", {}}});
  Concept* p = add("P");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(concepts(), (std::vector<std::string>{"Q", "P@defined=yes;"}));
  p->remove_attributes("defined");
  for (Annotation& annotation : sentence->annotations) {
    if (annotation.type == Concept::type_id && static_cast<Concept&>(annotation).uri == "Q") {
      static_cast<Concept&>(annotation).flags |= Concept::deleted;
    }
  }
  EXPECT_EQ(add("P", 0, 1, "@k=v"), p);
  EXPECT_EQ(concepts(), (std::vector<std::string>{"P@k=v;"}));
}

TEST_F(ConceptDefinitions, DefinitionsRunOnlyWithACurrentDomain) {
  define("P", {{"defined", "yes"}}, {{"Q", {}}});
  blackboard->domains.emplace_back(domain->name(), domain);
  blackboard->current_domain.reset();
  add("P");
  EXPECT_EQ(concepts(), std::vector<std::string>{"P"});
}

// An action naming a function adds its function concept over the span, with the action's
// arguments, which the dispatcher then runs or queues.
TEST_F(ConceptDefinitions, AFunctionActionAddsAFunctionConcept) {
  define("P", {}, {{"::geo::lookup", {{"k", "\"v\""}}}});
  add("P");
  EXPECT_EQ(concepts(), (std::vector<std::string>{"::geo::lookup@k=v;", "P"}));
  if (tir::function_registry.empty()) {
    GTEST_SKIP() << "no function dispatch to queue the plug-in call";
  }
  ASSERT_EQ(blackboard->delayed_functions.size(), 1u);
  EXPECT_EQ(blackboard->delayed_functions[0].second.name, "::geo::lookup");
}

// "vex::push_att" and "vex::inherit" run with the new concept's own context, renamed and given
// the action's arguments; no concept is made for them.
TEST_F(ConceptDefinitions, PushAttAndInheritActionsAreDispatchedWithTheirArguments) {
  define("P", {}, {{"vex::push_att", {{"from", "Q"}, {"to", "R"}}}});
  define("S", {}, {{"vex::inherit", {{"from", "Q"}}}});
  Concept* p = add("P", 0, 0);
  Concept* s = add("S", 1, 1);
  EXPECT_EQ(concepts(), (std::vector<std::string>{"P", "S"}));

  struct Case {
    const char* name;
    Concept* concept_;
    Pairs arguments;
  };
  const std::vector<Case> cases = {
      {"vex::push_att", p, {{"from", "Q"}, {"to", "R"}}},
      {"vex::inherit", s, {{"from", "Q"}, {"to", "S"}}},
  };
  int checked = 0;
  for (const Case& c : cases) {
    const auto function = tir::function_registry.find(c.name);
    if (function == tir::function_registry.end() ||
        function->second.first != tir::execution_time::delayed) {
      continue;
    }
    ++checked;
    bool queued = false;
    for (const auto& [handler, context] : blackboard->delayed_functions) {
      if (context.name != c.name) continue;
      queued = true;
      EXPECT_EQ(context.concept, c.concept_) << c.name;
      ASSERT_TRUE(context.arguments.has_value()) << c.name;
      EXPECT_EQ(*context.arguments, c.arguments) << c.name;
    }
    EXPECT_TRUE(queued) << c.name;
  }
  if (checked == 0) GTEST_SKIP() << "no queued vex::push_att or vex::inherit to look at";
}

// A domain built from a source with an `on` statement gives the same run-time behaviour.
TEST(CompiledConceptDefinitions, AnOnStatementDefinesAttributesAndTriggers) {
  tir::testing::TempDir folder;
  const auto dom = tir::testing::compile_domain(
      folder.path(), {{"a.vex",
                       "rule:{ <\"a\"> } = Person;\n"
                       "on Person :{ scope = \"sentence\", triggers = Meeting, "
                       "attributes = @(kind=\"entity\") };\n"}});
  const auto domain = tir::testing::load_test_domain(dom);
  ASSERT_EQ(domain->concept_definitions.count("Person"), 1u);

  tir::testing::BlackboardFactory factory;
  auto blackboard = factory.make();
  tir::testing::DocumentBuilder builder(*blackboard->annotations);
  tir::Sentence* sentence = builder.add_sentence("a b", true);
  blackboard->sentences.emplace_back(0u, tir::SentenceInfo(sentence));
  blackboard->set_current_domain(domain);
  tir::IAddConcept& collector = *blackboard->collector;
  ASSERT_NE(collector(static_cast<const Annotation*>(builder.token(0, 0)),
                      static_cast<const Annotation*>(builder.token(0, 0)->next), "Person", "",
                      nullptr, "rule"),
            nullptr);
  EXPECT_EQ(concepts_of(sentence), (std::vector<std::string>{"Meeting", "Person@kind=entity;"}));
}

// The builder refuses a domain whose definitions nest deeper than the bound, naming the chain.
TEST(CompiledConceptDefinitions, DefinitionsNestedTooDeeplyAreACompileError) {
  const std::size_t bound = tir::compiler::max_definition_depth;
  // "C0" triggers "C1", ... up to "C<count - 1>", and a rule makes "C0".
  const auto chain = [](std::size_t count) {
    std::string source = "rule:{ <\"a\"> } = C0;\n";
    for (std::size_t at = 0; at + 1 < count; ++at) {
      source += "on C" + std::to_string(at) + " :{ triggers = C" + std::to_string(at + 1) + " };\n";
    }
    return source;
  };
  tir::testing::TempDir folder;
  EXPECT_NO_THROW(tir::testing::compile_domain(folder.path(), {{"a.vex", chain(bound)}}));
  for (const std::size_t count : {bound + 1, std::size_t{20000}}) {
    SCOPED_TRACE(count);
    tir::testing::TempDir deeper;
    try {
      tir::testing::compile_domain(deeper.path(), {{"a.vex", chain(count)}});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      const std::string expected = "The domain's concept definitions nest " +
                                   std::to_string(count) + " deep, more than the " +
                                   std::to_string(bound) + " allowed: C0 -> C1 -> C2 -> C3 -> " +
                                   "... -> C" + std::to_string(count - 1) + ".";
      EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
    }
  }
}

}  // namespace

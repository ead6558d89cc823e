/*
 * Checks operations on a blackboard: finding sentences by offset and stepping between them,
 * deleting the concepts listed under a namespace action, and filling in formatted attribute
 * values. A formatted value without a text is checked for well-formed placeholders and handed,
 * with the context of the match, to a resolver plugin; the answer becomes its text, and an empty
 * answer removes the attribute. A fake plugin stands in as resolver and records its triggers,
 * arguments and contexts, so the tests see both the outcome and whether the plugin was asked at
 * all. The last table covers the placeholder check by itself.
 */
#include "actions/document_operations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/call_context.h"
#include "document/fstring_checks.h"
#include "domain/domain_facade.h"
#include "foundation/exception.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"

namespace {

using tir::AttributeFormatValue;
using tir::Attributes;
using tir::Blackboard;
using tir::Sentence;
using tir::testing::BlackboardFactory;
using tir::testing::DocumentBuilder;
using tir::testing::FakePlugin;

// ---- sentences by offset ----

class SentenceIndex : public ::testing::Test {
 protected:
  // Three sentences, indexed as beginning at offsets 5, 10 and 20.
  SentenceIndex() : bb(factory.make()), doc(*bb->annotations) {
    // These offsets are set by hand and have nothing to do with the length of the text "w". They
    // leave gaps between the entries and room before the first one.
    const unsigned int begins[] = {5, 10, 20};
    for (unsigned int begin : begins) {
      Sentence* sentence = doc.add_sentence("w");
      bb->sentences.emplace_back(begin, tir::SentenceInfo(sentence));
    }
  }

  // Members are initialised in this order: the factory makes the blackboard, and the builder works
  // on the blackboard's annotations. Reordering them would use a member before it exists.
  BlackboardFactory factory;
  std::shared_ptr<Blackboard> bb;
  DocumentBuilder doc;
};

TEST_F(SentenceIndex, AnOffsetFindsTheLastSentenceBeginningAtOrBeforeIt) {
  struct Case {
    unsigned int offset;
    int sentence;  // -1: none
  };
  // Offset 0 gives the first sentence although that begins at 5, while 3, also before it, gives
  // none. Offset 19 lies between 10 and 20 and gives the entry at 10. The last offset is above the
  // range of a signed 32-bit integer, so comparing it as signed would go wrong.
  const Case cases[] = {{0, 0},  {3, -1}, {5, 0},  {9, 0},
                        {10, 1}, {19, 1}, {25, 2}, {4000000000u, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const tir::SentenceInfo* found = tir::get_sentence(*bb, c.offset);
    const tir::SentenceInfo* found_const =
        tir::get_sentence(static_cast<const Blackboard&>(*bb), c.offset);
    // Both overloads must return the very same index entry, not equal copies.
    EXPECT_EQ(found, found_const);
    if (c.sentence < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->sentence, doc.sentence(c.sentence));
      EXPECT_EQ(found->annotations, &doc.sentence(c.sentence)->annotations);
    }
  }
  // With an empty index even offset 0 has no first sentence to give.
  bb->sentences.clear();
  EXPECT_EQ(tir::get_sentence(*bb, 0), nullptr);
  EXPECT_EQ(tir::get_sentence(*bb, 12), nullptr);
}

TEST_F(SentenceIndex, MovingFallsBackToTheFirstIndexedSentence) {
  Sentence* first = doc.sentence(0);
  Sentence* third = doc.sentence(2);
  EXPECT_EQ(tir::move_to_sentence(*bb, third, -1), doc.sentence(1));
  EXPECT_EQ(tir::move_to_sentence(*bb, third, 0), third);
  // Two steps on from the last sentence leave the document, so the result is the first indexed
  // sentence; one step back from the first does the same.
  EXPECT_EQ(tir::move_to_sentence(*bb, third, 2), first);
  EXPECT_EQ(tir::move_to_sentence(*bb, first, -1), first);
  bb->sentences.clear();
  EXPECT_EQ(tir::move_to_sentence(*bb, third, 2), nullptr);
  EXPECT_EQ(tir::move_to_sentence(*bb, first, -1), nullptr);
  // Still works with the index emptied: a step that stays inside the document follows the sentence
  // list, and only the fallback needs the index.
  EXPECT_EQ(tir::move_to_sentence(*bb, third, -1), doc.sentence(1));
}

// ---- namespace actions ----

TEST(NamespaceActions, ConceptsListedUnderTheNameAreDeleted) {
  BlackboardFactory factory;
  auto bb = factory.make();
  DocumentBuilder doc(*bb->annotations);
  doc.add_sentence("a b c");
  doc.add_sentence("d");
  tir::Concept* temp = doc.add_concept("$Temp", doc.token(0, 0), doc.token(0, 1));
  tir::Concept* kept = doc.add_concept("Keep", doc.token(0, 2), doc.token(0, 2));
  tir::Concept* later = doc.add_concept("$Temp", doc.token(1, 0), doc.token(1, 0));
  // Set beforehand to show that deletion adds its flag and keeps those already there.
  later->flags |= tir::Concept::filtered;

  auto domain = std::make_shared<tir::DomainFacade>("d");
  domain->namespace_actions["grammar"].names = {"$Temp", "Other"};
  // The subscript alone inserts an action with no names. This differs from "entities" below, which
  // has no action at all.
  domain->namespace_actions["empty"];

  // "Grammar" differs from the existing action only in its capital, so names are compared with
  // regard to case.
  const std::string untouched[] = {"entities", "empty", "Grammar"};
  for (const std::string& name : untouched) {
    tir::apply_namespace_actions(name, *bb, domain);
    EXPECT_EQ(temp->flags, 0u) << name;
  }
  // A null domain is accepted and deletes nothing.
  tir::apply_namespace_actions("grammar", *bb, nullptr);
  EXPECT_EQ(temp->flags, 0u);

  tir::apply_namespace_actions("grammar", *bb, domain);
  EXPECT_EQ(temp->flags, tir::Concept::deleted);
  EXPECT_EQ(later->flags, tir::Concept::deleted | tir::Concept::filtered);
  EXPECT_EQ(kept->flags, 0u);
}

// ---- formatted attribute values ----

Attributes::value_type formatted(const std::string& name, const std::string& format,
                                 const std::string& value = "") {
  // An empty value marks the attribute as unresolved; with a text already present,
  // resolve_attributes passes it over.
  return {name, AttributeFormatValue{format, value}};
}

// The entries as name=value, a formatted value showing its resolved text.
std::vector<std::string> entries_of(const Attributes& attributes) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : attributes)
    entries.push_back(name + "=" + tir::to_string(value));
  return entries;
}

class FormattedValues : public ::testing::Test {
 protected:
  explicit FormattedValues(const std::string& analyzer_options = "{}")
      : factory(analyzer_options), plugin(std::make_shared<FakePlugin>()) {
    // This is the name under which the default resolver is looked up. A derived fixture can name
    // another one through the analyzer options.
    factory.engine->plugins->emplace("python", plugin);
    bb = factory.make_bound();
    doc = std::make_unique<DocumentBuilder>(*bb->annotations);
    doc->add_sentence("a b");
    concept = doc->add_concept("City", doc->token(0, 0), doc->token(0, 1));
    info = std::make_unique<tir::SentenceInfo>(doc->sentence(0));
    // The context is given raw pointers, so the blackboard, the sentence info and the concept are
    // kept as fixture members that live as long as it does.
    context = tir::runtime::Context(bb.get(), info.get(), concept, nullptr);

    // One attribute for each outcome: `a_format` is sent to the plugin, `b_plain` is not
    // formatted, `c_done` already has its text, `d_no_placeholder` has nothing to resolve, and
    // `e_refused` names a member that the placeholder check rejects with -1.
    attributes.add(formatted("a_format", "{capture.text}"));
    attributes.add({"b_plain", std::string("1")});
    attributes.add(formatted("c_done", "{capture.x}", "done"));
    attributes.add(formatted("d_no_placeholder", "plain text"));
    attributes.add(formatted("e_refused", "{capture.open_date}"));
  }

  BlackboardFactory factory;
  std::shared_ptr<FakePlugin> plugin;
  std::shared_ptr<Blackboard> bb;
  std::unique_ptr<DocumentBuilder> doc;
  tir::Concept* concept = nullptr;
  std::unique_ptr<tir::SentenceInfo> info;
  tir::runtime::Context context;
  Attributes attributes;
};

TEST_F(FormattedValues, ThePluginResolvesValuesWithPlaceholders) {
  plugin->answer = "Paris";
  tir::resolve_attributes(*bb, attributes, context);
  EXPECT_EQ(entries_of(attributes),
            (std::vector<std::string>{"a_format=Paris", "b_plain=1", "c_done=done"}));
  ASSERT_EQ(plugin->triggers,
            std::vector<std::string>{"vexlan.plugin::resolve_formated_attribute"});
  // Only `a_format` reached the plugin; the other two unresolved values were dropped without a
  // call.
  EXPECT_EQ(plugin->arguments, std::vector<std::vector<std::string>>{{"{capture.text}"}});
  EXPECT_EQ(plugin->freed, 1);
  // The plug-in saw the match of the context.
  ASSERT_EQ(plugin->contexts.size(), 1u);
  EXPECT_EQ(plugin->contexts[0].document, bb.get());
  EXPECT_EQ(plugin->contexts[0].sentence, info.get());
  EXPECT_EQ(plugin->contexts[0].function, concept);
  EXPECT_EQ(plugin->contexts[0].capture, nullptr);
}

TEST_F(FormattedValues, AnEmptyOrMissingAnswerRemovesTheValue) {
  struct Case {
    const char* name;
    bool null_answer;
  };
  const Case cases[] = {{"empty answer", false}, {"null answer", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // resolve_attributes changes the list in place and removes entries, so each case needs its own
    // copy.
    Attributes copy = attributes;
    plugin->answer.clear();
    plugin->null_answer = c.null_answer;
    tir::resolve_attributes(*bb, copy, context);
    EXPECT_EQ(entries_of(copy), (std::vector<std::string>{"b_plain=1", "c_done=done"}));
  }
}

TEST_F(FormattedValues, NothingToResolveLeavesTheListAsItWas) {
  Attributes resolved;
  resolved.add({"plain", std::string("x")});
  resolved.add(formatted("with_value", "{capture.x}", "v"));
  tir::resolve_attributes(*bb, resolved, context);
  EXPECT_EQ(entries_of(resolved), (std::vector<std::string>{"plain=x", "with_value=v"}));
  EXPECT_TRUE(plugin->triggers.empty());
}

TEST_F(FormattedValues, APluginErrorPropagatesAndRemovesNothing) {
  plugin->answer = "ignored";
  plugin->trigger_error = 1;
  plugin->trigger_error_message = "resolver failed";
  try {
    tir::resolve_attributes(*bb, attributes, context);
    FAIL() << "expected tir::Exception";
  } catch (const tir::Exception& e) {
    EXPECT_STREQ(e.what(), "resolver failed");
  }
  // All five are still there, even `d_no_placeholder` and `e_refused`, which a run without the
  // error removes.
  EXPECT_EQ(attributes.size(), 5u);
  EXPECT_EQ(plugin->freed, 1);  // the answer is freed before the error is raised
}

TEST_F(FormattedValues, ResolveAttributeCallsThePluginOnlyForPlaceholders) {
  plugin->answer = "x";
  struct Case {
    const char* format;
    const char* expected;
  };
  // Doubled braces are an escape and leave no placeholder, and "{capture}" lacks the member after
  // the dot. Both give an empty string without a call, so the count below stays at one for the
  // whole table.
  const Case cases[] = {
      {"{capture.text}", "x"}, {"plain", ""}, {"{{capture.text}}", ""}, {"{capture}", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(tir::resolve_attribute(*bb, c.format, context), c.expected) << c.format;
  }
  EXPECT_EQ(plugin->triggers.size(), 1u);
}

class FormattedValuesWithoutPlugins : public FormattedValues {
 protected:
  FormattedValuesWithoutPlugins() : FormattedValues(R"({"allow_plugins":"false"})") {}
};

TEST_F(FormattedValuesWithoutPlugins, UnresolvedValuesAreRemovedWithoutAsking) {
  // The plugin is registered and has an answer ready, so the empty trigger list below is due to
  // the option and not to a missing resolver.
  plugin->answer = "Paris";
  tir::resolve_attributes(*bb, attributes, context);
  EXPECT_EQ(entries_of(attributes), (std::vector<std::string>{"b_plain=1", "c_done=done"}));
  EXPECT_TRUE(plugin->triggers.empty());
  EXPECT_EQ(tir::resolve_attribute(*bb, "{capture.text}", context), "");
}

class FormattedValuesWithOwnResolver : public FormattedValues {
 protected:
  FormattedValuesWithOwnResolver()
      : FormattedValues(R"({"resolve_formated_attribute_function":"::geo::m::resolve"})") {}
};

TEST_F(FormattedValuesWithOwnResolver, TheAnalyzerNamesTheResolver) {
  auto geo = std::make_shared<FakePlugin>();
  geo->answer = "resolved by geo";
  // Added after the base fixture has already made the blackboard, so the resolver has to be looked
  // up when a value is resolved.
  factory.engine->plugins->emplace("geo", geo);
  EXPECT_EQ(tir::resolve_attribute(*bb, "{rule.entity[1].value}", context), "resolved by geo");
  // The configured name is split: in `::geo::m::resolve` the first part selects the plugin, and
  // the rest, `m::resolve`, is the trigger it receives.
  EXPECT_EQ(geo->triggers, std::vector<std::string>{"m::resolve"});
  EXPECT_TRUE(plugin->triggers.empty());
}

TEST(FstringPattern, CountsWellFormedPlaceholders) {
  struct Case {
    const char* text;
    int expected;
  };
  // Zero or more is the number of placeholders, -1 means a refused member name, and -2 a malformed
  // placeholder or an unknown root. One refused member decides the result even beside a good
  // placeholder, as in "{capture.x} {sentence.__class__}". An empty member, as in "{capture.}",
  // still counts as one.
  const Case cases[] = {
      {"", 0},
      {"no placeholder", 0},
      {"{{capture.x}}", 0},
      {"{capture.x} and {rule.y}", 2},
      {"{this.name()}", 1},
      {"{rule.entity[1].value}", 1},
      {"{capture.}", 1},
      {"{capture.open_date}", -1},
      {"{capture.x} {sentence.__class__}", -1},
      {"{capture}", -2},
      {"{capture[1]}", -2},
      {"{self.x}", -2},
      {"{capture.a-b}", -2},
      {"{normalize(capture.text)}", -2},
      {"{capture.x[}", -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tir::check_fstring_pattern(c.text), c.expected) << c.text;
  }
}

}  // namespace

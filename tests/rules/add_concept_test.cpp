#include "rules/add_concept.h"

#include <gtest/gtest.h>

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "domain/domain_facade.h"
#include "rules/profiler.h"
#include "tests/support/capture.h"
#include "tests/support/domain_lexicons.h"

namespace {

using tir::Annotation;
using tir::Concept;
using tir::Token;
using tir::testing::LexiconDocument;

// The sentence list in one line: concepts by uri ("*" when deleted, "~" with the short-match
// flag), tokens by literal, end annotations as "/" and the uris of their concepts, "$" the end
// of stream.
std::string list_layout(const tir::Sentence* sentence) {
  std::ostringstream out;
  for (const Annotation& annotation : sentence->annotations) {
    if (&annotation != sentence->annotations.head) out << ' ';
    switch (annotation.type) {
      case Concept::type_id: {
        const auto& concept_ = static_cast<const Concept&>(annotation);
        out << concept_.uri;
        if (concept_.is_deleted()) out << '*';
        if ((concept_.flags & Concept::shorted_match) != 0) out << '~';
        break;
      }
      case Token::type_id:
        out << static_cast<const Token&>(annotation).literal;
        break;
      case tir::EndAnnotation::type_id: {
        out << '/';
        const auto& closing = static_cast<const tir::EndAnnotation&>(annotation);
        for (std::size_t i = 0; i < closing.concepts.size(); ++i) {
          out << (i == 0 ? "" : ",") << closing.concepts[i]->uri;
        }
        break;
      }
      default:
        out << '$';
    }
  }
  return out.str();
}

// A document "a b c d" (a at 0, b at 2, c at 4, d at 6) and its collector.
class AddConcept : public ::testing::Test {
 protected:
  explicit AddConcept(const std::string& analyzer_options = "{}",
                      const std::string& document_options = "{}")
      : doc(analyzer_options, document_options) {
    sentence = doc.add_sentence("a b c d");
  }

  Token* t(std::size_t index) const { return doc.token(0, index); }

  // The span from token `first` to token `last` (inclusive), through the pointer form.
  Concept* add(const std::string& uri, std::size_t first, std::size_t last,
               const std::string& attributes = "", Concept* capture = nullptr,
               const std::string& rule = "rule_1") {
    tir::IAddConcept& collector = *doc.blackboard->collector;
    return collector(static_cast<const Annotation*>(t(first)),
                     static_cast<const Annotation*>(t(last)->next), uri, attributes, capture, rule);
  }

  std::string layout() const { return list_layout(sentence); }

  LexiconDocument doc;
  tir::Sentence* sentence = nullptr;
};

TEST(ConceptPlacement, BeforeTheFirstTokenLongerBeforeShorter) {
  struct Step {
    const char* uri;
    std::size_t first;
    std::size_t last;
  };
  struct Case {
    std::vector<Step> steps;
    std::string layout;
  };
  const std::vector<Case> cases = {
      // The sentence's own concept stays first.
      {{{"X", 0, 0}}, "Sentence X a /X b c d /Sentence $"},
      {{{"X", 1, 2}}, "Sentence a X b c /X d /Sentence $"},
      // Ending with the sentence: one end annotation, the later begin first.
      {{{"X", 3, 3}}, "Sentence a b c X d /X,Sentence $"},
      {{{"A", 0, 2}, {"B", 0, 1}}, "Sentence A B a b /B c /A d /Sentence $"},
      {{{"B", 0, 1}, {"A", 0, 2}}, "Sentence A B a b /B c /A d /Sentence $"},
      {{{"A", 0, 1}, {"B", 0, 1}}, "Sentence B A a b /B,A c d /Sentence $"},
      {{{"A", 0, 1}, {"B", 1, 1}}, "Sentence A a B b /B,A c d /Sentence $"},
  };
  for (const Case& c : cases) {
    LexiconDocument doc;
    tir::Sentence* s = doc.add_sentence("a b c d");
    for (const Step& step : c.steps) {
      tir::IAddConcept& collector = *doc.blackboard->collector;
      Concept* added = collector(static_cast<const Annotation*>(doc.token(0, step.first)),
                                 static_cast<const Annotation*>(doc.token(0, step.last)->next),
                                 step.uri, "", nullptr, "r");
      ASSERT_NE(added, nullptr) << step.uri;
      EXPECT_EQ(added->begin, doc.token(0, step.first)->begin);
      EXPECT_EQ(added->end, doc.token(0, step.last)->end);
      EXPECT_EQ(added->end_annotation, doc.token(0, step.last)->next);
    }
    EXPECT_EQ(list_layout(s), c.layout);
  }
}

// Concepts of one name against each other.
TEST(ConceptPlacement, ConceptsOfOneName) {
  struct Step {
    std::size_t first;
    std::size_t last;
    std::string attributes;
    bool added;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string layout;
  };
  const std::vector<Case> cases = {
      {"inside a longer one: refused",
       {{0, 2, "", true}, {1, 2, "", false}},
       "Sentence P a b c /P d /Sentence $"},
      {"inside a longer one, shortest wins",
       {{0, 2, "", true}, {1, 2, "@match=shortest", true}},
       "Sentence P* a P~ b c /P,P d /Sentence $"},
      {"around a shorter one: the shorter is deleted",
       {{1, 1, "", true}, {0, 2, "", true}},
       "Sentence P a P* b /P c /P d /Sentence $"},
      {"around a shortest match: the new one is deleted",
       {{1, 1, "@match=shortest", true}, {0, 2, "", true}},
       "Sentence P* a P~ b /P c /P d /Sentence $"},
      {"same begin, longer: the shorter is deleted, short match or not",
       {{0, 0, "@match=shortest", true}, {0, 2, "", true}},
       "Sentence P P*~ a /P b c /P d /Sentence $"},
      {"same begin, shorter: ignored",
       {{0, 2, "", true}, {0, 0, "", false}},
       "Sentence P a b c /P d /Sentence $"},
      {"starts inside, ends after: refused",
       {{0, 1, "", true}, {1, 2, "", false}},
       "Sentence P a b /P c d /Sentence $"},
  };
  for (const Case& c : cases) {
    LexiconDocument doc;
    tir::Sentence* s = doc.add_sentence("a b c d");
    for (const Step& step : c.steps) {
      tir::IAddConcept& collector = *doc.blackboard->collector;
      Concept* added = collector(static_cast<const Annotation*>(doc.token(0, step.first)),
                                 static_cast<const Annotation*>(doc.token(0, step.last)->next), "P",
                                 step.attributes, nullptr, "r");
      EXPECT_EQ(added != nullptr, step.added) << c.what;
    }
    EXPECT_EQ(list_layout(s), c.layout) << c.what;
  }
}

TEST_F(AddConcept, TheSameSpanAgainUpdatesTheConcept) {
  Concept* first = add("P", 0, 1, "@k=1");
  ASSERT_NE(first, nullptr);
  first->flags |= Concept::deleted;
  sentence->changed = false;
  sentence->labels.clear();
  first->id = 5;

  Concept* capture = add("C", 0, 3);
  Concept* again = add("P", 0, 1, "@k=2;k=1", capture);
  EXPECT_EQ(again, first);
  EXPECT_FALSE(again->is_deleted());
  EXPECT_EQ(tir::to_string(again->attributes.own.begin()->second), "1");
  std::ostringstream attributes;
  attributes << again->attributes;
  EXPECT_EQ(attributes.str(), "k=1;k=2;");
  EXPECT_TRUE(tir::has_parent(again, capture));
  EXPECT_TRUE(sentence->changed);
  EXPECT_EQ(sentence->labels, (std::set<unsigned int>{0x20000005}));
  EXPECT_EQ(layout(), "Sentence C P a b /P c d /C,Sentence $");
}

TEST_F(AddConcept, AFilteredConceptMetAgainIsDeleted) {
  Concept* first = add("P", 0, 1);
  first->flags |= Concept::filtered;
  EXPECT_EQ(add("P", 0, 1), nullptr);
  EXPECT_TRUE(first->is_deleted());
}

TEST_F(AddConcept, ReadsTheAttributeText) {
  Concept* added = add("P", 0, 0, "@name=New York;quoted=\"a;b\";_rule=r1");
  ASSERT_NE(added, nullptr);
  std::ostringstream attributes;
  attributes << added->attributes;
  EXPECT_EQ(attributes.str(), "_rule=r1;name=New York;quoted=a;b;");
}

TEST_F(AddConcept, RewritesTheUri) {
  struct Case {
    std::string uri;
    std::string attributes;
    std::string name;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"new york+City", "", "City", "canonical=new york;"},
      {"NY+New York+City", "@a=1", "City", "a=1;canonical=NY;canonical=New York;"},
      {"+City", "", "City", "canonical=;"},
      {"City", "@a=1", "City", "a=1;"},
  };
  for (const Case& c : cases) {
    LexiconDocument doc;
    doc.add_sentence("a b");
    tir::IAddConcept& collector = *doc.blackboard->collector;
    Concept* added = collector(static_cast<const Annotation*>(doc.token(0, 0)),
                               static_cast<const Annotation*>(doc.token(0, 1)), c.uri, c.attributes,
                               nullptr, "r");
    ASSERT_NE(added, nullptr) << c.uri;
    EXPECT_EQ(added->uri, c.name) << c.uri;
    std::ostringstream stored;
    stored << added->attributes;
    EXPECT_EQ(stored.str(), c.stored) << c.uri;
  }
}

// Filter calls over one span stay apart unless their arguments are the same.
TEST_F(AddConcept, FilterCallsGetAKeyFromTheirArguments) {
  Concept* first = add("vex::filter", 0, 1, "@uri=A");
  Concept* second = add("vex::filter", 0, 1, "@uri=B");
  Concept* same = add("vex::filter", 0, 1, "@uri=A");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(same, first);
  EXPECT_EQ(first->uri, "vex::filter" + std::to_string(std::hash<std::string>()("A")));
  EXPECT_EQ(add("vex::filter", 2, 2)->uri, "vex::filter0");
}

TEST_F(AddConcept, ACaptureRepeatingTheSpanGoesFirst) {
  Concept* capture = add("Cap", 1, 2);
  Concept* inner = add("In", 1, 2, "", capture);
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(tir::has_parent(inner, capture));
  EXPECT_EQ(layout(), "Sentence a Cap In b c /In,Cap d /Sentence $");
  EXPECT_EQ(tir::get_top_level_capture_group(inner), capture);
  EXPECT_EQ(tir::get_top_level_capture_group(nullptr), nullptr);
}

// A longer match deletes the captures of the shorter match of its name.
TEST_F(AddConcept, DeletesTheCapturesOfTheMatchesItReplaces) {
  Concept* shorter = add("P", 1, 2);
  Concept* child = add("Part", 1, 1, "", shorter);
  ASSERT_NE(child, nullptr);
  ASSERT_NE(add("P", 0, 3), nullptr);
  EXPECT_TRUE(shorter->is_deleted());
  EXPECT_TRUE(child->is_deleted());
  EXPECT_EQ(layout(), "Sentence P a P* Part* b /Part c /P d /P,Sentence $");
}

TEST_F(AddConcept, SpansOutsideTheSentenceIndexAreRefused) {
  tir::testing::BlackboardFactory factory;
  auto blackboard = factory.make();
  tir::testing::DocumentBuilder builder(*blackboard->annotations);
  builder.add_sentence("a b", true);
  tir::IAddConcept& collector = *blackboard->collector;
  EXPECT_EQ(collector(static_cast<const Annotation*>(builder.token(0, 0)),
                      static_cast<const Annotation*>(builder.token(0, 1)), "P", "", nullptr, "r"),
            nullptr);
  EXPECT_EQ(collector(static_cast<const Annotation*>(nullptr), nullptr, "P", "", nullptr, "r"),
            nullptr);
}

TEST_F(AddConcept, MovesAFunctionConceptBeforeTheConceptsItCovers) {
  Concept* function = add("vex::f", 0, 1);
  add("Y", 0, 1);
  EXPECT_EQ(layout(), "Sentence Y vex::f a b /Y,vex::f c d /Sentence $");
  EXPECT_EQ(add("vex::f", 0, 1), function);
  EXPECT_EQ(layout(), "Sentence vex::f Y a b /Y,vex::f c d /Sentence $");
}

TEST(ConceptInsertionSteps, FindRangeAndInsertionPoint) {
  LexiconDocument doc;
  tir::Sentence* s = doc.add_sentence("a b c");
  Token* a = doc.token(0, 0);
  Token* b = doc.token(0, 1);
  Concept* longer = doc.builder.add_concept("L", b, doc.token(0, 2));
  Concept* shorter = doc.builder.add_concept("S", b, b);

  EXPECT_EQ(tir::find_range(a, s->annotations),
            (std::pair<const Annotation*, const Annotation*>{a, a}));
  EXPECT_EQ(tir::find_range(b, s->annotations),
            (std::pair<const Annotation*, const Annotation*>{longer, b}));

  const auto range = tir::find_range(b, s->annotations);
  using Point = std::pair<tir::insertion_kind, Annotation*>;
  EXPECT_EQ(tir::find_insertion_point(range, 2, 3, "S"),
            (Point{tir::insertion_kind::update, shorter}));
  EXPECT_EQ(tir::find_insertion_point(range, 2, 3, "L"),
            (Point{tir::insertion_kind::ignore, nullptr}));
  // A shorter one of the name: before it, or before the same-begin concepts in front of it that
  // the new span covers.
  EXPECT_EQ(tir::find_insertion_point(range, 2, 5, "S"),
            (Point{tir::insertion_kind::add_new, longer}));
  EXPECT_EQ(tir::find_insertion_point(range, 2, 3, "N"),
            (Point{tir::insertion_kind::add_new, shorter}));
  EXPECT_EQ(tir::find_insertion_point(range, 2, 9, "N"),
            (Point{tir::insertion_kind::add_new, longer}));
  EXPECT_EQ(tir::find_insertion_point({a, a}, 0, 1, "N"), (Point{tir::insertion_kind::add_new, a}));
  EXPECT_EQ(tir::find_insertion_point({nullptr, nullptr}, 0, 1, "N"),
            (Point{tir::insertion_kind::add_new, nullptr}));

  EXPECT_EQ(tir::align_begin(tir::RawPtrIterator(shorter->end_annotation)),
            shorter->end_annotation->next);
  EXPECT_EQ(tir::has_bigger_concepts(tir::RawPtrIterator(doc.token(0, 2)), 4, 5, "L"), longer);
  EXPECT_EQ(tir::has_bigger_concepts(tir::RawPtrIterator(doc.token(0, 2)), 2, 5, "L"), nullptr);
}

TEST(ConceptInsertionSteps, LineFeedsInTheText) {
  LexiconDocument doc;
  doc.add_sentence("a b");
  const std::string text = "a\rb\nc";
  doc.blackboard->text = text.c_str();
  doc.blackboard->text_length = text.size();
  EXPECT_FALSE(tir::has_crlf(*doc.blackboard, 0, 3));
  EXPECT_TRUE(tir::has_crlf(*doc.blackboard, 0, 4));
  EXPECT_FALSE(tir::has_crlf(*doc.blackboard, 4, 40));
}

class AddConceptDebug : public AddConcept {
 protected:
  AddConceptDebug() : AddConcept(R"({"dbg":"insertion,overlap,rule_info"})") {}
};

TEST_F(AddConceptDebug, PrintsEachStep) {
  auto domain = std::make_shared<tir::DomainFacade>("/data/domains/test/city.dom");
  doc.blackboard->set_current_domain(domain);
  tir::testing::CaptureStdout capture;
  add("P", 0, 1, "@k=v");
  add("P", 0, 1);
  add("P", 0, 0);
  add("P", 1, 2);
  add("Q", 2, 2)->flags |= Concept::filtered;
  add("Q", 2, 2);
  EXPECT_EQ(capture.finish(),
            "add concept:P:0:3@k=v; [a b]\n"
            " - add new:P\n"
            "add concept:P:0:3 [a b]\n"
            " - else case:P\n"
            "  - update:P@l:_domain:domains/test/city.dom;l:k:v;\n"
            "add concept:P:0:1 [a]\n"
            " - ignore:P\n"
            "add concept:P:2:5 [b c]\n"
            "! we have a overlapping issue. for 2:5:P\n"
            " - add new:P\n"
            "add concept:Q:4:5 [c]\n"
            " - add new:Q\n"
            "add concept:Q:4:5 [c]\n"
            " - else case:Q\n"
            " ! has been filtered (sorry):Q@_domain=domains/test/city.dom;\n");
}

class AddConceptProfiler : public AddConcept {
 protected:
  AddConceptProfiler() : AddConcept("{}", R"({"profiler":"true"})") {}
};

TEST_F(AddConceptProfiler, ReportsWhatItAddsUnderTheRuleId) {
  ASSERT_NE(dynamic_cast<tir::AddConceptToCollectionProfiler*>(doc.blackboard->collector.get()),
            nullptr);
  add("P", 0, 1, "@_rule=x:1", nullptr, "rule_a");
  add("P", 0, 1, "", nullptr, "rule_a");  // updated: reported again
  add("P", 1, 1, "", nullptr, "rule_a");  // refused: not reported
  add("$tmp", 2, 2, "", nullptr, "rule_b");
  const auto& records = doc.blackboard->profiler->records;
  ASSERT_EQ(records.count("rule_a"), 1U);
  EXPECT_EQ(records.at("rule_a").hits.at("P").count, 2U);
  EXPECT_EQ(records.count("rule_b"), 0U);
  const auto& texts = doc.blackboard->profiler->concept_hits.at("P").texts;
  ASSERT_EQ(texts.count("a b"), 1U);
  EXPECT_EQ(texts.at("a b").size(), 1U);
  EXPECT_EQ(texts.at("a b").begin()->rule, "x:1");
}

TEST_F(AddConcept, AnUnfinishedFStringThrows) {
  EXPECT_THROW(add("P", 0, 0, "@kind=f\"fig"),
               boost::spirit::qi::expectation_failure<std::string::const_iterator>);
  EXPECT_EQ(layout(), "Sentence a b c d /Sentence $");
}

}  // namespace

#include "rules/add_concept.h"

#include <gtest/gtest.h>

#include <boost/spirit/home/qi/detail/expectation_failure.hpp>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "actions/action_state.h"
#include "actions/conjecture.h"
#include "actions/memento.h"
#include "actions/rule_functions.h"
#include "domain/domain_facade.h"
#include "foundation/logging.h"
#include "rules/profiler.h"
#include "rules/rule_state.h"
#include "tests/support/capture.h"
#include "tests/support/domain_lexicons.h"
#include "tests/support/log_capture.h"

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
        out << static_cast<const Token&>(annotation).text();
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

// One collector inserts into the sentences in any order, under names that change or repeat from
// one insertion to the next: each concept stands in the sentence of its span under its own name.
TEST(ConceptPlacement, ConceptsOfSeveralSentencesInAnyOrder) {
  struct Step {
    std::size_t sentence;
    std::size_t token;
    const char* name;
  };
  const std::vector<Step> steps = {{2, 1, "P"}, {0, 0, "P"}, {1, 1, "Q"}, {2, 0, "Q"},
                                   {2, 0, "R"}, {0, 1, "R"}, {1, 0, "R"}, {0, 0, "Q"}};
  LexiconDocument doc;
  std::vector<tir::Sentence*> sentences;
  for (const char* words : {"a b", "c d", "e f"}) sentences.push_back(doc.add_sentence(words));
  tir::IAddConcept& collector = *doc.blackboard->collector;
  for (const Step& step : steps) {
    const Token* token = doc.token(step.sentence, step.token);
    EXPECT_NE(
        collector(static_cast<const Annotation*>(token), token->next, step.name, "", nullptr, "r"),
        nullptr)
        << step.sentence << ' ' << step.token << ' ' << step.name;
  }
  EXPECT_EQ(list_layout(sentences[0]), "Sentence Q P a /Q,P R b /R,Sentence $");
  EXPECT_EQ(list_layout(sentences[1]), "Sentence R c /R Q d /Q,Sentence $");
  EXPECT_EQ(list_layout(sentences[2]), "Sentence R Q e /R,Q P f /P,Sentence $");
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
  EXPECT_EQ(tir::to_string(again->attributes().own.begin()->second), "1");
  std::ostringstream attributes;
  attributes << again->attributes();
  EXPECT_EQ(attributes.str(), "k=1;k=2;");
  EXPECT_TRUE(tir::has_parent(again, capture));
  EXPECT_TRUE(sentence->changed);
  EXPECT_EQ(sentence->labels, (tir::LabelSet{0x20000005}));
  EXPECT_EQ(layout(), "Sentence C P a b /P c d /C,Sentence $");
}

// Names come in turn, from texts of one length and last byte and from one string whose text
// changes: each concept takes the name it was given.
TEST_F(AddConcept, NamesMetInTurnKeepTheirOwnTexts) {
  std::string name = "Xb";
  const std::vector<std::pair<std::string, std::size_t>> steps = {
      {"Ab", 0}, {"Bb", 1}, {"Ab", 2}, {"Bb", 3}, {"Xb", 0}, {"Yb", 1}, {"Ab", 1}};
  for (const auto& [text, token] : steps) {
    name = text;
    Concept* added = add(name, token, token);
    ASSERT_NE(added, nullptr) << text;
    EXPECT_EQ(added->uri, text);
  }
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
  attributes << added->attributes();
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
    stored << added->attributes();
    EXPECT_EQ(stored.str(), c.stored) << c.uri;
    // Read once and inserted through the parsed form (as the lexicon pass does), the same
    // texts give the same concept.
    LexiconDocument again;
    again.add_sentence("a b");
    const tir::ParsedConcept parsed = tir::parse_concept(c.uri, c.attributes);
    EXPECT_EQ(parsed.text_uri, c.uri);
    EXPECT_EQ(parsed.attribute_text, c.attributes);
    Concept* inserted =
        again.blackboard->collector->add_parsed(again.token(0, 0), again.token(0, 1), parsed, "r");
    ASSERT_NE(inserted, nullptr) << c.uri;
    EXPECT_EQ(inserted->uri, c.name) << c.uri;
    std::ostringstream inserted_attributes;
    inserted_attributes << inserted->attributes();
    EXPECT_EQ(inserted_attributes.str(), c.stored) << c.uri;
  }
}

// A collector that knows only the text form takes a parsed concept through its texts.
TEST(ParsedConcepts, ACollectorWithoutTheParsedFormGetsTheTexts) {
  struct TextsOnly : tir::IAddConcept {
    Concept* operator()(tir::RawPtrIterator, tir::RawPtrIterator, const std::string& uri,
                        const std::string& attribute_text, Concept* capture,
                        const std::string& rule_id) override {
      calls.push_back(uri + "|" + attribute_text + "|" + rule_id +
                      (capture == nullptr ? "" : "|capture"));
      return nullptr;
    }
    Concept* operator()(const Annotation* begin, const Annotation* end, const std::string& uri,
                        const std::string& attribute_text, Concept* capture,
                        const std::string& rule_id) override {
      return (*this)(tir::RawPtrIterator(const_cast<Annotation*>(begin)),
                     tir::RawPtrIterator(const_cast<Annotation*>(end)), uri, attribute_text,
                     capture, rule_id);
    }
    std::vector<std::string> calls;
  } collector;
  collector.add_parsed(nullptr, nullptr, tir::parse_concept("ny+City", "@a=1"), "lexicon:x");
  EXPECT_EQ(collector.calls, std::vector<std::string>{"ny+City|@a=1|lexicon:x"});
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

TEST_F(AddConceptDebug, LogsEachStep) {
  auto domain = std::make_shared<tir::DomainFacade>("/data/domains/test/city.dom");
  doc.blackboard->set_current_domain(domain);
  tir::testing::CaptureStdout capture;
  std::string logged;
  {
    const tir::testing::CapturedLog log;
    add("P", 0, 1, "@k=v");
    add("P", 0, 1);
    add("P", 0, 0);
    add("P", 1, 2);
    add("Q", 2, 2)->flags |= Concept::filtered;
    add("Q", 2, 2);
    for (const std::string& line : log.texts(tir::wlog::debug)) logged += line + "\n";
  }
  EXPECT_EQ(capture.finish(), "");
  EXPECT_EQ(logged,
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
  const auto& records = rule_state(*doc.blackboard).profiler->records;
  ASSERT_EQ(records.count("rule_a"), 1U);
  EXPECT_EQ(records.at("rule_a").hits.at("P").count, 2U);
  EXPECT_EQ(records.count("rule_b"), 0U);
  const auto& texts = rule_state(*doc.blackboard).profiler->concept_hits.at("P").texts;
  ASSERT_EQ(texts.count("a b"), 1U);
  EXPECT_EQ(texts.at("a b").size(), 1U);
  EXPECT_EQ(texts.at("a b").begin()->rule, "x:1");
}

// The parsed form is reported as the text form is.
TEST_F(AddConceptProfiler, ReportsWhatTheParsedFormAdds) {
  const tir::ParsedConcept parsed = tir::parse_concept("P", "");
  tir::IAddConcept& collector = *doc.blackboard->collector;
  EXPECT_NE(collector.add_parsed(doc.token(0, 0), doc.token(0, 1)->next, parsed, "lexicon:a"),
            nullptr);
  EXPECT_EQ(collector.add_parsed(doc.token(0, 1), doc.token(0, 1)->next, parsed, "lexicon:a"),
            nullptr);  // refused: not reported
  const auto& records = rule_state(*doc.blackboard).profiler->records;
  ASSERT_EQ(records.count("lexicon:a"), 1U);
  EXPECT_EQ(records.at("lexicon:a").hits.at("P").count, 1U);
}

TEST_F(AddConcept, AnUnfinishedFStringThrows) {
  EXPECT_THROW(add("P", 0, 0, "@kind=f\"fig"),
               boost::spirit::qi::expectation_failure<std::string::const_iterator>);
  EXPECT_EQ(layout(), "Sentence a b c d /Sentence $");
}

// --- Steps around the linking of a concept ------------------------------------------------

// The document "a b c d" of the AddConcept fixture with a current domain whose tables the
// cases fill; a plain object, so that a table of cases can make one per case.
struct DomainDocument {
  DomainDocument() : domain(std::make_shared<tir::DomainFacade>("test.dom")) {
    sentence = doc.add_sentence("a b c d");
    doc.blackboard->set_current_domain(domain);
  }

  Token* t(std::size_t index) const { return doc.token(0, index); }

  Concept* add(const std::string& uri, std::size_t first, std::size_t last,
               const std::string& attributes = "") {
    tir::IAddConcept& collector = *doc.blackboard->collector;
    return collector(static_cast<const Annotation*>(t(first)),
                     static_cast<const Annotation*>(t(last)->next), uri, attributes, nullptr, "r");
  }

  std::string layout() const { return list_layout(sentence); }

  // The document text with the separator after token `index` replaced.
  void set_separator(std::size_t index, char separator) {
    text = doc.builder.text();
    text[static_cast<std::size_t>(t(index)->end)] = separator;
    doc.blackboard->text = text.c_str();
    doc.blackboard->text_length = text.size();
  }

  // Tokens a and b tagged adjective, c and d noun.
  void tag() {
    doc.builder.add_reading(t(0), "Adj-Std", "a");
    doc.builder.add_reading(t(1), "Adj-Std", "b");
    doc.builder.add_reading(t(2), "Nn-Sg", "c");
    doc.builder.add_reading(t(3), "Nn-Sg", "d");
  }

  // A definition for "P" that leaves a trace (an attribute and a concept "Defined") whenever it
  // runs.
  void define() {
    tir::ConceptDefinition definition;
    definition.attributes.add("defined", "yes");
    definition.functions.emplace_back("Defined",
                                      std::vector<std::pair<std::string, std::string>>{});
    domain->concept_definitions.emplace("P", definition);
  }

  LexiconDocument doc;
  tir::Sentence* sentence = nullptr;
  std::shared_ptr<tir::DomainFacade> domain;
  std::string text;
};

std::string attributes_of(const Concept* concept_) {
  std::ostringstream out;
  out << concept_->attributes();
  return out.str();
}

TEST(ConceptInsertionInADomain, NamesThatMustNotCrossALineFeed) {
  struct Case {
    const char* what;
    const char* uri;
    char separator;
    bool with_domain;
    bool added;
  };
  const std::vector<Case> cases = {
      {"line feed inside: refused", "Address", '\n', true, false},
      {"carriage return alone: kept", "Address", '\r', true, true},
      {"a name without the rule", "Other", '\n', true, true},
      {"no current domain, no set to consult", "Address", '\n', false, true},
  };
  for (const Case& c : cases) {
    DomainDocument d;
    d.domain->no_crlf = {"Address"};
    if (!c.with_domain) d.doc.blackboard->current_domain.reset();
    d.set_separator(1, c.separator);
    EXPECT_EQ(d.add(c.uri, 0, 3) != nullptr, c.added) << c.what;
    if (!c.added) {
      EXPECT_EQ(d.layout(), "Sentence a b c d /Sentence $") << c.what;
    }
  }
  DomainDocument d;
  d.domain->no_crlf = {"Address"};
  // A line feed after the span, or inside the span of a concept met again, refuses nothing.
  d.set_separator(1, '\n');
  EXPECT_NE(d.add("Address", 0, 1), nullptr);
  Concept* before = d.add("Address", 2, 3);
  ASSERT_NE(before, nullptr);
  d.set_separator(2, '\n');
  EXPECT_EQ(d.add("Address", 2, 3), before);
}

TEST(ConceptInsertionInADomain, ANewConceptGetsItsEncodedIdAndLabel) {
  struct Case {
    const char* uri;
    bool with_domain;
    unsigned id;
    tir::LabelSet labels;
  };
  const std::vector<Case> cases = {
      {"Person", true, 7, {0x20000007}},
      {"City", true, 0, {}},     // the table lacks the name
      {"Person", false, 0, {}},  // no current domain
  };
  for (const Case& c : cases) {
    DomainDocument d;
    d.domain->concept_group_ids = {{"Person", 7}};
    if (!c.with_domain) d.doc.blackboard->current_domain.reset();
    d.sentence->labels.clear();
    d.sentence->changed = false;
    Concept* added = d.add(c.uri, 0, 1);
    ASSERT_NE(added, nullptr) << c.uri;
    EXPECT_EQ(added->id, c.id) << c.uri;
    EXPECT_EQ(d.sentence->labels, c.labels) << c.uri;
    EXPECT_EQ(d.sentence->changed, !c.labels.empty()) << c.uri;
  }
}

TEST(ConceptInsertionInADomain, APartOfSpeechRefusalStopsTheInsertionOfANewConcept) {
  DomainDocument d;
  d.tag();
  d.define();
  d.add("P", 2, 2, "@x=inner");
  // Inheritance, definition and condition would each leave a trace; none runs.
  Concept* refused = d.add("P", 1, 2, "@pos=Nn;inherit=true;_condition=_k=v");
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->is_deleted());
  EXPECT_EQ(attributes_of(refused), "_condition=_k=v;inherit=true;");
  EXPECT_EQ(d.layout(), "Sentence a P* b Defined P c /Defined,P,P d /Sentence $");

  Concept* kept = d.add("P", 0, 2, "@pos=Adj Adj Nn;inherit=true");
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->is_deleted());
  EXPECT_EQ(attributes_of(kept), "defined=yes;x=inner;");
}

TEST(ConceptInsertionInADomain, ConditionsRunOnlyWithACurrentDomain) {
  struct Case {
    bool with_domain;
    bool memento;
    bool deleted;
  };
  const std::vector<Case> cases = {{true, false, true}, {false, false, false}, {true, true, false}};
  for (const Case& c : cases) {
    DomainDocument d;
    if (!c.with_domain) d.doc.blackboard->current_domain.reset();
    if (c.memento) {
      action_state(*d.doc.blackboard).memento_store = std::make_shared<tir::MementoStore>();
      action_state(*d.doc.blackboard).memento_store->add("_k", "v", 0);
    }
    Concept* added = d.add("Q", 0, 1, "@_condition=_k=v");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->is_deleted(), c.deleted) << c.with_domain << c.memento;
  }
}

TEST(ConceptInsertionInADomain, AnUpdateRunsTheFilterBeforeInheritanceMoveAndLabel) {
  DomainDocument d;
  d.tag();
  d.domain->concept_group_ids = {{"vex::f", 3}, {"P", 4}};
  Concept* function = d.add("vex::f", 0, 1);
  Concept* other = d.add("Y", 0, 1);
  d.add("P", 1, 1, "@x=inner");
  Concept* outer = d.add("P", 0, 1);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(d.layout(), "Sentence P Y vex::f a P* b /P,P,Y,vex::f c d /Sentence $");

  struct Case {
    const char* what;
    Concept* concept_;
    const char* attributes;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"refused: inherit left as it is, no label", outer, "@pos=Nn;inherit=true", false},
      {"accepted: inherit resolved, label", outer, "@pos=AdjAdj;inherit=true", true},
      {"the same function call: moved, label", function, "", true},
  };
  for (const Case& c : cases) {
    d.sentence->labels.clear();
    d.sentence->changed = false;
    EXPECT_EQ(d.add(c.concept_->uri, 0, 1, c.attributes), c.concept_) << c.what;
    EXPECT_EQ(c.concept_->is_deleted(), !c.accepted) << c.what;
    EXPECT_EQ(d.sentence->changed, c.accepted) << c.what;
    const tir::LabelSet label = {0x20000000 | c.concept_->id};
    EXPECT_EQ(d.sentence->labels, c.accepted ? label : tir::LabelSet{}) << c.what;
    if (c.concept_ == outer) {
      EXPECT_EQ(outer->attributes().has_attribute("inherit"), !c.accepted) << c.what;
    }
  }
  EXPECT_EQ(d.layout(), "Sentence vex::f P Y a P* b /P,P,Y,vex::f c d /Sentence $");
  (void)other;
}

// A concept whose name is a built-in function reaches the dispatcher, which runs
// "vex::set_memento" at once, for each call over a span, unless the part-of-speech filter
// refuses it.
TEST_F(AddConcept, AFunctionConceptIsDispatched) {
  if (tir::function_registry.count("vex::set_memento") == 0) {
    GTEST_SKIP() << "the function table does not hold vex::set_memento";
  }
  // Refused by the part-of-speech filter (the tokens have no readings), it runs nothing.
  Concept* refused = add("vex::set_memento", 2, 2, "@_k=v0;pos=Nn");
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->is_deleted());
  EXPECT_FALSE(action_state(*doc.blackboard).memento_store);
  ASSERT_NE(add("vex::set_memento", 1, 1, "@_k=v1"), nullptr);
  ASSERT_TRUE(action_state(*doc.blackboard).memento_store);
  EXPECT_TRUE(action_state(*doc.blackboard).memento_store->has("_k", "v1", 2));
  ASSERT_NE(add("vex::set_memento", 1, 1, "@_k=v2"), nullptr);
  EXPECT_TRUE(action_state(*doc.blackboard).memento_store->has("_k", "v2", 2));
}

// A function concept is one call, known by its name, span and arguments: calls with other
// arguments over one span get concepts of their own, after the others of the name, and each
// runs once; the same call met again runs nothing. Rule-information marks are no arguments.
TEST_F(AddConcept, EachFunctionCallOverASpanRunsOnce) {
  if (tir::function_registry.count("vex::set_memento") == 0) {
    GTEST_SKIP() << "the function table does not hold vex::set_memento";
  }
  Concept* first = add("vex::set_memento", 1, 1, "@_k=v1;_rule=r1");
  Concept* other = add("vex::set_memento", 1, 1, "@_k=v2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(first, other);
  EXPECT_EQ(layout(),
            "Sentence a vex::set_memento vex::set_memento b /vex::set_memento,"
            "vex::set_memento c d /Sentence $");
  tir::MementoStore& store = *action_state(*doc.blackboard).memento_store;
  EXPECT_EQ(store.mementos.at("_k").size(), 2u);

  // Met again, with or without another rule's mark, a call adds no concept and runs nothing;
  // what it did to its concept stands.
  store.mementos.clear();
  first->flags |= Concept::deleted;
  EXPECT_EQ(add("vex::set_memento", 1, 1, "@_k=v1;_rule=r2"), first);
  EXPECT_EQ(add("vex::set_memento", 1, 1, "@_k=v2"), other);
  EXPECT_TRUE(store.mementos.empty());
  EXPECT_TRUE(first->is_deleted());
  std::ostringstream attributes;
  attributes << first->attributes();
  EXPECT_EQ(attributes.str(), "_k=v1;_rule=r1;");
  // The live one moved in front of the concepts it covers, as a concept met again does.
  EXPECT_EQ(layout(),
            "Sentence a vex::set_memento vex::set_memento* b /vex::set_memento,"
            "vex::set_memento c d /Sentence $");
}

// A call that asks for a concept of its own name over its own span makes another call (without
// arguments) instead of running itself again without end.
TEST_F(AddConcept, ACallAskingForItsOwnNameEnds) {
  if (tir::function_registry.count("vex::has_memento") == 0) {
    GTEST_SKIP() << "the function table does not hold vex::has_memento";
  }
  ASSERT_NE(add("vex::set_memento", 0, 0, "@day=monday"), nullptr);
  Concept* call = add("vex::has_memento", 1, 2, "@concept=vex::has_memento");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(layout(),
            "Sentence vex::set_memento a /vex::set_memento vex::has_memento "
            "vex::has_memento b c /vex::has_memento,vex::has_memento d /Sentence $");
}

// --- The bound of the search for a covering concept ----------------------------------------

// The search as it was: back over the whole list.
Concept* covering_concept_by_full_walk(Annotation* from, unsigned begin, const std::string& uri) {
  for (Annotation* at = from; at != nullptr; at = at->prev) {
    if (at->type != Concept::type_id) continue;
    auto* concept_ = static_cast<Concept*>(at);
    if (static_cast<unsigned>(concept_->begin) < begin &&
        static_cast<unsigned>(concept_->end) > begin && concept_->uri == uri) {
      return concept_;
    }
  }
  return nullptr;
}

// Random insertions of every kind the collectors make: plain, lexicon-shaped ("canonical+Name"),
// shortest matches, captures, function concepts (which move), crossing concepts under the
// overlap switch, some through the conjecture collector, into sentences that already hold
// concepts from intake. Before each one the
// bounded search must give what the full walk gives.
TEST(CoveringConcept, TheBoundedSearchAgreesWithTheFullWalk) {
  std::mt19937 random(20261212);
  // The last two are too long for the name pool, and the span table files them by their text.
  const std::vector<std::string> names = {
      "A", "B", "x+A", "y+B", "vex::f", "Long", std::string(70, 'N'), "z+" + std::string(90, 'M')};
  for (int run = 0; run < 40; ++run) {
    const bool overlap = run % 2 == 1;
    LexiconDocument doc(overlap ? R"({"dbg":"overlap"})" : "{}");
    std::string words;
    const std::size_t size = 20 + random() % 40;
    for (std::size_t i = 0; i < size; ++i) words += (i == 0 ? "" : " ") + std::string("w");
    tir::Sentence* s = doc.add_sentence(words);
    auto pick = [&](std::size_t below) { return static_cast<std::size_t>(random() % below); };
    // Concepts that intake left, before the collector ever saw the sentence.
    for (int i = 0; i < 3; ++i) {
      const std::size_t first = pick(size);
      doc.builder.add_concept(i == 0 ? "Long" : "A", doc.token(0, first),
                              doc.token(0, std::min(size - 1, first + pick(i == 0 ? size : 4))));
    }
    tir::IAddConcept& collector = *doc.blackboard->collector;
    // The conjecture namespace's collector, which hands its concepts on to the document's.
    action_state(*doc.blackboard).conjecture_collector =
        tir::create_conjecture_collector(*doc.blackboard);
    tir::IAddConcept& conjecture = *action_state(*doc.blackboard).conjecture_collector;
    auto spans = tir::concept_spans(*doc.blackboard);
    std::vector<Concept*> made;
    int covered = 0;
    tir::testing::CaptureStdout quiet;
    for (int step = 0; step < 150; ++step) {
      const std::string& written = names[pick(names.size())];
      const std::string uri = written.substr(written.find('+') + 1);
      const std::size_t first = pick(size);
      const std::size_t length = uri == "Long" ? pick(size) : pick(5);
      const std::size_t last = std::min(size - 1, first + length);
      Annotation* begin = doc.token(0, first);
      // Sometimes the match begins at the first concept of the token's block.
      if (pick(4) == 0) {
        while (begin->prev != nullptr && begin->prev->type == Concept::type_id &&
               begin->prev->begin == begin->begin) {
          begin = begin->prev;
        }
      }
      const auto B = static_cast<unsigned>(begin->begin);
      const auto E = static_cast<unsigned>(doc.token(0, last)->end);
      Concept* expected = covering_concept_by_full_walk(begin, B, uri);
      ASSERT_EQ(tir::has_bigger_concepts(tir::RawPtrIterator(begin), B, E, uri,
                                         spans->longest(s->annotations, uri)),
                expected)
          << "run " << run << " step " << step;
      if (expected != nullptr) ++covered;

      Concept* capture = !made.empty() && pick(3) == 0 ? made[pick(made.size())] : nullptr;
      const char* attributes = pick(4) == 0 ? "@match=shortest" : "";
      tir::IAddConcept& through = pick(4) == 0 ? conjecture : collector;
      if (Concept* added = through(static_cast<const Annotation*>(begin),
                                   static_cast<const Annotation*>(doc.token(0, last)->next),
                                   written, attributes, capture, "r")) {
        made.push_back(added);
      }
    }
    quiet.finish();
    EXPECT_GT(covered, 0) << "run " << run;
  }
}

TEST(CoveringConcept, TheBoundStopsAtTheFirstTokenOutOfReach) {
  LexiconDocument doc;
  doc.add_sentence("a b c d");
  Concept* outer = doc.builder.add_concept("P", doc.token(0, 0), doc.token(0, 2));
  const tir::RawPtrIterator from(doc.token(0, 2));
  // From c (at 4): P spans 5, so it is in reach; a bound of 4 (a token at 0 begins 4 before)
  // is a promise that nothing named P is that long, and the walk stops there.
  EXPECT_EQ(tir::has_bigger_concepts(from, 4, 5, "P", 5), outer);
  EXPECT_EQ(tir::has_bigger_concepts(from, 4, 5, "P", 4), nullptr);
  EXPECT_EQ(tir::has_bigger_concepts(from, 4, 5, "P", -1), nullptr);
  EXPECT_EQ(tir::has_bigger_concepts(from, 4, 5, "P"), outer);
  auto spans = tir::concept_spans(*doc.blackboard);
  EXPECT_EQ(spans->longest(doc.builder.sentence(0)->annotations, "P"), 5);
  EXPECT_EQ(spans->longest(doc.builder.sentence(0)->annotations, "Q"), -1);
  EXPECT_EQ(tir::concept_spans(*doc.blackboard), spans);
}

// The bounds follow the sentence asked about: a concept linked into a sentence while another one
// was being asked about counts when the first is asked about again, and an insertion through the
// collector raises the bound of its own sentence only.
TEST(CoveringConcept, TheBoundsFollowTheSentenceAskedAbout) {
  LexiconDocument doc;
  doc.add_sentence("a b c d");
  doc.add_sentence("e f g");
  const tir::AnnotationCollection& first = doc.builder.sentence(0)->annotations;
  const tir::AnnotationCollection& second = doc.builder.sentence(1)->annotations;
  auto spans = tir::concept_spans(*doc.blackboard);
  EXPECT_EQ(spans->longest(first, "P"), -1);
  EXPECT_EQ(spans->longest(second, "P"), -1);
  // Linked by hand while the second sentence is the one asked about.
  doc.builder.add_concept("P", doc.token(0, 0), doc.token(0, 2));
  EXPECT_EQ(spans->longest(first, "P"), 5);
  EXPECT_EQ(spans->longest(second, "P"), -1);

  tir::IAddConcept& collector = *doc.blackboard->collector;
  ASSERT_NE(collector(static_cast<const Annotation*>(doc.token(1, 0)),
                      static_cast<const Annotation*>(doc.token(1, 1)->next), "P", "", nullptr, "r"),
            nullptr);
  const std::int64_t pair = doc.token(1, 1)->end - doc.token(1, 0)->begin;
  EXPECT_EQ(spans->longest(second, "P"), pair);
  ASSERT_NE(collector(static_cast<const Annotation*>(doc.token(0, 0)),
                      static_cast<const Annotation*>(doc.token(0, 3)->next), "P", "", nullptr, "r"),
            nullptr);
  EXPECT_EQ(spans->longest(first, "P"), 7);
  EXPECT_EQ(spans->longest(second, "P"), pair);
  EXPECT_EQ(spans->longest(second, "Q"), -1);
}

}  // namespace

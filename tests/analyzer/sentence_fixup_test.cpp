/*
 * Checks the step that corrects sentence boundaries once tokens have their readings: it cuts
 * sentences at quotes, end marks, abbreviations and a length limit, and joins a given name to a
 * family name in the next sentence. Tests describe sentences as rows of Word, from which
 * FixupDocument builds text, annotation lists and index. After fix() has changed them in place,
 * sentences() checks the structure of the whole document and returns the words of each sentence
 * for comparison. The last tests call the token and quote helpers on their own.
 */
#include "analyzer/sentence_fixup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/blackboard.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/test_language.h"

namespace tir {
namespace {

// One token as the fix-up sees it: literal, first reading, properties, flags, and the text that
// follows it in the document.
struct Word {
  std::string literal;
  // The first reading; the rules go by readings, so a word is punctuation or a quote because of
  // this value and not because of its literal.
  std::string pos = "Nn-Std";
  std::set<std::string> properties = {};
  std::uint64_t flags = 0;
  // Belongs to the document text but to no token. An empty string glues the next token to this
  // one, and a line feed here lets an abbreviation end its sentence.
  std::string after = " ";
  // Further readings, placed behind the first with stem "x" and weight 0.5, to show that rules
  // look past the first one.
  std::vector<std::string> more_pos = {};
};

// A document of tokenized sentences with readings, a sentence index and the document text, as
// the fix-up finds them after reading attachment.
class FixupDocument {
 public:
  explicit FixupDocument(const std::vector<std::vector<Word>>& sentences)
      : factory("{}", testing::test_language_module()), bb(factory.make_bound()) {
    struct Placed {
      std::int32_t begin, end;
    };
    // The text is laid out in a first pass and annotations are made in a second, so the text is
    // complete before its address is handed over. For "a" and a "." after a blank, the places are
    // [0,1] and [2,3].
    std::vector<std::vector<Placed>> places;
    for (const auto& words : sentences) {
      places.emplace_back();
      for (const Word& word : words) {
        const auto begin = static_cast<std::int32_t>(text.size());
        text += word.literal;
        places.back().push_back({begin, static_cast<std::int32_t>(text.size())});
        text += word.after;
      }
    }
    for (std::size_t s = 0; s < sentences.size(); ++s) {
      const auto& words = sentences[s];
      // Each row needs at least one word, because front() and back() of an empty vector are
      // undefined. What follows the last word lies outside the sentence.
      auto* sentence = new Sentence(places[s].front().begin, places[s].back().end);
      bb->annotations->push_back(sentence);
      auto* concept = new Concept(sentence->begin, sentence->end, "Sentence");
      sentence->annotations.push_back(concept);
      for (std::size_t w = 0; w < words.size(); ++w) {
        auto* token = new Token(places[s][w].begin, places[s][w].end, words[w].literal);
        token->readings.emplace_back(words[w].pos, words[w].literal, 1.0);
        for (const auto& pos : words[w].more_pos) token->readings.emplace_back(pos, "x", 0.5);
        token->properties = words[w].properties;
        token->flags = words[w].flags;
        sentence->annotations.push_back(token);
      }
      // An empty span at the sentence's end. The concept and its end annotation refer to each
      // other, and check_shape expects both links to hold after every cut or join.
      auto* end = new EndAnnotation(sentence->end, sentence->end);
      end->concepts.push_back(concept);
      concept->end_annotation = end;
      sentence->annotations.push_back(end);
      sentence->annotations.push_back(new EndOfStream(sentence->end, sentence->end));
      // Entries are keyed by the sentence's begin and added in text order, the order that
      // sentences() expects to find again.
      bb->sentences.emplace_back(sentence->begin, SentenceInfo(sentence));
    }
    bb->text = text.c_str();
    bb->text_length = text.size();
  }

  void fix() { fix_sentences(bb.get()); }
  void fix(const SentenceEndRules& rules) { fix_sentences(bb.get(), rules); }

  // The literals of each sentence joined by spaces, after checking every sentence's shape and
  // that the index lists the collection's sentences in order.
  std::vector<std::string> sentences() const {
    std::vector<std::string> result;
    std::size_t index = 0;
    for (Annotation* a = bb->annotations->front(); a != nullptr; a = a->next) {
      auto* sentence = static_cast<Sentence*>(a);
      check_shape(sentence);
      EXPECT_LT(index, bb->sentences.size());
      // EXPECT_LT does not leave the function, so this test keeps a short index from being read
      // past its end.
      if (index < bb->sentences.size()) {
        EXPECT_EQ(bb->sentences[index].second.sentence, sentence);
        EXPECT_EQ(bb->sentences[index].first, static_cast<unsigned>(sentence->begin));
        // The entry also points to the sentence's own list, so a cut or join that makes a new
        // sentence has to update both pointers.
        EXPECT_EQ(bb->sentences[index].second.annotations, &sentence->annotations);
      }
      ++index;
      std::string words;
      for (Annotation* t = sentence->annotations.front(); t != nullptr; t = t->next) {
        if (t->type != Token::type_id) continue;
        if (!words.empty()) words += ' ';
        words += static_cast<Token*>(t)->text();
      }
      result.push_back(words);
    }
    // Catches entries left over in the index, for instance after two sentences were joined into
    // one.
    EXPECT_EQ(index, bb->sentences.size());
    return result;
  }

  // Returns the first token with this literal in document order, so tests that look one up should
  // use a literal that occurs once. A miss records a failure and returns null, which most callers
  // follow without a check.
  Token* token(const std::string& literal) const {
    for (Annotation* a = bb->annotations->front(); a != nullptr; a = a->next) {
      for (Annotation* t = static_cast<Sentence*>(a)->annotations.front(); t != nullptr;
           t = t->next) {
        if (t->type == Token::type_id && static_cast<Token*>(t)->text() == literal) {
          return static_cast<Token*>(t);
        }
      }
    }
    ADD_FAILURE() << "no token " << literal;
    return nullptr;
  }

  // A sentence list is its concept, the tokens, one end annotation and the end of stream, in this
  // order. It returns void because the ASSERT macros leave the function with a plain return; they
  // stand before the casts and pointer steps that depend on them.
  static void check_shape(Sentence* sentence) {
    AnnotationCollection& list = sentence->annotations;
    ASSERT_NE(list.front(), nullptr);
    ASSERT_EQ(list.front()->type, Concept::type_id);
    auto* concept = static_cast<Concept*>(list.front());
    EXPECT_EQ(concept->uri, "Sentence");
    EXPECT_EQ(concept->begin, sentence->begin);
    EXPECT_EQ(concept->end, sentence->end);
    ASSERT_EQ(list.back()->type, EndOfStream::type_id);
    EXPECT_EQ(list.back()->begin, sentence->end);
    Annotation* end = list.back()->prev;
    ASSERT_EQ(end->type, EndAnnotation::type_id);
    EXPECT_EQ(concept->end_annotation, end);
    EXPECT_EQ(end->begin, sentence->end);
    // No other concept is put into these documents, so the list must hold just the sentence's own
    // one.
    EXPECT_EQ(static_cast<EndAnnotation*>(end)->concepts, tir::EndConcepts{concept});
    int concepts = 0;
    int ends = 0;
    for (Annotation* a = list.front(); a != nullptr; a = a->next) {
      concepts += a->type == Concept::type_id;
      ends += a->type == EndAnnotation::type_id;
    }
    EXPECT_EQ(concepts, 1);
    EXPECT_EQ(ends, 1);
    // The sentence ends where its last token ends.
    EXPECT_EQ(end->prev->end, sentence->end);
  }

  // Declared first and so destroyed last, because the blackboard is given the address of these
  // characters.
  std::string text;
  testing::BlackboardFactory factory;
  std::shared_ptr<Blackboard> bb;
};

Word w(const std::string& literal) { return Word{literal}; }
// The property is set by hand and not worked out from the literal, so a capital letter in w()
// alone does not make a word count as capitalised for the cutting rules.
Word cap(const std::string& literal) { return Word{literal, "Nn-Std", {"init-cap"}}; }
// Pass an empty second argument to glue the next token to the mark; by default a blank follows.
Word sent(const std::string& literal, const std::string& after = " ") {
  return Word{literal, "Punct-Sent", {}, 0, after};
}
Word quote(const std::string& literal, const std::string& after = " ") {
  return Word{literal, "Punct-Quote", {}, 0, after};
}

using Sentences = std::vector<std::string>;

TEST(SentenceFixup, CutsSentencesAtTheirBoundaries) {
  struct Case {
    const char* name;
    std::vector<Word> words;
    Sentences expected;
  };
  Word full_stop = sent(".");
  // The flag makes the difference: with it the mark cuts before a lower-case word, while the plain
  // "." between "b" and "c" in DemotesSentencePunctuationThatEndsNothing does not.
  full_stop.flags = 0x2000;
  Word abbrev{"approx.", "Abbr", {"abbrev"}, 0, "\n"};
  Word abbrev_space{"approx.", "Abbr", {"abbrev"}, 0, " "};
  // The second reading as a proper noun is what prevents the cut after "approx." at a line end,
  // since a name is capitalised anywhere in a sentence.
  Word prop{"Paris", "Nn-Std", {"init-cap"}, 0, " ", {"Prop-Std"}};
  Word plain_punct{"-", "Punct"};
  Word hash{"#2", "Punct-Line"};
  // A quote reading behind another one still makes the token a quote.
  Word later_quote{"\"", "Punct", {}, 0, " ", {"Punct-Quote"}};
  // In the first case the cut comes after the closing quote, not after "!", because the quotation
  // ends with sentence punctuation and a capitalised word follows; take away the "!" and the
  // sentence stays whole. An opening quote right behind a closed quotation cuts even without such
  // punctuation. After an abbreviation two things are needed: a line feed in the gap, also as
  // "\r\n" or " \n" but not a tab, and a capitalised word that is no proper noun.
  const std::vector<Case> cases = {
      {"quotation closed after sentence punctuation, capitalised word follows",
       {cap("He"), w("said"), quote("\""), w("go"), sent("!"), quote("\""), cap("Then"), w("x")},
       {"He said \" go ! \"", "Then x"}},
      {"quotation whose quotes read as quotes second",
       {cap("He"), w("said"), later_quote, w("go"), sent("!"), later_quote, cap("Then"), w("x")},
       {"He said \" go ! \"", "Then x"}},
      {"quotation followed by an opening quote",
       {w("a"), quote("\""), w("b"), quote("\""), quote("\u201E"), w("c"), quote("\u201C")},
       {"a \" b \"", "\u201E c \u201C"}},
      {"quotation without sentence punctuation stays",
       {w("a"), quote("\""), w("b"), quote("\""), cap("Then"), w("c")},
       {"a \" b \" Then c"}},
      {"full stop cut off a word", {w("a"), full_stop, w("b")}, {"a .", "b"}},
      {"full stop directly followed by an opening quote and more text",
       {w("a"), sent(".", ""), quote("\""), w("b")},
       {"a .", "\" b"}},
      {"full stop inside a sentence before a capitalised word (the splitter's matter)",
       {w("a"), sent("."), cap("B"), w("c")},
       {"a . B c"}},
      {"sentence punctuation before a plain punctuation token further away",
       {w("a"), sent(".", "   "), plain_punct, w("b")},
       {"a .", "- b"}},
      {"header mark after sentence punctuation",
       {w("a"), sent(".", ""), hash, w("b")},
       {"a .", "#2 b"}},
      {"abbreviation at a line end before a capitalised word",
       {w("a"), abbrev, cap("Then"), w("b")},
       {"a approx.", "Then b"}},
      {"abbreviation at a line end before a proper noun",
       {w("a"), abbrev, prop, w("b")},
       {"a approx. Paris b"}},
      {"abbreviation at a line end before a lower-case word",
       {w("a"), abbrev, w("then"), w("b")},
       {"a approx. then b"}},
      {"abbreviation without a line break",
       {w("a"), abbrev_space, cap("Then"), w("b")},
       {"a approx. Then b"}},
      {"abbreviation before a tab",
       {w("a"), Word{"approx.", "Abbr", {"abbrev"}, 0, "\t"}, cap("Then"), w("b")},
       {"a approx. Then b"}},
      {"abbreviation at a line end written with a carriage return",
       {w("a"), Word{"approx.", "Abbr", {"abbrev"}, 0, "\r\n"}, cap("Then"), w("b")},
       {"a approx.", "Then b"}},
      {"abbreviation before blanks and a line break",
       {w("a"), Word{"approx.", "Abbr", {"abbrev"}, 0, " \n"}, cap("Then"), w("b")},
       {"a approx.", "Then b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All words go in as one sentence, so each further sentence in the result comes from a cut.
    FixupDocument doc({c.words});
    doc.fix();
    EXPECT_EQ(doc.sentences(), c.expected);
  }
}

// Without the rule the cut falls right behind the end mark, and a glued quote or bracket opens the
// next sentence. With it the glued marks stay with the end mark, and the word after them decides:
// "Then" starts a new sentence, while the lower-case "to" means no cut at all. A blank before the
// quote switches the rule off for it.
TEST(SentenceFixup, ClosingMarksRuleKeepsGluedMarksWithTheirSentence) {
  struct Case {
    const char* name;
    std::vector<Word> words;
    Sentences without_rule;
    Sentences with_rule;
  };
  const Word address{"@mail.com", "Punct"};
  // In the bracket cases the run of glued marks is followed to its end: both ")" and the quote
  // stay before "Now". In ") . Then" a further end mark follows the bracket, and no cut is made. A
  // quote that ends the text gives one sentence either way, since nothing is left to cut off.
  const std::vector<Case> cases = {
      {"end mark glued to the rest of an address",
       {w("Email"), w("bob"), sent("...", ""), address, cap("Then")},
       {"Email bob ...", "@mail.com Then"},
       {"Email bob ... @mail.com Then"}},
      {"glued quote before a capitalised word",
       {w("a"), sent(".", ""), quote("\""), cap("Then"), w("b")},
       {"a .", "\" Then b"},
       {"a . \"", "Then b"}},
      {"glued quote before a lower-case word",
       {w("a"), sent("!", ""), quote("\""), w("to"), w("b")},
       {"a !", "\" to b"},
       {"a ! \" to b"}},
      {"glued quote at the end", {w("a"), sent(".", ""), quote("\"", "")}, {"a . \""}, {"a . \""}},
      {"closing quote read as plain punctuation",
       {w("a"), sent(".", ""), Word{"\u201D", "Punct"}},
       {"a .", "\u201D"},
       {"a . \u201D"}},
      {"bracket and quote glued to the end mark",
       {w("a"), sent(".", ""), Word{")", "Punct", {}, 0, ""}, quote("\""), cap("Now")},
       {"a .", ") \" Now"},
       {"a . ) \"", "Now"}},
      {"bracket glued to the end mark before more punctuation",
       {w("a"), sent("?", ""), Word{")", "Punct", {}, 0, ""}, sent("."), cap("Then")},
       {"a ?", ") . Then"},
       {"a ? ) . Then"}},
      {"quote after white space opens the next sentence",
       {w("a"), sent("."), quote("\""), w("b")},
       {"a .", "\" b"},
       {"a .", "\" b"}},
  };
  SentenceEndRules closing_marks;
  closing_marks.closing_marks = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two documents are needed, because the fix-up changes sentences in place and the second run
    // must start from the uncut words.
    FixupDocument plain({c.words});
    plain.fix();
    EXPECT_EQ(plain.sentences(), c.without_rule);
    FixupDocument ruled({c.words});
    ruled.fix(closing_marks);
    EXPECT_EQ(ruled.sentences(), c.with_rule);
  }
}

TEST(SentenceFixup, NewSentenceStartsWithAnInitToken) {
  Word nf = cap("Then");
  // The word enters with "nf" and leaves without it: when a cut makes it the first word of a
  // sentence, "init-token" takes its place, while "init-cap" is kept.
  nf.properties.insert("nf");
  FixupDocument doc({{w("a"), sent("."), quote("\"", ""), w("go"), sent("!"), quote("\""), nf}});
  doc.fix();
  EXPECT_EQ(doc.sentences(), (Sentences{"a .", "\" go ! \"", "Then"}));
  EXPECT_EQ(doc.token("Then")->properties, (std::set<std::string>{"init-cap", "init-token"}));
  // The quote is punctuation: the first word after it is the one marked.
  EXPECT_EQ(doc.token("go")->properties.count("init-token"), 1u);
}

// None of the three marks ends a sentence after the fix-up, so each loses its "Punct-Sent" reading
// and gets a single "Punct" reading, with the literal as stem and weight 1.
TEST(SentenceFixup, DemotesSentencePunctuationThatEndsNothing) {
  FixupDocument doc({{w("a"), sent("?", ""), sent("!"), w("b"), sent("."), w("c")}});
  doc.fix();
  EXPECT_EQ(doc.sentences(), (Sentences{"a ? ! b . c"}));
  for (const char* literal : {"?", "!", "."}) {
    SCOPED_TRACE(literal);
    const Token* token = doc.token(literal);
    ASSERT_EQ(token->readings.size(), 1u);
    EXPECT_EQ(token->readings.front().pos, "Punct");
    EXPECT_EQ(token->readings.front().stem, literal);
    EXPECT_EQ(token->readings.front().weight, 1.0);
  }
}

TEST(SentenceFixup, UnclosedQuoteKeepsAQuoteAfterPunctuationInside) {
  // The quotation is never closed: its count is odd, so the quote after "!" does not cut.
  FixupDocument doc({{w("a"), quote("\u00AB"), w("b"), sent("!", "  "), quote("\""), w("c")}});
  doc.fix();
  EXPECT_EQ(doc.sentences(), (Sentences{"a \u00AB b ! \" c"}));
}

TEST(SentenceFixup, LongSentencesAreCutAtTheLimit) {
  std::vector<Word> words;
  for (int i = 0; i < 400; ++i) words.push_back(w("w" + std::to_string(i)));
  FixupDocument doc({words});
  doc.fix();
  std::vector<std::size_t> sizes;
  for (Annotation* a = doc.bb->annotations->front(); a != nullptr; a = a->next) {
    std::size_t tokens = 0;
    for (Annotation* t = static_cast<Sentence*>(a)->annotations.front(); t != nullptr;
         t = t->next) {
      tokens += t->type == Token::type_id;
    }
    sizes.push_back(tokens);
  }
  // 400 tokens give two full sentences of 150 and a rest of 100.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{150, 150, 100}));
  EXPECT_EQ(doc.sentences().size(), 3u);
  // The expected sizes rest on this default, so the test has to run without VEXLAN_MAX_NROF_TOKENS
  // set to another value.
  EXPECT_EQ(get_vexlan_max_nrof_tokens(), 150);
}

// Cuts and joins across a document: no token is lost or reordered, every list stays linked both
// ways, each sentence spans its first to its last token, and the index follows the collection.
// In a long run of punctuation the first word after it gets "init-token" at every cut.
TEST(SentenceFixup, CutsAndJoinsKeepEveryTokenInOrder) {
  const Word comma{",", "Punct-Comma"};
  const Word given{"Ann", "Prop-Std", {"giv"}};
  const Word family{"Smith", "Prop-Std", {"fam"}};
  // The five rows have 3, 401, 321, 2 and 1 tokens. The second and third are longer than 150 and
  // get cut; the third ends in a given name and the fourth begins with a family name, so the rest
  // of one is joined to the other.
  std::vector<std::vector<Word>> input(5);
  for (int i = 0; i < 3; ++i) input[0].push_back(w("a" + std::to_string(i)));
  for (int i = 0; i < 400; ++i) input[1].push_back(comma);
  input[1].push_back(w("tail"));
  for (int i = 0; i < 320; ++i) input[2].push_back(w("b" + std::to_string(i)));
  input[2].push_back(given);
  input[3] = {family, w("c")};
  input[4] = {w("d")};
  // The literals are noted before the fix-up, as the reference for the order and number of tokens
  // afterwards.
  std::vector<std::string> literals;
  for (const auto& words : input) {
    for (const Word& word : words) literals.push_back(word.literal);
  }

  FixupDocument doc(input);
  doc.fix();
  const Sentences sentences = doc.sentences();  // checks shapes and the index
  std::vector<std::size_t> sizes;
  std::vector<std::string> seen;
  std::vector<std::string> init_tokens;
  for (Annotation* a = doc.bb->annotations->front(); a != nullptr; a = a->next) {
    auto* sentence = static_cast<Sentence*>(a);
    std::vector<Annotation*> forward;
    for (Annotation* t = sentence->annotations.front(); t != nullptr; t = t->next) {
      forward.push_back(t);
    }
    std::vector<Annotation*> backward;
    for (Annotation* t = sentence->annotations.back(); t != nullptr; t = t->prev) {
      // Inserting at the front turns the backward walk round, so a broken prev or next link makes
      // the two lists differ.
      backward.insert(backward.begin(), t);
    }
    EXPECT_EQ(forward, backward);
    std::size_t tokens = 0;
    for (Annotation* t : forward) {
      if (t->type != Token::type_id) continue;
      auto* token = static_cast<Token*>(t);
      if (tokens++ == 0) {
        EXPECT_EQ(token->begin, sentence->begin);
      }
      seen.emplace_back(token->text());
      if (token->properties.count("init-token") != 0) init_tokens.emplace_back(token->text());
    }
    sizes.push_back(tokens);
  }
  EXPECT_EQ(seen, literals);
  // 401 tokens become 150, 150 and 101. The 321 become 150, 150 and 21, and the 21 grow to 23 with
  // "Smith" and "c". The short first and last sentences stay as they were.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 150, 150, 101, 150, 150, 23, 1}));
  EXPECT_EQ(sentences.back(), "d");
  EXPECT_EQ(sentences[6],
            "b300 b301 b302 b303 b304 b305 b306 b307 b308 b309 b310 b311 b312 b313 "
            "b314 b315 b316 b317 b318 b319 Ann Smith c");
  // Both cuts in the run of commas mark "tail", the first word behind them, and the set holds the
  // property once. Starts that come from no cut, such as "a0" and "b0", are not marked, and
  // neither is "Smith", which now stands inside a sentence.
  EXPECT_EQ(init_tokens, (std::vector<std::string>{"tail", "b150", "b300"}));
}

// The last token of one sentence must be a given name and the first of the next a family name.
// None of these words has "init-cap", so "Ann" and "ann" differ just in their literals, which
// shows that the capital is read from the text. "Li" has too few letters, while "Smith" has
// enough.
TEST(SentenceFixup, JoinsAGivenNameToAFamilyName) {
  Word given{"Ann", "Prop-Std", {"giv"}};
  Word family{"Smith", "Prop-Std", {"fam"}};
  Word short_family{"Li", "Prop-Std", {"fam"}};
  Word lower_given{"ann", "Prop-Std", {"giv"}};
  struct Case {
    const char* name;
    std::vector<std::vector<Word>> sentences;
    Sentences expected;
  };
  // The pair "Ann" and "Smith" as two one-token sentences checks that a token can be both first
  // and last of its sentence. The final case has no next sentence to look at and must be left as
  // it is.
  const std::vector<Case> cases = {
      {"given then family",
       {{w("see"), given}, {family, w("now")}, {w("x")}},
       {"see Ann Smith now", "x"}},
      {"family name too short",
       {{w("see"), given}, {short_family, w("now")}},
       {"see Ann", "Li now"}},
      {"given name not capitalised", {{w("see"), lower_given}, {family}}, {"see ann", "Smith"}},
      {"one-token sentence joins with its own token",
       {{given}, {family}, {w("z")}},
       {"Ann Smith", "z"}},
      {"no sentence follows", {{w("see"), given}}, {"see Ann"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixupDocument doc(c.sentences);
    doc.fix();
    EXPECT_EQ(doc.sentences(), c.expected);
  }
}

TEST(SentenceFixup, JoinedSentenceIsExaminedAgain) {
  Word given{"Ann", "Prop-Std", {"giv"}};
  Word family{"Smith", "Prop-Std", {"fam"}};
  Word stop = sent(".");
  stop.flags = 0x2000;
  // The flagged stop comes from the second sentence. If the fix-up went on to the following
  // sentence right after the join, the cut behind the stop would be missed.
  FixupDocument doc({{w("see"), given}, {family, stop, w("more")}});
  doc.fix();
  EXPECT_EQ(doc.sentences(), (Sentences{"see Ann Smith .", "more"}));
}

TEST(SentenceFixup, TokenTests) {
  // The token has two readings, and both tests succeed, so each looks at all readings and not just
  // the first. Whether a quote opens is decided by the literal, as neither reading tells.
  Token token(0, 1, "\u201E");
  token.readings.emplace_back("Punct-Sent", "x", 1.0);
  token.readings.emplace_back("Punct-Quote", "x", 1.0);
  EXPECT_TRUE(is_quote(&token));
  EXPECT_TRUE(is_punct_sentence(&token));
  EXPECT_FALSE(is_line_breaker(&token));
  EXPECT_TRUE(is_opening_quote(&token));
  EXPECT_FALSE(is_colum(&token));
  // A token without readings and with an empty literal must give false, not a read past an empty
  // list.
  Token empty(0, 0, "");
  EXPECT_FALSE(is_quote(&empty));
  EXPECT_FALSE(is_punct_sentence(&empty));
  EXPECT_FALSE(is_colum(&empty));
  EXPECT_EQ(closing_quote_map().size(), 8u);
  // An opening quote can have two possible closers; here the second is the same character as the
  // key.
  EXPECT_EQ(closing_quote_map().at("\u201C"),
            std::make_pair(std::string("\u201D"), std::string("\u201C")));
}

// The low opening quote is closed by a plain one, so closers need not be the typographic partner.
// The search stops at the end of the sentence: the closing mark in the third sentence is not found
// from the second. A token that is no quote gives null too.
TEST(SentenceFixup, FindsTheClosingQuoteInTheSameSentence) {
  FixupDocument doc({{w("a"), quote("\u201E"), w("b"), quote("\""), w("c")},
                     {quote("\u00AB"), w("d")},
                     {quote("\u00BB")}});
  EXPECT_EQ(find_closing_quote(doc.token("\u201E")), doc.token("\""));
  EXPECT_EQ(find_closing_quote(doc.token("\u00AB")), nullptr);
  EXPECT_EQ(find_closing_quote(doc.token("c")), nullptr);
}

// The result is true just when the sentence's concept was the only one in the end annotation. With
// "Other" beside it, the concept is taken out but the result is false, because the end annotation
// is still needed. A second call finds nothing to take out, and a token is refused by its type.
TEST(SentenceFixup, EndAnnotationHelpers) {
  Concept sentence_concept(0, 3, "Sentence");
  Concept other(1, 3, "Other");
  EndAnnotation end(3, 3);
  end.concepts = {&other, &sentence_concept};
  EXPECT_FALSE(remove_safe_end_annotation_sentence(&end));
  EXPECT_EQ(end.concepts, tir::EndConcepts{&other});
  EXPECT_FALSE(remove_safe_end_annotation_sentence(&end));
  Token token(0, 1, "a");
  EXPECT_FALSE(remove_safe_end_annotation_sentence(&token));
  end.concepts = {&sentence_concept};
  EXPECT_TRUE(remove_safe_end_annotation_sentence(&end));
}

}  // namespace
}  // namespace tir

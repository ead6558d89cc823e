#include "rules/token_stream_encoder.h"
#include "tests/support/parsed_token.h"

#include <gtest/gtest.h>
#include <boost/variant/get.hpp>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <utf8/checked.h>

#include "compiler/builder/token_encoder.h"
#include "compiler/frontend/ast.h"
#include "compiler/frontend/parse.h"
#include "core-afst/serialization.h"
#include "document/blackboard.h"
#include "domain/domain_facade.h"
#include "foundation/exception.h"
#include "foundation/utf8.h"
#include "language/lexicon_facade.h"
#include "tests/support/blackboard_factory.h"
#include "tests/support/document_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace compiler = tir::compiler;
namespace node = tir::compiler::ast::node;
namespace serialization = tir::afst::serialization;
using tir::Token;
using Ids = std::vector<unsigned>;

using tir::testing::parsed_token;

// A domain whose token encoder the domain builder wrote for the given rule tokens (id, token
// text in the rule language), in this order.
std::shared_ptr<tir::DomainFacade> encoder_domain(
    const std::vector<std::pair<unsigned long, std::string>>& tokens) {
  tir::testing::TempDir dir;
  auto db = serialization::open_file(dir.path() / "domain.dom");
  serialization::create_cbf_table(db.get());
  compiler::TokenEncoder encoder;
  for (const auto& [id, text] : tokens) encoder.add(id, parsed_token(text));
  EXPECT_TRUE(encoder.store(db));
  auto domain = std::make_shared<tir::DomainFacade>("test");
  domain->token_encoder = std::make_unique<tir::EncoderFacade>(db, compiler::token_encoder_row);
  EXPECT_NE(domain->token_encoder->network, nullptr);
  return domain;
}

// A domain over a network made here, for shapes the builder never writes.
std::shared_ptr<tir::DomainFacade> network_domain(std::shared_ptr<fst::StdVectorFst> network) {
  auto domain = std::make_shared<tir::DomainFacade>("test");
  domain->token_encoder = std::make_unique<tir::EncoderFacade>(nullptr, "none");
  domain->token_encoder->network = std::move(network);
  return domain;
}

// One reading of a test token; `parts` become compound parts with the same part of speech. A
// reading without extras and parts takes no block for them, as the analyser's readings, unless
// `empty_block` asks for one that stays empty.
struct Reading {
  std::string pos;
  std::string stem;
  std::vector<std::string> extras = {};
  std::vector<std::string> parts = {};
  bool empty_block = false;
};

struct TokenSpec {
  std::string literal;
  std::vector<Reading> readings = {};
  std::set<std::string> properties = {};
};

class Document {
 public:
  Document() : blackboard_(factory_.make()), builder_(*blackboard_->annotations) {}

  // One sentence of the given tokens; their literals must not hold spaces.
  tir::Sentence* add_sentence(const std::vector<TokenSpec>& tokens) {
    std::string words;
    for (const TokenSpec& spec : tokens) words += (words.empty() ? "" : " ") + spec.literal;
    tir::Sentence* sentence = builder_.add_sentence(words);
    const auto list = tir::testing::tokens_of(sentence);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      Token* token = list.at(i);
      token->set_text(tokens[i].literal);
      token->properties = tokens[i].properties;
      for (const Reading& reading : tokens[i].readings) {
        if (reading.extras.empty() && reading.parts.empty() && !reading.empty_block) {
          token->readings.emplace_back(reading.pos, reading.stem, 1.0);
        } else {
          builder_.add_reading(token, reading.pos, reading.stem, reading.extras);
        }
        for (const std::string& part : reading.parts) {
          builder_.add_component(token, tir::MorphData(reading.pos, part, 1.0));
        }
      }
    }
    return sentence;
  }

  tir::Blackboard& blackboard() { return *blackboard_; }
  tir::testing::DocumentBuilder& builder() { return builder_; }

 private:
  tir::testing::BlackboardFactory factory_;
  std::shared_ptr<tir::Blackboard> blackboard_;
  tir::testing::DocumentBuilder builder_;
};

tir::LabelSet token_labels(const Ids& ids) {
  tir::LabelSet labels;
  for (unsigned id : ids) labels.insert(0x10000000u | id);
  return labels;
}

// Rule tokens that share the start of their paths, as real domains have them.
const std::vector<std::pair<unsigned long, std::string>>& rule_tokens() {
  // clang-format off
  static const std::vector<std::pair<unsigned long, std::string>> tokens = {
      {13, "<'run',h'x'>"},  // first, so that its head section comes before the class tests
      {1, "<\"he\">"},
      {2, "<\"hello\">"},
      {3, "<'run'>"},
      {4, "<'run',V>"},
      {5, "<'run',Nn>"},
      {6, "<h'flower'>"},
      {7, "<c'sun'>"},
      {8, "<+plural>"},
      {9, "<\"ab\",+plural>"},
      {10, "<Aux-Fin>"},
      {11, "<length(4)>"},
      {12, "<length(3,5)>"},
      {14, "<\"h.e\">"},
      {15, "<Nn>"},
      {16, "<\"\xC3\xA9\">"},
      {17, "<'go',Nn-Sg>"},
      {18, "<\"[:digit:]x\">"},
      {19, "<\"y[a-c]\">"},
  };
  // clang-format on
  return tokens;
}

TEST(TokenStreamEncoder, TokensGetTheIdsOfEveryRuleTokenTheySatisfy) {
  struct Case {
    const char* name;
    TokenSpec token;
    Ids ids;
  };
  const std::vector<Case> cases = {
      {"literal", {"he"}, {1}},
      {"longer literal and length range", {"hello"}, {2, 12}},
      {"any character", {"hxe"}, {12, 14}},
      // A literal section ends with its text: a hyphen after it is not skipped.
      {"literal with a hyphen after it", {"he-"}, {12}},
      {"literal is case-sensitive", {"He"}, {}},
      // Byte lengths: two two-byte characters are 4 long; both bounds of a range count.
      {"length exact", {"\xC3\xA9\xC3\xA9"}, {11, 12}},
      {"length lower bound", {"abc"}, {12}},
      {"length upper bound", {"abcde"}, {12}},
      {"length above the range", {"abcdef"}, {}},
      {"multibyte literal", {"\xC3\xA9"}, {16}},
      // Character classes by name and by list.
      {"named class", {"7x"}, {18}},
      {"not in the named class", {"ax"}, {}},
      {"listed class", {"yb"}, {19}},
      {"not in the listed class", {"yd"}, {}},
      // Stem tests need readings.
      {"stem without readings", {"run"}, {12}},
      {"stem", {"ran", {{"V-Cond", "run"}}}, {3, 4, 12}},
      // Two readings with the same stem give the id twice.
      {"two readings, one stem",
       {"runs", {{"Nn-Pl", "run"}, {"V-Cond", "run"}}},
       {3, 3, 4, 5, 11, 12, 15}},
      // The class test after a stem looks at the reading whose stem matched, also when a path
      // that shares the stem tested a head first.
      {"class of the stem's reading",
       {"runs", {{"V-Cond", "run"}, {"Nn-Pl", "foo"}}},
       {3, 4, 11, 12, 15}},
      {"stem with a text part of speech", {"go", {{"Nn-Sg", "go"}}}, {15, 17}},
      {"text part of speech of another reading",
       {"go", {{"Nn-Pl", "go"}, {"Nn-Sg", "x"}}},
       {15, 15}},
      // A part-of-speech text also accepts tags that go on with '-'.
      {"part of speech text", {"is", {{"Aux-Fin", "be"}}}, {10}},
      {"part of speech text and more", {"is", {{"Aux-Fin-be", "be"}}}, {10}},
      {"other part of speech text", {"is", {{"Aux-Inf", "be"}}}, {}},
      // The head is the last compound part's stem, or the reading's own stem without parts.
      {"head of a compound",
       {"sunflower", {{"Nn-Sg", "sunflower", {}, {"sun", "flower"}}}},
       {6, 7, 15}},
      {"head without parts", {"flower", {{"Nn-Sg", "flower"}}}, {6, 15}},
      {"head is the last part only",
       {"flowerpot", {{"Nn-Sg", "flowerpot", {}, {"flower", "pot"}}}},
       {15}},
      // A compound-part section also accepts the reading's own stem.
      {"compound part is the own stem", {"sun", {{"Adj", "sun"}}}, {7, 12}},
      // Properties: the token's own set first, the readings' extras only without it.
      {"token property", {"ab", {}, {"plural"}}, {8, 9}},
      {"token property, readings not consulted",
       {"ab", {{"Nn-Pl", "ab", {"plural"}}}, {"plural"}},
       {8, 9, 15}},
      {"property of two readings",
       {"ab", {{"Adj", "ab", {"plural"}}, {"Adv", "ab", {"x", "plural"}}}},
       {8, 8, 9, 9}},
      {"other property", {"ab", {{"Adj", "ab", {"singular"}}}, {"plurals"}}, {}},
  };
  auto domain = encoder_domain(rule_tokens());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document;
    tir::Sentence* sentence = document.add_sentence({c.token});
    sentence->changed = false;
    EXPECT_TRUE(tir::encode_stream(document.blackboard(), domain));
    const Token* token = tir::testing::tokens_of(sentence).at(0);
    EXPECT_EQ(token->ids, c.ids);
    EXPECT_EQ(sentence->labels, token_labels(c.ids));
    EXPECT_EQ(sentence->changed, !c.ids.empty());
  }
}

// A document's tokens that share a literal but differ in anything else the walk reads get the
// ids each gets alone, also where the same token comes again in a later sentence.
// Each token walked alone by an encoder that keeps no ids, then all of them twice in one
// document (the later ones found in the ids cache, and each of the first ones too if the
// cache took it for one before it): each gets the same ids both ways, and each sentence the
// labels of its tokens' ids.
void expect_the_ids_of_tokens_alone(
    const std::vector<TokenSpec>& tokens,
    const std::vector<std::pair<unsigned long, std::string>>& rules = rule_tokens()) {
  auto domain = encoder_domain(rules);
  // A step limit of its own keeps this one off every store: it walks each token.
  tir::idstrm::TokenEncoder walker(tir::idstrm::prepared_labels(*domain->token_encoder),
                                   tir::idstrm::kTokenStepBudget - 1);
  std::vector<Ids> alone;
  for (const TokenSpec& token : tokens) {
    Document document;
    tir::Sentence* sentence = document.add_sentence({token});
    Token* walked = tir::testing::tokens_of(sentence).at(0);
    walker.encode(*walked, nullptr);
    alone.push_back(walked->ids.to_vector());
  }
  Document document;
  tir::Sentence* first = document.add_sentence(tokens);
  tir::Sentence* again = document.add_sentence(tokens);
  ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
  for (tir::Sentence* sentence : {first, again}) {
    const auto list = tir::testing::tokens_of(sentence);
    tir::LabelSet labels;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(list.at(i)->ids, alone[i]);
      for (const unsigned label : token_labels(alone[i])) labels.insert(label);
    }
    EXPECT_EQ(sentence->labels, labels);
  }
}

// Names the process does not pool (too long, or a set of properties too large) stand in the
// cache's keys as their texts: tokens that differ only in such a name must not share ids, and
// one that repeats must find its own.
TEST(TokenStreamEncoder, NamesOutsideThePoolKeepTheIdsOfTheirOwnTexts) {
  const std::string tail(80, 'x');
  std::set<std::string> many = {"plural"};
  std::set<std::string> many_other = {"singular"};
  for (int i = 0; i < 20; ++i) {
    many.insert("p" + std::to_string(i));
    many_other.insert("p" + std::to_string(i));
  }
  const std::vector<TokenSpec> tokens = {
      {"run", {{"Aux-Fin-" + tail, "run"}}},
      {"run", {{"Aux-Fim-" + tail, "run"}}},
      {"run", {{"Nn", "run", {tail + "a"}}}},
      {"run", {{"Nn", "run", {tail + "b"}}}},
      {"ab", {}, many},
      {"ab", {}, many_other},
      {"ab", {{"Adj", "ab", {"plural", tail}}}},
      {"ab", {{"Adj", "ab", {"singular", tail}}}},
      {"sun", {{"Nn", tail, {}, {"sun", tail}}}},
      {"sun", {{"Nn", tail, {}, {tail, "x"}}}},
  };
  expect_the_ids_of_tokens_alone(tokens);
  // What the rules see of the unpooled names: "Aux-Fin" (10), the property "plural" (8 and 9).
  auto domain = encoder_domain(rule_tokens());
  Document document;
  tir::Sentence* sentence = document.add_sentence({tokens[0], tokens[1], tokens[4], tokens[5]});
  ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
  const auto list = tir::testing::tokens_of(sentence);
  const auto has = [&](std::size_t i, unsigned id) {
    const Ids ids = list.at(i)->ids.to_vector();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  EXPECT_TRUE(has(0, 10));
  EXPECT_FALSE(has(1, 10));
  EXPECT_TRUE(has(2, 8) && has(2, 9));
  EXPECT_FALSE(has(3, 8) || has(3, 9));
}

TEST(TokenStreamEncoder, RepeatedLiteralsKeepTheIdsOfTheirOwnReadingsAndProperties) {
  const std::vector<TokenSpec> tokens = {
      {"run", {{"V", "run"}}},
      {"run", {{"Nn", "run"}}},
      {"run", {{"V", "run"}, {"Nn", "run"}}},
      {"run", {{"Nn", "run"}, {"V", "run"}}},
      {"ab", {}, {"plural"}},
      {"ab", {{"Adj", "ab", {"plural"}}}},
      {"ab", {{"Adj", "ab", {"singular"}}}},
      {"ab", {}},
      {"sun", {{"Nn", "sunflower", {}, {"sun", "flower"}}}},
      {"sun", {{"Nn", "sunflower", {}, {"sun", "x"}}}},
      {"sun", {{"Adj", "sun"}}},
      // Texts whose bounds move between the fields of a reading.
      {"ab", {{"Adj", "ab", {"x"}}}},
      {"ab", {{"Adj", "abx", {}}}},
      {"ab", {{"Ad", "jab", {"x"}}}},
      // Readings with no block for extras and parts, one that took it and left it empty, and
      // ones whose extras or parts alone tell them apart.
      {"ab", {{"Adj", "ab"}}},
      {"ab", {{"Adj", "ab", {}, {}, true}}},
      {"ab", {{"Adj", "ab", {"plural"}}}},
      {"sun", {{"Nn", "sun"}}},
      {"sun", {{"Nn", "sun", {}, {"sun"}}}},
      {"sun", {{"Nn", "sun", {}, {}, true}, {"Nn", "sunflower", {}, {"x", "flower"}}}},
      {"sun", {{"Nn", "sunflower", {}, {"x", "flower"}}, {"Nn", "sun"}}},
  };
  expect_the_ids_of_tokens_alone(tokens);
}

// Rule tokens of literal patterns and properties only: walks read a token's literal and how
// many holders each property has, and nothing else of its readings.
const std::vector<std::pair<unsigned long, std::string>>& literal_rule_tokens() {
  static const std::vector<std::pair<unsigned long, std::string>> tokens = {
      {1, "<\"ab\">"},         {2, "<+plural>"},    {3, "<\"ab\",+plural>"}, {4, "<+count>"},
      {5, "<\"[:digit:]x\">"}, {6, "<\"y[a-c]\">"}, {7, "<length(3,5)>"},
  };
  return tokens;
}

TEST(TokenStreamEncoder, OnlyRuleSetsThatReadNoReadingAreKeyedByLiteral) {
  const auto literal =
      tir::idstrm::prepared_labels(*encoder_domain(literal_rule_tokens())->token_encoder);
  EXPECT_TRUE(literal->literal_keyed());
  auto names = literal->property_names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"count", "plural"}));
  EXPECT_FALSE(
      tir::idstrm::prepared_labels(*encoder_domain(rule_tokens())->token_encoder)->literal_keyed());
  // More property names than the key has bytes for.
  std::vector<std::pair<unsigned long, std::string>> many;
  for (unsigned long i = 0; i <= tir::idstrm::EncoderLabels::kMaxKeyedProperties; ++i) {
    many.push_back({i + 1, "<+p" + std::to_string(i) + ">"});
  }
  EXPECT_FALSE(tir::idstrm::prepared_labels(*encoder_domain(many)->token_encoder)->literal_keyed());
}

// Under a rule set of literals and properties, tokens that differ only in what no walk reads
// (stems, parts of speech, other extras, compound parts) share one entry of the ids cache; the
// holders of a property keep tokens apart, as each holder adds a path: the token's own
// property is one, else each reading naming it in its extras. Either way each token gets the
// ids of its own walk, character classes answering alike for ASCII and other characters.
TEST(TokenStreamEncoder, LiteralRuleSetsKeyTokensByLiteralAndPropertyHolders) {
  std::vector<Reading> crowd;
  for (int i = 0; i < 256; ++i) crowd.push_back({"Adj", "ab" + std::to_string(i), {"plural"}});
  const std::vector<TokenSpec> tokens = {
      {"ab"},
      {"ab", {{"Nn", "ab"}}},
      {"ab", {{"V", "abs"}, {"Nn", "ab", {"x"}, {"a", "b"}}}},
      {"ab", {}, {"plural"}},
      {"ab", {{"Adj", "ab", {"plural"}}}},
      {"ab", {{"Adj", "ab", {"plural"}}, {"Adv", "ab", {"x", "plural"}}}},
      {"ab", {{"Adj", "ab", {"plural"}}}, {"plural"}},
      {"ab", {{"Adj", "ab", {"count", "plural"}}}},
      {"ab", {}, {"count", "plural"}},
      // More holders than a byte counts: the token goes by its full key.
      {"ab", crowd},
      {"abcdefghijklmnopq"},
      {"abcdefghijklmnopq", {{"Nn", "x"}}},
      {"abcdefghijklmnopq", {}, {"plural"}},
      {"7x"},
      {"\xD9\xA7x"},  // ARABIC-INDIC DIGIT SEVEN
      {"\xC3\xA9x"},
      {"yb"},
      {"yd"},
  };
  expect_the_ids_of_tokens_alone(tokens, literal_rule_tokens());

  auto domain = encoder_domain(literal_rule_tokens());
  const auto labels = tir::idstrm::prepared_labels(*domain->token_encoder);
  Document document;
  tir::Sentence* sentence = document.add_sentence(
      {tokens[0], tokens[1], tokens[2], tokens[3], tokens[4], tokens[6], tokens[8]});
  ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
  // "ab" with no holder, with one (its own property or a reading's extra; its own property
  // whatever its readings hold), and with one of each name.
  EXPECT_EQ(labels->known_tokens().size(), 3u);
  const auto list = tir::testing::tokens_of(sentence);
  EXPECT_EQ(list.at(0)->ids, (Ids{1}));
  EXPECT_EQ(list.at(3)->ids, (Ids{1, 2, 3}));
  EXPECT_EQ(list.at(4)->ids, list.at(3)->ids);
  EXPECT_EQ(list.at(5)->ids, list.at(3)->ids);
}

// Tokens that differ in one field, each at the edge of how the ids cache's keys tell it: texts
// inside the token and texts in the pools, the longest literal written in words and a longer
// one. Each pair goes into the cache one after the other, so keys that took the two for one
// would give the second the first's ids.
TEST(TokenStreamEncoder, TokensThatDifferInOneFieldKeepTheirOwnIds) {
  const std::vector<std::pair<unsigned long, std::string>> rules = {
      {1, "<'flower'>"},
      {2, "<'sunflower'>"},
      {3, "<\"abcdefghijklmnop\">"},
      {4, "<\"abcdefghijklmnopq\">"},
      {5, "<Aux-Fin>"},
      {6, "<+plural>"},
      {7, "<'go'>"},
  };
  const std::vector<TokenSpec> tokens = {
      // Stems held inside the reading, up to the longest; one byte tells them apart.
      {"x", {{"Nn", "flower"}}},
      {"x", {{"Nn", "flowes"}}},
      {"x", {{"Nn", "glower"}}},
      {"x", {{"Nn", "go"}}},
      {"x", {{"Nn", "gp"}}},
      {"x", {{"Nn", "g"}}},
      {"x", {{"Nn", ""}}},
      {"x", {}},
      // Stems in the pool.
      {"x", {{"Nn", "sunflower"}}},
      {"x", {{"Nn", "sunflowes"}}},
      {"x", {{"Nn", "tunflower"}}},
      // Literals of sixteen bytes and more, differing at each end and inside.
      {"abcdefghijklmnop"},
      {"abcdefghijklmnoq"},
      {"bbcdefghijklmnop"},
      {"abcdefghXjklmnop"},
      {"abcdefghijklmnopq"},
      {"abcdefghijklmnopr"},
      // Parts of speech, properties, extras and parts.
      {"x", {{"Aux-Fin", "be"}}},
      {"x", {{"Aux-Inf", "be"}}},
      {"x", {{"", "be"}}},
      {"x", {}, {"plural"}},
      {"x", {}, {"singular"}},
      {"x", {{"Nn", "go", {"plural"}}}},
      {"x", {{"Nn", "go", {}, {"flower"}}}},
      {"x", {{"Nn", "go"}, {"Nn", "flower"}}},
  };
  expect_the_ids_of_tokens_alone(tokens, rules);
}

// A reading's empty extras and parts are the same to the walk whether or not it took a block
// for them: such tokens share one entry of the ids cache.
TEST(TokenStreamEncoder, EmptyPartsShareTheKeyOfAReadingWithout) {
  auto domain = encoder_domain(rule_tokens());
  const auto labels = tir::idstrm::prepared_labels(*domain->token_encoder);
  Document document;
  tir::Sentence* sentence = document.add_sentence({{"run", {{"V", "run"}}},
                                                   {"run", {{"V", "run", {}, {}, true}}},
                                                   {"run", {{"V", "run", {"x"}}}}});
  ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
  EXPECT_EQ(labels->known_tokens().size(), 2u);
  const auto tokens = tir::testing::tokens_of(sentence);
  EXPECT_EQ(tokens.at(0)->ids, tokens.at(1)->ids);
  EXPECT_FALSE(tokens.at(0)->ids.empty());
}

// Documents encoded for one domain share what the walks before them found: a later document
// walks none of the tokens an earlier one had, and gets the same ids as a walk would give it.
TEST(TokenStreamEncoder, LaterDocumentsReuseTheIdsOfEarlierOnes) {
  const std::vector<TokenSpec> tokens = {
      {"run", {{"V", "run"}}}, {"run", {{"Nn", "run"}}}, {"hello", {}}, {"run", {{"V", "run"}}}};
  auto domain = encoder_domain(rule_tokens());
  const auto labels = tir::idstrm::prepared_labels(*domain->token_encoder);
  std::vector<Ids> first_ids;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Document document;
    tir::Sentence* sentence = document.add_sentence(tokens);
    ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
    // Three distinct tokens: the repeated one is stored once, and nothing is added later.
    EXPECT_EQ(labels->known_tokens().size(), 3u);
    std::vector<Ids> ids;
    for (const Token* token : tir::testing::tokens_of(sentence))
      ids.push_back(token->ids.to_vector());
    if (round == 0) {
      first_ids = ids;
      EXPECT_EQ(ids[0], ids[3]);
      EXPECT_NE(ids[0], ids[1]);
    } else {
      EXPECT_EQ(ids, first_ids);
    }
  }
}

TEST(TokenStreamEncoder, TheIdsCacheKeepsFirstEntriesAndStopsAtItsBound) {
  tir::idstrm::TokenIdCache cache;
  tir::CompactIds ids;
  EXPECT_FALSE(cache.find("a", ids));
  cache.add("a", {1, 2});
  cache.add("a", {3});
  ASSERT_TRUE(cache.find("a", ids));
  EXPECT_EQ(ids, (Ids{1, 2}));
  const std::size_t bound = tir::idstrm::TokenIdCache::kMaxEntries;
  for (std::size_t i = 0; i < 2 * bound; ++i) cache.add(std::to_string(i), {7});
  EXPECT_LE(cache.size(), bound);
  EXPECT_GT(cache.size(), bound / 2);
  ASSERT_TRUE(cache.find("a", ids));
}

// Keys differ from each other in one byte or in a trailing zero byte; each part of the hash
// (the shard takes the top bits, the slots the low ones) must tell them apart or the tables
// fill one corner. Lengths cover every way a key ends past its last whole words.
TEST(TokenStreamEncoder, KeysThatDifferInOneByteHashApart) {
  std::set<std::uint64_t> hashes;
  std::set<std::uint64_t> shards;
  std::set<std::uint64_t> low_bits;
  std::size_t keys = 0;
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string key(length, '\0');
    for (std::size_t i = 0; i < length; ++i) key[i] = static_cast<char>('a' + i % 26);
    std::vector<std::string> variants = {key};
    for (std::size_t i = 0; i < length; ++i) {
      variants.push_back(key);
      variants.back()[i] = static_cast<char>(variants.back()[i] ^ 1);
    }
    for (const std::string& variant : variants) {
      const std::uint64_t hash = tir::idstrm::TokenIdCache::hash(variant);
      EXPECT_NE(hash, 0u);
      hashes.insert(hash);
      shards.insert(hash >> 56 & 15);
      low_bits.insert(hash & 1023);
      ++keys;
    }
  }
  // The key of every length padded with zeros is another key again.
  EXPECT_NE(tir::idstrm::TokenIdCache::hash(std::string(3, '\0')),
            tir::idstrm::TokenIdCache::hash(std::string(4, '\0')));
  EXPECT_EQ(hashes.size(), keys);
  EXPECT_EQ(shards.size(), 16u);
  EXPECT_GT(low_bits.size(), 500u);  // of 1024, for 861 keys
}

// A table emptied because it was full, or refusing a key past one of its bounds, must not answer
// with what it held before: the room it keeps still holds the old keys and ids.
TEST(TokenStreamEncoder, AnIdTableGivesNoStaleIdsOnceEmptiedOrFull) {
  const auto hash = [](const std::string& key) { return tir::idstrm::TokenIdCache::hash(key); };
  const auto compact = [](const Ids& ids) {
    tir::CompactIds out;
    out.assign(ids.begin(), ids.end());
    return out;
  };
  tir::CompactIds found;
  {
    tir::idstrm::IdTable table(4, 1024);
    for (const std::string key : {"a", "b", "c", "d"}) table.add(hash(key), key, compact({1, 2}));
    EXPECT_TRUE(table.full(1, 1));
    table.add(hash("e"), "e", compact({3}));
    EXPECT_FALSE(table.find(hash("e"), "e", found));
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.full(1, 1));
    for (const std::string key : {"a", "b", "c", "d"}) {
      EXPECT_FALSE(table.find(hash(key), key, found)) << key;
    }
    table.add(hash("b"), "b", compact({9}));
    ASSERT_TRUE(table.find(hash("b"), "b", found));
    EXPECT_EQ(found, (Ids{9}));
    EXPECT_FALSE(table.find(hash("a"), "a", found));
  }
  {
    // Eight key bytes and two ids fill sixteen bytes exactly.
    tir::idstrm::IdTable table(100, 16);
    table.add(hash("abcdefgh"), "abcdefgh", compact({1, 2}));
    table.add(hash("x"), "x", compact({}));
    ASSERT_TRUE(table.find(hash("abcdefgh"), "abcdefgh", found));
    EXPECT_EQ(found, (Ids{1, 2}));
    EXPECT_FALSE(table.find(hash("x"), "x", found));
  }
}

// A slot describes keys of up to 65,535 bytes and as many ids: an entry past either is not kept
// (its token is walked every time), and never kept cut short.
TEST(TokenStreamEncoder, AnIdTableKeepsNoEntryItsSlotsCannotDescribe) {
  const auto hash = [](const std::string& key) { return tir::idstrm::TokenIdCache::hash(key); };
  struct Case {
    std::size_t key_size;
    std::size_t id_count;
    bool kept;
  };
  const std::vector<Case> cases = {
      {tir::idstrm::IdTable::kMaxKeySize, 3, true},
      {tir::idstrm::IdTable::kMaxKeySize + 1, 3, false},
      {5, tir::idstrm::IdTable::kMaxIdCount, true},
      {5, tir::idstrm::IdTable::kMaxIdCount + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key_size) + " bytes, " + std::to_string(c.id_count) + " ids");
    tir::idstrm::IdTable table(16, std::size_t{8} << 20);
    const std::string key(c.key_size, 'k');
    std::vector<unsigned> numbers(c.id_count);
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<unsigned>(i * 7);
    tir::CompactIds ids;
    ids.assign(numbers.begin(), numbers.end());
    EXPECT_EQ(table.full(key.size(), ids.size()), !c.kept);
    table.add(hash(key), key, ids);
    tir::CompactIds found;
    EXPECT_EQ(table.find(hash(key), key, found), c.kept);
    if (c.kept) {
      EXPECT_TRUE(found == numbers);
    }
    // What was refused leaves the table as it was: the next key goes in and is found.
    table.add(hash("after"), "after", tir::CompactIds{4, 2});
    ASSERT_TRUE(table.find(hash("after"), "after", found));
    EXPECT_TRUE(found == (std::vector<unsigned>{4, 2}));
  }
}

// A key that the caller does not write out is told apart by its predicate alone: keys under one
// hash are each asked, and the one it accepts gives its ids.
TEST(TokenStreamEncoder, AnIdTableFindsAKeyItsPredicateAccepts) {
  tir::idstrm::IdTable table(16, 1024);
  const auto compact = [](const Ids& ids) {
    tir::CompactIds out;
    out.assign(ids.begin(), ids.end());
    return out;
  };
  // One hash for all, so that every look-up probes past the others.
  constexpr std::uint64_t kHash = 42;
  table.add(kHash, "a", compact({1}));
  table.add(kHash, "bb", compact({2, 3}));
  table.add(kHash, "", compact({}));
  struct Case {
    std::string sought;
    bool found;
    Ids ids;
  };
  const std::vector<Case> cases = {
      {"a", true, {1}}, {"bb", true, {2, 3}}, {"", true, {}}, {"b", false, {}}};
  tir::IdRoom room;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sought);
    const auto same = [&](std::string_view stored) { return stored == c.sought; };
    tir::CompactIds owned = {99};
    tir::CompactIds viewed = {99};
    EXPECT_EQ(table.find_if(kHash, same, owned), c.found);
    EXPECT_EQ(table.find_if(kHash, same, room, viewed), c.found);
    if (c.found) {
      EXPECT_EQ(owned, c.ids);
      EXPECT_EQ(viewed, c.ids);
    }
  }
  tir::CompactIds ids;
  EXPECT_FALSE(table.find_if(
      kHash + 1, [](std::string_view) { return true; }, ids));
}

// Documents encoded one after another on lent encoders, their tokens' ids mostly from the shared
// cache, get the ids that a walk of each token gives.
TEST(TokenStreamEncoder, LentEncodersGiveTheIdsOfAWalkOfEachToken) {
  auto domain = encoder_domain(rule_tokens());
  const auto labels = tir::idstrm::prepared_labels(*domain->token_encoder);
  // A step limit of its own keeps this one off every store: it walks each token.
  tir::idstrm::TokenEncoder walker(labels, tir::idstrm::kTokenStepBudget - 1);
  for (int round = 0; round < 3; ++round) {
    Document document;
    std::vector<TokenSpec> tokens;
    for (int i = 0; i < 6000; ++i) {
      switch (i % 4) {
        case 0:
          tokens.push_back({"run", {{i % 8 == 0 ? "V" : "Nn", "run"}}});
          break;
        case 1:
          tokens.push_back({"t" + std::to_string(i), {{"Nn", "t" + std::to_string(i)}}});
          break;
        default:
          tokens.push_back({"w" + std::to_string(i)});
          break;
      }
    }
    tir::Sentence* sentence = document.add_sentence(tokens);
    std::vector<Ids> walked;
    for (Token* token : tir::testing::tokens_of(sentence)) {
      walker.encode(*token, nullptr);
      walked.push_back(token->ids.to_vector());
    }
    ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
    const auto encoded = tir::testing::tokens_of(sentence);
    ASSERT_EQ(encoded.size(), walked.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
      ASSERT_EQ(encoded[i]->ids, walked[i]) << "round " << round << ", token " << i;
    }
  }
}

// An encoder serves document after document: once a long text has filled its own table, the
// words of the next text still go in (the table starts over), whether a walk found their ids
// or the shared cache held them; a key the table can never take leaves it as it is.
TEST(TokenStreamEncoder, AnEncodersOwnTableTakesTheWordsOfTheLatestText) {
  auto domain = encoder_domain(rule_tokens());
  const auto labels = tir::idstrm::prepared_labels(*domain->token_encoder);
  auto encoder = tir::idstrm::EncoderLabels::lend_encoder(labels);
  const auto held = [&](const Token& token) {
    tir::idstrm::keys::ShortKey key;
    EXPECT_TRUE(tir::idstrm::keys::short_key(token, key));
    tir::CompactIds ids;
    return encoder->own_tokens().find(key.hash(), key.view(), ids) && ids == token.ids;
  };
  const auto words = [](const std::string& stem, std::size_t count) {
    std::vector<TokenSpec> tokens;
    for (std::size_t i = 0; i < count; ++i) tokens.push_back({stem + std::to_string(i)});
    return tokens;
  };
  const std::size_t bound = tir::idstrm::TokenEncoder::kOwnEntries;
  Document long_text;
  for (Token* token : tir::testing::tokens_of(long_text.add_sentence(words("w", bound + 100)))) {
    encoder->encode(*token, nullptr);
  }
  EXPECT_LE(encoder->own_tokens().size(), bound);
  // Walked: new to every table.
  Document next_text;
  const auto walked = tir::testing::tokens_of(next_text.add_sentence(words("z", 10)));
  // Found in the shared cache: the long text's first words, which the own table let go.
  Document earlier_words;
  const auto shared = tir::testing::tokens_of(earlier_words.add_sentence(words("w", 10)));
  for (const auto& list : {walked, shared}) {
    for (Token* token : list) {
      encoder->encode(*token, nullptr);
      EXPECT_TRUE(held(*token)) << token->text();
    }
  }
  EXPECT_LE(encoder->own_tokens().size(), bound);
  // A literal longer than the table's room: its ids are those of a walk, and the table keeps
  // the words it held.
  const std::size_t before = encoder->own_tokens().size();
  Document huge;
  Token* const long_token =
      tir::testing::tokens_of(
          huge.add_sentence({{std::string(tir::idstrm::TokenEncoder::kOwnKeyBytes, 'h')}}))
          .at(0);
  encoder->encode(*long_token, nullptr);
  tir::idstrm::TokenEncoder walker(labels, tir::idstrm::kTokenStepBudget - 1);
  const Ids ids = long_token->ids.to_vector();
  walker.encode(*long_token, nullptr);
  EXPECT_EQ(ids, long_token->ids.to_vector());
  EXPECT_EQ(encoder->own_tokens().size(), before);
  for (Token* token : shared) EXPECT_TRUE(held(*token)) << token->text();
}

// A document takes the encoder an earlier one gave back; one that waits for its next document
// holds no reference to the labels, so it keeps neither them nor the network alive.
TEST(TokenStreamEncoder, DocumentsTakeTheEncoderAnEarlierOneGaveBack) {
  auto domain = encoder_domain(rule_tokens());
  const auto labels = tir::idstrm::prepared_labels(*domain->token_encoder);
  const long references = labels.use_count();
  auto lent = tir::idstrm::EncoderLabels::lend_encoder(labels);
  const tir::idstrm::TokenEncoder* first = lent.get();
  EXPECT_GT(labels.use_count(), references);
  lent.reset();
  EXPECT_EQ(labels.use_count(), references);
  auto again = tir::idstrm::EncoderLabels::lend_encoder(labels);
  EXPECT_EQ(again.get(), first);
  auto other = tir::idstrm::EncoderLabels::lend_encoder(labels);
  EXPECT_NE(other.get(), first);
  again.reset();
  other.reset();
  EXPECT_EQ(labels.use_count(), references);
  // Documents one after another, the later ones on a returned encoder, all get their ids.
  for (int round = 0; round < 2; ++round) {
    Document document;
    tir::Sentence* sentence = document.add_sentence({{"run", {{"V", "run"}}}});
    ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
    EXPECT_FALSE(tir::testing::tokens_of(sentence).at(0)->ids.empty()) << round;
  }
  // Those documents' id rooms went with them: the encoder they gave back, lent again and used
  // outside any document, gives the token ids of its own.
  Document document;
  tir::Sentence* sentence = document.add_sentence({{"run", {{"V", "run"}}}});
  Token& token = *tir::testing::tokens_of(sentence).at(0);
  auto reused = tir::idstrm::EncoderLabels::lend_encoder(labels);
  reused->encode(token, nullptr);
  EXPECT_FALSE(token.ids.empty());
  EXPECT_FALSE(token.ids.viewing());
}

// Keys that share their starts or differ in one byte each keep their own ids, also once the
// cache has grown many times past its first room; empty keys and empty ids are keys and values
// like any other.
TEST(TokenStreamEncoder, TheIdsCacheGivesEachKeyItsOwnIds) {
  tir::idstrm::TokenIdCache cache;
  std::vector<std::pair<std::string, Ids>> stored = {
      {"", {1}},
      {"a", {}},
      {"aa", {2, 3}},
      {"ab", {4}},
      {std::string(1, '\0'), {5}},
      {std::string("a\0b", 3), {6, 6, 7}},
      {std::string(300, 'x'), {8}},
  };
  for (unsigned i = 0; i < 5000; ++i) {
    stored.push_back({"key" + std::to_string(i), Ids(i % 5, i)});
  }
  for (const auto& [key, ids] : stored) {
    tir::CompactIds compact;
    compact.assign(ids.begin(), ids.end());
    cache.add(key, compact);
  }
  EXPECT_EQ(cache.size(), stored.size());
  tir::CompactIds found = {99};
  for (const auto& [key, ids] : stored) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(cache.find(key, found));
    EXPECT_EQ(found, ids);
  }
  for (const std::string& missing :
       std::vector<std::string>{"b", "aaa", "key5000", std::string(299, 'x')}) {
    EXPECT_FALSE(cache.find(missing, found)) << missing;
  }
}

// The ids the encoder gives are the token labels of the rules the builder compiled: a whole
// domain from rule sources, its tables read back.
TEST(TokenStreamEncoder, TokensGetTheLabelsOfTheCompiledRules) {
  tir::testing::TempDir folder;
  const auto dom =
      tir::testing::compile_domain(folder.path(), {{"a.vex",
                                                    "rule:{ <\"alpha\"> <'run',V> } = Greek;\n"
                                                    "rule:{ <Nn,+plural> } = Things;\n"}});
  const auto domain = tir::testing::load_test_domain(dom);
  const auto db = tir::testing::open_domain(dom);
  std::vector<unsigned> rule_labels;  // in path order of each rule
  for (const auto& row : tir::testing::rule_rows(db)) {
    const auto network = serialization::get_fsm(db, std::get<0>(row));
    ASSERT_NE(network, nullptr);
    for (fst::StateIterator<fst::StdVectorFst> states(*network); !states.Done(); states.Next()) {
      for (fst::ArcIterator<fst::StdVectorFst> arcs(*network, states.Value()); !arcs.Done();
           arcs.Next()) {
        const auto label = static_cast<unsigned>(arcs.Value().ilabel);
        if ((label & 0xFF000000u) == 0x10000000u) rule_labels.push_back(label);
      }
    }
  }
  ASSERT_EQ(rule_labels.size(), 3u);

  Document document;
  tir::Sentence* sentence = document.add_sentence(
      {{"alpha"}, {"runs", {{"V-Cond", "run"}}}, {"cats", {{"Nn-Pl", "cat", {"plural"}}}}});
  const auto tokens = tir::testing::tokens_of(sentence);
  tir::Concept* greek = document.builder().add_concept("Greek", tokens[0], tokens[1]);
  ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));

  std::set<unsigned> token_labels_found;
  for (const Token* token : tokens) {
    ASSERT_EQ(token->ids.size(), 1u) << token->text();
    token_labels_found.insert(0x10000000u | token->ids[0]);
  }
  EXPECT_EQ(token_labels_found, std::set<unsigned>(rule_labels.begin(), rule_labels.end()));
  EXPECT_EQ(greek->id, domain->concept_group_ids.at("Greek"));
  tir::LabelSet expected;
  for (const unsigned label : token_labels_found) expected.insert(label);
  expected.insert(0x20000000u | greek->id);
  EXPECT_EQ(sentence->labels, expected);
}

class EncodedDocument : public ::testing::Test {
 protected:
  EncodedDocument() : domain_(encoder_domain(rule_tokens())) {
    domain_->concept_group_ids = {{"Animal", 3}, {"Person", 0x123}};
    domain_->concept_groups = {{3, "Animal"}, {0x123, "Person"}};
    first_ = document_.add_sentence({{"he"}, {"ran", {{"V-Cond", "run"}}}, {"x"}});
    second_ = document_.add_sentence({{"hello"}, {"y"}});
    const auto first = tir::testing::tokens_of(first_);
    const auto second = tir::testing::tokens_of(second_);
    person_ = document_.builder().add_concept("Person", first[0], first[1]);
    unknown_ = document_.builder().add_concept("Plant", first[2], first[2]);
    animal_ = document_.builder().add_concept("Animal", second[1], second[1]);
  }

  struct Snapshot {
    std::vector<Ids> ids;
    std::vector<unsigned> concept_ids;
    std::vector<tir::LabelSet> labels;
    bool operator==(const Snapshot& other) const {
      return ids == other.ids && concept_ids == other.concept_ids && labels == other.labels;
    }
  };

  Snapshot snapshot() const {
    Snapshot out;
    for (const tir::Sentence* sentence : {first_, second_}) {
      for (const Token* token : tir::testing::tokens_of(sentence))
        out.ids.push_back(token->ids.to_vector());
      out.labels.push_back(sentence->labels);
    }
    for (const tir::Concept* concept : {person_, unknown_, animal_}) {
      out.concept_ids.push_back(concept->id);
    }
    return out;
  }

  Document document_;
  std::shared_ptr<tir::DomainFacade> domain_;
  tir::Sentence* first_;
  tir::Sentence* second_;
  tir::Concept* person_;
  tir::Concept* unknown_;
  tir::Concept* animal_;
};

TEST_F(EncodedDocument, ConceptsGetTheirIdsFromTheConceptTable) {
  ASSERT_TRUE(tir::encode_stream(document_.blackboard(), domain_));
  EXPECT_EQ(person_->id, 0x123u);
  EXPECT_EQ(animal_->id, 3u);
  EXPECT_EQ(unknown_->id, 0u);
  EXPECT_TRUE(person_->has(0x123));
  EXPECT_EQ(first_->labels,
            (tir::LabelSet{0x10000001, 0x10000003, 0x10000004, 0x1000000C, 0x20000123}));
  EXPECT_EQ(second_->labels, (tir::LabelSet{0x10000002, 0x1000000C, 0x20000003}));
  // A deleted concept keeps its id but no longer answers to it.
  person_->flags |= tir::Concept::deleted;
  EXPECT_FALSE(person_->has(0x123));
}

TEST_F(EncodedDocument, EncodingTwiceGivesTheSameResult) {
  ASSERT_TRUE(tir::encode_stream(document_.blackboard(), domain_));
  const Snapshot once = snapshot();
  ASSERT_TRUE(tir::encode_stream(document_.blackboard(), domain_));
  EXPECT_TRUE(snapshot() == once);
  EXPECT_EQ(snapshot().ids.at(1), (Ids{3, 4, 12}));
}

// A sentence that gets labels is marked changed, as inserting them one by one marks it; one
// without an encoder that gives it any is left as it was.
TEST_F(EncodedDocument, SentencesThatGetLabelsAreMarkedChanged) {
  first_->changed = false;
  second_->changed = false;
  ASSERT_TRUE(tir::encode_stream(document_.blackboard(), domain_));
  EXPECT_TRUE(first_->changed);
  EXPECT_TRUE(second_->changed);

  tir::clear_encoded_stream(document_.blackboard());
  first_->changed = false;
  auto nothing = std::make_shared<tir::DomainFacade>("nothing");
  ASSERT_TRUE(tir::encode_stream(document_.blackboard(), nothing));
  EXPECT_FALSE(first_->changed);
  EXPECT_TRUE(first_->labels.empty());
}

TEST_F(EncodedDocument, ClearingRemovesEveryIdAndLabelButNoChangedFlag) {
  ASSERT_TRUE(tir::encode_stream(document_.blackboard(), domain_));
  first_->changed = false;
  second_->changed = true;
  tir::clear_encoded_stream(document_.blackboard());
  const Snapshot cleared = snapshot();
  for (const Ids& ids : cleared.ids) EXPECT_TRUE(ids.empty());
  EXPECT_EQ(cleared.concept_ids, (std::vector<unsigned>{0, 0, 0}));
  for (const auto& labels : cleared.labels) EXPECT_TRUE(labels.empty());
  EXPECT_FALSE(first_->changed);
  EXPECT_TRUE(second_->changed);
}

TEST_F(EncodedDocument, EncodersThatTheDomainLacksLeaveTheirAnnotationsAlone) {
  // Without an encoder network concepts are still encoded...
  auto concepts_only = std::make_shared<tir::DomainFacade>("concepts");
  concepts_only->concept_group_ids = domain_->concept_group_ids;
  ASSERT_TRUE(tir::encode_stream(document_.blackboard(), concepts_only));
  EXPECT_EQ(person_->id, 0x123u);
  EXPECT_TRUE(tir::testing::tokens_of(first_).at(0)->ids.empty());
  EXPECT_EQ(first_->labels, (tir::LabelSet{0x20000123}));

  // ... and with an empty concept table only tokens are.
  tir::clear_encoded_stream(document_.blackboard());
  domain_->concept_group_ids.clear();
  ASSERT_TRUE(tir::encode_stream(document_.blackboard(), domain_));
  EXPECT_EQ(person_->id, 0u);
  EXPECT_EQ(second_->labels, (tir::LabelSet{0x10000002, 0x1000000C}));

  // A facade whose row held no network encodes nothing.
  tir::clear_encoded_stream(document_.blackboard());
  domain_->token_encoder = std::make_unique<tir::EncoderFacade>(nullptr, "none");
  ASSERT_TRUE(tir::encode_stream(document_.blackboard(), domain_));
  EXPECT_TRUE(first_->labels.empty());
}

// A domain run clears what the earlier domain (or the lexicon pass, through its own labels and
// concept ids) left in the walk that encodes: whatever the next domain lacks, nothing of the
// earlier encoding may survive that clearing first would have removed.
TEST_F(EncodedDocument, ClearingWhileEncodingLeavesWhatClearingFirstLeaves) {
  auto concepts_only = std::make_shared<tir::DomainFacade>("concepts");
  concepts_only->concept_group_ids = {{"Person", 7}};
  auto tokens_only = encoder_domain(rule_tokens());
  auto no_network = std::make_shared<tir::DomainFacade>("no network");
  no_network->token_encoder = std::make_unique<tir::EncoderFacade>(nullptr, "none");
  no_network->concept_group_ids = {{"Animal", 5}};
  const struct Case {
    const char* name;
    std::shared_ptr<tir::DomainFacade> next;
  } cases[] = {
      {"the same domain", domain_},
      {"concepts only", concepts_only},
      {"tokens only", tokens_only},
      {"a facade without a network", no_network},
      {"an empty facade", std::make_shared<tir::DomainFacade>("nothing")},
      {"no domain", nullptr},
  };
  // What the earlier run leaves: its encoding, a label and a concept id of its own beside it.
  const auto earlier_run = [&] {
    tir::clear_encoded_stream(document_.blackboard());
    ASSERT_TRUE(tir::encode_stream(document_.blackboard(), domain_));
    first_->labels.insert(0x20000999u);
    unknown_->id = 0x999;
    first_->changed = false;
    second_->changed = false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    earlier_run();
    tir::clear_encoded_stream(document_.blackboard());
    ASSERT_TRUE(tir::encode_stream(document_.blackboard(), c.next));
    const Snapshot expected = snapshot();
    const bool first_changed = first_->changed;
    const bool second_changed = second_->changed;

    earlier_run();
    ASSERT_TRUE(tir::clear_and_encode_stream(document_.blackboard(), c.next));
    EXPECT_TRUE(snapshot() == expected);
    EXPECT_EQ(first_->changed, first_changed);
    EXPECT_EQ(second_->changed, second_changed);
    EXPECT_FALSE(first_->labels.contains(0x20000999u));
    EXPECT_EQ(unknown_->id, 0u);
  }
}

TEST(TokenStreamEncoder, MorphDataInReadingOrderThenTheirParts) {
  Document document;
  tir::Sentence* sentence = document.add_sentence(
      {{"w", {{"Nn-Sg", "a", {}, {"a1", "a2"}}, {"Nn-Sg", "b"}, {"Nn-Sg", "c", {}, {"c1"}}}}});
  std::vector<std::string> stems;
  tir::foreach_morph_data_recursive(
      *tir::testing::tokens_of(sentence).at(0),
      [&](const tir::MorphData& data) { stems.push_back(data.stem.str()); });
  EXPECT_EQ(stems, (std::vector<std::string>{"a", "b", "c", "a1", "a2", "c1"}));
}

// Every document encoded with one facade reads the same prepared symbol texts.
TEST(TokenStreamEncoder, TheSymbolTextsArePreparedOncePerNetwork) {
  auto domain = encoder_domain({{1, "<\"a\">"}});
  const tir::EncoderFacade& facade = *domain->token_encoder;
  EXPECT_EQ(facade.prepared_labels, nullptr);
  Document document;
  document.add_sentence({{"a"}});
  ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
  const auto prepared = facade.prepared_labels;
  ASSERT_NE(prepared, nullptr);
  ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
  EXPECT_EQ(facade.prepared_labels, prepared);
  EXPECT_EQ(tir::idstrm::prepared_labels(facade), prepared);

  // A network put in place later gets texts of its own.
  domain->token_encoder->network = encoder_domain({{2, "<\"b\">"}})->token_encoder->network;
  Document other;
  tir::Sentence* sentence = other.add_sentence({{"b"}});
  ASSERT_TRUE(tir::encode_stream(other.blackboard(), domain));
  EXPECT_NE(facade.prepared_labels, prepared);
  EXPECT_EQ(tir::testing::tokens_of(sentence).at(0)->ids, (Ids{2}));
}

// Malformed text is an error of the document, reported by the UTF-8 decoder, wherever the
// walk has to read it.
TEST(TokenStreamEncoder, MalformedUtf8IsAClearError) {
  struct Case {
    const char* name;
    TokenSpec token;
  };
  const std::vector<Case> cases = {
      {"invalid byte in the literal", {"h\xFF"}},
      {"cut-short sequence at the literal's end", {"h\xC3"}},
      {"overlong form in the literal", {"\xC0\xAF"}},
      {"lone continuation byte", {"h\x80"}},
      {"cut-short stem", {"x", {{"Nn-Sg", "r\xE2\x82"}}}},
      {"invalid part-of-speech text", {"x", {{"A\xFF", "s"}}}},
  };
  auto domain = encoder_domain(
      {{1, "<\"he\">"}, {2, "<\"\xC3\xA9\">"}, {3, "<'run'>"}, {4, "<Aux-Fin>"}, {5, "<\"h.\">"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document;
    document.add_sentence({c.token});
    EXPECT_THROW(tir::encode_stream(document.blackboard(), domain), utf8::exception);
  }
}

// Networks the builder never writes, made arc by arc. Symbols are given by their text; the
// label of a text is its place in `symbols`.
class HandMadeNetwork {
 public:
  explicit HandMadeNetwork(std::vector<std::string> symbols)
      : network_(std::make_shared<fst::StdVectorFst>()) {
    fst::SymbolTable input("input");
    for (const std::string& text : symbols) input.AddSymbol(text);
    fst::SymbolTable output("output");
    output.AddSymbol("eps");
    network_->SetInputSymbols(&input);
    network_->SetOutputSymbols(&output);
  }

  int state() { return network_->AddState(); }
  void arc(int from, int label, int to, int output = 0) {
    network_->AddArc(from, fst::StdArc(label, output, fst::TropicalWeight::One(), to));
  }
  std::shared_ptr<fst::StdVectorFst> finish(int start) {
    network_->SetStart(start);
    return network_;
  }

 private:
  std::shared_ptr<fst::StdVectorFst> network_;
};

const std::string id_mark = "\xEE\xBC\x80";
const std::string length_mark = "\xEE\xBC\x89";
const std::string property_mark = "\xEE\xBC\x84";
const std::string stem_mark = "\xEE\xBC\x82";
const std::string literal_mark = "\xEE\xBC\x81";

TEST(TokenStreamEncoder, LabelsOutsideTheSymbolTextsAreOutOfRange) {
  for (const auto& [input, output] : std::vector<std::pair<int, int>>{{5, 0}, {0, 1}, {-1, 0}}) {
    SCOPED_TRACE(input);
    HandMadeNetwork made({id_mark + "1"});
    const int start = made.state();
    made.arc(start, input, made.state(), output);
    Document document;
    document.add_sentence({{"a"}});
    EXPECT_THROW(tir::encode_stream(document.blackboard(), network_domain(made.finish(start))),
                 std::out_of_range);
  }
}

TEST(TokenStreamEncoder, UnusableSymbolsAreErrorsOnlyWhenTheWalkReadsThem) {
  struct Case {
    const char* name;
    std::string symbol;
    bool utf8_error;
  };
  const std::vector<Case> cases = {
      {"empty symbol", "", true},
      {"invalid first byte", "\xFF", true},
      {"class marker without its character", "\xEE\xBC\x88", true},
      {"id without digits", id_mark, false},
      {"id with letters", id_mark + "12a", false},
      {"id beyond 24 bits", id_mark + "16777216", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The unusable symbol stands on a path the token never reaches, and then on one it does.
    HandMadeNetwork made({id_mark + "1", "z", c.symbol});
    const int start = made.state();
    const int after_z = made.state();
    made.arc(start, 0, made.state());
    made.arc(start, 1, after_z);
    made.arc(after_z, 2, made.state());
    auto domain = network_domain(made.finish(start));
    Document document;
    tir::Sentence* sentence = document.add_sentence({{"a"}});
    ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
    EXPECT_EQ(tir::testing::tokens_of(sentence).at(0)->ids, (Ids{1}));

    // A changed network is a new domain: a domain's walks keep what they found.
    made.arc(start, 2, made.state());
    auto changed = network_domain(made.finish(start));
    if (c.utf8_error) {
      EXPECT_THROW(tir::encode_stream(document.blackboard(), changed), utf8::exception);
    } else {
      EXPECT_THROW(tir::encode_stream(document.blackboard(), changed), tir::Exception);
    }
  }
}

// An id may follow a text that is not read to its end when the rest begins with '-'.
TEST(TokenStreamEncoder, AnIdAcceptsARestThatBeginsWithAHyphen) {
  HandMadeNetwork made({id_mark + "1", literal_mark, "a"});
  const int start = made.state();
  const int literal = made.state();
  const int a = made.state();
  made.arc(start, 1, literal);
  made.arc(literal, 2, a);
  made.arc(a, 0, made.state());
  auto domain = network_domain(made.finish(start));
  for (const auto& [literal_text, ids] :
       std::vector<std::pair<std::string, Ids>>{{"a", {1}}, {"a-b", {1}}, {"ab", {}}, {"-a", {}}}) {
    SCOPED_TRACE(literal_text);
    Document document;
    tir::Sentence* sentence = document.add_sentence({{literal_text}});
    ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
    EXPECT_EQ(tir::testing::tokens_of(sentence).at(0)->ids, ids);
  }
}

// Paths that multiply or loop without reading text stop at the token's walk limits instead of
// hanging or exhausting memory; the token keeps what it had found, and the next token starts
// anew.
TEST(TokenStreamEncoder, HostileNetworksStopAtTheWalkLimits) {
  enum Shape { doubling, length_loop, property_loop, stem_loop };
  struct Case {
    const char* name;
    Shape shape;
  };
  const std::vector<Case> cases = {
      {"paths that double forty times", doubling},
      {"a loop of length tests", length_loop},
      {"a loop of property tests", property_loop},
      {"a loop of sections over empty stems", stem_loop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A length test that every token passes, a property every reading has, a stem section.
    HandMadeNetwork made({id_mark + "1", length_mark + "\x01\xEF\xBF\xBF", property_mark + "p",
                          id_mark + "2", stem_mark});
    const int start = made.state();
    made.arc(start, 0, made.state());
    const int walk = made.state();
    made.arc(start, 1, walk);
    int at = walk;
    switch (c.shape) {
      case doubling:
        for (int level = 0; level < 40; ++level) {
          const int next = made.state();
          made.arc(at, 1, next);
          made.arc(at, 2, next);
          at = next;
        }
        break;
      case length_loop:
        made.arc(walk, 1, walk);
        break;
      case property_loop:
        made.arc(walk, 2, walk);
        break;
      case stem_loop:
        made.arc(walk, 4, walk);
        break;
    }
    // Never reached in time.
    if (c.shape != doubling) made.arc(walk, 3, made.state());
    auto domain = network_domain(made.finish(start));

    Document document;
    tir::Sentence* sentence =
        document.add_sentence({{"a", {{"Nn-Sg", "", {"p"}}}}, {"b", {{"Nn-Sg", "", {"p"}}}}});
    tir::testing::CapturedLog log;
    ASSERT_TRUE(tir::encode_stream(document.blackboard(), domain));
    for (const Token* token : tir::testing::tokens_of(sentence)) {
      EXPECT_EQ(token->ids, (Ids{1}));
    }
    EXPECT_EQ(log.count_prefix("token encoder: walk over the token at "), 2u);
    EXPECT_TRUE(
        log.has("token encoder: walk over the token at 0-1 stopped at its limit of 1000000 steps, "
                "100000 positions or 256 nested sections; it keeps 1 ids"));
  }
}

// A literal section whose first state tests three characters, then an id from the start. A
// token whose first character none of them takes leaves that state at once, but at the steps
// of trying its arcs and leaving it: one for the section's arc, four there, one for the id's
// arc, one to leave the start. A state is tried arc by arc for a character that is not ASCII,
// at the same steps.
TEST(TokenStreamEncoder, CharacterStatesThatTakeNothingCostTheStepsOfTheirArcs) {
  HandMadeNetwork made({id_mark + "1", literal_mark, "x", ":#y-z#:", "w"});
  const int start = made.state();
  const int section = made.state();
  made.arc(start, 1, section);
  made.arc(start, 0, made.state());
  // A state without arcs: entering it costs the step of leaving it.
  const int after = made.state();
  made.arc(section, 2, after);
  made.arc(section, 3, after);
  made.arc(section, 4, after);
  auto domain = network_domain(made.finish(start));
  const auto labels = tir::idstrm::prepared_labels(*domain->token_encoder);
  struct Case {
    const char* literal;
    long budget;
    Ids ids;
    bool stopped;
  };
  // "y" passes the class: one more step, to enter and leave the state after it.
  const std::vector<Case> cases = {
      {"a", 4, {}, true},   {"a", 5, {}, true},         {"a", 6, {1}, true},
      {"a", 7, {1}, false}, {"y", 6, {}, true},         {"y", 7, {1}, true},
      {"y", 8, {1}, false}, {"\xC3\xA9", 6, {1}, true}, {"\xC3\xA9", 7, {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.literal << ' ' << c.budget);
    tir::idstrm::TokenEncoder encoder(labels, c.budget);
    Token token(0, 1, c.literal);
    encoder.encode(token, nullptr);
    EXPECT_EQ(token.ids, c.ids);
    EXPECT_EQ(encoder.stopped(), c.stopped);
  }
  // A character test whose output label the tables lack is an error whenever it is reached.
  HandMadeNetwork broken({id_mark + "1", literal_mark, "x"});
  const int root = broken.state();
  const int tests = broken.state();
  broken.arc(root, 1, tests);
  broken.arc(tests, 2, broken.state(), 1);
  Document document;
  document.add_sentence({{"a"}});
  EXPECT_THROW(tir::encode_stream(document.blackboard(), network_domain(broken.finish(root))),
               std::out_of_range);
}

// A literal section whose first state mixes character tests (a letter, a class, any
// character, a letter past ASCII) with an id, each test leading to an id of its own. The walk
// may turn a character test away without trying it, but the ids and the steps are those of
// trying every arc: one per arc, one per position left.
TEST(TokenStreamEncoder, MixedStatesGiveTheIdsAndStepsOfTryingEveryArc) {
  HandMadeNetwork made({literal_mark, "x", ":#y-z#:", "??", "\xC3\xA9", id_mark + "2",
                        id_mark + "3", id_mark + "4", id_mark + "5", id_mark + "6"});
  const int start = made.state();
  const int section = made.state();
  made.arc(start, 0, section);
  const auto test_then_id = [&](int test, int id) {
    const int after = made.state();
    made.arc(section, test, after);
    made.arc(after, id, made.state());
  };
  test_then_id(1, 6);  // x: 3
  test_then_id(2, 7);  // y-z: 4
  test_then_id(3, 9);  // any: 6
  test_then_id(4, 8);  // é: 5
  made.arc(section, 5, made.state());
  auto domain = network_domain(made.finish(start));
  const auto labels = tir::idstrm::prepared_labels(*domain->token_encoder);
  struct Case {
    const char* literal;
    Ids ids;
    long steps;
  };
  const std::vector<Case> cases = {
      {"a", {6}, 10},    {"x", {3, 6}, 12},  {"y", {4, 6}, 12}, {"\xC3\xA9", {5, 6}, 12},
      {"-", {2, 6}, 10}, {"x-", {3, 6}, 12}, {"xa", {}, 12},    {"", {2}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    for (const long budget : {c.steps, c.steps - 1}) {
      tir::idstrm::TokenEncoder encoder(labels, budget);
      Token token(0, 1, c.literal);
      encoder.encode(token, nullptr);
      EXPECT_EQ(encoder.stopped(), budget < c.steps);
      if (budget == c.steps) {
        EXPECT_EQ(token.ids, c.ids);
      }
    }
    // Without a limit of its own, through the ids tables.
    tir::idstrm::TokenEncoder shared(labels);
    Token token(0, 1, c.literal);
    shared.encode(token, nullptr);
    EXPECT_EQ(token.ids, c.ids);
  }
}

TEST(TokenStreamEncoder, AStepLimitOfItsOwn) {
  // A chain of eight length tests and an id: nine arcs tried, then nine positions left.
  HandMadeNetwork made({id_mark + "1", length_mark + "\x01"});
  const int start = made.state();
  int at = start;
  for (int i = 0; i < 8; ++i) {
    const int next = made.state();
    made.arc(at, 1, next);
    at = next;
  }
  made.arc(at, 0, made.state());
  auto domain = network_domain(made.finish(start));
  const auto labels = tir::idstrm::prepared_labels(*domain->token_encoder);
  struct Case {
    long budget;
    Ids ids;
    bool stopped;
  };
  for (const Case& c :
       {Case{8, {}, true}, Case{9, {1}, true}, Case{17, {1}, true}, Case{18, {1}, false}}) {
    SCOPED_TRACE(c.budget);
    tir::idstrm::TokenEncoder encoder(labels, c.budget);
    Token token(0, 1, "a");
    encoder.encode(token, nullptr);
    EXPECT_EQ(token.ids, c.ids);
    EXPECT_EQ(encoder.stopped(), c.stopped);
  }
}

}  // namespace

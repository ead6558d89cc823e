#include "compiler/builder/token_encoder.h"
#include "tests/support/parsed_token.h"

#include <gtest/gtest.h>
#include <boost/variant/get.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "compiler/builder/rule_network.h"
#include "compiler/frontend/ast.h"
#include "compiler/frontend/parse.h"
#include "core-afst/builder.h"
#include "core-afst/serialization.h"
#include "foundation/exception.h"
#include "foundation/utf8.h"
#include "tests/support/fst_paths.h"
#include "tests/support/temp_dir.h"

namespace {

namespace compiler = tir::compiler;
namespace node = tir::compiler::ast::node;
namespace serialization = tir::afst::serialization;

using Path = std::vector<std::string>;
using EncodedPaths = std::set<Path>;

// The markers, spelled out in UTF-8 so that the expected paths do not depend on the encoder's
// own way of making them.
const std::string id_mark = "\xEE\xBC\x80";
const std::string literal_mark = "\xEE\xBC\x81";
const std::string stem_mark = "\xEE\xBC\x82";
const std::string pos_text_mark = "\xEE\xBC\x83";
const std::string property_mark = "\xEE\xBC\x84";
const std::string component_mark = "\xEE\xBC\x85";
const std::string head_mark = "\xEE\xBC\x86";
const std::string end_mark = "\xEE\xBC\x87";
const std::string pos_class_mark = "\xEE\xBC\x88";
const std::string length_mark = "\xEE\xBC\x89";

using tir::testing::parsed_token;

// Every accepted path as its input symbols. Each arc's output must be "eps", and the network
// must be walked completely.
EncodedPaths paths_of(const fst::StdVectorFst& network) {
  tir::testing::PathOptions options;
  options.max_length = 256;
  EXPECT_TRUE(tir::testing::fully_enumerated(network, options));
  const fst::SymbolTable* symbols = network.InputSymbols();
  EXPECT_NE(symbols, nullptr);
  EncodedPaths out;
  if (symbols == nullptr) return out;
  options.keep_epsilons = true;
  for (const auto& [input, output] : tir::testing::accepted_labels(network, options)) {
    Path path;
    for (const auto label : input) {
      EXPECT_NE(label, 0) << "epsilon arc in the encoder";
      path.push_back(symbols->Find(label));
    }
    for (const auto label : output) EXPECT_EQ(label, 0);
    out.insert(path);
  }
  return out;
}

// Input-deterministic: no two arcs of a state share an input label.
bool deterministic(const fst::StdVectorFst& network) {
  for (fst::StateIterator<fst::StdVectorFst> states(network); !states.Done(); states.Next()) {
    std::set<fst::StdArc::Label> seen;
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, states.Value()); !arcs.Done();
         arcs.Next()) {
      if (!seen.insert(arcs.Value().ilabel).second) return false;
    }
  }
  return true;
}

Path with_id(Path path, unsigned long id) {
  path.push_back(id_mark + std::to_string(id));
  return path;
}

class TokenEncoderTest : public ::testing::Test {
 protected:
  TokenEncoderTest() : db_(serialization::open_file(dir_.path() / "domain.dom")) {
    serialization::create_cbf_table(db_.get());
  }

  // The paths of the stored row, which must exist.
  EncodedPaths stored_paths() {
    const auto network = serialization::get_fsm(db_, compiler::token_encoder_row);
    if (!network) {
      ADD_FAILURE() << "no encoder row";
      return {};
    }
    EXPECT_TRUE(deterministic(*network));
    return paths_of(*network);
  }

  // The stored paths of an encoder that holds only `token` with identifier 7.
  EncodedPaths encode_one(const node::RuleToken& token) {
    compiler::TokenEncoder encoder;
    encoder.add(7, token);
    EXPECT_TRUE(encoder.store(db_));
    return stored_paths();
  }

  tir::testing::TempDir dir_;
  std::shared_ptr<sqlite3> db_;
};

TEST_F(TokenEncoderTest, PartsOfParsedTokens) {
  struct Case {
    const char* token;
    std::vector<Path> parts;  // each path without its identifier
  };
  const std::vector<Case> cases = {
      // A class name is one symbol; its second character is the class bit >> 16.
      {"<Nn>", {{pos_class_mark + " "}}},
      {"<V>", {{pos_class_mark + "\xE1\x80\x80"}}},
      // A full tag is spelled out.
      {"<Nn-Std>", {{pos_text_mark, "N", "n", "-", "S", "t", "d", end_mark}}},
      {"<\"he\",+plural>", {{literal_mark, "h", "e", end_mark, property_mark + "plural"}}},
      {"<length(3)>", {{length_mark + "\x03"}}},
      {"<length(2,5)>", {{length_mark + "\x02\x05"}}},
      // An open range carries the maximum the front end gives it.
      {"<length(3,)>", {{length_mark + "\x03\xC3\x88"}}},
      // "." stands for any one character.
      {"<\"h.e\">", {{literal_mark, "h", "??", "e", end_mark}}},
      {"<\"\xC3\xA9t\xC3\xA9\">", {{literal_mark, "\xC3\xA9", "t", "\xC3\xA9", end_mark}}},
      {"<'run'>", {{stem_mark, "r", "u", "n", end_mark}}},
      {"<h'run'>", {{head_mark, "r", "u", "n", end_mark}}},
      // Properties and components in ascending byte order, whatever the source's order.
      {"<+b_x,+b1,+a>", {{property_mark + "a", property_mark + "b1", property_mark + "b_x"}}},
      {"<c'b',c'a',c'B'>",
       {{component_mark, "B", end_mark, component_mark, "a", end_mark, component_mark, "b",
         end_mark}}},
      // Every part in its fixed place, whatever the source's order.
      {"<c'c',h'h',length(1,2),+p,V,'b',\"a\">",
       {{length_mark + "\x01\x02", literal_mark, "a", end_mark, stem_mark, "b", end_mark,
         pos_class_mark + "\xE1\x80\x80", property_mark + "p", head_mark, "h", end_mark,
         component_mark, "c", end_mark}}},
      {"<'go',Nn-Std>",
       {{stem_mark, "g", "o", end_mark, pos_text_mark, "N", "n", "-", "S", "t", "d", end_mark}}},
      // The text is a pattern: an escaped character stands for itself, a group for each of
      // its alternatives.
      {"<\"a\\.\">", {{literal_mark, "a", ".", end_mark}}},
      {"<\"(x|yz)b\">",
       {{literal_mark, "x", "b", end_mark}, {literal_mark, "y", "z", "b", end_mark}}},
      // Alternatives outside any group are alternatives of their part, not of the whole path.
      {"<\"a|bc\">", {{literal_mark, "a", end_mark}, {literal_mark, "b", "c", end_mark}}},
      {"<'x|yz',\"w\">",
       {{literal_mark, "w", end_mark, stem_mark, "x", end_mark},
        {literal_mark, "w", end_mark, stem_mark, "y", "z", end_mark}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EncodedPaths expected;
    for (const Path& parts : c.parts) expected.insert(with_id(parts, 7));
    EXPECT_EQ(encode_one(parsed_token(c.token)), expected);
  }
}

TEST_F(TokenEncoderTest, EveryPartOfSpeechClassHasItsCharacter) {
  struct Case {
    const char* name;
    unsigned character;
  };
  const std::vector<Case> cases = {
      {"Adj", 0x1},    {"Adv", 0x2},     {"Aux", 0x4},   {"Conj", 0x8},      {"Det", 0x10},
      {"Nn", 0x20},    {"Num", 0x40},    {"Part", 0x80}, {"Prep", 0x100},    {"Pron", 0x200},
      {"Prop", 0x400}, {"Punct", 0x800}, {"V", 0x1000},  {"Others", 0x2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node::RuleToken token;
    token.pos = c.name;
    EXPECT_EQ(encode_one(token),
              EncodedPaths({with_id({pos_class_mark + tir::string::from_uint(c.character)}, 7)}));
  }
}

TEST_F(TokenEncoderTest, LengthBoundsAreCharactersOfTheirUnsignedValue) {
  struct Case {
    std::int16_t min;
    std::optional<std::int16_t> max;
    std::string symbol;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt, length_mark + std::string(1, '\0')},
      {1, std::int16_t{0x7FFF}, length_mark + "\x01\xE7\xBF\xBF"},
      {-1, std::nullopt, length_mark + "\xEF\xBF\xBF"},
      {0x7F, std::int16_t{0x80}, length_mark + "\x7F\xC2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min);
    node::RuleToken token;
    token.length = node::RuleToken::Length(c.min, c.max);
    EXPECT_EQ(encode_one(token), EncodedPaths({with_id({c.symbol}, 7)}));
  }
}

// A bound from 0xD800 to 0xDFFF has no character of its own; a lead and a trail surrogate side
// by side would even read back as one character.
TEST(TokenEncoder, SurrogateLengthBoundIsRefusedBeforeAnythingIsAdded) {
  const std::vector<node::RuleToken::Length> lengths = {
      {static_cast<std::int16_t>(0xD800), std::nullopt},
      {static_cast<std::int16_t>(0xDFFF), std::nullopt},
      {1, static_cast<std::int16_t>(0xDC00)},
      {static_cast<std::int16_t>(0xD800), static_cast<std::int16_t>(0xDC00)},
  };
  for (const auto& length : lengths) {
    compiler::TokenEncoder encoder;
    node::RuleToken token;
    token.literal = "a";
    token.length = length;
    EXPECT_THROW(encoder.add(1, token), tir::Exception);
    EXPECT_TRUE(encoder.empty());
  }
}

TEST(TokenEncoder, AnyTokenIsATokenWithoutConditions) {
  struct Case {
    const char* name;
    void (*set)(node::RuleToken&);
    bool any;
  };
  const std::vector<Case> cases = {
      {"nothing", [](node::RuleToken&) {}, true},
      {"closure only", [](node::RuleToken& t) { t.closure = "*"; }, true},
      {"id only", [](node::RuleToken& t) { t.id = 4; }, true},
      {"empty literal", [](node::RuleToken& t) { t.literal = ""; }, false},
      {"stem", [](node::RuleToken& t) { t.stem = "s"; }, false},
      {"part of speech", [](node::RuleToken& t) { t.pos = "Nn"; }, false},
      {"property", [](node::RuleToken& t) { t.properties.insert("p"); }, false},
      {"component", [](node::RuleToken& t) { t.components.insert("c"); }, false},
      {"head", [](node::RuleToken& t) { t.head = "h"; }, false},
      {"length", [](node::RuleToken& t) { t.length = node::RuleToken::Length(1, {}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node::RuleToken token;
    c.set(token);
    EXPECT_EQ(compiler::detail::is_any_token(token), c.any);
    compiler::TokenEncoder encoder;
    encoder.add(3, token);
    EXPECT_EQ(encoder.empty(), c.any);
  }
}

TEST_F(TokenEncoderTest, OnlyAnyTokensWriteNoRow) {
  compiler::TokenEncoder encoder;
  encoder.add(1, parsed_token("<>"));
  encoder.add(2, node::RuleToken{});
  EXPECT_TRUE(encoder.empty());
  EXPECT_FALSE(encoder.store(db_));
  EXPECT_FALSE(serialization::has_binary_data(db_.get(), compiler::token_encoder_row));
}

TEST_F(TokenEncoderTest, NothingToWriteLeavesAnEarlierRowAsItIs) {
  const std::string bytes = "earlier";
  serialization::store_binary_data(db_.get(), compiler::token_encoder_row, "", bytes.data(),
                                   bytes.size());
  compiler::TokenEncoder encoder;
  EXPECT_FALSE(encoder.store(db_));
  const auto row = serialization::get_binary_data(db_.get(), compiler::token_encoder_row);
  EXPECT_EQ(std::string(row.second.begin(), row.second.end()), bytes);
}

TEST_F(TokenEncoderTest, TheRowIsTheUnionOfThePaths) {
  compiler::TokenEncoder encoder;
  encoder.add(1, parsed_token("<\"he\">"));
  encoder.add(2, parsed_token("<\"hello\">"));
  encoder.add(3, parsed_token("<\"he\",+plural>"));
  encoder.add(4, parsed_token("<>"));
  encoder.add(4294967296UL, parsed_token("<Nn>"));
  EXPECT_TRUE(encoder.store(db_));
  const auto row = serialization::get_binary_data(db_.get(), compiler::token_encoder_row);
  EXPECT_EQ(row.first, "");
  EXPECT_EQ(stored_paths(),
            EncodedPaths({
                with_id({literal_mark, "h", "e", end_mark}, 1),
                with_id({literal_mark, "h", "e", "l", "l", "o", end_mark}, 2),
                with_id({literal_mark, "h", "e", end_mark, property_mark + "plural"}, 3),
                with_id({pos_class_mark + " "}, 4294967296UL),
            }));
}

TEST_F(TokenEncoderTest, AnEqualTokenWithTheSameIdentifierAddsNothing) {
  compiler::TokenEncoder encoder;
  encoder.add(1, parsed_token("<\"a\",+x,+y>"));
  encoder.add(1, parsed_token("<+y,+x,\"a\">"));
  EXPECT_TRUE(encoder.store(db_));
  EXPECT_EQ(
      stored_paths(),
      EncodedPaths({with_id({literal_mark, "a", end_mark, property_mark + "x", property_mark + "y"}, 1)}));
}

TEST_F(TokenEncoderTest, ALaterBuildAddsToTheStoredEncoder) {
  {
    compiler::TokenEncoder first;
    EXPECT_FALSE(first.load(db_));
    first.add(1, parsed_token("<\"a\">"));
    first.add(2, parsed_token("<'b'>"));
    ASSERT_TRUE(first.store(db_));
  }
  compiler::TokenEncoder second;
  ASSERT_TRUE(second.load(db_));
  EXPECT_FALSE(second.empty());
  second.add(3, parsed_token("<'c'>"));
  ASSERT_TRUE(second.store(db_));
  EXPECT_EQ(stored_paths(), EncodedPaths({
                                with_id({literal_mark, "a", end_mark}, 1),
                                with_id({stem_mark, "b", end_mark}, 2),
                                with_id({stem_mark, "c", end_mark}, 3),
                            }));

  // A loaded encoder alone is written back unchanged.
  compiler::TokenEncoder third;
  ASSERT_TRUE(third.load(db_));
  const EncodedPaths before = stored_paths();
  ASSERT_TRUE(third.store(db_));
  EXPECT_EQ(stored_paths(), before);
}

// Building on without the earlier encoder would lose the paths of every token whose identifier
// the earlier build gave.
TEST_F(TokenEncoderTest, AnUnreadableStoredEncoderIsAnError) {
  compiler::TokenEncoder first;
  first.add(1, parsed_token("<\"a\">"));
  ASSERT_TRUE(first.store(db_));
  const auto good = serialization::get_binary_data(db_.get(), compiler::token_encoder_row).second;

  const std::vector<std::string> rows = {
      "not a network",
      std::string(good.begin(), good.begin() + good.size() / 2),
  };
  for (const std::string& bytes : rows) {
    serialization::store_binary_data(db_.get(), compiler::token_encoder_row, "", bytes.data(),
                                     bytes.size());
    compiler::TokenEncoder later;
    EXPECT_THROW(later.load(db_), tir::Exception);
    EXPECT_TRUE(later.empty());
  }

  // A row without data holds no encoder.
  serialization::store_binary_data(db_.get(), compiler::token_encoder_row, "", "", 0);
  compiler::TokenEncoder later;
  EXPECT_FALSE(later.load(db_));
}

TEST_F(TokenEncoderTest, StoringTwiceKeepsEveryPath) {
  compiler::TokenEncoder encoder;
  encoder.add(1, parsed_token("<\"a\">"));
  ASSERT_TRUE(encoder.store(db_));
  encoder.add(2, parsed_token("<\"b\">"));
  ASSERT_TRUE(encoder.store(db_));
  EXPECT_EQ(stored_paths(), EncodedPaths({
                                with_id({literal_mark, "a", end_mark}, 1),
                                with_id({literal_mark, "b", end_mark}, 2),
                            }));
}

TEST(TokenEncoder, PushIdAppendsTheIdentifierArc) {
  auto builder = std::make_shared<tir::afst::Builder>();
  builder->open_rule();
  compiler::push_id(builder, 0);
  compiler::push_id(builder, 1234567);
  builder->close_rule();
  auto* network = builder->build(true);
  EXPECT_EQ(paths_of(*network), EncodedPaths({{id_mark + "0", id_mark + "1234567"}}));
}

// The refused token must not leave a path without its identifier for the store to write.
TEST_F(TokenEncoderTest, ARefusedPatternAddsNothing) {
  const std::vector<std::string> patterns = {
      "[ab", "(a){2",                                    // unclosed brackets and counts
      "a(b", "(a\\",  "a)b", "a)(b", "(a))(b", "((a)b",  // groups that do not balance
      "()",  "(|)",   "|",   "||",   "a(|)b",            // groups without any symbol
  };
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern);
    for (const bool earlier_path : {false, true}) {
      compiler::TokenEncoder encoder;
      if (earlier_path) encoder.add(1, parsed_token("<\"a\">"));
      node::RuleToken refused;
      refused.stem = "x";
      refused.literal = pattern;
      EXPECT_THROW(encoder.add(2, refused), std::runtime_error);
      EXPECT_EQ(encoder.empty(), !earlier_path);
      encoder.add(3, parsed_token("<'b'>"));
      ASSERT_TRUE(encoder.store(db_));
      EncodedPaths expected = {with_id({stem_mark, "b", end_mark}, 3)};
      if (earlier_path) expected.insert(with_id({literal_mark, "a", end_mark}, 1));
      EXPECT_EQ(stored_paths(), expected);
    }
  }
}

}  // namespace

namespace {

// The encoder row as the free functions write it: every path a member of the Builder's root
// until one union at the store. The encoder class must write the same bytes.
std::string row_of_members(const std::shared_ptr<sqlite3>& db, const std::string& earlier,
                           const std::vector<std::pair<unsigned long, node::RuleToken>>& tokens) {
  serialization::store_binary_data(db.get(), compiler::token_encoder_row, "", earlier.data(),
                                   earlier.size());
  auto builder = std::make_shared<tir::afst::Builder>();
  compiler::load_token_encoder(builder, db);
  for (const auto& [id, token] : tokens) {
    try {
      compiler::push_token_encoding(builder, id, token);
    } catch (const std::runtime_error&) {
      // Refused as the class refuses it.
    }
  }
  compiler::store_token_encoder(builder, db);
  const auto row = serialization::get_binary_data(db.get(), compiler::token_encoder_row).second;
  return std::string(row.begin(), row.end());
}

}  // namespace

// The class keeps each path as rows instead of as a network of its own, and unions them only at
// the store: the row must be the bytes that one union of all members gives, whatever came
// before it (an earlier row, a refused token, a single path).
TEST_F(TokenEncoderTest, KeptPathsWriteTheBytesOfOneUnionOfAllMembers) {
  node::RuleToken refused;
  refused.literal = "a)b";
  node::RuleToken bounded;
  bounded.literal = "x";
  bounded.length = node::RuleToken::Length{2, 5};
  const std::string earlier = [this] {
    compiler::TokenEncoder first;
    first.add(100, parsed_token("<\"old\">"));
    first.add(101, parsed_token("<'older',Nn>"));
    EXPECT_TRUE(first.store(db_));
    const auto row = serialization::get_binary_data(db_.get(), compiler::token_encoder_row);
    return std::string(row.second.begin(), row.second.end());
  }();
  struct Case {
    const char* name;
    bool with_earlier_row;
    std::vector<std::pair<unsigned long, node::RuleToken>> tokens;
  };
  const std::vector<Case> cases = {
      {"one path", false, {{1, parsed_token("<\"he\">")}}},
      {"shared prefixes",
       false,
       {{1, parsed_token("<\"he\">")},
        {2, parsed_token("<\"hello\">")},
        {3, parsed_token("<\"he\",+plural>")},
        {4, parsed_token("<>")},
        {5, parsed_token("<Nn>")},
        {6, bounded}}},
      {"a refused token among them",
       false,
       {{1, parsed_token("<\"a\">")}, {2, refused}, {3, parsed_token("<'b'>")}}},
      {"only an earlier row", true, {}},
      {"an earlier row and new paths",
       true,
       {{1, parsed_token("<'c'>")}, {2, parsed_token("<\"old\",Adv>")}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reference_db = serialization::open_file(dir_.path() / ("ref" + std::to_string(n)));
    const auto db = serialization::open_file(dir_.path() / ("new" + std::to_string(n++)));
    serialization::create_cbf_table(reference_db.get());
    serialization::create_cbf_table(db.get());
    const std::string expected =
        row_of_members(reference_db, c.with_earlier_row ? earlier : std::string(), c.tokens);
    ASSERT_FALSE(expected.empty());

    if (c.with_earlier_row) {
      serialization::store_binary_data(db.get(), compiler::token_encoder_row, "", earlier.data(),
                                       earlier.size());
    }
    compiler::TokenEncoder encoder;
    EXPECT_EQ(encoder.load(db), c.with_earlier_row);
    for (const auto& [id, token] : c.tokens) {
      try {
        encoder.add(id, token);
      } catch (const std::runtime_error&) {
      }
      // No path stays a network of its own while the build goes on.
      EXPECT_TRUE(encoder.builder()->stack.front()->children.empty());
    }
    ASSERT_TRUE(encoder.store(db));
    const auto row = serialization::get_binary_data(db.get(), compiler::token_encoder_row).second;
    EXPECT_EQ(std::string(row.begin(), row.end()), expected);
  }
}

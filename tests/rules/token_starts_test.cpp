// Where a sentence's tokens stand by label: every look-up of a pass, the first (which builds the
// index) and the later ones, gives the tokens with the label once each, in list order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "document/annotation.h"
#include "rules/rule_labels.h"
#include "rules/token_starts.h"

namespace {

using tir::matcher::kind_token;
using tir::matcher::TokenStarts;

// "a b c d" with a concept and an end annotation among the tokens, which hold no ordinal.
struct Sentence {
  Sentence() {
    const std::vector<std::vector<unsigned>> ids = {{5, 7}, {7, 9}, {}, {5, 5, 11}};
    std::int32_t at = 0;
    for (const auto& token_ids : ids) {
      if (at == 2) {
        auto* concept_ = new tir::Concept(at, at + 3, "C");
        concept_->push(5);
        list.annotations.push_back(concept_);
      }
      auto* token = new tir::Token(at, at + 1, std::string(1, static_cast<char>('a' + at / 2)));
      for (const unsigned id : token_ids) token->push(id);
      list.annotations.push_back(token);
      tokens.push_back(token);
      at += 2;
    }
  }
  tir::Sentence list{0, 8};
  std::vector<tir::Annotation*> tokens;
};

TEST(TokenStarts, GivesEachTokenWithTheLabelOnce) {
  struct Case {
    const char* what;
    std::uint32_t label;
    std::vector<std::uint32_t> ordinals;
  };
  const std::vector<Case> cases = {
      {"on several tokens, concepts left out", 5 | kind_token, {0, 3}},
      {"held twice by one token: one start", 5 | kind_token, {0, 3}},
      {"on neighbours", 7 | kind_token, {0, 1}},
      {"on one token", 11 | kind_token, {3}},
      {"on no token", 13 | kind_token, {}},
      {"without the token kind", 9, {}},
  };
  const Sentence sentence;
  TokenStarts starts;
  starts.reset(sentence.list.annotations.head);
  // Later rounds ask an index that earlier look-ups built.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      std::vector<std::uint32_t> out = {99};
      starts.append(c.label, out);
      std::vector<std::uint32_t> expected = {99};
      expected.insert(expected.end(), c.ordinals.begin(), c.ordinals.end());
      EXPECT_EQ(out, expected) << c.what << ", round " << round;
      for (std::size_t k = 1; k < out.size(); ++k) {
        EXPECT_EQ(starts.token(out[k]), sentence.tokens[out[k]]) << c.what;
      }
    }
  }
}

// Naming the labels a pass will ask for narrows what the index holds, never what it answers:
// wanted labels, labels not wanted, labels wanted once the index stands, each give the tokens.
TEST(TokenStarts, WantedLabelsChangeNoAnswer) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> wanted;
    // Named after the first look-up.
    std::vector<std::uint32_t> wanted_late;
  };
  const std::uint32_t five = 5 | kind_token;
  const std::uint32_t seven = 7 | kind_token;
  const std::uint32_t eleven = 11 | kind_token;
  const std::uint32_t thirteen = 13 | kind_token;
  std::vector<Case> cases = {
      {"one label wanted", {five}, {}},
      {"labels wanted twice and in any order", {eleven, five, seven, five}, {}},
      {"a label no token holds", {thirteen}, {}},
      {"a label without the token kind", {5}, {}},
      {"a label wanted after the index stands", {five}, {seven}},
      {"every label of the sentence", {five, seven, 9 | kind_token, eleven}, {}},
      {"more labels than one byte of hash tells apart", {}, {}},
  };
  // Hundreds of labels share the hash's slots and overflow the places they can name.
  cases.back().wanted = {thirteen};
  for (std::uint32_t id = 100; id < 500; ++id) cases.back().wanted.push_back(id | kind_token);
  cases.back().wanted.insert(cases.back().wanted.end(), {five, seven, eleven});
  const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> asked = {
      {five, {0, 3}}, {seven, {0, 1}}, {eleven, {3}}, {thirteen, {}}, {9, {}}, {9 | kind_token, {1}},
  };
  const Sentence sentence;
  TokenStarts starts;
  for (const Case& c : cases) {
    starts.reset(sentence.list.annotations.head);
    for (const std::uint32_t label : c.wanted) starts.want(label);
    std::vector<std::uint32_t> out;
    starts.append(asked.front().first, out);
    EXPECT_EQ(out, asked.front().second) << c.what;
    for (const std::uint32_t label : c.wanted_late) starts.want(label);
    for (int round = 0; round < 2; ++round) {
      for (const auto& [label, ordinals] : asked) {
        out.clear();
        starts.append(label, out);
        EXPECT_EQ(out, ordinals) << c.what << ", label " << std::hex << label;
        for (const std::uint32_t ordinal : out) {
          EXPECT_EQ(starts.token(ordinal), sentence.tokens[ordinal]) << c.what;
        }
      }
    }
  }
}

TEST(TokenStarts, ResetForgetsTheListBefore) {
  const Sentence first;
  Sentence second;
  second.tokens[2]->push(5);
  TokenStarts starts;
  for (const Sentence* sentence : {&first, static_cast<const Sentence*>(&second)}) {
    starts.reset(sentence->list.annotations.head);
    // The second list wants another label than the first: the first's must not answer for it.
    starts.want(sentence == &first ? 5 | kind_token : 7 | kind_token);
    // Several look-ups each: the second list must rebuild its index rather than keep the first's.
    for (int ask = 0; ask < 6; ++ask) {
      std::vector<std::uint32_t> out;
      starts.append(5 | kind_token, out);
      EXPECT_EQ(out, sentence == &first ? std::vector<std::uint32_t>({0, 3})
                                        : std::vector<std::uint32_t>({0, 2, 3}));
      EXPECT_EQ(starts.token(out.back()), sentence->tokens[3]);
    }
  }
}

// Executors hand the index's room to each other by swapping: what either side wanted or built
// before must not answer for the next list, on either side.
TEST(TokenStarts, SwapHandsOverRoomNotLabels) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> wanted_here;   // wanted and looked up before the swap
    std::vector<std::uint32_t> wanted_there;  // the same on the other side
    std::vector<std::uint32_t> wanted_after;  // wanted by both once reset to the new list
  };
  const std::uint32_t five = 5 | kind_token;
  const std::uint32_t seven = 7 | kind_token;
  const std::uint32_t eleven = 11 | kind_token;
  const std::vector<Case> cases = {
      {"labels on one side only", {five, seven}, {}, {}},
      {"labels on both sides", {five}, {seven, eleven}, {}},
      {"other labels wanted after", {five, seven}, {eleven}, {eleven}},
      {"the same label wanted again", {seven}, {seven}, {seven}},
  };
  const Sentence before;
  Sentence after;
  after.tokens[2]->push(7);
  static_cast<tir::Token*>(after.tokens[0])->ids = tir::CompactIds();
  const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> asked = {
      {five, {3}}, {seven, {1, 2}}, {eleven, {3}}, {9 | kind_token, {1}},
  };
  for (const Case& c : cases) {
    TokenStarts here;
    TokenStarts there;
    for (auto [starts, wanted] : {std::make_pair(&here, &c.wanted_here),
                                  std::make_pair(&there, &c.wanted_there)}) {
      starts->reset(before.list.annotations.head);
      for (const std::uint32_t label : *wanted) starts->want(label);
      std::vector<std::uint32_t> out;
      for (const std::uint32_t label : *wanted) starts->append(label, out);
    }
    here.swap(there);
    for (TokenStarts* starts : {&here, &there}) {
      starts->reset(after.list.annotations.head);
      for (const std::uint32_t label : c.wanted_after) starts->want(label);
      for (const auto& [label, ordinals] : asked) {
        std::vector<std::uint32_t> out;
        starts->append(label, out);
        EXPECT_EQ(out, ordinals) << c.what << ", label " << std::hex << label;
      }
    }
  }
}

}  // namespace

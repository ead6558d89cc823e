#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lid/lid_store.h"
#include "tests/lid/lid_fixture.h"

namespace tir::lid {
namespace {

using testing::codes;
using testing::options_of;
using testing::sample_network;
using testing::small_network;

std::string sections(LIDStore& store, const std::string& text) {
  return store.identify_language_sections(text.data(), text.size());
}

std::string section(std::size_t begin, std::size_t end, const std::string& language) {
  return "{\"begin_offset\":" + std::to_string(begin) + ",\"end_offset\":" + std::to_string(end) +
         ",\"language\":\"" + language + "\"}";
}

const std::string kEnglish = "the and the and this";  // 20 bytes, five English words
const std::string kFrench = "le et un le et";         // 14 bytes, five French words

TEST(LidSections, CutsAtBlankLinesAndMerges) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  };
  const std::string two = kEnglish + "\n\n" + kFrench;
  const std::string short_first = "le et un\n\n" + kEnglish;
  // French ahead on scores (margin 0.48), so valid, but weaker than 0.5.
  const std::string weak_french = "le et un the and 123";
  const std::vector<Case> cases{
      {"empty", "", "[]"},
      {"one line break", "the and le\nthis", "[" + section(0, 15, "EN") + "]"},
      {"two languages", two,
       "[" + section(0, 22, "EN") + "," + section(22, two.size(), "FR") + "]"},
      {"CR LF pairs", kEnglish + "\r\n\r\n" + kFrench,
       "[" + section(0, 24, "EN") + "," + section(24, 38, "FR") + "]"},
      // The cut waits until the section is longer than 18 bytes, wherever that falls.
      {"short first paragraph", short_first,
       "[" + section(0, 19, "FR") + "," + section(19, short_first.size(), "EN") + "]"},
      // Two words are too few to open a section.
      {"two-word paragraph", kEnglish + "\n\nle et\n\n" + kEnglish,
       "[" + section(0, 49, "EN") + "]"},
      // A weak section joins the one before, and then so does the next of that language.
      {"weak section", kEnglish + "\n\n" + weak_french + "\n\n" + kEnglish,
       "[" + section(0, 64, "EN") + "]"},
      {"nothing valid", "\xFF", "[" + section(0, 1, "invalid utf8") + "]"},
      {"nothing scored", "12345", "[" + section(0, 5, "EN") + "]"},
  };
  LIDStore store(small_network(), codes());
  for (const auto& c : cases) EXPECT_EQ(sections(store, c.text), c.json) << c.name;
}

TEST(LidSections, TextAndLongNamesOnRequest) {
  const std::string english = "the \"and\" the and this";
  const std::string french = kFrench + "\t\\";
  const std::string text = english + "\n\n" + french;
  const std::size_t cut = english.size() + 2;

  LIDStore with_text(small_network(), options_of({{"section_data", "true"}}));
  EXPECT_EQ(sections(with_text, text),
            "[{\"begin_offset\":0,\"end_offset\":" + std::to_string(cut) +
                ",\"language\":\"english\",\"text\":\"the \\\"and\\\" the and this\\n\\n\"},"
                "{\"begin_offset\":" +
                std::to_string(cut) + ",\"end_offset\":" + std::to_string(text.size()) +
                ",\"language\":\"french\",\"text\":\"le et un le et\\t\\\\\"}]");

  // Section texts stay UTF-8, so that the JSON parses: a byte that starts no character is
  // replaced.
  const std::string broken = sections(with_text, "the \xCE\xBB\xCE and\xFF");
  EXPECT_EQ(broken,
            "[{\"begin_offset\":0,\"end_offset\":12,\"language\":\"invalid utf8\","
            "\"text\":\"the \xCE\xBB\xEF\xBF\xBD and\xEF\xBF\xBD\"}]");
  EXPECT_EQ(nlohmann::json::parse(broken)[0]["language"], "invalid utf8");

  LIDStore named(small_network(), options_of({}));
  EXPECT_EQ(sections(named, text),
            "[" + section(0, cut, "english") + "," + section(cut, text.size(), "french") + "]");
  // The default language, reported for a text nothing decides, is named as well.
  EXPECT_EQ(sections(named, "12345"), "[" + section(0, 5, "english") + "]");
}

// A cut inside a UTF-8 sequence would make both pieces invalid text.
TEST(LidSections, NeverCutsInsideACharacter) {
  // Byte 19, where the section first grows past 18 bytes, is the second byte of "ό".
  const std::string text = "a\n\nλόγος θεός λόγος θεός";
  ASSERT_EQ(static_cast<unsigned char>(text[19]) & 0xC0, 0x80);
  LIDStore store(small_network(), codes());
  EXPECT_EQ(sections(store, text), "[" + section(0, text.size(), "EL") + "]");

  // Every first-line length puts the cut elsewhere in the Greek and Russian paragraphs.
  LIDStore sample(sample_network(), codes());
  const std::string greek = "Ο καιρός είναι πολύ καλός σήμερα και θα πάμε στην πόλη.";
  const std::string russian = "Сегодня очень хорошая погода, и мы идём в город.";
  for (std::size_t first = 0; first < 12; ++first) {
    const std::string mixed = std::string(first, 'x') + "\n\n" + greek + "\n\n" + russian;
    const auto json = nlohmann::json::parse(sections(sample, mixed));
    for (const auto& part : json) {
      const auto begin = part["begin_offset"].get<std::size_t>();
      EXPECT_NE(static_cast<unsigned char>(mixed[begin]) & 0xC0, 0x80) << first;
      EXPECT_NE(part["language"], "invalid utf8") << first;
    }
    EXPECT_EQ(json.back()["language"], "RU") << first;
  }
}

// Codes come from options and network outputs: the JSON stays well formed whatever they hold.
TEST(LidSections, LanguageIsEscaped) {
  LIDStore store(small_network(), options_of({{"language_codes", "EN,\"\\"},
                                              {"default_language", "\"\\"},
                                              {"long_names", "false"}}));
  const std::string json = sections(store, "12345");
  EXPECT_EQ(json, "[{\"begin_offset\":0,\"end_offset\":5,\"language\":\"\\\"\\\\\"}]");
  EXPECT_EQ(nlohmann::json::parse(json)[0]["language"], "\"\\");
}

TEST(LidSections, MixedLanguageParagraphs) {
  const std::vector<std::pair<std::string, std::string>> paragraphs{
      {"EN", "The weather is very good today and we will go to the city with our friends."},
      {"DE", "Das Wetter ist heute sehr gut und wir gehen mit unseren Freunden in die Stadt."},
      {"FR", "Le temps est très beau aujourd'hui et nous allons dans la ville avec nos amis."},
      {"ES", "El tiempo está muy bueno hoy y vamos a la ciudad con nuestros amigos."},
      {"NL", "Het weer is vandaag heel goed en wij gaan met onze vrienden naar de stad."},
      {"EL", "Ο καιρός είναι πολύ καλός σήμερα και θα πάμε στην πόλη με τους φίλους μας."},
      {"RU", "Сегодня очень хорошая погода, и мы идём в город с нашими друзьями."},
  };
  std::string text;
  std::string expected = "[";
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const std::size_t begin = text.size();
    text += paragraphs[i].second;
    if (i + 1 < paragraphs.size()) text += "\n\n";
    if (i != 0) expected += ",";
    expected += section(begin, text.size(), paragraphs[i].first);
  }
  expected += "]";
  LIDStore store(sample_network(), codes());
  EXPECT_EQ(sections(store, text), expected);
}

TEST(LidSections, PieceRules) {
  SectionDetectionResult piece;
  piece.found = true;
  piece.words = 3;
  EXPECT_TRUE(valid_condition(piece));
  piece.words = 2;
  EXPECT_FALSE(valid_condition(piece));
  piece.words = 3;
  piece.found = false;
  EXPECT_FALSE(valid_condition(piece));

  SectionDetectionResult running;
  running.probability = 0.9;
  running.words = 10;
  piece.probability = 0.5;
  piece.words = 4;
  piece.count = 2;
  update_probability(running, piece);
  EXPECT_EQ(running.probability, 0.9);
  EXPECT_EQ(running.words, 4);
  EXPECT_EQ(running.count, 2);
  piece.probability = 0.7;
  update_probability(running, piece);
  EXPECT_DOUBLE_EQ(running.probability, 0.8);
}

}  // namespace
}  // namespace tir::lid

// Language identification as a host sees it: only the public header and the shared library,
// over the generated sample package.
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/tir_api.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// VEXLAN_SAMPLE_TRIMEL has to come from the build as a string naming the sample package; the
// fixture also uses its parent directory as the engine's root_path.
const fs::path kPackage = VEXLAN_SAMPLE_TRIMEL;

// The search for the terminator stays inside the array, so a message that fills it completely is
// still read within bounds. The fallback length is written out as 1024 and has to agree with the
// array's size.
std::string message_of(const tir_exception& error) {
  const void* end = std::memchr(error.message, '\0', sizeof(error.message));
  return end != nullptr ? std::string(error.message) : std::string(error.message, 1024);
}

tir_object* make_engine(const fs::path& root, const fs::path& trimel) {
  const std::string options =
      "{\"root_path\":\"" + root.string() + "\",\"trimel\":\"" + trimel.string() + "\"}";
  // Zeroing the record first makes type 0 mean that the call reported nothing. The check below is
  // EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a function that
  // returns a value.
  tir_exception error{};
  tir_object* engine = tir_api_get_engine(options.c_str(), options.size(), &error);
  EXPECT_EQ(error.type, 0) << message_of(error);
  return engine;
}

// Owns one engine over the sample package and every handle made through lid(). Section results are
// not tracked here, so a test that asks for them releases them itself.
class LidHost : public ::testing::Test {
 protected:
  LidHost() : engine(make_engine(kPackage.parent_path(), kPackage)) {}
  ~LidHost() override {
    for (tir_object* handle : handles) tir_api_dec_ref(handle, nullptr);
    tir_api_dec_ref(engine, nullptr);
  }

  tir_object* lid(const std::string& options) {
    tir_exception error{};
    tir_object* handle = tir_api_get_lid_engine(engine, options.c_str(), options.size(), &error);
    EXPECT_EQ(error.type, 0) << message_of(error);
    // Only real handles are recorded, so a failed creation leaves nothing for the destructor to
    // release.
    if (handle != nullptr) handles.push_back(handle);
    return handle;
  }

  static std::string identify(tir_object* handle, const std::string& text) {
    char buffer[64];
    tir_exception error{};
    const size_t length =
        tir_api_language_identification(handle, text.data(), text.size(), buffer, 64, &error);
    EXPECT_EQ(error.type, 0) << message_of(error);
    EXPECT_LT(length, 64u);
    // The string is built from the returned length, not from a terminator, because the API writes
    // none when the name exactly fills the buffer.
    return std::string(buffer, length);
  }

  // Members are initialised in declaration order, so both environment overrides must stay above
  // engine: they are then in place before make_engine runs, and are undone only after the
  // destructor body has released the engine.
  ScopedEnv no_trimel{"VEXLAN_TRIMEL", nullptr};
  ScopedEnv no_root{"VEXLAN_ROOT", nullptr};
  tir_object* engine;
  std::vector<tir_object*> handles;
};

TEST_F(LidHost, NamesTheLanguageOfSentences) {
  struct Case {
    const char* code;
    const char* name;
    const char* text;
  };
  const std::vector<Case> cases{
      {"EN", "english", "There was no time to see the city, but we will come back next year."},
      {"DE", "german", "Wir haben heute keine Zeit, aber wir kommen morgen wieder."},
      {"FR", "french", "Nous avons été très contents de voir la ville avec nos amis."},
      {"ES", "spanish", "Ellos tienen mucho tiempo porque hoy no hay clase."},
      {"NL", "dutch", "Wij hebben vandaag geen tijd, maar morgen komen we weer."},
      {"EL", "greek", "Εμείς δεν έχουμε χρόνο σήμερα, αλλά θα έρθουμε αύριο."},
      {"RU", "russian", "Сегодня у нас нет времени, но мы придём завтра."},
  };
  tir_object* codes = lid("{\"long_names\":\"false\"}");
  // Empty options are accepted and give long names, which is why the code form has to be requested
  // explicitly. The option's value is the string "false", not a JSON boolean.
  tir_object* names = lid("");
  ASSERT_NE(codes, nullptr);
  ASSERT_NE(names, nullptr);
  for (const auto& c : cases) {
    EXPECT_EQ(identify(codes, c.text), c.code) << c.text;
    EXPECT_EQ(identify(names, c.text), c.name) << c.text;
  }
}

TEST_F(LidHost, BoundedCopyOfTheLanguage) {
  tir_object* handle = lid("{\"long_names\":\"false\"}");
  const std::string text = "the weather is very good today";
  struct Case {
    size_t size;
    // One byte past the given size is compared as well, so a write beyond the limit would replace
    // the '#' filler and fail the case.
    std::string bytes;  // the buffer afterwards, up to size + 1 bytes
  };
  const std::vector<Case> cases{
      {0, "#"},
      {1, "E#"},
      {2, "EN#"},  // exactly as long: no terminator
      {3, std::string("EN\0#", 4)},
      {5, std::string("EN\0\0\0#", 6)},
  };
  for (const auto& c : cases) {
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    tir_exception error{};
    // The result is the full length of the name, 2 for "EN", even when the buffer holds less. A
    // caller can therefore detect truncation, or pass a null buffer of size 0 to ask for the
    // length alone.
    EXPECT_EQ(
        tir_api_language_identification(handle, text.data(), text.size(), buffer, c.size, &error),
        2u)
        << c.size;
    EXPECT_EQ(std::string(buffer, c.size + 1), c.bytes) << c.size;
  }
  tir_exception error{};
  EXPECT_EQ(tir_api_language_identification(handle, text.data(), text.size(), nullptr, 0, &error),
            2u);
  EXPECT_EQ(error.type, 0);
}

TEST_F(LidHost, SectionResultsLiveWithTheirHandle) {
  tir_object* handle = lid("{\"long_names\":\"false\"}");
  const std::string english = "The weather is very good today and we will go to the city.";
  const std::string german = "Das Wetter ist heute sehr gut und wir gehen in die Stadt.";
  const std::string text = english + "\n\n" + german;
  // Sections are contiguous byte ranges with an exclusive end, and the blank line belongs to the
  // section before it. The English text has 58 bytes and the German 57, so the ranges are 0 to 60
  // and 60 to 117.
  const std::string expected =
      "[{\"begin_offset\":0,\"end_offset\":" + std::to_string(english.size() + 2) +
      ",\"language\":\"EN\"},{\"begin_offset\":" + std::to_string(english.size() + 2) +
      ",\"end_offset\":" + std::to_string(text.size()) + ",\"language\":\"DE\"}]";

  tir_exception error{};
  tir_object* first =
      tir_api_language_identification_section(handle, text.data(), text.size(), &error);
  ASSERT_NE(first, nullptr) << message_of(error);
  const char* json = tir_api_language_identification_section_json(first);
  EXPECT_EQ(std::string(json), expected);

  // Other calls, and other results, leave the text where it is.
  tir_object* second = tir_api_language_identification_section(handle, "", 0, &error);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(tir_api_language_identification_section_json(second), "[]");
  identify(handle, german);
  // Both sides are const char*, so this compares addresses: the same result must hand back the
  // same buffer, not merely equal text.
  EXPECT_EQ(tir_api_language_identification_section_json(first), json);
  EXPECT_EQ(std::string(json), expected);

  EXPECT_EQ(tir_api_dec_ref(second, nullptr), 0);
  EXPECT_EQ(std::string(tir_api_language_identification_section_json(first)), expected);
  EXPECT_EQ(tir_api_dec_ref(first, nullptr), 0);
  // A null result yields an empty string rather than a null pointer.
  EXPECT_STREQ(tir_api_language_identification_section_json(nullptr), "");
}

TEST_F(LidHost, TheHandleOutlivesTheEngineHandle) {
  tir_object* handle = lid("{\"long_names\":\"false\"}");
  // The language handle must keep working after the caller's engine reference is gone. A new
  // engine goes into the member so that the destructor has a valid reference to release.
  tir_api_dec_ref(engine, nullptr);
  engine = make_engine(kPackage.parent_path(), kPackage);
  EXPECT_EQ(identify(handle, "Het weer is vandaag heel goed en wij gaan naar de stad."), "NL");
}

TEST_F(LidHost, FailuresArriveAsRecords) {
  tir_object* handle = lid("{}");
  struct Case {
    const char* name;
    tir_object* engine;
    std::string options;
    int type;
    std::string message;  // whole, or its beginning when it ends in "..."
  };
  const std::vector<Case> cases{
      {"null engine", nullptr, "", 1, "Engine has not been initialized."},
      {"not an engine", handle, "", 1, "Engine has not been initialized."},
      {"bad default", engine, "{\"default_language\":\"XX\"}", 1,
       "Invalid default_language option, or is not in the default set: [XX]"},
      {"default outside the codes", engine, "{\"language_codes\":\"FR,DE\"}", 1,
       "Invalid default_language option, or is not in the default set: [EN]"},
      {"option of another type", engine, "{\"long_names\":true}", 1,
       "Invalid language identification option [long_names]: ..."},
      {"not JSON", engine, "{long_names", 2, ""},
  };
  for (const auto& c : cases) {
    tir_exception error{};
    EXPECT_EQ(tir_api_get_lid_engine(c.engine, c.options.c_str(), c.options.size(), &error),
              nullptr)
        << c.name;
    EXPECT_EQ(error.type, c.type) << c.name;
    const std::string message = message_of(error);
    if (c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "...") == 0) {
      // Searching backwards from position 0 can only match at the start, so this is a prefix test
      // on the expected text without its three dots.
      EXPECT_EQ(message.rfind(c.message.substr(0, c.message.size() - 3), 0), 0u) << message;
    } else if (!c.message.empty()) {
      EXPECT_EQ(message, c.message) << c.name;
    }
  }

  char buffer[16];
  tir_exception error{};
  EXPECT_EQ(tir_api_language_identification(nullptr, "the", 3, buffer, 16, &error), 0u);
  EXPECT_EQ(error.type, 1);
  EXPECT_EQ(message_of(error), "Language identification has not been initialized.");
  // Each reset ensures that the type checked next was set by the following call and not left over
  // from the previous one.
  error = tir_exception{};
  EXPECT_EQ(tir_api_language_identification(engine, "the", 3, buffer, 16, &error), 0u);
  EXPECT_EQ(error.type, 1);
  error = tir_exception{};
  // Null text with a non-zero length is reported as type 4, apart from the type 1 given for a
  // wrong or null handle.
  EXPECT_EQ(tir_api_language_identification(handle, nullptr, 3, buffer, 16, &error), 0u);
  EXPECT_EQ(error.type, 4);
  error = tir_exception{};
  EXPECT_EQ(tir_api_language_identification_section(handle, nullptr, 3, &error), nullptr);
  EXPECT_EQ(error.type, 4);
  error = tir_exception{};
  EXPECT_EQ(tir_api_language_identification_section(nullptr, "the", 3, &error), nullptr);
  EXPECT_EQ(error.type, 1);
}

TEST_F(LidHost, MissingNetworkFailsTheHandle) {
  TempDir dir;
  fs::create_directories(dir.path() / "trimel");
  // An engine over an empty package directory is still created without error; the missing data
  // shows only when language identification is requested. This engine is not the fixture's, so the
  // test releases it.
  tir_object* bare = make_engine(dir.path(), dir.path() / "trimel");
  tir_exception error{};
  EXPECT_EQ(tir_api_get_lid_engine(bare, nullptr, 0, &error), nullptr);
  EXPECT_EQ(error.type, 1);
  EXPECT_EQ(message_of(error), "Could not load language identification data. [lid.fst]");
  tir_api_dec_ref(bare, nullptr);
}

TEST_F(LidHost, AnyBytesGiveAnAnswer) {
  tir_object* handle = lid("{\"long_names\":\"false\"}");
  // The length of 25 covers 24 characters plus the literal's own terminator, so NUL bytes occur
  // both between the words and at the end.
  EXPECT_EQ(identify(handle, std::string("the\0weather\0is\0very\0good", 25)), "EN");
  // 0xC3 opens a two-byte UTF-8 sequence, but a space follows it. The outcome arrives as the
  // language text, with error type 0, since identify() checks for that.
  EXPECT_EQ(identify(handle, "the weather \xC3 is good"), "invalid utf8");
  // Empty text yields the default language.
  EXPECT_EQ(identify(handle, ""), "EN");

  // The fixed seed makes the megabyte of noise identical on every run, so a failure can be
  // reproduced.
  std::mt19937 random(7);
  std::string noise(1 << 20, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  EXPECT_EQ(identify(handle, noise), "invalid utf8");
  tir_exception error{};
  tir_object* result =
      tir_api_language_identification_section(handle, noise.data(), noise.size(), &error);
  ASSERT_NE(result, nullptr) << message_of(error);
  // Only the opening bracket is checked, which leaves open how such noise is divided into
  // sections.
  EXPECT_EQ(tir_api_language_identification_section_json(result)[0], '[');
  tir_api_dec_ref(result, nullptr);
}

// The lookup needs no engine, hence no fixture. Lower-case codes are accepted, and an unknown code
// gives "not-supported" without an error, whereas a null code gives a null result and type 4.
TEST(LidHostLongname, NamesOfCodes) {
  tir_exception error{};
  EXPECT_STREQ(tir_api_language_longname("EN", &error), "english");
  EXPECT_STREQ(tir_api_language_longname("nl", &error), "dutch");
  EXPECT_STREQ(tir_api_language_longname("QQ", &error), "not-supported");
  EXPECT_EQ(error.type, 0);
  EXPECT_EQ(tir_api_language_longname(nullptr, &error), nullptr);
  EXPECT_EQ(error.type, 4);
}

}  // namespace

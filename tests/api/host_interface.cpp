// The C interface as a host sees it: only the public header, only the shared library.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/tir_api.h"
#include "tests/support/temp_dir.h"

// Drives engine creation, reference counting and error reporting through the exported C calls,
// partly by way of three functions compiled as C, which need C linkage here to be found. Each
// fixture test gets its own data root and passes it in the options JSON, while the environment
// variables that could also name folders are held unset. Failures are read from the record the
// caller supplies. The last test gives no options and compares the root the library logs with the
// place it was loaded from.
extern "C" int host_engine_counts(const char* options, tir_exception* error);
extern "C" int host_library_is_recent_enough(void);
extern "C" const char* host_error_kind(const tir_exception* error);

namespace {

namespace fs = std::filesystem;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// What a C host reads of the message: the text up to its terminator.
std::string message_of(const tir_exception& error) {
  // The search is bounded by the array, so a record without terminator fails the expectation
  // instead of being read past its end.
  const void* end = std::memchr(error.message, '\0', sizeof(error.message));
  EXPECT_NE(end, nullptr) << "the message has no terminator";
  return end != nullptr ? std::string(error.message) : std::string();
}

// A data root per test, named through the options; no environment.
class Host : public ::testing::Test {
 protected:
  Host() : root(dir.path() / "root") { fs::create_directories(root / "trimel"); }

  // The path enters the JSON text unescaped, so it must hold no quote or backslash.
  std::string options() const { return "{\"root_path\":\"" + root.string() + "\"}"; }

  TempDir dir;
  fs::path root;
  ScopedEnv no_root{"VEXLAN_ROOT", nullptr};
  ScopedEnv no_trimel{"VEXLAN_TRIMEL", nullptr};
  ScopedEnv no_plugin_dir{"VEXLAN_PLUGIN_DIR", nullptr};
};

TEST_F(Host, PlainCHostMakesAndReleasesAnEngine) {
  tir_exception error;
  // The count starts at 1, add_ref makes it 2 and the two releases leave 1 and 0, so construct
  // must not change it.
  EXPECT_EQ(host_engine_counts(options().c_str(), &error), 10);
  EXPECT_EQ(error.type, 0);
}

// The library answers the version its header states, so a host built with this header finds
// every call it knows.
TEST_F(Host, LibraryStatesTheInterfaceVersionOfItsHeader) {
  EXPECT_EQ(tir_api_version(), TIR_API_VERSION);
  EXPECT_EQ(host_library_is_recent_enough(), 1);
}

TEST_F(Host, FailuresArriveAsTypedTerminatedRecords) {
  const std::string missing = (dir.path() / "missing").string();
  struct Case {
    std::string options;
    tir_error_type type;
    const char* kind;     // what a C host switching on the named types reads
    std::string message;  // the whole message, or its beginning when `prefix_only`
    bool prefix_only;
  };
  const std::vector<Case> cases{
      {"{\"root_path\":\"" + missing + "\"}", TIR_ERROR_TIR, "engine",
       "qel root path option is not valid path [" + missing + "]", false},
      {"{\"root_path\":\"" + root.string() + "\",\"trimel\":\"" + missing + "\"}", TIR_ERROR_TIR,
       "engine", "trimel data path is not valid [" + missing + "]", false},
      {"{\"root_path\":", TIR_ERROR_STANDARD, "standard",
       "[json.exception.parse_error.101] parse error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    tir_exception error;
    EXPECT_EQ(host_engine_counts(c.options.c_str(), &error), -1);
    EXPECT_EQ(error.type, c.type);
    EXPECT_STREQ(host_error_kind(&error), c.kind);
    const std::string message = message_of(error);
    EXPECT_EQ(c.prefix_only ? message.substr(0, c.message.size()) : message, c.message);
  }
}

TEST_F(Host, LongMessagesAreCutAndStillTerminated) {
  const std::string missing = (dir.path() / std::string(1500, 'd')).string();
  const std::string options = "{\"root_path\":\"" + missing + "\"}";
  tir_exception error{};
  EXPECT_EQ(tir_api_get_engine(options.c_str(), options.size(), &error), nullptr);
  EXPECT_EQ(error.type, 1);
  const std::string full = "qel root path option is not valid path [" + missing + "]";
  // The full text has more than 1500 characters; the first 1023 must survive unchanged.
  EXPECT_EQ(message_of(error), full.substr(0, 1023));
}

TEST_F(Host, CountsAreSafeAcrossThreads) {
  tir_exception error{};
  const std::string json = options();
  tir_object* engine = tir_api_get_engine(json.c_str(), json.size(), &error);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->count, 1);
  std::vector<std::thread> owners;
  for (int t = 0; t < 4; ++t) {
    // Each add is paired with a release and the main thread keeps its own reference, so the count
    // never falls to 0 while the threads run. A lost update would show as a final count other than
    // 1.
    owners.emplace_back([engine] {
      for (int i = 0; i < 1000; ++i) {
        tir_api_add_ref(engine, nullptr);
        tir_api_dec_ref(engine, nullptr);
      }
    });
  }
  for (auto& owner : owners) owner.join();
  EXPECT_EQ(engine->count, 1);
  EXPECT_EQ(tir_api_dec_ref(engine, &error), 0);
  EXPECT_EQ(error.type, 0);
}

// The logger callback is a plain function without captures, so its lines are collected in static
// storage.
std::vector<std::string>& root_lines() {
  static std::vector<std::string> lines;
  return lines;
}

void record_root_line(unsigned short, const char* message) {
  // 15 is the length of the prefix up to and including the bracket.
  if (std::strncmp(message, "VEXLAN_ROOT : [", 15) == 0) root_lines().emplace_back(message);
}

TEST_F(Host, WithoutAnyRootTheLibraryFolderDecides) {
  Dl_info library;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&tir_api_get_engine), &library), 0);
  // Two levels up from the library file: /x/lib/name.so gives /x, with symbolic links in the
  // folder resolved first.
  const fs::path expected = fs::canonical(fs::path(library.dli_fname).parent_path()).parent_path();

  ASSERT_TRUE(tir_api_add_logger(256, "info", &record_root_line));
  const std::string trimel = (root / "trimel").string();
  ScopedEnv data("VEXLAN_TRIMEL", trimel.c_str());
  tir_exception error{};
  tir_object* engine = tir_api_get_engine(nullptr, 0, &error);
  ASSERT_NE(engine, nullptr) << error.message;
  EXPECT_EQ(tir_api_dec_ref(engine, &error), 0);
  // Comparing the whole vector also proves that the line was logged exactly once.
  EXPECT_EQ(root_lines(), std::vector<std::string>{"VEXLAN_ROOT : [" + expected.string() + "]"});
}

}  // namespace

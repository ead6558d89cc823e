/*
 * Checks the layer that lets C hosts call the C++ library: exceptions become a type and a message
 * in the caller's record while the call returns a failure value, text is copied to and from caller
 * memory, and objects live by reference counts. The first tests call the helpers directly, and the
 * last ones go through the engine export with a temporary data root. Error records start filled
 * with 'x', so a test can tell bytes that were written from bytes left alone.
 */
#include "api/frame.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <ios>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/copy_out.h"
#include "api/engine_handle.h"
#include "api/thread_buffers.h"
#include "api/tir_api.h"
#include "foundation/exception.h"
#include "foundation/json_throw_exception.h"
#include "foundation/options.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// The tir exceptions below are thrown with a stream, not a string, so the message is wrapped in
// one first.
std::ostringstream text(const std::string& message) {
  std::ostringstream out;
  out << message;
  return out;
}

// The message starts with no terminator anywhere, so a missing terminator or an uncleared tail
// shows up in the checks.
tir_exception fresh_record() {
  tir_exception record;
  record.type = 0;
  std::memset(record.message, 'x', sizeof(record.message));
  return record;
}

// The record's message field read as C hosts read it.
std::string message_of(const tir_exception& record) {
  // The length is bounded by the field, because a record nobody wrote to has no zero byte to stop
  // at.
  return std::string(record.message, ::strnlen(record.message, sizeof(record.message)));
}

// The lengths lie on both sides of the limit of 1023 kept bytes: 1023 is kept whole, while 1024
// and 4000 are cut to 1023. The rest of the field must be zero to its end, not just the byte after
// the text; for length 5 that means every byte from index 5 on.
TEST(ErrorRecord, MessageIsCutToFitAndAlwaysTerminated) {
  for (const std::size_t length : {0u, 1u, 5u, 1022u, 1023u, 1024u, 1025u, 4000u}) {
    SCOPED_TRACE(length);
    std::string message(length, 'm');
    // The letters change with the position, so a copy that starts at the wrong place does not pass
    // by accident.
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>('a' + i % 26);
    tir_exception record = fresh_record();
    tir::api::set_exception(&record, 3, message.c_str());
    EXPECT_EQ(record.type, 3);
    const std::size_t kept = std::min<std::size_t>(length, 1023);
    EXPECT_EQ(std::string(record.message, kept), message.substr(0, kept));
    for (std::size_t i = kept; i < sizeof(record.message); ++i) {
      ASSERT_EQ(record.message[i], '\0') << "byte " << i;
    }
  }
}

// A host may pass no record: the error text is then dropped, but the exception still must not get
// out and the failure value still comes back.
TEST(ErrorRecord, NullRecordIsLeftAlone) {
  tir::api::set_exception(nullptr, 1, "ignored");
  EXPECT_EQ(tir::api::guarded<int>(nullptr, -1, []() -> int { throw std::runtime_error("x"); }),
            -1);
}

// The object is never closed, so the parser throws. The table below uses this function twice, to
// raise the error and to learn its text.
void parse_broken_json() {
  const nlohmann::json value = nlohmann::json::parse("{");
  (void)value;
}

struct Thrown {
  const char* name;
  std::function<void()> raise;
  std::int32_t type;
  std::string message;
};

// The most derived match decides: a JSONThrowException is also a tir::Exception, yet gives 5 and
// not 1. Classes derived from runtime_error give 3 like their base, those derived from logic_error
// give 4, and other standard exceptions, or a thrown int, give 2. Handlers must therefore be tried
// from the special to the general.
TEST(ExceptionFrame, EachClassGivesItsType) {
  const std::vector<Thrown> cases{
      {"JSON error, though a tir::Exception",
       [] { throw tir::JSONThrowException(text("{\"error\":1}")); }, 5, "{\"error\":1}"},
      {"tir::Exception", [] { throw tir::Exception(text("plain [x]")); }, 1, "plain [x]"},
      {"fatal error", [] { throw tir::FatalException(text("fatal")); }, 3, "fatal"},
      {"runtime error", [] { throw std::runtime_error("runtime"); }, 3, "runtime"},
      {"stream failure", [] { throw std::ios_base::failure("stream"); }, 3,
       std::ios_base::failure("stream").what()},
      {"logic error", [] { throw std::logic_error("logic"); }, 4, "logic"},
      {"out of range", [] { throw std::out_of_range("range"); }, 4, "range"},
      {"JSON library", parse_broken_json, 2,
       [] {
         // The expected text is taken from the library as the test runs, so a change in its
         // wording does not break the case.
         try {
           parse_broken_json();
         } catch (const std::exception& e) {
           return std::string(e.what());
         }
         return std::string();
       }()},
      {"bad_alloc", [] { throw std::bad_alloc(); }, 2, std::bad_alloc().what()},
      {"bad_weak_ptr", [] { throw std::bad_weak_ptr(); }, 2, "bad_weak_ptr"},
      {"not a standard exception", [] { throw 42; }, 2, "unknown exception"},
  };
  for (const Thrown& c : cases) {
    SCOPED_TRACE(c.name);
    tir_exception record = fresh_record();
    // The body would return 1 if the raise came back, so -7 can only be the failure value handed
    // to the guard.
    const int result = tir::api::guarded<int>(&record, -7, [&] {
      c.raise();
      return 1;
    });
    EXPECT_EQ(result, -7);
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(message_of(record), c.message);
  }
}

TEST(ExceptionFrame, SuccessLeavesTheRecordUntouched) {
  tir_exception record = fresh_record();
  EXPECT_EQ(tir::api::guarded<int>(&record, -1, [] { return 5; }), 5);
  EXPECT_EQ(record.type, 0);
  // The whole field is compared by size, as it has no terminator. A call that succeeds does not
  // clear the message, so hosts must look at the type before reading it.
  EXPECT_EQ(std::string(record.message, sizeof(record.message)),
            std::string(sizeof(record.message), 'x'));

  bool ran = false;
  tir::api::guarded(&record, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(record.type, 0);
}

// A null pointer counts as empty text only when its length is given as 0. Null with a length of 3,
// or null where a terminated string is expected, fails with type 4 and this exact message. When a
// length is given it decides where the text ends, so zero bytes inside the text are kept.
TEST(ExceptionFrame, NullTextArguments) {
  const std::string null_text = "basic_string::_S_construct null not valid";
  struct Case {
    const char* name;
    std::function<std::string()> read;
    bool fails;
    std::string value;
  };
  const std::vector<Case> cases{
      {"null with a length", [] { return tir::api::text_argument(nullptr, 3); }, true, ""},
      {"null without a length", [] { return tir::api::text_argument(nullptr, 0); }, false, ""},
      {"text by length", [] { return tir::api::text_argument("abc", 2); }, false, "ab"},
      {"bytes after a zero", [] { return tir::api::text_argument("a\0b", 3); }, false,
       std::string("a\0b", 3)},
      {"null terminated text", [] { return tir::api::text_argument(nullptr); }, true, ""},
      {"terminated text", [] { return tir::api::text_argument("abc"); }, false, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tir_exception record = fresh_record();
    std::string value;
    tir::api::guarded(&record, [&] { value = c.read(); });
    if (c.fails) {
      EXPECT_EQ(record.type, 4);
      EXPECT_EQ(message_of(record), null_text);
    } else {
      EXPECT_EQ(record.type, 0);
      EXPECT_EQ(value, c.value);
    }
  }
}

// The length goes both ways: it brings in the room without the terminator and takes out the full
// size of the text, copied or not. For "abc" with room 2 nothing is written and the length becomes
// 3, so the caller can get a larger buffer and ask again.
TEST(CopyOut, SizeTestedCopy) {
  struct Case {
    std::string text;
    std::size_t room;  // bytes before the terminator
    bool copied;
  };
  const std::vector<Case> cases{
      {"abc", 3, true}, {"abc", 10, true}, {"abc", 2, false}, {"", 0, true}, {"a", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.room));
    // One byte more than the room, for the terminator: room 3 means a buffer of 4 bytes.
    std::string buffer(c.room + 1, '#');
    std::size_t length = c.room;
    EXPECT_EQ(tir::api::copy_sized(c.text, buffer.data(), &length), c.copied);
    EXPECT_EQ(length, c.text.size());
    if (c.copied) {
      EXPECT_EQ(buffer.substr(0, c.text.size() + 1), c.text + '\0');
    } else {
      EXPECT_EQ(buffer, std::string(c.room + 1, '#'));
    }
  }
  // With no buffer the call only reports the size, even though a length of 10 would be enough for
  // the text.
  std::size_t length = 10;
  EXPECT_FALSE(tir::api::copy_sized("abc", nullptr, &length));
  EXPECT_EQ(length, 3u);
  EXPECT_FALSE(tir::api::copy_sized("abc", nullptr, nullptr));
}

// Here the size counts the whole buffer, and bytes after the text are filled with zeros. The
// result is the full text length, whatever was copied: "english" into 3 bytes leaves "eng" and
// gives 7. A result equal to or above the size therefore means there is no terminator.
TEST(CopyOut, BoundedCopy) {
  struct Case {
    std::string text;
    std::size_t size;
    std::string buffer;  // all `size` bytes afterwards
  };
  const std::vector<Case> cases{
      {"en", 5, std::string("en\0\0\0", 5)},
      {"english", 7, "english"},  // fills the buffer: no terminator
      {"english", 3, "eng"},
      {"", 2, std::string("\0\0", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.size));
    std::string buffer(c.size, '#');
    EXPECT_EQ(tir::api::copy_bounded(c.text, buffer.data(), c.size), c.text.size());
    EXPECT_EQ(buffer, c.buffer);
  }
  EXPECT_EQ(tir::api::copy_bounded("abc", nullptr, 0), 3u);
}

TEST(ThreadBuffers, EachThreadHasItsOwnEmptyBuffers) {
  tir::api::ThreadBuffers& mine = tir::api::thread_buffers();
  mine.engine_info_data = "main";
  mine.pipline_data = "pipeline";
  // Stands for a pointer a host keeps after a call. It must survive writes by another thread to
  // its buffer of the same name, and writes by this thread to a different buffer.
  const char* kept = mine.engine_info_data.c_str();
  std::string seen_info = "unset";
  std::string seen_pipeline = "unset";
  std::thread other([&] {
    tir::api::ThreadBuffers& theirs = tir::api::thread_buffers();
    seen_info = theirs.engine_info_data;
    seen_pipeline = theirs.pipline_data;
    theirs.engine_info_data = "other thread";
  });
  // The strings the thread fills may be read only once it has ended.
  other.join();
  EXPECT_EQ(seen_info, "");
  EXPECT_EQ(seen_pipeline, "");
  EXPECT_STREQ(kept, "main");
  EXPECT_EQ(&tir::api::thread_buffers(), &mine);

  // Another buffer of the same thread does not disturb it either.
  mine.tl_languages = "languages";
  EXPECT_STREQ(kept, "main");
}

// A handle object that counts its destructions.
class Counted : public tir::api::Object {
 public:
  // Only a reference to the counter is kept, so the counter must outlive the object; the tests
  // declare it before the handle.
  explicit Counted(std::atomic<int>& destroyed) : destroyed(destroyed) {}
  ~Counted() override { ++destroyed; }
  std::atomic<int>& destroyed;
};

TEST(ReferenceCounts, LastReleaseDestroys) {
  std::atomic<int> destroyed{0};
  // Ownership moves from the unique_ptr to the handle, which starts with one reference belonging
  // to the caller.
  tir_object* handle = tir::api::hand_out(std::make_unique<Counted>(destroyed));
  EXPECT_EQ(handle->count, 1);
  tir_exception record = fresh_record();
  tir_api_construct(handle, &record);
  tir_api_add_ref(handle, &record);
  // The construct call adds no reference, so the count is 1 + 1 from add_ref. Each release below
  // returns the number left, and the object is destroyed by the one that returns 0.
  EXPECT_EQ(handle->count, 2);
  EXPECT_EQ(tir_api_dec_ref(handle, &record), 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(tir_api_dec_ref(handle, &record), 0);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(record.type, 0);

  // Null handles are accepted: adding does nothing harmful, and releasing gives 0.
  tir_api_add_ref(nullptr, &record);
  EXPECT_EQ(tir_api_dec_ref(nullptr, &record), 0);
}

TEST(ReferenceCounts, ConcurrentOwnersDestroyExactlyOnce) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> destroyed{0};
    tir_object* handle = tir::api::hand_out(std::make_unique<Counted>(destroyed));
    constexpr int kThreads = 8;
    constexpr int kReferences = 200;
    // The references are taken before any thread starts: 1 + 8 * 200 = 1601. Each turn of a
    // thread's loop adds one and drops two, so the threads use up 1600 and the first one stays. No
    // release inside a thread may therefore see 0, and the release after the joins must destroy
    // the object.
    for (int i = 0; i < kThreads * kReferences; ++i) tir_api_add_ref(handle, nullptr);
    std::atomic<int> zeros{0};
    std::vector<std::thread> owners;
    for (int t = 0; t < kThreads; ++t) {
      owners.emplace_back([&] {
        for (int i = 0; i < kReferences; ++i) {
          tir_api_add_ref(handle, nullptr);
          tir_api_dec_ref(handle, nullptr);
          if (tir_api_dec_ref(handle, nullptr) == 0) ++zeros;
        }
      });
    }
    for (auto& owner : owners) owner.join();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(tir_api_dec_ref(handle, nullptr), 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(zeros, 0);
  }
}

// A data root per test and no environment.
class EngineExport : public ::testing::Test {
 protected:
  EngineExport() : root(dir.path() / "root") { fs::create_directories(root / "trimel"); }

  std::string options(nlohmann::json extra = nlohmann::json::object()) const {
    // Set last, so the test's own root replaces any root_path given in the extra options.
    extra["root_path"] = root.string();
    return extra.dump();
  }

  // Declared before root, whose path is built from it in the constructor.
  TempDir dir;
  fs::path root;
  ScopedEnv no_root{"VEXLAN_ROOT", nullptr};
  ScopedEnv no_trimel{"VEXLAN_TRIMEL", nullptr};
  ScopedEnv no_plugin_dir{"VEXLAN_PLUGIN_DIR", nullptr};
};

// The handle holds only a share of the engine. Releasing it destroys the handle, but the engine
// stays until the last shared_ptr to it is gone.
TEST_F(EngineExport, HandleWrapsAnEngineThatOutlivesIt) {
  tir_exception record = fresh_record();
  const std::string json = options();
  tir_object* handle = tir_api_get_engine(json.c_str(), json.size(), &record);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(record.type, 0);
  EXPECT_EQ(handle->count, 1);

  tir::Engine* engine = get_engine(handle);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->root_path, root.string());
  // What an analyzer or a domain keeps of the engine.
  std::shared_ptr<tir::Engine> shared = engine->shared_from_this();
  // A weak_ptr sees whether the engine is alive without keeping it alive itself.
  std::weak_ptr<tir::Engine> watch = shared;
  EXPECT_EQ(tir_api_dec_ref(handle, &record), 0);
  EXPECT_FALSE(watch.expired());
  shared.reset();
  EXPECT_TRUE(watch.expired());

  EXPECT_EQ(get_engine(nullptr), nullptr);
}

TEST_F(EngineExport, FailuresReachTheRecord) {
  const std::string missing = (dir.path() / "missing").string();
  const std::string not_json = "{\"root_path\":";
  std::string parse_message;
  // The expected message comes from converting the same broken text directly, so the parser's
  // wording is not written down here.
  try {
    tir::convert_string_to_api_options(not_json);
  } catch (const std::exception& e) {
    parse_message = e.what();
  }
  struct Case {
    std::string options;
    std::int32_t type;
    std::string message;
  };
  const std::vector<Case> cases{
      {not_json, 2, parse_message},
      {nlohmann::json{{"root_path", missing}}.dump(), 1,
       "qel root path option is not valid path [" + missing + "]"},
      {options({{"trimel", missing}}), 1, "trimel data path is not valid [" + missing + "]"},
      {options({{"resource_manager_config", "{\"x\":1}"}}), 1,
       "Unkown section [x] in purge info option:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    tir_exception record = fresh_record();
    EXPECT_EQ(tir_api_get_engine(c.options.c_str(), c.options.size(), &record), nullptr);
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(message_of(record), c.message);
    EXPECT_EQ(tir_api_get_engine(c.options.c_str(), c.options.size(), nullptr), nullptr)
        << "without a record the failure value still comes back";
  }
}

TEST_F(EngineExport, NullOrEmptyOptionsAreAnEmptyStore) {
  // The fixture cleared this variable; it is set again for this test because, with no options, the
  // root can come only from the environment.
  ScopedEnv root_variable("VEXLAN_ROOT", root.c_str());
  for (const char* json : {static_cast<const char*>(nullptr), ""}) {
    tir_exception record = fresh_record();
    tir_object* handle = tir_api_get_engine(json, 0, &record);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(get_engine(handle)->root_path, root.string());
    // The data path is stored in resolved form, unlike the root path, so the expected value is
    // made canonical before they are compared.
    EXPECT_EQ(get_engine(handle)->data_paths.front(), fs::canonical(root / "trimel").string());
    EXPECT_EQ(tir_api_dec_ref(handle, &record), 0);
  }
}

}  // namespace

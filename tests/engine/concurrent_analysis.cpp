// Documents on different threads share one engine, its language module and one analyzer. Built
// on its own so that the thread-sanitizer build (scripts/check-sanitizers.sh) compiles only this.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/analyzer_handle.h"
#include "document/annotation.h"
#include "document/blackboard.h"
#include "engine/engine.h"
#include "foundation/options.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_language.h"

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;
constexpr int kRounds = 4;

// The list is built on the first call and only read afterwards, so threads may share it without a
// lock. Its order matters: results are matched to texts by index. The empty last text covers a
// document of size zero.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> list = {
      "One sentence here. And another one.",
      "Dr. Smith isn't at home: he left at 5 p.m. with 3 kg of apples.",
      "#hashtag + symbols & numbers 12,5 and 3.14; e-mail me@example.org!",
      "Caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x98quoted\xE2\x80\x99 text\xE2\x80\xA6 Then more.",
      "HEADER LINE\n\nA paragraph follows. It has two sentences.",
      "",
  };
  return list;
}

// Everything the analysis left in the document, one line per annotation.
std::string describe(const tir::Blackboard& bb) {
  std::ostringstream out;
  for (const tir::Annotation& a : *bb.annotations) {
    out << a.type << ' ' << a.begin << ' ' << a.end << '\n';
    // Only a sentence has inner annotations to print, so this check must stay ahead of the cast
    // below.
    if (a.type != tir::Sentence::type_id) continue;
    for (const tir::Annotation& inner : static_cast<const tir::Sentence&>(a).annotations) {
      out << "  " << inner.type << ' ' << inner.begin << ' ' << inner.end;
      if (inner.type == tir::Token::type_id) {
        const auto& token = static_cast<const tir::Token&>(inner);
        // Readings enter by count alone, so two runs that differ only in what a reading contains
        // compare equal here.
        out << " [" << token.text() << "] " << token.readings.size() << ' ' << token.flags;
        for (const std::string& p : token.properties) out << ' ' << p;
      }
      out << '\n';
    }
  }
  return out.str();
}

std::string analyse(tir::api::Analyzer& analyzer, const std::string& text) {
  // Each call gets its own blackboard, which leaves the analyzer and what lies behind it as the
  // state that threads share.
  tir::Blackboard bb(analyzer.analyzer, tir::convert_string_to_api_options("{}"));
  analyzer.analyzer->generate(bb, text.data(), text.size());
  return describe(bb);
}

TEST(ConcurrentAnalysis, EightThreadsThroughOneEngineGiveTheSingleThreadResults) {
  tir::testing::ScopedEnv no_root{"VEXLAN_ROOT", nullptr};
  tir::testing::ScopedEnv no_trimel{"VEXLAN_TRIMEL", nullptr};
  tir::testing::TempDir dir;
  const fs::path trimel = dir.path() / "trimel";
  fs::create_directories(trimel);
  for (const auto& entry : fs::directory_iterator(tir::testing::test_language_sources())) {
    if (entry.path().extension() != ".md")
      fs::copy_file(entry.path(), trimel / entry.path().filename());
  }
  nlohmann::json options = {{"root_path", dir.path().string()}, {"trimel", trimel.string()}};
  const auto engine = std::shared_ptr<tir::Engine>(
      new tir::Engine(tir::convert_string_to_api_options(options.dump())));

  const auto module = engine->get_language_module(std::string("test"));
  ASSERT_NE(module, nullptr);
  tir::api::Analyzer analyzer(engine, module, tir::convert_string_to_api_options("{}"));

  // Filled on this thread before any other starts and only read later, so the workers need no lock
  // for it. Entry k belongs to texts()[k].
  std::vector<std::string> expected;
  for (const std::string& text : texts()) expected.push_back(analyse(analyzer, text));
  // If the analysis produced nothing, all comparisons below would hold trivially; this rules that
  // out for the first text.
  ASSERT_NE(expected.front(), "");

  // Every thread waits at the gate so that they all start together.
  std::mutex gate_mutex;
  std::condition_variable gate;
  // A plain bool is enough because it is read and written only under gate_mutex.
  bool open = false;
  std::atomic<int> mismatches{0};
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it. The other captures are references, valid
    // because the threads are joined before those locals end.
    threads.emplace_back([&, t] {
      {
        std::unique_lock<std::mutex> lock(gate_mutex);
        // The predicate covers a thread that arrives after the notification as well as a spurious
        // wakeup. The lock ends with this block; held any longer, it would make the threads run
        // one after another.
        gate.wait(lock, [&] { return open; });
      }
      try {
        for (int round = 0; round < kRounds; ++round) {
          // Asking the engine again goes through its locked module table; every answer wraps
          // the one loaded language.
          if (engine->get_language_module(std::string("test"))->data != module->data) ++mismatches;
          for (std::size_t i = 0; i < texts().size(); ++i) {
            // Threads start at different texts so that different stages overlap.
            const std::size_t k = (i + static_cast<std::size_t>(t)) % texts().size();
            if (analyse(analyzer, texts()[k]) != expected[k]) ++mismatches;
          }
        }
      } catch (...) {
        // An exception leaving a thread function would end the whole process, so it is counted and
        // reported as a failed expectation instead.
        ++errors;
      }
    });
  }
  {
    std::lock_guard<std::mutex> lock(gate_mutex);
    open = true;
  }
  gate.notify_all();
  // Joining comes before the counters are read, so that they are final by then.
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(errors.load(), 0);
}

}  // namespace

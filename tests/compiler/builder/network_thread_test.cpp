#include "compiler/builder/network_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tir::compiler::NetworkThread;

// Tasks run one after the other on one thread that is not the caller's, each finished when
// run returns: what a task writes the caller reads at once, and the next task sees it.
TEST(NetworkThread, RunsEachTaskOnItsOwnThreadAndWaitsForIt) {
  NetworkThread thread;
  std::vector<int> seen;
  std::vector<std::thread::id> ids;
  for (int i = 0; i < 50; ++i) {
    thread.run([&, i] {
      seen.push_back(i);
      ids.push_back(std::this_thread::get_id());
    });
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(i + 1));
  }
  ASSERT_TRUE(thread.has_thread());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
  for (const auto& id : ids) {
    EXPECT_EQ(id, ids.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

// A task's exception reaches the caller as it was thrown, and the thread goes on with the next
// task; a task that throws something other than a std::exception is passed on as well.
TEST(NetworkThread, ThrowsTheTasksExceptionAtTheCallerAndGoesOn) {
  NetworkThread thread;
  EXPECT_THROW(thread.run([] { throw std::invalid_argument("bad rule"); }), std::invalid_argument);
  try {
    thread.run([] { throw std::runtime_error("too large"); });
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "too large");
  }
  EXPECT_THROW(thread.run([] { throw 7; }), int);
  int after = 0;
  thread.run([&] { after = 1; });
  EXPECT_EQ(after, 1);
}

// A thread that never ran a task is never started; one that ran is ended by its destructor
// (a hang here would be a destructor that does not wake the thread).
TEST(NetworkThread, StartsOnFirstUseAndEndsWithItsObject) {
  for (int round = 0; round < 20; ++round) {
    NetworkThread unused;
    EXPECT_FALSE(unused.has_thread());
    NetworkThread used;
    std::string text;
    used.run([&] { text = "built"; });
    EXPECT_EQ(text, "built");
  }
}

}  // namespace

// Work items of one step of the lexicon build shared out to a few threads. Items are taken in
// index order, one at a time, so that a thread the machine slows down holds up one item; what an
// item produces goes to its own slot, so the result never depends on which thread did what.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace tir::compiler {

// Runs `work(index)` for every index below `count` on at most `threads` threads, the calling
// thread among them, and returns when all have ended. After an item throws no further item is
// started; the exception of the first failed item in index order is rethrown. Every item before
// it was started, so that is the failure a run on one thread would meet first. When the system
// has no thread to spare, fewer do the work.
template <typename Work>
void for_each_index(std::size_t count, int threads, const Work& work) {
  const std::size_t helpers =
      std::min(count, static_cast<std::size_t>(std::max(threads, 1))) - (count == 0 ? 0 : 1);
  if (helpers == 0) {
    for (std::size_t index = 0; index < count; ++index) work(index);
    return;
  }
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto take = [&] {
    for (std::size_t index = next++; index < count && !failed; index = next++) {
      try {
        work(index);
      } catch (...) {
        failures[index] = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  try {
    for (std::size_t i = 0; i < helpers; ++i) pool.emplace_back(take);
  } catch (const std::system_error&) {
    // The threads started and this one share the items out.
  }
  take();
  for (auto& thread : pool) thread.join();
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace tir::compiler

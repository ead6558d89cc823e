// Which input a worker of `vexlan run --jobs N` analyses next, when results are written in input
// order. Not thread-safe: the caller holds its lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vexlan::cli {

class JobQueue {
 public:
  static constexpr std::size_t kWait = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kDone = kWait - 1;

  // `sizes` are the inputs' sizes in bytes (0 where unknown); the outputs finished out of order
  // may hold `held_budget` bytes before workers fall back to taking inputs in order.
  JobQueue(std::vector<std::uint64_t> sizes, std::size_t jobs, std::uint64_t held_budget);

  // The budget a run gives the outputs held: a few times the bytes of the `jobs` largest
  // inputs, the text the jobs may have in analysis at once (whose analysis takes far more), and
  // never less than `floor`.
  static std::uint64_t held_budget(const std::vector<std::uint64_t>& sizes, std::size_t jobs,
                                   std::uint64_t floor);

  // The input to analyse next, kWait when none may start until an output is written, kDone when
  // every input is taken.
  std::size_t take();
  // Input `index` finished with `output_bytes` waiting to be written.
  void finish(std::size_t index, std::uint64_t output_bytes);
  // The same for an output in blocks: their bytes count, not how many they are.
  void finish(std::size_t index, const std::vector<std::string>& output);
  // Inputs before `count` are written.
  void written(std::size_t count);

 private:
  std::vector<std::uint64_t> sizes_;
  std::vector<std::size_t> by_size_;  // the inputs, largest first, ties in input order
  std::vector<bool> taken_;
  std::vector<std::uint64_t> held_of_;
  std::size_t largest_ = 0;  // the first untaken place in by_size_, or before it
  std::size_t lowest_ = 0;   // the first untaken input, or before it
  std::size_t written_ = 0;
  std::size_t window_;
  std::uint64_t held_ = 0;
  std::uint64_t budget_;
};

}  // namespace vexlan::cli

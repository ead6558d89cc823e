// The order in which `vexlan run --jobs N` starts its inputs, driven by a simulated run: each
// input takes as many ticks as it has bytes, outputs are written in input order as soon as the
// one before is written, and a worker that is told to wait tries again at the next finish.
#include "job_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace vexlan::cli {
namespace {

struct Simulated {
  bool stalled = false;              // workers all waiting with inputs left
  std::vector<std::size_t> started;  // the inputs in the order workers took them
  std::uint64_t ticks = 0;           // when the last output was written
  std::uint64_t most_held = 0;       // the largest sum of finished, unwritten outputs
};

// An input's output is `output_percent` of its size, at least one byte: a few per cent for
// --entities, several hundred for result documents.
Simulated simulate(const std::vector<std::uint64_t>& sizes, std::size_t jobs, std::uint64_t budget,
                   std::uint64_t output_percent) {
  JobQueue queue(sizes, jobs, budget);
  Simulated run;
  struct Busy {
    std::size_t index;
    std::uint64_t until;
  };
  std::vector<Busy> busy;
  std::vector<bool> finished(sizes.size(), false);
  std::size_t written = 0;
  std::uint64_t now = 0;
  std::uint64_t held = 0;
  const auto output = [&](std::size_t index) {
    return std::max<std::uint64_t>(1, sizes[index] * output_percent / 100);
  };
  for (;;) {
    while (busy.size() < jobs) {
      const std::size_t index = queue.take();
      if (index == JobQueue::kWait || index == JobQueue::kDone) break;
      run.started.push_back(index);
      busy.push_back({index, now + std::max<std::uint64_t>(1, sizes[index])});
    }
    if (busy.empty()) {
      run.stalled = written < sizes.size();
      break;
    }
    const auto next = std::min_element(
        busy.begin(), busy.end(), [](const Busy& a, const Busy& b) { return a.until < b.until; });
    now = next->until;
    finished[next->index] = true;
    queue.finish(next->index, output(next->index));
    held += output(next->index);
    busy.erase(next);
    while (written < sizes.size() && finished[written]) held -= output(written++);
    run.most_held = std::max(run.most_held, held);
    queue.written(written);
    run.ticks = now;
  }
  return run;
}

std::vector<std::uint64_t> small_inputs_with(std::size_t count, std::uint64_t small,
                                             std::size_t large_at, std::uint64_t large) {
  std::vector<std::uint64_t> sizes(count, small);
  sizes[large_at] = large;
  return sizes;
}

TEST(JobQueue, EveryInputStartsOnceAndTheRunEnds) {
  struct Case {
    std::string name;
    std::vector<std::uint64_t> sizes;
    std::size_t jobs;
    std::uint64_t budget;
    std::uint64_t output_per_byte;
  };
  const std::vector<Case> cases = {
      {"no inputs", {}, 4, 0, 1},
      {"one input, more jobs", {7}, 8, 7, 100},
      {"sizes unknown", std::vector<std::uint64_t>(50, 0), 3, 0, 100},
      {"outputs larger than any budget", small_inputs_with(200, 1, 120, 90), 4, 1, 10000},
      {"one job", {5, 1, 9, 2, 2, 8}, 1, 9, 100},
      {"ties", std::vector<std::uint64_t>(40, 3), 8, 24, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Simulated run = simulate(c.sizes, c.jobs, c.budget, c.output_per_byte);
    EXPECT_FALSE(run.stalled);
    std::vector<std::size_t> started = run.started;
    std::sort(started.begin(), started.end());
    std::vector<std::size_t> all(c.sizes.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(started, all);
  }
}

TEST(JobQueue, ALargeInputDoesNotBoundTheWallTime) {
  // One input as long as a quarter of the run's work among small ones: the run takes no longer
  // than the large input itself or the work shared out, wherever the large input stands, with
  // outputs of a few entities and with outputs larger than their inputs (a changelog's entity
  // lines, each repeating its file's name, take more bytes than its text).
  struct Case {
    std::string name;
    std::size_t large_at;
    std::uint64_t output_percent;
  };
  const std::vector<Case> cases = {
      {"first, few entities", 0, 1},
      {"in the middle, few entities", 150, 1},
      {"last, few entities", 299, 1},
      {"first, entity lines 1.4x the text", 0, 140},
      {"in the middle, 1.4x the text", 150, 140},
      {"last, 1.4x the text", 299, 140},
  };
  const std::size_t jobs = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint64_t> sizes = small_inputs_with(300, 100, c.large_at, 10000);
    const Simulated run =
        simulate(sizes, jobs, JobQueue::held_budget(sizes, jobs, 0), c.output_percent);
    EXPECT_FALSE(run.stalled);
    EXPECT_EQ(run.started.front(), c.large_at);
    const std::uint64_t work = std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0});
    EXPECT_LE(run.ticks, std::max<std::uint64_t>(10000, (work + jobs - 1) / jobs));
  }
}

TEST(JobQueue, OneJobTakesTheInputsInOrderAndHoldsNothing) {
  const std::vector<std::uint64_t> sizes = {5, 1, 900, 2, 2, 8, 0, 40};
  const Simulated run = simulate(sizes, 1, JobQueue::held_budget(sizes, 1, 1000), 100);
  EXPECT_EQ(run.started, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(run.most_held, 0u);
}

TEST(JobQueue, HeldOutputsStayWithinTheBudgetAndAWindow) {
  // Outputs ten times their input behind a large input: once the budget is spent, workers go on
  // in input order a bounded way ahead of the writer instead of holding every output.
  const std::size_t jobs = 4;
  const std::vector<std::uint64_t> sizes = small_inputs_with(2000, 1, 0, 500);
  const std::uint64_t budget = JobQueue::held_budget(sizes, jobs, 0);
  const Simulated run = simulate(sizes, jobs, budget, 1000);
  EXPECT_FALSE(run.stalled);
  // The large input is the first to write, never held; past the budget, one small output per
  // worker and the window's small outputs.
  EXPECT_LE(run.most_held, budget + (jobs + 4 * jobs) * 10);
  EXPECT_GT(run.most_held, 0u);
}

TEST(JobQueue, TheHeldBudgetIsAFewTimesTheLargestInputsTheJobsMayRun) {
  struct Case {
    std::vector<std::uint64_t> sizes;
    std::size_t jobs;
    std::uint64_t floor;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {{5, 1, 9, 2}, 2, 0, 14 * 8},
      {{5, 1, 9, 2}, 8, 0, 17 * 8},
      {{5, 1, 9, 2}, 2, 1000, 1000},
      {{}, 4, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobQueue::held_budget(c.sizes, c.jobs, c.floor), c.expected);
  }
}

TEST(JobQueue, AnOutputInBlocksHoldsItsBytes) {
  // Two jobs start the two largest inputs; the second finishes first with 200 bytes in two
  // blocks, over a budget of 100 while the first is unwritten: the next input is then the first
  // one in order, not the largest left.
  const std::vector<std::uint64_t> sizes = {1, 1, 1, 9, 8, 7};
  JobQueue queue(sizes, 2, 100);
  EXPECT_EQ(queue.take(), 3u);
  EXPECT_EQ(queue.take(), 4u);
  queue.finish(4, std::vector<std::string>{std::string(100, 'a'), std::string(100, 'b')});
  EXPECT_EQ(queue.take(), 0u);
}

}  // namespace
}  // namespace vexlan::cli

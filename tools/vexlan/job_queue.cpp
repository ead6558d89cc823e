// Largest inputs first: a large file taken late bounds the run's wall time by its own length
// after everything else is done. Outputs are written in input order, so whatever finishes ahead
// of the next one to write is held; for --entities that is a few lines per file, for result
// documents several times the text, which is what the held budget bounds. Past it, workers take
// inputs in order within a window ahead of the writer, which always reaches the input the writer
// waits for, so the run cannot stall.
#include "job_queue.h"

#include <algorithm>
#include <functional>

namespace vexlan::cli {

namespace {

// Stops the finished but unwritten outputs growing without bound behind a slow input once the
// held budget is spent.
constexpr std::size_t kWindowPerJob = 4;

// Bytes of held output per byte of the jobs' largest inputs. Entity lines repeat their file's
// name on every line, so a changelog's lines take more bytes than its text: held at one byte per
// byte, the outputs behind a large input spent the budget long before it ended, and the jobs
// waited for it in the window. A document in analysis takes several tens of bytes per byte of
// its text, so this much held output stays a fraction of what the same jobs may take at once.
constexpr std::uint64_t kHeldPerInputByte = 8;

}  // namespace

JobQueue::JobQueue(std::vector<std::uint64_t> sizes, std::size_t jobs, std::uint64_t held_budget)
    : sizes_(std::move(sizes)),
      taken_(sizes_.size(), false),
      held_of_(sizes_.size(), 0),
      window_(std::max<std::size_t>(jobs, 1) * kWindowPerJob),
      budget_(held_budget) {
  by_size_.resize(sizes_.size());
  for (std::size_t i = 0; i < by_size_.size(); ++i) by_size_[i] = i;
  // One job gains nothing in wall time from another order, and would hold what it finished.
  if (jobs <= 1) return;
  std::stable_sort(by_size_.begin(), by_size_.end(),
                   [&](std::size_t a, std::size_t b) { return sizes_[a] > sizes_[b]; });
}

std::uint64_t JobQueue::held_budget(const std::vector<std::uint64_t>& sizes, std::size_t jobs,
                                    std::uint64_t floor) {
  std::vector<std::uint64_t> largest(sizes);
  const std::size_t count = std::min(jobs, largest.size());
  std::partial_sort(largest.begin(), largest.begin() + static_cast<std::ptrdiff_t>(count),
                    largest.end(), std::greater<>());
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += largest[i];
  return std::max(sum * kHeldPerInputByte, floor);
}

std::size_t JobQueue::take() {
  while (lowest_ < taken_.size() && taken_[lowest_]) ++lowest_;
  if (lowest_ == taken_.size()) return kDone;
  while (taken_[by_size_[largest_]]) ++largest_;  // an untaken input remains: stops in range
  std::size_t chosen = kWait;
  if (held_ <= budget_) {
    chosen = by_size_[largest_];
  } else if (lowest_ < written_ + window_) {
    chosen = lowest_;
  }
  if (chosen != kWait) taken_[chosen] = true;
  return chosen;
}

void JobQueue::finish(std::size_t index, std::uint64_t output_bytes) {
  if (index < written_ || index >= held_of_.size()) return;
  held_of_[index] = output_bytes;
  held_ += output_bytes;
}

void JobQueue::finish(std::size_t index, const std::vector<std::string>& output) {
  std::uint64_t bytes = 0;
  for (const std::string& block : output) bytes += block.size();
  finish(index, bytes);
}

void JobQueue::written(std::size_t count) {
  for (; written_ < std::min(count, held_of_.size()); ++written_) {
    held_ -= held_of_[written_];
    held_of_[written_] = 0;
  }
}

}  // namespace vexlan::cli

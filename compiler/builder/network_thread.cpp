/*
 * Runs tasks one at a time on a single worker thread, started at the first run, while the caller
 * blocks; task pointer and exception cross under one mutex.
 */
#include "compiler/builder/network_thread.h"

#include <system_error>
#include <utility>

namespace tir::compiler {

NetworkThread::~NetworkThread() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void NetworkThread::start() {
  // Set before the attempt, so a failed start is not retried and later tasks run on the caller's
  // thread.
  tried_ = true;
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error&) {
    // No thread to be had: the tasks run where they are asked for.
  }
}

void NetworkThread::run(const std::function<void()>& task) {
  if (!tried_) start();
  if (!thread_.joinable()) {
    task();
    return;
  }
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Storing the address is enough because this call waits until loop() has cleared it.
    task_ = &task;
    wake_.notify_one();
    done_.wait(lock, [this] { return task_ == nullptr; });
    error = std::exchange(error_, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

void NetworkThread::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || task_ != nullptr; });
    // Waking without a task means stop_ is set; a task already handed over still runs first.
    if (task_ == nullptr) return;
    const std::function<void()>* task = task_;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*task)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    error_ = std::move(error);
    // A null task_ is what lets run() return, so the task must have ended by here.
    task_ = nullptr;
    done_.notify_one();
  }
}

}  // namespace tir::compiler

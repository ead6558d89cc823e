// A thread of its own for the short-lived work of building networks. Each rule's networks take
// and give back thousands of small blocks inside OpenFst; done on the build's thread, those
// blocks lie among what the build keeps (identifiers, tables, the parsed sources), and the
// allocator's searches grow with all of it. A thread of its own gets a heap of its own from the
// C library's allocator, which holds little more than the rule in hand.
//
// `run` hands one task to the thread and waits for it, so the caller and the task never run at
// the same time and the task may use whatever the caller holds. An exception of the task is
// thrown again by `run`. When no thread can be started the task runs on the caller's thread.
// An object belongs to one calling thread at a time.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tir::compiler {

class NetworkThread {
 public:
  NetworkThread() = default;
  ~NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  void run(const std::function<void()>& task);

  // Whether tasks run on a thread of their own (after the first run).
  bool has_thread() const { return thread_.joinable(); }

 private:
  void start();
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void()>* task_ = nullptr;
  std::exception_ptr error_;
  bool stop_ = false;
  bool tried_ = false;
  std::thread thread_;
};

}  // namespace tir::compiler

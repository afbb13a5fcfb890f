#pragma once
// The asynchronous runtime: a fixed pool of worker threads that runs the asynchronous commands
// and long background work.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class Runtime {
 public:
  explicit Runtime(std::size_t workers = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::move_only_function<void()> task);
  // Waits until every queued and running task has ended.
  void drain();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  std::deque<std::move_only_function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace qv

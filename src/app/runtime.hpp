#pragma once
// The asynchronous runtime: a pool of worker threads that runs the asynchronous commands and long
// background work. Its threads start with the work: none before the first task.
//
// Each task has a bound. A task still running past it is left to its thread, which is taken out of the
// pool and replaced by a fresh one, and its `on_overdue` is called (a command answers an error then):
// one call stuck on a file or a peer can hold its own thread, never the pool.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qv {

class Runtime {
 public:
  // Long enough for any command that is working (an import, a large export), short enough that a stuck one
  // is answered within a working session.
  static constexpr std::chrono::milliseconds kDefaultBound = std::chrono::minutes(10);

  explicit Runtime(std::size_t workers = 4, std::chrono::milliseconds bound = kDefaultBound);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // `on_overdue` runs on the runtime's watchdog thread when the task outlives the bound.
  void spawn(std::move_only_function<void()> task, std::move_only_function<void()> on_overdue = nullptr);
  // For a caller that would only wait for the task's end: runs it on the calling thread when a thread of the
  // pool would have taken it at once (nothing queued, fewer tasks running than the pool's size), counted as a
  // running task until it returns (`drain` waits for it), and answers true; false, `task` not called, when it
  // would have waited its turn. Such a task has no bound: its thread is the caller's, which nothing replaces.
  template <class F>
  bool run_here(F&& task) {
    if (!enter_here()) return false;
    struct Leave {
      Runtime* runtime;
      ~Leave() { runtime->leave_here(); }
    } leave{this};
    std::forward<F>(task)();
    return true;
  }
  // Waits until every queued and running task has ended (an overdue task counts as ended once its
  // `on_overdue` has returned).
  void drain();
  // The threads taken out of the pool so far, their task overdue.
  std::size_t abandoned() const;

 private:
  struct Job {
    std::move_only_function<void()> task;
    std::move_only_function<void()> on_overdue;
  };
  struct Slot {
    bool busy = false;
    bool abandoned = false;
    std::chrono::steady_clock::time_point started{};
    std::move_only_function<void()> on_overdue;
  };
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable idle;
    std::condition_variable wake_watchdog;
    std::deque<Job> queue;
    std::size_t running = 0;
    std::size_t waiting = 0;  // pool threads free for a task
    std::size_t abandoned = 0;
    bool stopping = false;
  };
  struct Worker {
    std::shared_ptr<Slot> slot;
    std::thread thread;
  };

  bool enter_here();
  void leave_here();
  static void work(std::shared_ptr<Shared> shared, std::shared_ptr<Slot> slot);
  Worker start_worker();
  void watch();

  std::shared_ptr<Shared> shared_;
  const std::chrono::milliseconds bound_;
  const std::size_t size_;
  std::vector<Worker> workers_;  // guarded by shared_->mutex; started as tasks come
  std::thread watchdog_;         // started with the first task
};

}  // namespace qv

#include "app/runtime.hpp"

#include <algorithm>

namespace qv {

// No thread at first: a start that runs no asynchronous work creates none, and the pool grows to its size
// as tasks come while none of its threads is free.
Runtime::Runtime(std::size_t workers, std::chrono::milliseconds bound)
    : shared_(std::make_shared<Shared>()), bound_(bound), size_(std::max<std::size_t>(workers, 1)) {}

Runtime::~Runtime() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->ready.notify_all();
  shared_->wake_watchdog.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
  // Only the pool's own threads are joined; an abandoned one was detached and keeps `shared_` alive.
  for (auto& w : workers_) w.thread.join();
}

Runtime::Worker Runtime::start_worker() {
  auto slot = std::make_shared<Slot>();
  return Worker{slot, std::thread(&Runtime::work, shared_, slot)};
}

void Runtime::spawn(std::move_only_function<void()> task, std::move_only_function<void()> on_overdue) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(Job{std::move(task), std::move(on_overdue)});
    if (shared_->queue.size() > shared_->waiting && workers_.size() < size_) workers_.push_back(start_worker());
    if (!watchdog_.joinable()) watchdog_ = std::thread([this] { watch(); });
  }
  shared_->ready.notify_one();
}

bool Runtime::enter_here() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->stopping || !shared_->queue.empty() || shared_->running >= size_) return false;
  ++shared_->running;
  return true;
}

void Runtime::leave_here() {
  std::lock_guard lock(shared_->mutex);
  --shared_->running;
  if (shared_->queue.empty() && shared_->running == 0) shared_->idle.notify_all();
}

void Runtime::drain() {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [this] { return shared_->queue.empty() && shared_->running == 0; });
}

std::size_t Runtime::abandoned() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->abandoned;
}

void Runtime::work(std::shared_ptr<Shared> shared, std::shared_ptr<Slot> slot) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(shared->mutex);
      ++shared->waiting;
      shared->ready.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
      --shared->waiting;
      if (shared->queue.empty()) return;
      job = std::move(shared->queue.front());
      shared->queue.pop_front();
      slot->busy = true;
      slot->started = std::chrono::steady_clock::now();
      slot->on_overdue = std::move(job.on_overdue);
      ++shared->running;
    }
    job.task();
    job = {};  // the task's captures go before the task counts as ended
    {
      std::lock_guard lock(shared->mutex);
      // Overdue: the watchdog has already counted the task as ended and replaced this thread.
      if (slot->abandoned) return;
      slot->busy = false;
      slot->on_overdue = nullptr;
      --shared->running;
      if (shared->queue.empty() && shared->running == 0) shared->idle.notify_all();
    }
  }
}

void Runtime::watch() {
  const auto period = std::clamp<std::chrono::milliseconds>(bound_ / 10, std::chrono::milliseconds(10),
                                                            std::chrono::milliseconds(1000));
  std::unique_lock lock(shared_->mutex);
  while (!shared_->stopping) {
    shared_->wake_watchdog.wait_for(lock, period, [this] { return shared_->stopping; });
    if (shared_->stopping) break;
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::move_only_function<void()>> overdue;
    std::size_t given_up = 0;
    for (auto& w : workers_) {
      if (!w.slot->busy || now - w.slot->started < bound_) continue;
      w.slot->abandoned = true;
      if (w.slot->on_overdue) overdue.push_back(std::move(w.slot->on_overdue));
      w.thread.detach();
      w = start_worker();
      ++shared_->abandoned;
      ++given_up;
    }
    if (given_up == 0) continue;
    // A given-up task ends once its overdue answer is out: `drain` must not return (and the front close)
    // while that answer is still being written.
    if (!overdue.empty()) {
      lock.unlock();
      for (auto& f : overdue) f();
      lock.lock();
    }
    shared_->running -= given_up;
    if (shared_->queue.empty() && shared_->running == 0) shared_->idle.notify_all();
  }
}

}  // namespace qv

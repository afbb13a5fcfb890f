/*
 * Carries a save-dialog request from any thread to the window's main thread and brings the answer
 * back. A worker's request is posted as a task with its own slot, and the worker sleeps on the
 * shared condition variable until that slot is filled or dropped, or the window detaches. The
 * state is held by shared pointer, so a posted task can still run after its caller has given up.
 */
#include "platform/window/window_save_dialog.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace qv::platform {
namespace {

AppError no_dialog() { return AppError::validation(platform::kNoDialogMessage); }

}  // namespace

struct WindowSaveDialog::State {
  std::mutex mutex;
  std::condition_variable answered;
  // True only when attach received both functions; with either one empty, requests are refused as
  // if no window existed.
  bool attached = false;
  // Bumped by detach: a request posted under an older window is never shown by a newer one.
  std::uint64_t generation = 0;
  std::thread::id main_thread;
  Post post;
  Run run;
};

WindowSaveDialog::WindowSaveDialog() : state_(std::make_shared<State>()) {}

void WindowSaveDialog::attach(Post post, Run run) {
  std::lock_guard lock(state_->mutex);
  state_->attached = static_cast<bool>(post) && static_cast<bool>(run);
  state_->main_thread = std::this_thread::get_id();
  state_->post = std::move(post);
  state_->run = std::move(run);
}

void WindowSaveDialog::detach() {
  {
    std::lock_guard lock(state_->mutex);
    state_->attached = false;
    ++state_->generation;
    state_->post = {};
    state_->run = {};
  }
  state_->answered.notify_all();
}

Result<platform::SaveDialogChoice> WindowSaveDialog::choose(const platform::SaveDialogRequest& request) {
  auto state = state_;
  std::unique_lock lock(state->mutex);
  if (!state->attached) return fail(no_dialog());
  if (std::this_thread::get_id() == state->main_thread) {
    // Copied and run unlocked: the dialog blocks until the user answers, and detach needs this
    // mutex.
    Run run = state->run;
    lock.unlock();
    return run(request);
  }

  struct Slot {
    std::optional<platform::SaveDialogChoice> choice;
    bool dropped = false;
  };
  auto slot = std::make_shared<Slot>();
  const std::uint64_t generation = state->generation;
  Post post = state->post;
  lock.unlock();

  // The request is captured by value because a detach can release the caller before this task
  // runs.
  post([state, slot, generation, request] {
    Run run;
    {
      std::lock_guard hold(state->mutex);
      if (!state->attached || state->generation != generation) {
        slot->dropped = true;
        state->answered.notify_all();
        return;
      }
      run = state->run;
    }
    auto choice = run(request);
    {
      std::lock_guard hold(state->mutex);
      slot->choice = std::move(choice);
    }
    state->answered.notify_all();
  });

  lock.lock();
  // One variable serves all waiters, so each rechecks its own slot; an answer already stored wins
  // over a detach.
  state->answered.wait(lock, [&] { return slot->choice || slot->dropped || state->generation != generation; });
  if (!slot->choice) return fail(no_dialog());
  return std::move(*slot->choice);
}

}  // namespace qv::platform

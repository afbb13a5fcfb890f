#pragma once
// An open dialog for tests: records every request, runs `while_open` when set (what happens while the user
// looks at the dialog) and answers the path it was given (none: cancelled).

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/open_dialog.hpp"

namespace qv::testing {

class ScriptedOpenDialog final : public platform::OpenDialog {
 public:
  void answer(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(path);
  }
  std::vector<platform::OpenDialogRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  Result<std::optional<std::filesystem::path>> show(const platform::OpenDialogRequest& request) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      hook = while_open;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    return answer_;
  }

  std::function<void()> while_open;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> answer_;
  std::vector<platform::OpenDialogRequest> requests_;
};

}  // namespace qv::testing

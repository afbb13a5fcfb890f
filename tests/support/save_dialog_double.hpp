#pragma once
// A save dialog for tests: records every request and answers with the choice it was given, after running
// `while_open` when set (what happens while the user looks at the dialog).

#include <functional>
#include <mutex>
#include <vector>

#include "platform/dialogs.hpp"

namespace qv::testing {

class ScriptedSaveDialog final : public platform::SaveDialog {
 public:
  explicit ScriptedSaveDialog(platform::SaveDialogChoice answer = platform::SaveDialogChoice::cancelled())
      : answer_(std::move(answer)) {}

  void answer(platform::SaveDialogChoice choice) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(choice);
  }
  std::vector<platform::SaveDialogRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  Result<platform::SaveDialogChoice> choose(const platform::SaveDialogRequest& request) override {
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
  platform::SaveDialogChoice answer_;
  std::vector<platform::SaveDialogRequest> requests_;
};

}  // namespace qv::testing

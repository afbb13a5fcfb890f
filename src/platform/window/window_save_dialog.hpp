#pragma once
// The window's save dialog for the export commands. GTK may only be used on the window's main thread,
// while the commands ask from worker threads: a request made elsewhere is posted to the main loop and
// the caller waits for the answer; a request made on the main thread runs the dialog directly.

#include <functional>
#include <memory>

#include "platform/dialogs.hpp"

namespace qv::platform {

class WindowSaveDialog final : public platform::SaveDialog {
 public:
  // Runs a task on the main thread, from any thread.
  using Post = std::function<void(std::function<void()>)>;
  // Shows the native dialog and waits for the user; main thread only.
  using Run = std::function<platform::SaveDialogChoice(const platform::SaveDialogRequest&)>;

  WindowSaveDialog();

  // Called on the main thread when the window opens: that thread becomes the one dialogs run on.
  void attach(Post post, Run run);
  // Called on the main thread when the window closes: callers still waiting get kNoDialogMessage,
  // and later requests too until the next attach.
  void detach();


 protected:
  Result<platform::SaveDialogChoice> choose(const platform::SaveDialogRequest& request) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qv::platform

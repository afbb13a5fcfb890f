#pragma once
// The native open dialog behind one small interface: the window front installs the real one
// (GtkFileChooserNative, run on the GTK main thread); without a window none exists and a command that needs
// one refuses. Tests use a scripted double.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"

namespace qv {
struct App;
}

namespace qv::platform {

// What the open dialog shows: a title and exactly the filter given.
struct OpenDialogRequest {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot: "qvkey"
};

class OpenDialog {
 public:
  virtual ~OpenDialog() = default;
  // Shows the dialog and blocks until the user answers: the chosen local file, or none when the user cancels.
  // Called from a worker thread, never from the UI thread. Fails only when no dialog can be shown.
  virtual Result<std::optional<std::filesystem::path>> show(const OpenDialogRequest& request) = 0;
};

inline constexpr std::string_view kNoOpenDialogMessage =
    "Aucune fenêtre de sélection disponible : ouvrez Quentrovia Studio dans sa fenêtre pour choisir ce fichier.";

// The open dialog of `app`, or Validation kNoOpenDialogMessage without a window.
Result<OpenDialog*> open_dialog_of(const App& app);

}  // namespace qv::platform

#pragma once
// The native file dialogs behind one small interface. The window front installs the real one
// (GtkFileChooserNative, run on the GTK main thread); without a window the headless one answers that no
// dialog can be shown. Tests use a scripted double.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"

namespace qv::platform {

// What the save dialog shows: a title, exactly the filters given and the proposed file name.
// No starting folder: the system's dialog chooses it.
struct SaveDialogRequest {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot: "pdf"
  std::string proposed_name;
  // A folder picker instead: the title alone; the choice is the folder.
  bool folder = false;
  // An open dialog instead (an existing file, through the same window machinery): no proposed name.
  bool open = false;

  static SaveDialogRequest folder_picker(std::string title) { return {std::move(title), {}, {}, {}, true, false}; }
};

struct SaveDialogChoice {
  enum class Kind {
    Cancelled,  // the user closed the dialog without choosing
    Path,       // `path` is the chosen local file
    NotLocal,   // the answer names something that is not a local file (a remote location)
  };
  Kind kind = Kind::Cancelled;
  std::filesystem::path path;

  static SaveDialogChoice cancelled() { return {}; }
  static SaveDialogChoice chosen(std::filesystem::path p) { return {Kind::Path, std::move(p)}; }
  static SaveDialogChoice not_local() { return {Kind::NotLocal, {}}; }
};

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Shows the dialog and blocks until the user answers. Called from a worker thread, never from the UI
  // thread: an implementation that needs the UI thread hands the dialog over to it and waits.
  // Fails only when no dialog can be shown at all.
  virtual Result<SaveDialogChoice> show(const SaveDialogRequest& request) = 0;
};

inline constexpr std::string_view kNoDialogMessage =
    "Aucune fenêtre d’enregistrement disponible : ouvrez Quentrovia Studio dans sa fenêtre pour enregistrer ce "
    "fichier.";

// Without a window (serve and ipc fronts): every request is refused with kNoDialogMessage.
class HeadlessSaveDialog final : public SaveDialog {
 public:
  Result<SaveDialogChoice> show(const SaveDialogRequest& request) override;
};

HeadlessSaveDialog& headless_save_dialog();

}  // namespace qv::platform

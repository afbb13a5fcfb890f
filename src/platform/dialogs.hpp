#pragma once
// The native file dialogs behind one small interface. The window front installs the real one
// (GtkFileChooserNative, run on the GTK main thread); without a window the headless one answers that no
// dialog can be shown. Tests use a scripted double.

#include <filesystem>
#include <mutex>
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
  // Fails only when no dialog can be shown at all. Whatever a command proposes, the dialog is shown the
  // name as proposed_file_name makes it; a folder it answers is remembered (answered_folder).
  Result<SaveDialogChoice> show(const SaveDialogRequest& request);

  // Whether `folder` (however written: a link, "a/../b") is a folder this dialog answered to a folder
  // request. A command that is handed a folder by the page writes only into one the user chose here. A
  // folder answered and since removed still counts: the command then fails on it as on any folder it
  // cannot write into, instead of telling the user it was never chosen.
  virtual bool answered_folder(const std::filesystem::path& folder) const;

 protected:
  // `folder` with its links and dots resolved as far as it exists, the rest as written; empty when even
  // that fails.
  static std::filesystem::path resolved_folder(const std::filesystem::path& folder);

  // The dialog itself, shown `request` as show() prepared it.
  virtual Result<SaveDialogChoice> choose(const SaveDialogRequest& request) = 0;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> folders_;  // canonical
};

inline constexpr std::string_view kNoDialogMessage =
    "Aucune fenêtre d’enregistrement disponible : ouvrez Quentrovia Studio dans sa fenêtre pour enregistrer ce "
    "fichier.";

// Without a window (serve and ipc fronts): every request is refused with kNoDialogMessage.
class HeadlessSaveDialog final : public SaveDialog {
 protected:
  Result<SaveDialogChoice> choose(const SaveDialogRequest& request) override;
};

HeadlessSaveDialog& headless_save_dialog();

}  // namespace qv::platform

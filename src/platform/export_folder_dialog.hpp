#pragma once
// The headless save dialog of `serve --export-dir DIR`: every save request is answered DIR/<proposed name>
// and every folder request DIR, without any prompt, so that scripted sessions and the end-to-end tests
// export through the same commands as the window. A proposed name that already exists in DIR, or that this
// dialog already gave, becomes "<name> (2).<ext>", "<name> (3).<ext>"…, so that no earlier export is
// replaced.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "domain/app_error.hpp"
#include "platform/dialogs.hpp"

namespace qv::platform {

class ExportFolderDialog final : public SaveDialog {
 public:
  // DIR must be an existing directory; otherwise the failure says so, in French, with the path given.
  static Result<std::unique_ptr<ExportFolderDialog>> open(const std::filesystem::path& dir);

  // DIR itself, as every folder request is answered DIR without a prompt.
  bool answered_folder(const std::filesystem::path& folder) const override;

  const std::filesystem::path& folder() const { return folder_; }

 protected:
  Result<SaveDialogChoice> choose(const SaveDialogRequest& request) override;

 private:
  explicit ExportFolderDialog(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path folder_;
  std::mutex mutex_;
  // Names answered in this launch: two saves running at once never get the same file.
  std::unordered_set<std::string> given_;
};

std::string export_dir_missing_message(std::string_view dir);

}  // namespace qv::platform

// The PDF files of cable-life sheets: the page draws them, the core checks them and saves them where the
// user chooses, one through the save dialog or a batch into a chosen folder. Nothing reaches the database.

#include <cerrno>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>

#include "commands/cable/cable.hpp"
#include "domain/file_cause.hpp"
#include "domain/file_name.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::cable {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInvalidPdfMessage = "PDF de fiche câble invalide.";
constexpr std::string_view kNoFilesMessage = "Aucun dossier câble à enregistrer.";
constexpr std::string_view kInterruptedMessage = platform::kSaveInterruptedMessage;

// The path as text for the page, bytes that are not UTF-8 shown as U+FFFD.
std::string shown_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t pos = 0; pos < path.size();) {
    if (auto d = text::decode_utf8_at(path, pos)) {
      out.append(path.substr(pos, d->length));
      pos += d->length;
    } else {
      out += "\xEF\xBF\xBD";
      ++pos;
    }
  }
  return out;
}

// The session and the project gate, with the Store released again before any dialog opens.
Status require_project_export_access(App& app, std::string_view project_id) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  auto scope = TRY(guards::enter(*app.state));
  return guards::require_project_access(scope.conn(), project_id, scope.clock());
}

// The dialog and the writes: a failure that escapes them is answered as an interrupted save.
template <class F>
auto run_save_step(std::string_view command, F&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& e) {
    log::get("cable")->error("{}: save step ended abnormally: {}", command, e.what());
  } catch (...) {
    log::get("cable")->error("{}: save step ended abnormally", command);
  }
  return fail(AppError::validation(kInterruptedMessage));
}

}  // namespace

bool is_acceptable_pdf(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kMagic[] = {'%', 'P', 'D', 'F', '-'};
  if (bytes.size() < sizeof kMagic || bytes.size() > kMaxPdfBytes) return false;
  return std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin());
}

std::string sheet_pdf_file_name(std::string_view name) {
  return export_file_name(file_name_sanitise(name), "Fiche câble", "pdf", kMaxProposedNameChars);
}

Result<nlohmann::json> cable_save_pdf(App& app, std::string project_id, std::vector<std::uint8_t> pdf,
                                      std::string file_name) {
  if (!is_acceptable_pdf(pdf)) return fail(AppError::validation(kInvalidPdfMessage));
  TRY(require_project_export_access(app, project_id));
  const std::string name = sheet_pdf_file_name(file_name);
  return run_save_step("cable_save_pdf", [&]() -> Result<nlohmann::json> {
    auto saved = TRY(platform::save_with_dialog(platform::save_dialog_of(app),
                                               {"Enregistrer la fiche câble", "Document PDF", {"pdf"}, name}, pdf,
                                               platform::kPdfWriteFailedMessage));
    if (!saved) return nlohmann::json();
    return nlohmann::json(shown_path(*saved));
  });
}

Result<nlohmann::json> cable_export_pdfs(App& app, std::string project_id, std::vector<PdfFile> files) {
  if (files.empty() || files.size() > kMaxPdfFiles) return fail(AppError::validation(kNoFilesMessage));
  for (const auto& file : files) {
    if (!is_acceptable_pdf(file.bytes)) return fail(AppError::validation(kInvalidPdfMessage));
  }
  TRY(require_project_export_access(app, project_id));
  return run_save_step("cable_export_pdfs", [&]() -> Result<nlohmann::json> {
    platform::SaveDialogRequest request;
    request.title = "Dossier où enregistrer les fiches câbles";
    request.folder = true;
    auto choice = TRY(platform::save_dialog_of(app).show(request));
    if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return nlohmann::json();
    if (choice.kind == platform::SaveDialogChoice::Kind::NotLocal) {
      return fail(AppError::validation("Dossier invalide."));
    }
    const fs::path folder = choice.path;
    // Each sheet is a new file: a name already in the folder (an earlier export, another sheet of this
    // one, a planted link) takes " (2)", " (3)"… before its extension, never replaced or followed.
    std::size_t count = 0;
    for (const auto& file : files) {
      if (!platform::write_new_file(folder, sheet_pdf_file_name(file.name), file.bytes)) {
        return fail(AppError::validation(
            with_file_cause("Écriture d’un PDF impossible dans ce dossier.", errno, folder / "x", FileFolder::Chosen)));
      }
      ++count;
    }
    nlohmann::json out = nlohmann::json::object();
    out["count"] = count;
    out["folder"] = shown_path(folder.string());
    return out;
  });
}

}  // namespace qv::commands::cable

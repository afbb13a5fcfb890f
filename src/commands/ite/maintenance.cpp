// The commands of the ITE maintenance screen.

#include "commands/ite/maintenance.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "commands/ite/ite.hpp"
#include "commands/projects/store.hpp"
#include "database/sql/audit.hpp"
#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "ite/maintenance/workbook.hpp"
#include "ite/maintenance_pdf/focus.hpp"
#include "ite/maintenance_pdf/render.hpp"
#include "platform/dialogs.hpp"
#include "platform/files.hpp"
#include "platform/opener.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::ite {
namespace {

namespace fs = std::filesystem;

ByteString bytes_of(std::string text) {
  return ByteString::owned(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A job that does not finish answers the command's own interruption message instead of a crash.
template <class F>
auto interrupted_as(std::string_view message, F&& job) -> decltype(job()) {
  try {
    return job();
  } catch (const std::exception& e) {
    log::get("quentrovia_studio_lib::commands::ite")->error("{} ({})", message, e.what());
    return fail(AppError::storage(message));
  }
}

Result<AppState*> state_of(App& app) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  return app.state;
}

// The store write guard and the session, then the Store released at once.
Status check_guards(App& app) {
  AppState* state = TRY(state_of(app));
  auto scope = TRY(guards::enter(*state, {.connection = false}));
  return {};
}

bool ends_with_xlsx(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".xlsx";
}

}  // namespace

bool path_inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return true;  // a path that cannot be resolved is not trusted to lie outside
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return true;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

namespace {

// The armed central profile's folder, or the application data folder. Its one caller in central mode has just
// entered the guards, which refuse a guard without a profile folder: the checks below only keep it whole alone.
Result<fs::path> profile_data_dir(App& app, AppState& state) {
  if (guards::central_mode(state.process)) {
    TRY(guards::check_central_guard(state.process));
    auto* lock = state.process.guard();
    if (!lock) return fail(AppError::session(kNoCentralProfileMessage));
    auto guard = lock->read();
    if (!guard || !(*guard)->profile_dir) return fail(AppError::session(kNoCentralProfileMessage));
    return *(*guard)->profile_dir;
  }
  if (app.data_dir.empty()) {
    log::get("quentrovia_studio_lib::commands::ite")->error("no application data folder");
    return fail(AppError::storage(guards::kVaultMessage));
  }
  return app.data_dir;
}

// Writes a new file holding `bytes`: never replaces an existing file, and never leaves a partial one (the bytes
// go to a temporary file first, which only a complete write links to the name).
Status create_new_file(const fs::path& target, std::string_view bytes, mode_t mode) {
  platform::TemporaryFile temp;
  if (!temp.create(target.parent_path(), mode)) return fail(AppError::storage(kCopyExistsMessage));
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!temp.write_and_flush(std::span<const std::uint8_t>(data, bytes.size()))) {
    return fail(AppError::storage(kCopyIncompleteMessage));
  }
  if (!temp.link_to_new(target)) return fail(AppError::storage(kCopyExistsMessage));
  platform::sync_folder(target.parent_path());
  return {};  // the temporary name goes with `temp`; the file stays under its new name
}

}  // namespace

IteInputs sheet_values(const IteInputs& identification, const std::vector<IteInputs>& releves) {
  IteInputs values = identification;
  if (!releves.empty()) {
    for (const auto& [key, value] : releves.front()) values[key] = value;
  }
  return values;
}

Result<ByteString> maintenance_ite_render(App& app, IteInputs identification, std::vector<IteInputs> releves,
                                          std::string format, std::optional<IteLogo> logo) {
  return interrupted_as("Export de la fiche ITE interrompu.", [&]() -> Result<ByteString> {
    TRY(check_guards(app));
    const IteInputs values = sheet_values(identification, releves);
    const auto calc = TRY(protocol::ite::compute_ite_calculation(values));
    std::vector<IteInputs> further;
    // A single reading has no further ones: the test reads the same with "> 0" or ">= 1".
    if (releves.size() > 1) further.assign(releves.begin() + 1, releves.end());
    const IteLogo* l = logo ? &*logo : nullptr;
    if (format == "pdf") {
      return bytes_of(TRY(qv::ite::render_maintenance_pdf({{calc, values, std::move(further)}}, l)));
    }
    if (format == "xlsx") return bytes_of(TRY(qv::ite::build_maintenance_workbook(values, calc, further, l)));
    return fail(AppError::validation(kUnknownFormatMessage));
  });
}

Result<ByteString> maintenance_merge_pdfs(App& app, const std::vector<ByteString>& parts) {
  return interrupted_as("Assemblage du PDF interrompu.", [&]() -> Result<ByteString> {
    TRY(check_guards(app));
    std::vector<std::string_view> views;
    views.reserve(parts.size());
    for (const auto& p : parts) {
      views.emplace_back(reinterpret_cast<const char*>(p.bytes().data()), p.size());
    }
    return bytes_of(TRY(qv::ite::merge_pdfs(views)));
  });
}

Result<nlohmann::json> maintenance_ite_focus(App& app, IteInputs identification, std::vector<IteInputs> releves,
                                             std::string focus) {
  return interrupted_as("Repérage de la fiche ITE interrompu.", [&]() -> Result<nlohmann::json> {
    TRY(check_guards(app));
    const auto rects = TRY(qv::ite::maintenance_field_layout(sheet_values(identification, releves), focus));
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : rects) {
      nlohmann::json row = nlohmann::json::array();
      for (double v : r) row.push_back(std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr));
      out.push_back(std::move(row));
    }
    return out;
  });
}

Result<ExcelCopy> open_ite_maintenance(App& app, IteInputs inputs, std::optional<std::string> sheet_id,
                                       std::optional<std::int64_t> version) {
  return interrupted_as("L’ouverture de la fiche Excel a été interrompue.", [&]() -> Result<ExcelCopy> {
    AppState* state = TRY(state_of(app));
    std::optional<guards::Scope> scope = TRY(guards::enter(*state));
    IteInputs values;
    Calculation calc;
    if (version) {
      if (!sheet_id) return fail(AppError::validation(kVersionNotFoundMessage));
      auto row = scope->conn().query_row<std::string, std::string>(
          "SELECT input_json,result_json FROM ite_versions WHERE sheet_id=?1 AND version=?2", *sheet_id, *version);
      if (!row) {
        if (row.error().is_no_rows()) return fail(AppError::validation(kVersionNotFoundMessage));
        return fail(row.error().to_app_error());
      }
      values = TRY(read_stored_ite_inputs(std::get<0>(*row)));
      if (!values.contains("projectId")) {
        const IteSheet sheet = TRY(load_ite_sheet_checked(scope->conn(), *sheet_id, scope->clock()));
        if (sheet.project_id) values["projectId"] = *sheet.project_id;
      }
      calc = TRY(read_stored_ite_result(std::get<1>(*row)));
    } else {
      values = std::move(inputs);
      calc = TRY(protocol::ite::compute_ite_calculation(values));
    }
    auto project = values.find("projectId");
    if (project == values.end()) return fail(AppError::validation(kSelectProjectMessage));
    const std::string project_id = project->second;
    auto names = projects::project_heading(scope->conn(), project_id);
    if (!names) {
      if (names.error().is_no_rows()) return fail(AppError::validation(kProjectNotFoundMessage));
      return fail(names.error().to_app_error());
    }
    // No cell of the Excel sheet shows the project's name or number today (the template has no place for the
    // heading that carries the number; only the PDF draws it): both go with the inputs all the same.
    values.try_emplace("projectName", names->name);
    values.try_emplace("projectNumber", names->number);
    const std::string workbook = TRY(qv::ite::write_maintenance_sheet_xml(values, calc, nullptr));
    const std::string file_name = "Fiche-ITE-" + new_id() + ".xlsx";

    fs::path target;
    mode_t mode = 0600;
    if (guards::central_mode(state->process)) {
      // The dialog waits for the user: the Store is not held meanwhile.
      scope.reset();
      auto choice = TRY(platform::save_dialog_of(app).show(
          {std::string(kCopyDialogTitle), "Classeur Excel", {"xlsx"}, file_name}));
      if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) {
        return fail(AppError::validation(kCopyCancelledMessage));
      }
      // The profile may have been locked, revoked or signed out while the dialog was open.
      scope.emplace(TRY(guards::enter(*state)));
      if (choice.kind != platform::SaveDialogChoice::Kind::Path || choice.path.empty()) {
        return fail(AppError::storage(kBadDestinationMessage));
      }
      const fs::path profile = TRY(profile_data_dir(app, *state));
      if (path_inside(choice.path, profile) || !ends_with_xlsx(choice.path)) {
        return fail(AppError::validation(kCopyOutsideMessage));
      }
      target = choice.path;
      mode = 0666;  // the user's own folder: the umask decides
    } else {
      const fs::path exports = TRY(profile_data_dir(app, *state)) / "exports";
      const fs::path dir = exports / "ite";
      if (platform::make_private_dir(exports) || platform::make_private_dir(dir)) {
        return fail(AppError::storage(kExportsFolderMessage));
      }
      target = dir / file_name;
    }
    TRY(create_new_file(target, workbook, mode));
    TRY(database::insert_audit_event(scope->conn(), scope->user().id, "ite_maintenance_exported", "project",
                                     project_id, scope->clock()));
    scope.reset();
    const bool opened = platform::open_file(platform::opener_of(app), target);
    return ExcelCopy{target.string(), opened};
  });
}

}  // namespace qv::commands::ite

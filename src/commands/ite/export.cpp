// export_ite: one zone, or every sheet of a project, written as a PDF or a workbook to a file the user chooses.

#include "domain/icu.hpp"
#include "commands/ite/export.hpp"

#include <cerrno>
#include <filesystem>

#include "commands/ite/ite.hpp"
#include "commands/projects/store.hpp"
#include "database/sql/audit.hpp"
#include "domain/file_cause.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "ite/maintenance/workbook.hpp"
#include "ite/maintenance_pdf/render.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::ite {
namespace {

namespace fs = std::filesystem;

AppError write_failed() { return AppError::storage(kExportWriteMessage); }

struct Row {
  IteInputs inputs;
  Calculation calc;
};

Result<std::vector<Row>> select_rows(database::Connection& conn, const Clock& clock, const std::string& project_id,
                                     bool project_scope, IteInputs inputs, const std::optional<std::string>& sheet_id,
                                     std::optional<std::int64_t> version) {
  auto names = projects::project_heading(conn, project_id);
  if (!names) {
    if (names.error().is_no_rows()) return fail(AppError::validation(kExportProjectNotFoundMessage));
    return fail(names.error().to_app_error());
  }
  // The project scope reads every sheet of the project, the zone scope its name and number.
  TRY(guards::require_project_access(conn, project_id, clock));
  std::vector<Row> rows;
  if (project_scope) {
    TRY(conn.query("SELECT input_json,result_json FROM ite_sheets WHERE project_id=?1 AND deleted_at IS NULL ORDER BY "
                   "title COLLATE NOCASE,id",
                   project_id, [&](database::Row& row) -> Status {
                     const std::string in = TRY(row.get<std::string>(0));
                     const std::string out = TRY(row.get<std::string>(1));
                     rows.push_back({TRY(read_stored_ite_inputs(in)), TRY(read_stored_ite_result(out))});
                     return {};
                   }));
    if (rows.empty()) return fail(AppError::validation(kNoZoneInProjectMessage));
    return rows;
  }
  Row row;
  bool from_version = false;
  if (sheet_id) {
    const IteSheet sheet = TRY(load_ite_sheet_checked(conn, *sheet_id, clock));
    if (!sheet.project_id || *sheet.project_id != project_id) return fail(AppError::validation(kOtherProjectMessage));
    if (version) {
      auto v = conn.query_row<std::string, std::string>(
          "SELECT input_json,result_json FROM ite_versions WHERE sheet_id=?1 AND version=?2", *sheet_id, *version);
      if (!v) {
        if (v.error().is_no_rows()) return fail(AppError::validation(kExportVersionNotFoundMessage));
        return fail(v.error().to_app_error());
      }
      row.inputs = TRY(read_stored_ite_inputs(std::get<0>(*v)));
      row.calc = TRY(read_stored_ite_result(std::get<1>(*v)));
      from_version = true;
    }
  } else if (version) {
    return fail(AppError::validation(kExportVersionNotFoundMessage));
  }
  if (!from_version) {
    auto it = inputs.find("projectId");
    if (it == inputs.end() || it->second != project_id) return fail(AppError::validation(kSelectZoneMessage));
    row.calc = TRY(protocol::ite::compute_ite_calculation(inputs));
    row.inputs = std::move(inputs);
  }
  row.inputs.try_emplace("projectName", names->name);
  row.inputs.try_emplace("projectNumber", names->number);
  rows.push_back(std::move(row));
  return rows;
}

}  // namespace

std::string clean_file_name_part(std::string_view text) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < 70; ++count) {
    auto d = text::decode_utf8_at(text, i);
    const std::size_t n = d ? d->length : 1;
    const char32_t c = d ? d->code : 0xFFFD;
    const bool keep = c == U' ' || c == U'-' || c == U'_' || (d && is_letter_or_digit(c));
    if (keep) out.append(text.substr(i, n));
    else out += '-';
    i += n;
  }
  std::string trimmed(text::trim_white_space(out));
  return trimmed.empty() ? std::string("Zone") : trimmed;
}

Result<nlohmann::json> export_ite(App& app, std::string project_id, ExportScope scope_kind, ExportFormat format,
                                  IteInputs inputs, std::optional<std::string> sheet_id,
                                  std::optional<std::int64_t> version) {
  try {
    if (!app.state) return fail(write_failed());
    AppState& state = *app.state;
    std::vector<Row> rows;
    std::string project_name;
    {
      auto scope = TRY(guards::enter(state));
      rows = TRY(select_rows(scope.conn(), scope.clock(), project_id, scope_kind == ExportScope::Project,
                             std::move(inputs), sheet_id, version));
      project_name = TRY(projects::project_heading(scope.conn(), project_id)).name;
    }
    std::string stem;
    if (scope_kind == ExportScope::Project) {
      stem = "Fiches-ITE-" + clean_file_name_part(project_name);
    } else {
      auto zone = rows.front().inputs.find("zone");
      stem = "Fiche-ITE-" + clean_file_name_part(zone == rows.front().inputs.end() ? "Zone" : zone->second);
      if (version) stem += "-v" + std::to_string(*version);
    }
    const bool pdf = format == ExportFormat::Pdf;
    const std::string extension = pdf ? "pdf" : "xlsx";
    auto choice = TRY(platform::save_dialog_of(app).show(
        {"Exporter les fiches de maintenance", pdf ? "Document PDF" : "Classeur Excel", {extension},
         stem + "." + extension}));
    if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return nlohmann::json(nullptr);
    if (choice.kind != platform::SaveDialogChoice::Kind::Path || choice.path.empty()) return fail(write_failed());
    std::string ext = choice.path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != "." + extension) {
      return fail(AppError::validation("Le nom du fichier doit se terminer par ." + extension + "."));
    }
    std::string bytes;
    if (pdf) {
      std::vector<std::pair<Calculation, IteInputs>> records;
      for (auto& r : rows) records.emplace_back(r.calc, r.inputs);
      bytes = TRY(qv::ite::render_maintenance_pdf_for_sheets(records));
    } else {
      std::vector<std::pair<IteInputs, Calculation>> zones;
      for (auto& r : rows) zones.emplace_back(r.inputs, r.calc);
      bytes = TRY(qv::ite::build_ite_project_workbook(zones));
    }
    if (choice.path.parent_path().empty()) return fail(write_failed());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!platform::replace_file_contents(choice.path, std::span<const std::uint8_t>(data, bytes.size()))) {
      return fail(AppError::storage(with_file_cause(kExportWriteMessage, errno, choice.path, FileFolder::Chosen)));
    }
    auto scope = TRY(guards::enter(state));
    TRY(database::insert_audit_event(scope.conn(), scope.user().id, "ite_file_exported", "project", project_id,
                                     scope.clock()));
    return nlohmann::json{{"path", choice.path.string()}, {"zoneCount", rows.size()}};
  } catch (const std::exception&) {
    return fail(write_failed());
  }
}

}  // namespace qv::commands::ite

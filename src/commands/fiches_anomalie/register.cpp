#include "commands/fiches_anomalie/register.hpp"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

#include "commands/fiches_anomalie/file_names.hpp"
#include "commands/fiches_anomalie/fiches_anomalie.hpp"
#include "commands/fiches_anomalie/register_mapping.hpp"
#include "commands/fiches_anomalie/register_workbook.hpp"
#include "commands/projects/store.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "domain/file_cause.hpp"
#include "domain/helpers.hpp"
#include "domain/time.hpp"
#include "guards/editable_project.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"
#include "protocol/fiche_anomalie/rules.hpp"

namespace qv::commands::fiches_anomalie {
namespace {

namespace fs = std::filesystem;
namespace fa = protocol::fiche_anomalie;

// Cancelled dialogs answer null; the write is the one safe write (temporary file, flush, rename).
Result<nlohmann::json> save_register(App& app, const std::vector<std::uint8_t>& bytes, const std::string& name) {
  try {
    auto choice = TRY(platform::save_dialog_of(app).show(
        {"Exporter le suivi des FA", "Classeur Excel", {"xlsx"}, name}));
    if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return nlohmann::json(nullptr);
    if (choice.kind == platform::SaveDialogChoice::Kind::NotLocal) return fail(invalid("Chemin d’export invalide."));
    if (!platform::replace_file_contents(choice.path, bytes))
      return fail(invalid(with_file_cause("Écriture du classeur impossible.", errno, choice.path, FileFolder::Chosen)));
    return nlohmann::json(choice.path.string());
  } catch (const std::exception&) {
    return fail(invalid("Export interrompu."));
  }
}

std::string numbering_class_of(const FicheAnomalie& sheet) {
  return sheet.origin == fa::kOriginChecks ? "controles" : "vt";
}

Result<std::vector<std::uint8_t>> read_register_file(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return fail(invalid("Fichier illisible."));
  if (size > kMaxRegisterFileBytes) return fail(invalid("Classeur trop volumineux (20 Mo au plus)."));
  // A file that changed size since its metadata was read is read no further than one byte past it.
  auto bytes = platform::read_chosen_file(path, size);
  if (!bytes || bytes->size() != size) return fail(invalid("Fichier illisible."));
  return std::move(*bytes);
}

}  // namespace

Result<nlohmann::json> fa_export_excel(App& app, std::string project_id, std::optional<std::string> register_class) {
  const std::string wanted = register_class && *register_class == "controles" ? "controles" : "vt";
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  std::vector<std::uint8_t> bytes;
  std::string file_name;
  {
    auto scope = TRY(guards::enter(*app.state));
    database::Connection& conn = scope.conn();
    TRY(guards::require_project_access(conn, project_id, scope.clock()));
    // The sheets the reserves call for are raised for a project of this workstation only.
    TRY(guards::require_existing_project(conn, project_id));
    std::vector<FicheAnomalie> raised;
    for (auto& c : TRY(create_fiches_from_reserves(conn, scope.user(), project_id, app.state->process))) {
      if (numbering_class_of(c.sheet) == wanted) raised.push_back(std::move(c.sheet));
    }
    // A sheet that does not read may be of this register: the export answers its refusal rather than leave it
    // out of the register unsaid.
    const auto payloads = TRY(conn.query_all<database::Value>(
        "SELECT payload FROM fiches_anomalie WHERE project_id=?1 AND coalesce(CASE WHEN json_valid(payload) THEN "
        "CASE WHEN json_type(payload)='object' THEN json_extract(payload,'$.status') END END,'')<>'annulee' "
        "AND " QV_FA_ROW_OF_CLASS("?2") " ORDER BY number",
        project_id, wanted));
    std::vector<FicheAnomalie> stored;
    stored.reserve(payloads.size());
    for (const auto& payload : payloads) {
      const auto text = database::stored_text(payload);
      if (!text) return fail(AppError::validation(kUnreadableMessage));
      stored.push_back(TRY(parse_fa_payload(*text)));
    }
    const std::string number = TRY(projects::project_heading(conn, project_id)).number;
    const std::string company = TRY(project_company_name(conn, project_id));
    bytes = TRY(write_fa_register_xlsx(fa_register_rows(stored, raised, company)));
    file_name = std::string("Suivi FA ") + (wanted == "controles" ? "contrôles" : "VT") + " " +
                fa_file_name(number) + ".xlsx";
  }
  // The store is released before the dialog opens: the user may keep it open as long as they like.
  return save_register(app, bytes, file_name);
}

Result<nlohmann::json> fa_import_excel(AppState& state, std::string project_id, std::string path) {
  // The file is read and parsed before any lock: its errors come before session and rights errors.
  const auto bytes = TRY(read_register_file(path));
  const auto rows = read_register_workbook(bytes);
  if (!rows) return fail(invalid("Classeur Excel illisible (.xlsx attendu)."));
  if (rows->empty()) return fail(invalid("Feuille « Suivi FA » vide."));
  const RegisterHeaderMap map = build_register_header_map(rows->front());
  if (!map.contains("n° fa") || !map.contains("statut")) {
    return fail(invalid("Colonnes « N° FA » et « Statut » introuvables : importez le classeur « Suivi FA »."));
  }

  auto scope = TRY(guards::enter(state, {.writes = true}));
  database::Connection& conn = scope.conn();
  const std::string acting = TRY(scope.actor());
  const nlohmann::json details = TRY(load_project_details(conn, project_id));
  const auto order = details.find(std::string(kOrderNumberKey));
  const std::string order_number = order != details.end() && order->is_string() ? order->get<std::string>() : "";

  std::int32_t imported = 0, skipped = 0, invalid_rows = 0;
  auto tx = TRY(conn.transaction());
  TRY(scope.gate(project_id));
  TRY(scope.require_manager());
  const std::string now = time::format_rfc3339(scope.clock().wall());
  // Row 0 is the header: read as a row it would make no sheet (its number cell holds no number) and go uncounted.
  for (std::size_t i = 1; i < rows->size(); ++i) {
    auto sheet = fa_from_register_row((*rows)[i], map, acting, order_number, now);
    if (!sheet) continue;
    const bool exists = TRY(conn.query_row<bool>(
        "SELECT EXISTS(SELECT 1 FROM fiches_anomalie WHERE project_id=?1 AND number=?2 AND " QV_FA_ROW_OF_CLASS("?3")
        ")",
        project_id, static_cast<std::int64_t>(sheet->number), numbering_class_of(*sheet)));
    if (exists) {
      ++skipped;
      continue;
    }
    // Character references and the format's escapes can spell text the save refuses.
    if (!fa::fiche_anomalie_is_valid(*sheet) || sheet_holds_refused_text(*sheet)) {
      ++invalid_rows;
      continue;
    }
    // A new sheet (nothing stored) starts at revision 1: the expected revision is not read.
    TRY(save_fiche_anomalie(conn, scope.user(), project_id, new_id(), 0, std::nullopt, *sheet, state.process));
    ++imported;
  }
  TRY(tx.commit());
  nlohmann::json out = nlohmann::json::object();
  out["imported"] = imported;
  out["invalid"] = invalid_rows;
  out["skipped"] = skipped;
  return out;
}

}  // namespace qv::commands::fiches_anomalie

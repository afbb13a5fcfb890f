#pragma once
// Work sheets of a project: the dated field sheets ("fiche") and the project's one track-circuit reference
// sheet ("consignes"), stored in `fiches_travail` with their doc as compact text in key order, their scans
// among the project's source files, replicated as the kind "fiche_travail"; and the save of a printed sheet
// to a file the user chooses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/byte_string.hpp"
#include "domain/clock.hpp"
#include "protocol/fiche_travail.hpp"
#include "router/bind.hpp"

namespace qv::commands::work_sheet {

// The id of a project's "consignes" sheet: the project UUID's bytes XOR "fiches-travail-c".
std::optional<std::string> consignes_sheet_id(std::string_view project_id);
// "First LAST" of the signed-in user, the last name upper-cased, trimmed.
std::string work_sheet_author_name(std::string_view first_name, std::string_view last_name);
// The doc held in a stored payload; "Fiche de travail locale illisible." when it does not read.
Result<nlohmann::json> read_stored_work_sheet(std::string_view payload);

Result<nlohmann::json> work_sheet_list(AppState& state, std::string_view project_id);
Result<nlohmann::json> work_sheet_save(AppState& state, std::string_view project_id, std::optional<std::string> id,
                                       std::int64_t expected_revision, router::Value doc);
Status work_sheet_delete(AppState& state, std::string_view project_id, std::string_view id,
                         std::int64_t expected_revision);

// ---- Scans ----
struct ScanFormat {
  std::string_view extension;  // "pdf", "png", "jpg"
  std::string_view mime;
};
std::optional<ScanFormat> sniff_scan_format(std::span<const std::uint8_t> bytes);
// At most `limit` characters, controls and / \ : * ? " < > | replaced by "_".
std::string scan_file_stem(std::string_view text, std::size_t limit);
// The name offered when a printed sheet is saved.
std::string work_sheet_pdf_file_name(std::string_view hint);

Result<nlohmann::json> work_sheet_scan_import(AppState& state, std::string_view project_id, std::string_view name,
                                              ByteString bytes);
Result<nlohmann::json> work_sheet_scan_file(AppState& state, std::string_view project_id, std::string_view source_id);

// Saves a printed sheet's PDF where the user chooses; null when cancelled.
Result<nlohmann::json> work_sheet_save_file(App& app, std::string_view project_id, ByteString bytes,
                                            std::string_view file_name_hint);

// ---- Rows shared with the replication ----
// Removes the sheet's row and its scan (nothing when there is no row), inside the caller's transaction.
Status delete_work_sheet_row(database::Connection& tx, std::string_view sheet_id);
// Removes a scan from the project's source files, chunks first.
Status delete_work_sheet_scan(database::Connection& tx, std::string_view project_id, std::string_view scan_id);

// ---- Replication of the kind "fiche_travail" (the sync engine calls the apply side and the queries) ----

// Queues the sheet (its scan's chunks first when they are not known yet); nothing on an unbound workstation.
Status enqueue_work_sheet_operation(database::Connection& tx, std::string_view project_id, std::string_view sheet_id,
                                    const protocol::FicheTravail& sheet, const Clock& clock);
// The push pass's backfill: every sheet of a project the platform knows that was never sent (saved before
// the workstation was bound) is queued as a save; the number queued. A payload that is not JSON, or a sheet
// the enqueue refuses, refuses the step.
Result<std::int64_t> enqueue_local_work_sheets(database::Connection& tx, const Clock& clock);
// Writes or removes a received sheet; revision 1 on insert, one more on each update.
Status apply_remote_work_sheet(database::Connection& tx, std::string_view sheet_id, std::string_view project_id,
                               std::string_view accepted_at, const protocol::FicheTravail& sheet);
// True when a deletion of the sheet is queued (not superseded) or accepted.
Result<bool> work_sheet_deletion_known(database::Connection& conn, std::string_view sheet_id);
// The newest queued operation of any kind.
Result<std::optional<std::string>> last_queued_operation(database::Connection& conn);
// The project's newest open operation among projects, source files and work sheets.
Result<std::optional<std::string>> last_open_work_sheet_chain_operation(database::Connection& conn,
                                                                        std::string_view project_id);
// True when a source-file chunk is queued (not superseded) or known to the platform.
Result<bool> source_chunk_known(database::Connection& conn, std::string_view chunk_entity_id);

}  // namespace qv::commands::work_sheet

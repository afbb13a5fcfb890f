#pragma once
// ITE sheets ("zones"): the working record of one track-circuit adjustment, its numbered immutable versions
// and their life (save, attach, complete or reopen, delete). Each write runs in one transaction with its
// version, its citation copies, its audit row and, on a workstation bound to a central profile, the queued
// `Sheet` operation (replication.cpp).
//
// Answers are written in the declared order of their records. `IteSheet` keeps the order of the stored
// sheet: projectId, completedAt, id, title, inputs, result, revision, updatedAt (readers accept any order).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/app_state.hpp"
#include "database/sql/connection.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "domain/app_error.hpp"
#include "domain/byte_string.hpp"
#include "domain/clock.hpp"
#include "protocol/ite/calculation.hpp"

namespace qv::commands::ite {

using protocol::ite::Calculation;
using protocol::ite::IteInputs;

inline constexpr std::string_view kNotFoundMessage = "Fiche introuvable.";
inline constexpr std::string_view kUnreadableMessage = "Cette fiche ITE ne peut pas être lue.";
inline constexpr std::string_view kReaderSaveMessage = "Le compte lecteur ne peut pas modifier les fiches.";
inline constexpr std::string_view kNoProjectMessage = "Créez ou sélectionnez un chantier avant de saisir une fiche ITE.";
inline constexpr std::string_view kOtherProjectSaveMessage =
    "Cette fiche appartient à un autre chantier ou doit d’abord être rattachée.";
inline constexpr std::string_view kCompletedMessage = "Cette zone est terminée. Reprenez-la avant de la modifier.";
inline constexpr std::string_view kChangedSaveMessage =
    "Cette fiche a changé dans une autre fenêtre. Rouvrez-la avant de poursuivre.";
inline constexpr std::string_view kBadPrintMessage = "PDF d’impression invalide.";
inline constexpr std::string_view kPrintDialogMessage = "La boîte d’impression n’a pas pu s’ouvrir.";
inline constexpr std::string_view kNoWindowText = "current webview is not a WebviewWindow";
inline constexpr std::string_view kAttachChangedMessage = "La fiche a changé ou possède déjà un chantier.";
inline constexpr std::string_view kCompleteFirstMessage =
    "Complétez les informations de calcul et le shunt avant de terminer la zone.";
inline constexpr std::string_view kChangedMessage = "Cette fiche a changé. Rouvrez-la.";
inline constexpr std::string_view kDeleteChangedMessage =
    "Cette zone a changé ou appartient à un autre chantier. Rouvrez-la avant de la supprimer.";
inline constexpr std::string_view kOtherProjectMessage = "Cette zone appartient à un autre chantier.";
inline constexpr std::string_view kVersionGoneMessage = "Cette version n’existe plus.";
inline constexpr std::string_view kRetainedHistoryMessage =
    "L’historique synchronisé est conservé. Terminez ou archivez le chantier sans supprimer ses versions.";
inline constexpr std::string_view kNewZoneTitle = "Nouvelle zone";
inline constexpr std::string_view kNoLineTitle = "Ligne à renseigner";

inline constexpr std::size_t kPrintMinBytes = 5;
inline constexpr std::size_t kPrintMaxBytes = 104'857'600;
inline constexpr std::int64_t kListLimit = 1000;

struct IteSheet {
  std::optional<std::string> project_id;
  std::optional<std::string> completed_at;
  std::string id;
  std::string title;
  IteInputs inputs;
  Calculation result;
  std::int64_t revision = 0;
  std::string updated_at;
  bool operator==(const IteSheet&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("IteSheet", field("projectId", &IteSheet::project_id), field("completedAt", &IteSheet::completed_at),
                  field("id", &IteSheet::id), field("title", &IteSheet::title), field("inputs", &IteSheet::inputs),
                  field("result", &IteSheet::result), field("revision", &IteSheet::revision),
                  field("updatedAt", &IteSheet::updated_at));
  }
};

struct IteSheetSummary {
  std::optional<std::string> completed_at;
  std::string id;
  std::string title;
  std::int64_t revision = 0;
  std::string updated_at;
  bool operator==(const IteSheetSummary&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("IteSheetSummary", field("completedAt", &IteSheetSummary::completed_at),
                  field("id", &IteSheetSummary::id), field("title", &IteSheetSummary::title),
                  field("revision", &IteSheetSummary::revision), field("updatedAt", &IteSheetSummary::updated_at));
  }
};

struct IteVersion {
  std::int64_t version = 0;
  IteInputs inputs;
  Calculation result;
  std::string created_at;
  std::string author;
  bool operator==(const IteVersion&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("IteVersion", field("version", &IteVersion::version), field("inputs", &IteVersion::inputs),
                  field("result", &IteVersion::result), field("createdAt", &IteVersion::created_at),
                  field("author", &IteVersion::author));
  }
};

// The versions of a sheet that read, newest first, and those whose stored inputs or result do not.
struct IteVersionListing {
  std::vector<IteVersion> items;
  std::vector<database::UnreadableRow> unreadable;
  bool operator==(const IteVersionListing&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("IteVersionListing", field("items", &IteVersionListing::items),
                  field("unreadable", &IteVersionListing::unreadable));
  }
};

// Stored texts as records; Storage kUnreadableMessage when they cannot be read.
Result<IteInputs> read_stored_ite_inputs(std::string_view text);
Result<Calculation> read_stored_ite_result(std::string_view text);

// The sheet with its project access checked (on the caller's connection, in or out of its transaction).
Result<IteSheet> load_ite_sheet_checked(database::Connection& conn, std::string_view id,
                                        const Clock& clock = system_clock());

// The title of a sheet: "<zone> · <line>", with "Nouvelle zone" and "Ligne à renseigner" for blank parts.
std::string ite_sheet_title(const IteInputs& inputs);

// Copies the sheet's live citations into the immutable copies of a version or of a published artifact.
Status freeze_version_usages(database::Connection& conn, std::string_view version_id, std::string_view sheet_id);
Status freeze_published_usages(database::Connection& conn, std::string_view artifact_id, std::string_view sheet_id);

// What the reference library shows and changes of the sheets citing it: every sheet (id, title, project) by
// title, deleted ones included; the sheet's project of each listed version found (version id, project); one
// sheet's project; a sheet's revision moved on by a change of its citations.
Result<std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>> sheets_by_title(
    database::Connection& conn);
Result<std::vector<std::tuple<std::string, std::optional<std::string>>>> version_projects(
    database::Connection& conn, const std::vector<std::string>& version_ids);
Result<std::optional<std::string>> sheet_project(database::Connection& conn, std::string_view sheet_id);
Status bump_sheet_revision(database::Connection& conn, std::string_view sheet_id);
// What the knowledge engine indexes of the project's versions: the current ones (the newest of each sheet not
// deleted) by id, as (id, created_at, version); one version of a sheet of the project not deleted, as (sheet id,
// version, inputs, result, author, created_at), none otherwise.
Result<std::vector<std::tuple<std::string, std::string, std::int64_t>>> current_versions(
    database::Connection& conn, std::string_view project_id);
Result<std::optional<
    std::tuple<std::string, database::Value, database::Blob, database::Blob, std::string, std::string>>>
project_version_row(database::Connection& conn, std::string_view project_id, std::string_view version_id);
// What a sheet's document is made of: the live sheet (project, inputs, result, revision, updated_at,
// updated_by) and one of its versions (inputs, result, created_at, created_by), the database's no-row failure
// when there is none; the live sheet's revision.
database::DbResult<std::tuple<std::optional<std::string>, std::string, std::string, std::int64_t, std::string,
                              std::string>>
live_sheet_row(database::Connection& conn, std::string_view sheet_id);
database::DbResult<std::tuple<std::string, std::string, std::string, std::string>> sheet_version_row(
    database::Connection& conn, std::string_view sheet_id, std::int64_t version);
Result<std::int64_t> live_sheet_revision(database::Connection& conn, std::string_view sheet_id);
// The sheet of the project whose newest version this is, the sheet not deleted; none otherwise.
Result<std::optional<std::string>> sheet_of_newest_version(database::Connection& conn, std::string_view version_id,
                                                           std::string_view project_id);
// How many sheets the project holds, deleted ones included (what deleting the project removes).
Result<std::int64_t> project_sheet_count(database::Connection& conn, std::string_view project_id);

// Commands.
Result<IteSheet> get_ite_sheet(AppState& state, std::string id);
Result<std::vector<IteSheetSummary>> list_ite_sheets(AppState& state, std::optional<std::string> project_id);
Result<IteVersionListing> ite_versions(AppState& state, std::string id);
Result<Calculation> calculate_ite(AppState& state, IteInputs inputs);
Result<IteSheet> save_ite_sheet(AppState& state, std::optional<std::string> id, std::optional<std::int64_t> revision,
                                IteInputs inputs, bool snapshot);
// Asks the window's page to print (platform/window/page_script.hpp).
Status print_ite(const ByteString& bytes);
Status attach_ite_sheet(AppState& state, std::string id, std::int64_t revision, std::string project_id);
Result<IteSheet> set_ite_completed(AppState& state, std::string id, std::int64_t revision, bool completed);
Status delete_ite_sheet(AppState& state, std::string project_id, std::string id, std::int64_t revision);
Status delete_ite_version(AppState& state, std::string project_id, std::string id, std::int64_t version);
Result<std::int64_t> reset_ite_project(AppState& state, std::string project_id);

}  // namespace qv::commands::ite

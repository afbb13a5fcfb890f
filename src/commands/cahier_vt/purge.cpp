// Erasing a VT book for good: what a purge would take, and the local erasure itself (the book, its
// photos, events and acts, its linked anomaly sheets and all their replication records), recorded first
// so that the outbox guards let the operations go and nothing comes back from a later pull.

#include <algorithm>
#include <string>
#include <vector>

#include "cloud/business/platform_post.hpp"
#include "cloud/platform_call.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "commands/cahier_vt/mission_services.hpp"
#include "database/sql/audit.hpp"
#include "database/sync/outbox.hpp"
#include "database/sync/replicated_kinds.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "protocol/cahier_vt/authorization.hpp"

namespace qv::commands::cahier_vt {
namespace {

using database::Connection;

constexpr std::string_view kBusyMessage = "Synchronisation en cours. Réessayez dans quelques instants.";
constexpr std::string_view kAgentMessage =
    "Seuls le responsable VT du chantier et un administrateur peuvent supprimer définitivement un cahier.";
constexpr std::string_view kClosedMessage =
    "Un cahier clôturé ne peut pas être supprimé : exportez-le pour en garder une trace.";

// The sheets the platform purged with the book, when its reply confirms this book; none otherwise.
std::optional<std::vector<std::string>> confirmed_sheets(const nlohmann::json& reply, std::string_view id) {
  if (!reply.is_object()) return std::nullopt;
  const auto purged = reply.find("purged");
  const auto cahier = reply.find("cahierId");
  const auto fiches = reply.find("fiches");
  if (purged == reply.end() || !purged->is_boolean() || !purged->get<bool>()) return std::nullopt;
  if (cahier == reply.end() || !cahier->is_string() || cahier->get_ref<const std::string&>() != id) return std::nullopt;
  if (fiches == reply.end() || !fiches->is_array()) return std::nullopt;
  std::vector<std::string> sheets;
  for (const auto& f : *fiches) {
    if (!f.is_string()) return std::nullopt;
    sheets.push_back(f.get<std::string>());
  }
  return sheets;
}

}  // namespace

Status purge_cahier_vt_local(Connection& conn, std::optional<std::string_view> id, std::vector<std::string> sheets,
                             const Clock& clock) {
  const std::string now = time::format_rfc3339(clock.wall());
  if (id) {
    auto project = TRY(conn.query_optional<std::string>("SELECT project_id FROM cahiers_vt WHERE id=?1", *id));
    auto linked = TRY(sheet_services().sheets_of_book(conn, *id));
    for (auto& sheet : linked)
      if (std::find(sheets.begin(), sheets.end(), sheet) == sheets.end()) sheets.push_back(std::move(sheet));
    // The record first: the outbox guards look for it before letting the book's operations go.
    TRY(conn.execute("INSERT OR IGNORE INTO cahier_vt_purges(id,project_id,purged_at) VALUES(?1,?2,?3)", *id,
                     project.value_or(""), now));
    // The book's sync rows, its photos' (with their bases) and its acts'.
    TRY(database::forget_entity(conn, protocol::EntityKind::kCahierVt, *id));
    TRY(database::forget_children(conn, protocol::EntityKind::kCahierVtPhoto, ".cahierId", *id, true));
    TRY(database::forget_children(conn, protocol::EntityKind::kCahierVtAct, ".event.cahierId", *id, false));
    TRY(conn.execute("DELETE FROM cahier_vt_photos WHERE cahier_id=?1", *id));
    TRY(conn.execute("DELETE FROM cahier_vt_events WHERE cahier_id=?1", *id));
    TRY(conn.execute("DELETE FROM cahier_vt_acts WHERE cahier_id=?1", *id));
    TRY(conn.execute("DELETE FROM cahiers_vt WHERE id=?1", *id));
    TRY(database::insert_audit_event(conn, std::nullopt, "cahier_vt.purged_now", "cahier_vt", *id, clock));
  }
  // The anomaly sheets raised from the book go with it, purged by their own family.
  for (const std::string& sheet : sheets)
    TRY(database::purge_replicated_entity(conn, protocol::EntityKind::kFicheAnomalie, "", sheet, clock));
  return {};
}

Result<nlohmann::json> cahier_vt_purge_summary(AppState& state, std::string id) {
  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  const LoadedBook loaded = TRY(load_cahier_vt(scope, id));
  nlohmann::json out = nlohmann::json::object();
  out["fiches"] = static_cast<std::int64_t>(TRY(sheet_services().sheets_of_book(conn, id)).size());
  out["photos"] = TRY(conn.query_row<std::int64_t>("SELECT count(*) FROM cahier_vt_photos WHERE cahier_id=?1", id));
  out["reserves"] = static_cast<std::int64_t>(loaded.book.reserves.size());
  return out;
}

Result<nlohmann::json> cahier_vt_purge(App& app, std::string id, std::string confirmation) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  AppState& state = *app.state;
  const auto permit = cloud::try_central_operation();
  if (!permit) return fail(AppError::session(kBusyMessage));
  const std::uint64_t generation = cloud::session_generation();

  const std::string trimmed(text::trim_white_space(confirmation));
  std::string project_id;
  std::optional<std::string> organization;
  {
    // Only the role on the book's project decides, not the local one: a central account that manages the
    // project purges its books even when its central role makes it a local reader.
    auto scope = TRY(guards::enter(state));
    Connection& conn = scope.conn();
    const LoadedBook loaded = TRY(load_cahier_vt(scope, id));
    TRY(scope.gate(loaded.project_id));
    if (scope.role() == guards::ProjectRole::Agent) return fail(AppError::session(kAgentMessage));
    if (protocol::cahier_vt::is_closed_state(loaded.book.state)) return fail(AppError::session(kClosedMessage));
    if (trimmed != protocol::cahier_vt::cahier_vt_label(loaded.book)) return fail(AppError::session(kConfirmationMessage));
    project_id = loaded.project_id;
    organization = TRY(bound_organization_id(conn));
  }  // the store is free while the platform answers

  std::vector<std::string> sheets;
  if (organization) {
    TRY(guards::check_central_guard(state.process));
    nlohmann::json body = nlohmann::json::object();
    body["cahierId"] = id;
    body["confirmation"] = trimmed;
    body["organizationId"] = *organization;
    body["projectId"] = project_id;
    const nlohmann::json reply =
        TRY(cloud::business::platform_post(app, "/v1/cahier-vt/purge", body));
    TRY(guards::check_central_guard(state.process));
    if (cloud::session_generation() != generation) return fail(AppError::session(guards::kProfileChangedMessage));
    auto confirmed = confirmed_sheets(reply, id);
    if (!confirmed) return fail(AppError::session(cloud::business::kSyncInterruptedMessage));
    sheets = std::move(*confirmed);
  }

  auto scope = TRY(guards::enter(state));
  Connection& conn = scope.conn();
  auto tx = TRY(conn.transaction());
  TRY(purge_cahier_vt_local(conn, std::string_view(id), std::move(sheets), scope.clock()));
  TRY(tx.commit());
  return nlohmann::json(nullptr);
}

}  // namespace qv::commands::cahier_vt

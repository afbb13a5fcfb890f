// The notices of the cycle: the deletion notices (the ids this device still holds are announced to the
// platform 1,000 at a time, and what it confirms gone — only ids announced in the same request — is purged
// here, one transaction per chunk, through the kinds' rows), and the notices a pull brings the user. A
// project's recovery drafts go only once its purge is committed: a rolled-back purge keeps them.

#include "cloud/sync/notices.hpp"

#include <algorithm>
#include <atomic>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "cloud/platform_call.hpp"
#include "cloud/sync/cycle.hpp"
#include "database/schema/project_purge.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sql/sqlite_error.hpp"
#include "database/sync/pull_store.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/notifications.hpp"

namespace qv::cloud::sync {
namespace {

using database::Connection;
using protocol::EntityKind;

std::atomic<platform::DesktopNotifier*>& notifier_slot() {
  static std::atomic<platform::DesktopNotifier*> slot{nullptr};
  return slot;
}

platform::DesktopNotifier& notifier() {
  platform::DesktopNotifier* set = notifier_slot().load();
  return set ? *set : platform::desktop_notifier();
}

struct Announced {
  std::string organization;
  std::vector<std::string> first;
  std::vector<std::string> second;
};

// The ids of a kind this device holds: the rows of the kind's table.
Result<std::vector<std::string>> held_ids(Connection& conn, EntityKind kind) {
  const database::ReplicatedKind* row = database::replicated_kind(kind);
  if (!row) return fail(AppError::validation(kUnavailableMessage));
  // The table name is a row's constant, never outside input.
  return TRY(conn.query_all<std::string>("SELECT id FROM " + std::string(row->table)));
}

// The notices are steps of a replication run: the platform session stands for them, not the local one.
template <class Read>
Result<Announced> read_announced(AppState& state, Read&& read) {
  auto store = TRY(guards::hold_store_without_session(state));
  Connection& conn = *TRY(connection_of(*store));
  Announced out;
  auto binding = TRY(database::profile_binding(conn));
  if (!binding) return fail(database::from_sqlite_error(database::SqliteFailure::other()));
  out.organization = std::move(binding->organization_id);
  TRY(read(conn, out));
  return out;
}

std::vector<std::string> chunk_of(const std::vector<std::string>& ids, std::size_t from) {
  const std::size_t end = std::min(ids.size(), from + kNoticeChunk);
  return from >= ids.size() ? std::vector<std::string>{}
                            : std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                                       ids.begin() + static_cast<std::ptrdiff_t>(end));
}

// The ids of a reply list, each one of those sent; none when the list is missing, holds another value or an id
// not sent.
std::optional<std::vector<std::string>> confirmed_ids(const nlohmann::json& list,
                                                      const std::vector<std::string>& sent) {
  if (!list.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : list) {
    if (!v.is_string()) return std::nullopt;
    const auto& id = v.get_ref<const std::string&>();
    if (std::find(sent.begin(), sent.end(), id) == sent.end()) return std::nullopt;
    out.push_back(id);
  }
  return out;
}

Result<std::vector<std::string>> confirmed_ids_from_reply(const nlohmann::json& reply, std::string_view key,
                                                          const std::vector<std::string>& sent) {
  if (!reply.is_object()) return fail(business::sync_interrupted_error());
  auto it = reply.find(std::string(key));
  if (it == reply.end()) return fail(business::sync_interrupted_error());
  auto ids = confirmed_ids(*it, sent);
  if (!ids) return fail(business::sync_interrupted_error());
  return std::move(*ids);
}

// The checks after every reply, before anything from it is removed.
Status after_notice_reply(App& app, std::uint64_t generation) {
  TRY(guards::check_central_guard(business::process_of(app)));
  if (session_generation() != generation) return fail(AppError::session(business::kProfileChangedMessage));
  return {};
}

template <class Remove>
Status remove_confirmed(AppState& state, Remove&& remove) {
  auto store = TRY(guards::hold_store_without_session(state));
  Connection& conn = *TRY(connection_of(*store));
  TRY(conn.execute_batch("BEGIN IMMEDIATE"));
  database::Transaction tx(conn);
  TRY(remove(conn));
  TRY(tx.commit());
  return {};
}

Status purge_confirmed(Connection& conn, EntityKind kind, const std::vector<std::string>& ids, const Clock& clock) {
  for (const std::string& id : ids) TRY(database::purge_replicated_entity(conn, kind, "", id, clock));
  return {};
}

Status receive_project_deletions(App& app, std::uint64_t generation) {
  AppState& state = *app.state;
  const Announced ids = TRY(read_announced(state, [](Connection& conn, Announced& out) -> Status {
    out.first = TRY(database::known_project_ids(conn));
    return {};
  }));
  for (std::size_t from = 0; from < ids.first.size(); from += kNoticeChunk) {
    const std::vector<std::string> chunk = chunk_of(ids.first, from);
    const nlohmann::json body = {{"organizationId", ids.organization}, {"projects", chunk}};
    const nlohmann::json reply =
        TRY(business::platform_post_with(app, "/v1/projects/deleted", body, &business::ensure_central_session));
    TRY(after_notice_reply(app, generation));
    auto confirmed = confirmed_ids(reply, chunk);
    if (!confirmed) return fail(business::sync_interrupted_error());
    if (confirmed->empty()) continue;
    TRY(remove_confirmed(state, [&](Connection& conn) -> Status {
      for (const std::string& id : *confirmed) TRY(database::purge_project_locally(conn, id));
      return {};
    }));
    app.emit(business::kAccessChangedEvent, business::denied_payload(*confirmed));
    if (app.central_sessions) {
      for (const std::string& id : *confirmed) TRY(app.central_sessions->purge_project_recovery_drafts(app, id));
    }
  }
  return {};
}

Status receive_cahier_purges(App& app, std::uint64_t generation) {
  AppState& state = *app.state;
  const Announced ids = TRY(read_announced(state, [](Connection& conn, Announced& out) -> Status {
    out.first = TRY(held_ids(conn, EntityKind::kCahierVt));
    out.second = TRY(held_ids(conn, EntityKind::kFicheAnomalie));
    return {};
  }));
  const Clock& clock = state.process.clock();
  for (std::size_t from = 0; from < ids.first.size() || from < ids.second.size(); from += kNoticeChunk) {
    const std::vector<std::string> books = chunk_of(ids.first, from);
    const std::vector<std::string> sheets = chunk_of(ids.second, from);
    const nlohmann::json body = {{"cahiers", books}, {"fiches", sheets}, {"organizationId", ids.organization}};
    const nlohmann::json reply =
        TRY(business::platform_post_with(app, "/v1/cahier-vt/purged", body, &business::ensure_central_session));
    TRY(after_notice_reply(app, generation));
    const auto gone_books = TRY(confirmed_ids_from_reply(reply, "cahiers", books));
    const auto gone_sheets = TRY(confirmed_ids_from_reply(reply, "fiches", sheets));
    if (gone_books.empty() && gone_sheets.empty()) continue;
    // A book goes with its linked anomaly sheets; the sheets confirmed on their own follow.
    TRY(remove_confirmed(state, [&](Connection& conn) -> Status {
      TRY(purge_confirmed(conn, EntityKind::kCahierVt, gone_books, clock));
      return purge_confirmed(conn, EntityKind::kFicheAnomalie, gone_sheets, clock);
    }));
  }
  return {};
}

Status receive_mission_purges(App& app, std::uint64_t generation) {
  AppState& state = *app.state;
  const Announced ids = TRY(read_announced(state, [](Connection& conn, Announced& out) -> Status {
    out.first = TRY(held_ids(conn, EntityKind::kMission));
    return {};
  }));
  const Clock& clock = state.process.clock();
  for (std::size_t from = 0; from < ids.first.size(); from += kNoticeChunk) {
    const std::vector<std::string> chunk = chunk_of(ids.first, from);
    const nlohmann::json body = {{"missions", chunk}, {"organizationId", ids.organization}};
    const nlohmann::json reply =
        TRY(business::platform_post_with(app, "/v1/missions/purged", body, &business::ensure_central_session));
    TRY(after_notice_reply(app, generation));
    const auto gone = TRY(confirmed_ids_from_reply(reply, "missions", chunk));
    if (gone.empty()) continue;
    TRY(remove_confirmed(state,
                         [&](Connection& conn) { return purge_confirmed(conn, EntityKind::kMission, gone, clock); }));
  }
  return {};
}

}  // namespace

Status receive_deletion_notices(App& app, std::uint64_t generation) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  TRY(receive_project_deletions(app, generation));
  TRY(receive_cahier_purges(app, generation));
  TRY(receive_mission_purges(app, generation));
  return {};
}

void use_desktop_notifier(platform::DesktopNotifier* n) { notifier_slot().store(n); }

PullSnapshots pull_snapshots(App& app) {
  PullSnapshots out;
  if (!app.state) return out;
  auto store = guards::hold_store_without_session(*app.state);
  if (!store) return out;
  auto conn = connection_of(**store);
  if (!conn) return out;
  for (const database::ReplicatedKind& row : database::replicated_kinds()) {
    if (!row.pull_notices.before) continue;
    std::any before = row.pull_notices.before(**conn);
    if (before.has_value()) out.kinds.emplace_back(&row, std::move(before));
  }
  return out;
}

void notify_pull_notices(App& app, const PullSnapshots& snapshots) {
  if (snapshots.kinds.empty() || !app.state) return;
  std::vector<std::pair<const database::PullNotices*, std::vector<database::PullNotice>>> found;
  {
    // The notices are the signed-in user's: none while the page is locked.
    auto scope = guards::enter(*app.state);
    if (!scope) return;
    for (const auto& [row, before] : snapshots.kinds) {
      auto notices = row->pull_notices.after(scope->conn(), before, scope->user(), app.state->process);
      if (notices && !notices->empty()) found.emplace_back(&row->pull_notices, std::move(*notices));
    }
  }
  for (const auto& [kind, notices] : found) {
    nlohmann::json payload = nlohmann::json::array();
    for (const auto& [title, body] : notices) payload.push_back(nlohmann::json::array({title, body}));
    app.emit(kind->event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    kind->show(notifier(), notices);
  }
}

}  // namespace qv::cloud::sync

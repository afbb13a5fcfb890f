// The notices of the cycle: the deletion notices (the ids this device still holds are announced to the
// platform 1,000 at a time, and what it confirms gone — only ids announced in the same request — is purged
// here, one transaction per chunk, through the kinds' rows), and the notices a pull brings the user. A
// project's recovery drafts go in the transaction of its purge: a project is never gone with its drafts left.

#include "cloud/sync/notices.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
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
#include "guards/active_data_dir.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/notifications.hpp"

namespace qv::cloud::sync {
namespace {

using database::Connection;

std::atomic<platform::DesktopNotifier*>& notifier_slot() {
  static std::atomic<platform::DesktopNotifier*> slot{nullptr};
  return slot;
}

platform::DesktopNotifier& notifier() {
  platform::DesktopNotifier* set = notifier_slot().load();
  return set ? *set : platform::desktop_notifier();
}

// The ids announced to one endpoint, one list for each of its kinds.
struct Announced {
  std::string organization;
  std::vector<std::vector<std::string>> lists;
};

// The ids of a kind this device holds: the rows of the kind's table.
Result<std::vector<std::string>> held_ids(Connection& conn, const database::ReplicatedKind& row) {
  // The table name is a row's constant, never outside input; the statement is the family's, as its row.
  return TRY(conn.query_all<std::string>(row.statement("SELECT id FROM " + std::string(row.table))));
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
  return database::in_write_transaction(conn, [&] { return remove(conn); });
}

Status purge_confirmed(Connection& conn, const database::ReplicatedKind& row, const std::vector<std::string>& ids,
                       const Clock& clock) {
  for (const std::string& id : ids) TRY(row.purge_entity(conn, "", id, clock));
  return {};
}

Status receive_project_deletions(App& app, std::uint64_t generation) {
  AppState& state = *app.state;
  const Announced ids = TRY(read_announced(state, [](Connection& conn, Announced& out) -> Status {
    out.lists.push_back(TRY(database::known_project_ids(conn)));
    return {};
  }));
  const std::vector<std::string>& projects = ids.lists.front();
  for (std::size_t from = 0; from < projects.size(); from += kNoticeChunk) {
    const std::vector<std::string> chunk = chunk_of(projects, from);
    const nlohmann::json body = {{"organizationId", ids.organization}, {"projects", chunk}};
    const nlohmann::json reply =
        TRY(business::platform_post_with(app, "/v1/projects/deleted", body, &business::ensure_central_session));
    TRY(after_notice_reply(app, generation));
    auto confirmed = confirmed_ids(reply, chunk);
    if (!confirmed) return fail(business::sync_interrupted_error());
    if (confirmed->empty()) continue;
    // The drafts' folder is found before the Store is held: the central guard is never taken with it.
    std::filesystem::path drafts_dir;
    if (app.central_sessions) drafts_dir = TRY(guards::active_data_dir(app));
    TRY(remove_confirmed(state, [&](Connection& conn) -> Status {
      for (const std::string& id : *confirmed) {
        TRY(database::purge_project_locally(conn, id));
        if (app.central_sessions) TRY(app.central_sessions->purge_project_recovery_drafts(drafts_dir, id));
      }
      return {};
    }));
    app.emit(business::kAccessChangedEvent, business::denied_payload(*confirmed));
  }
  return {};
}

// One endpoint of the kinds' deletion notices, with its kinds in the joined order.
struct NoticeEndpoint {
  std::string_view path;
  std::vector<const database::ReplicatedKind*> kinds;
};

std::vector<NoticeEndpoint> notice_endpoints() {
  std::vector<NoticeEndpoint> out;
  for (const database::ReplicatedKind& row : database::replicated_kinds()) {
    const std::string_view path = row.deletion_notice.endpoint;
    if (path.empty()) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const NoticeEndpoint& e) { return e.path == path; });
    if (it == out.end()) {
      out.push_back(NoticeEndpoint{path, {&row}});
    } else {
      it->kinds.push_back(&row);
    }
  }
  return out;
}

// The ids of the endpoint's kinds go in the same requests, each kind's under its list; what the platform
// confirms gone is purged in the kinds' order (a VT book goes with its linked anomaly sheets, the sheets
// confirmed on their own follow).
Status receive_kind_purges(App& app, std::uint64_t generation, const NoticeEndpoint& endpoint) {
  AppState& state = *app.state;
  const Announced ids = TRY(read_announced(state, [&](Connection& conn, Announced& out) -> Status {
    for (const database::ReplicatedKind* row : endpoint.kinds) out.lists.push_back(TRY(held_ids(conn, *row)));
    return {};
  }));
  const Clock& clock = state.process.clock();
  const auto more = [&](std::size_t from) {
    return std::any_of(ids.lists.begin(), ids.lists.end(), [&](const auto& list) { return from < list.size(); });
  };
  for (std::size_t from = 0; more(from); from += kNoticeChunk) {
    std::vector<std::vector<std::string>> sent;
    nlohmann::json body = {{"organizationId", ids.organization}};
    for (std::size_t i = 0; i < endpoint.kinds.size(); ++i) {
      sent.push_back(chunk_of(ids.lists[i], from));
      body[std::string(endpoint.kinds[i]->deletion_notice.list)] = sent.back();
    }
    const nlohmann::json reply =
        TRY(business::platform_post_with(app, endpoint.path, body, &business::ensure_central_session));
    TRY(after_notice_reply(app, generation));
    std::vector<std::vector<std::string>> gone;
    for (std::size_t i = 0; i < endpoint.kinds.size(); ++i)
      gone.push_back(TRY(confirmed_ids_from_reply(reply, endpoint.kinds[i]->deletion_notice.list, sent[i])));
    if (std::all_of(gone.begin(), gone.end(), [](const auto& list) { return list.empty(); })) continue;
    TRY(remove_confirmed(state, [&](Connection& conn) -> Status {
      for (std::size_t i = 0; i < endpoint.kinds.size(); ++i)
        TRY(purge_confirmed(conn, *endpoint.kinds[i], gone[i], clock));
      return {};
    }));
  }
  return {};
}

}  // namespace

Status receive_deletion_notices(App& app, std::uint64_t generation) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  TRY(receive_project_deletions(app, generation));
  for (const NoticeEndpoint& endpoint : notice_endpoints()) TRY(receive_kind_purges(app, generation, endpoint));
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

// The deletion notices: the ids this device still holds are announced to the platform 1,000 at a time, and
// what it confirms gone (only ids announced in the same request) is purged here, one transaction per chunk.
// A project's recovery drafts go only once its purge is committed: a rolled-back purge keeps them.

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "cloud/platform_call.hpp"
#include "commands/business/business.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "commands/missions/missions.hpp"
#include "database/schema/project_purge.hpp"
#include "database/sync/pull_store.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sql/sqlite_error.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"

namespace qv::commands::business {
namespace {

using database::Connection;
namespace cb = cloud::business;

// Announces locally held ids to the platform and purges those it confirms gone, for projects, then
// cahiers and fiches, then missions. Each step reads its ids once under the Store, releases it,
// and sends them chunk by chunk. After every reply the central guard and session generation are
// checked and the ids validated before a short transaction removes them. Chunks already committed
// stay purged when a later one fails.
struct Announced {
  std::string organization;
  std::vector<std::string> first;
  std::vector<std::string> second;
};

// The notices are steps of a replication run: the platform session stands for them, not the local one.
template <class Read>
Result<Announced> read_ids(AppState& state, Read&& read) {
  // Held until the ids are read and released on return, so the requests that follow run without
  // it. The ids are a snapshot: rows added later wait for another run.
  auto store = TRY(guards::hold_store_without_session(state));
  Connection& conn = *TRY(connection_of(*store));
  Announced out;
  auto binding = TRY(database::profile_binding(conn));
  // Without a binding there is no organization to announce for, so the step ends before any
  // request.
  if (!binding) return fail(database::from_sqlite_error(database::SqliteFailure::other()));
  out.organization = std::move(binding->organization_id);
  TRY(read(conn, out));
  return out;
}

// For 2,500 ids and chunks of 1,000, the starts 0, 1,000 and 2,000 give 1,000, 1,000 and 500 ids.
// A start past the end gives an empty list, which the two-list loop of the cahiers relies on.
std::vector<std::string> slice(const std::vector<std::string>& ids, std::size_t from) {
  const std::size_t end = std::min(ids.size(), from + kNoticeChunk);
  return from >= ids.size() ? std::vector<std::string>{}
                            : std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                                       ids.begin() + static_cast<std::ptrdiff_t>(end));
}

// The ids of a reply list, each one of those sent; none when the list is missing, holds another value or an id
// not sent.
std::optional<std::vector<std::string>> confirmed_ids(const nlohmann::json& list, const std::vector<std::string>& sent) {
  if (!list.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : list) {
    if (!v.is_string()) return std::nullopt;
    const auto& id = v.get_ref<const std::string&>();
    // One unknown id voids the whole list, including the valid ids before it, so a reply that does
    // not fit the request deletes nothing. An empty list is a valid answer and differs from no
    // value.
    if (std::find(sent.begin(), sent.end(), id) == sent.end()) return std::nullopt;
    out.push_back(id);
  }
  return out;
}

// For replies that are objects with named lists; the project notice answers a bare list and uses
// confirmed_ids directly. A missing key is an error here, not an empty list.
Result<std::vector<std::string>> confirmed_ids_from_reply(const nlohmann::json& reply, std::string_view key,
                                                          const std::vector<std::string>& sent) {
  if (!reply.is_object()) return fail(cb::sync_interrupted_error());
  auto it = reply.find(std::string(key));
  if (it == reply.end()) return fail(cb::sync_interrupted_error());
  auto ids = confirmed_ids(*it, sent);
  if (!ids) return fail(cb::sync_interrupted_error());
  return std::move(*ids);
}

// The checks after every reply, before anything from it is removed.
Status after_deletion_reply(App& app, std::uint64_t generation) {
  // Runs once per chunk, since the session can change during any of the requests.
  TRY(guards::check_central_guard(cb::process_of(app)));
  if (cloud::session_generation() != generation) return fail(AppError::session(cb::kProfileChangedMessage));
  return {};
}

template <class Remove>
Status remove_in_transaction(AppState& state, Remove&& remove) {
  auto store = TRY(guards::hold_store_without_session(state));
  Connection& conn = *TRY(connection_of(*store));
  // IMMEDIATE takes SQLite's write lock at once, so a busy database fails here, before any row is
  // removed. The Transaction object is made only after this succeeds, because it looks after a
  // transaction that is already open.
  TRY(conn.execute_batch("BEGIN IMMEDIATE"));
  database::Transaction tx(conn);
  // A failure returns before the commit, so the chunk's removals are given up together.
  TRY(remove(conn));
  TRY(tx.commit());
  return {};
}

Status receive_project_deletions(App& app, std::uint64_t generation) {
  AppState& state = *app.state;
  const Announced ids = TRY(read_ids(state, [](Connection& conn, Announced& out) -> Status {
    out.first = TRY(database::known_project_ids(conn));
    return {};
  }));
  // With no local project the loop does not run and no request is sent.
  for (std::size_t from = 0; from < ids.first.size(); from += kNoticeChunk) {
    const std::vector<std::string> chunk = slice(ids.first, from);
    const nlohmann::json body = {{"organizationId", ids.organization}, {"projects", chunk}};
    const nlohmann::json reply =
        TRY(cb::platform_post_with(app, "/v1/projects/deleted", body, &cb::ensure_central_session));
    TRY(after_deletion_reply(app, generation));
    auto confirmed = confirmed_ids(reply, chunk);
    if (!confirmed) return fail(cb::sync_interrupted_error());
    // Nothing confirmed means no transaction and no event, but the remaining chunks are still
    // announced.
    if (confirmed->empty()) continue;
    TRY(remove_in_transaction(state, [&](Connection& conn) -> Status {
      for (const std::string& id : *confirmed) TRY(database::purge_project_locally(conn, id));
      return {};
    }));
    // Sent after the chunk's commit and before the drafts are removed, so a failure on the drafts
    // does not hold back the news that access has ended.
    app.emit(cb::kAccessChangedEvent, cb::denied_payload(*confirmed));
    if (app.central_sessions) {
      for (const std::string& id : *confirmed) TRY(app.central_sessions->purge_project_recovery_drafts(app, id));
    }
  }
  return {};
}

Status receive_cahier_purges(App& app, std::uint64_t generation) {
  AppState& state = *app.state;
  const Announced ids = TRY(read_ids(state, [](Connection& conn, Announced& out) -> Status {
    out.first = TRY(conn.query_all<std::string>("SELECT id FROM cahiers_vt"));
    out.second = TRY(conn.query_all<std::string>("SELECT id FROM fiches_anomalie"));
    return {};
  }));
  const Clock& clock = state.process.clock();
  // Both lists advance by the same offset until the longer one ends. With 1,500 cahiers and 300
  // fiches, the first request carries 1,000 and 300, the second 500 and an empty list.
  for (std::size_t from = 0; from < ids.first.size() || from < ids.second.size(); from += kNoticeChunk) {
    const std::vector<std::string> cahiers = slice(ids.first, from);
    const std::vector<std::string> fiches = slice(ids.second, from);
    const nlohmann::json body = {{"cahiers", cahiers}, {"fiches", fiches}, {"organizationId", ids.organization}};
    const nlohmann::json reply =
        TRY(cb::platform_post_with(app, "/v1/cahier-vt/purged", body, &cb::ensure_central_session));
    TRY(after_deletion_reply(app, generation));
    const auto gone_cahiers = TRY(confirmed_ids_from_reply(reply, "cahiers", cahiers));
    // Both lists are validated before the transaction starts, so a bad fiches list also keeps the
    // cahiers of this chunk.
    const auto gone_fiches = TRY(confirmed_ids_from_reply(reply, "fiches", fiches));
    if (gone_cahiers.empty() && gone_fiches.empty()) continue;
    TRY(remove_in_transaction(state, [&](Connection& conn) -> Status {
      for (const std::string& id : gone_cahiers)
        TRY(cahier_vt::purge_cahier_vt_local(conn, std::string_view(id), {}, clock));
      // The fiches go in a single call without a cahier, in the same transaction as the cahiers
      // above: either both kinds are removed or neither.
      return cahier_vt::purge_cahier_vt_local(conn, std::nullopt, gone_fiches, clock);
    }));
  }
  return {};
}

Status receive_mission_purges(App& app, std::uint64_t generation) {
  AppState& state = *app.state;
  const Announced ids = TRY(read_ids(state, [](Connection& conn, Announced& out) -> Status {
    out.first = TRY(conn.query_all<std::string>("SELECT id FROM missions"));
    return {};
  }));
  const Clock& clock = state.process.clock();
  for (std::size_t from = 0; from < ids.first.size(); from += kNoticeChunk) {
    const std::vector<std::string> chunk = slice(ids.first, from);
    const nlohmann::json body = {{"missions", chunk}, {"organizationId", ids.organization}};
    const nlohmann::json reply =
        TRY(cb::platform_post_with(app, "/v1/missions/purged", body, &cb::ensure_central_session));
    TRY(after_deletion_reply(app, generation));
    const auto gone = TRY(confirmed_ids_from_reply(reply, "missions", chunk));
    if (gone.empty()) continue;
    TRY(remove_in_transaction(state, [&](Connection& conn) -> Status {
      // The same local purge as the one mission_purge runs after its own request.
      for (const std::string& id : gone) TRY(missions::apply_mission_purge(conn, id, clock));
      return {};
    }));
  }
  return {};
}

}  // namespace

// The state is checked once here because the three steps use it without a test. Each step reads
// its ids when it starts, so rows removed by an earlier step are not announced again. The first
// failure ends the run and skips the steps after it.
Status receive_deletion_notices(App& app, std::uint64_t generation) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  TRY(receive_project_deletions(app, generation));
  TRY(receive_cahier_purges(app, generation));
  TRY(receive_mission_purges(app, generation));
  return {};
}

}  // namespace qv::commands::business

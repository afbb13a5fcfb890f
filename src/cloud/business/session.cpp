#include "cloud/business/session.hpp"

#include <charconv>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/business/platform_post.hpp"
#include "cloud/platform_call.hpp"
#include "database/sql/connection.hpp"
#include "database/sync/pull_store.hpp"
#include "domain/log.hpp"
#include "domain/messages.hpp"
#include "guards/clock_messages.hpp"
#include "guards/guards.hpp"
#include "database/sql/profile_binding.hpp"
#include "guards/project_access.hpp"
#include "protocol/envelope.hpp"

namespace qv::cloud::business {
namespace {

using database::Connection;
using protocol::Uuid;

constexpr std::string_view kAccessPath = "/v1/sync/project-access";

// A stored identifier that is not a UUID: logged, answered with the vault's storage text.
AppError uuid_error(std::string_view reason) {
  log::get("quentrovia_studio_lib::cloud")->error("Identifiant illisible : {}", reason);
  return AppError::storage(std::string(guards::kVaultMessage));
}

Result<std::vector<Uuid>> parse_ids(const std::vector<std::string>& texts) {
  std::vector<Uuid> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    auto id = Uuid::parse(t);
    if (!id) return fail(uuid_error(id.error()));
    out.push_back(*id);
  }
  return out;
}

// Consecutive chunks of at most 1000 ids; one empty chunk when there is none.
std::vector<std::vector<Uuid>> chunks_of(const std::vector<Uuid>& ids) {
  std::vector<std::vector<Uuid>> out;
  for (std::size_t i = 0; i < ids.size(); i += kAccessChunk)
    out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(i),
                     ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), i + kAccessChunk)));
  if (out.empty()) out.emplace_back();
  return out;
}

std::string access_request(const Uuid& organization, const std::vector<Uuid>& projects) {
  protocol::ProjectAccessRequest request;
  request.organization_id = organization;
  request.projects = projects;
  request.with_roles = true;
  return protocol::project_access_request_to_json(request);
}

void append_denied(const protocol::ProjectAccessPage& page, std::vector<std::string>& ids) {
  for (const auto& d : page.decisions)
    if (!d.allowed) ids.push_back(d.project_id.to_string());
}

// A JSON integer within the signed 64-bit range, written without fraction or exponent.
std::optional<std::int64_t> strict_i64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t v = 0;  // never read unset: whenever `v` is returned, from_chars has written it
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::int64_t saturating_gap(std::int64_t later, std::int64_t earlier) {
  std::int64_t gap = 0;
  if (__builtin_sub_overflow(later, earlier, &gap)) {
    return later > earlier ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return gap;
}

// What the gate would refuse in a page for its times, when a clock is why, in the clock's words (the access
// text, which asks for a synchronisation, would be the answer of the synchronisation itself):
// - issued ahead of this workstation's clock by more than the tolerance: the clock is behind the platform's;
// - ended by this clock alone, which runs ahead of the platform's time (the gate's own refusal);
// - older than the page stored here while the platform's time is behind that page: its clock went back.
// Each says whether the local work goes on meanwhile, by the access stored here.
Status check_page_time(Connection& conn, const protocol::ProjectAccessPage& page, ProcessState& process) {
  const std::int64_t now = process.clock().unix_seconds();
  if (saturating_gap(page.issued_at, now) > guards::kClockToleranceSeconds) {
    const bool work_goes_on = TRY(guards::stored_access_valid(conn, now));
    return fail(AppError::session(guards::clock_behind_sync_message(page.issued_at - now, work_goes_on)));
  }
  const std::int64_t platform = guards::platform_time_now(process).value_or(page.issued_at);
  if (page.expires_at < now && page.expires_at > page.issued_at && page.expires_at >= platform &&
      saturating_gap(now, platform) > guards::kClockToleranceSeconds) {
    return fail(AppError::session(
        guards::clock_ahead_message(saturating_gap(now, platform), guards::ClockPeer::Platform, false)));
  }
  auto stored = TRY((conn.query_optional<std::int64_t, std::int64_t>(
      "SELECT issued_at,authorization_revision FROM project_access_state WHERE id=1")));
  if (stored) {
    const auto [stored_issued_at, stored_revision] = *stored;
    if (page.issued_at < stored_issued_at && page.authorization_revision >= stored_revision &&
        platform < stored_issued_at) {
      const bool work_goes_on = TRY(guards::stored_access_valid(conn, now));
      return fail(AppError::session(
          guards::platform_clock_back_message(saturating_gap(stored_issued_at, page.issued_at), work_goes_on)));
    }
  }
  return {};
}

// Marks the central guard revoked (every later guard check refuses) and lets the account service record it.
void write_revoked_marker(App& app, const SessionHold& hold) {
  if (auto* cell = process_of(app).guard()) {
    if (auto guard = cell->write()) (*guard)->revoked = true;
  }
  if (hold.note_revocation) hold.note_revocation();
}

}  // namespace

ProcessState& process_of(App& app) { return app.state ? app.state->process : process_state(); }

std::string denied_payload(const std::vector<std::string>& ids) {
  return nlohmann::json{{"deniedProjectIds", ids}}.dump();
}

SessionHold hold_of(App& app) {
  CentralSessionSource* source = app.central_sessions;
  if (!source) return {};
  return SessionHold{
      [&app, source](std::string_view organization) { return source->renew_offline_permit(app, organization); },
      [&app, source](const CentralCredentials& refused) { return source->renew_refused_tokens(app, refused); },
      [&app, source] { source->note_revocation(app); },
  };
}

Result<CentralCredentials> ensure_central_session(App& app) {
  // An ended permit is the session source's to renew; the guard is asked again once the source has prepared
  // the session, so that it still refuses when nothing renewed it.
  bool ended = false;
  if (auto passed = guards::check_central_guard(process_of(app)); !passed) {
    if (!app.central_sessions || !guards::central_guard_expired(process_of(app))) return fail(std::move(passed).error());
    ended = true;
  }
  if (!app.central_sessions) return fail(AppError::session(std::string(kCentralConfigurationRequiredMessage)));
  CentralCredentials credentials = TRY(app.central_sessions->central_session(app));
  if (ended) TRY(guards::check_central_guard(process_of(app)));
  // A source that prepares the whole session itself (the account service) has run the refresh already.
  if (auto need = app.central_sessions->access_refresh_need(app)) {
    if (auto refreshed = refresh_project_access(app, *need, credentials, hold_of(app)); !refreshed) {
      TRY(expire_project_access(app));
      return fail(std::move(refreshed).error());
    }
  }
  return credentials;
}

Status refresh_project_access(App& app, const AccessRefreshNeed& need, CentralCredentials& credentials,
                              const SessionHold& hold) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  AppState& state = *app.state;
  const std::uint64_t generation = session_generation();
  std::string organization_text;
  std::string account_text;
  std::vector<std::string> project_texts;
  {
    auto store = TRY(guards::lock_store_for_write(state));
    Connection& conn = *TRY(connection_of(*store));
    database::ProfileBinding binding = TRY(database::bound_profile(conn));
    organization_text = std::move(binding.organization_id);
    account_text = std::move(binding.account_id);
    project_texts = TRY(database::access_refresh_project_ids(conn));
  }
  const std::vector<Uuid> projects = TRY(parse_ids(project_texts));
  if (need.principal_id != account_text || need.organization != organization_text) {
    bump_session_generation();
    return fail(AppError::session(std::string(kIdentityChangedMessage)));
  }
  const auto expected_revision = strict_i64(need.principal_revision);
  if (!expected_revision) return fail(sync_interrupted_error());
  const auto organization = Uuid::parse(organization_text);
  if (!organization) return fail(uuid_error(organization.error()));

  struct Kept {
    protocol::ProjectAccessPage page;
    std::vector<Uuid> chunk;
  };
  std::vector<Kept> kept;
  for (auto& chunk : chunks_of(projects)) {
    const std::string body = access_request(*organization, chunk);
    RawReply reply = TRY(post_once(app, credentials, kAccessPath, body));
    if (reply.status == 401 && hold.renew_tokens) {
      // The platform's clock may run ahead of ours: the tokens are renewed once and the page asked again.
      TokenRenewal renewal = hold.renew_tokens(credentials);
      if (renewal.credentials) {
        credentials = std::move(*renewal.credentials);
        reply = TRY(post_once(app, credentials, kAccessPath, body));
      } else if (!renewal.refused) {
        return fail(renewal.error.value_or(sync_interrupted_error()));
      }
    }
    if (!reply.status) return fail(sync_interrupted_error());
    if (*reply.status == 401 || *reply.status == 403) {
      write_revoked_marker(app, hold);
      return fail(AppError::session(std::string(kAccessRefusedByPlatformMessage)));
    }
    if (*reply.status < 200 || *reply.status > 299 || reply.body_broken) return fail(sync_interrupted_error());
    auto page = protocol::project_access_page_from_json(reply.body);
    if (!page) return fail(sync_interrupted_error());
    if (page->authorization_revision != *expected_revision) return fail(sync_interrupted_error());
    kept.push_back(Kept{std::move(*page), std::move(chunk)});
  }
  if (!hold.renew_permit) return fail(AppError::session(std::string(kCentralSessionRequiredMessage)));
  TRY(hold.renew_permit(organization_text));
  TRY(guards::check_central_guard(state.process));
  if (session_generation() != generation) return fail(AppError::session(std::string(kProfileChangedMessage)));

  std::vector<std::string> denied;
  {
    auto store = TRY(guards::lock_store_for_write(state));
    Connection& conn = *TRY(connection_of(*store));
    auto tx = TRY(conn.transaction());
    for (const Kept& k : kept) {
      TRY(check_page_time(conn, k.page, state.process));
      TRY(guards::store_project_access(conn, k.page, k.chunk, state.process.clock()));
      append_denied(k.page, denied);
    }
    TRY(tx.commit());
  }
  app.emit(kAccessChangedEvent, denied_payload(denied));
  return {};
}

Status expire_project_access(App& app) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  AppState& state = *app.state;
  if (state.process.writes_paused.load()) {
    return fail(AppError::update_paused(guards::kWritesPausedMessage));
  }
  {
    auto store = state.store.lock();
    if (!store) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
    Connection& conn = *TRY(connection_of(**store));
    auto tx = TRY(conn.transaction());
    TRY(conn.execute("UPDATE project_access_grants SET expires_at=0"));
    TRY(conn.execute("UPDATE project_access_state SET expires_at=0"));
    TRY(tx.commit());
  }
  app.emit(kAccessChangedEvent, R"({"refreshRequired":true})");
  return {};
}

Status pull_project_access(App& app, std::uint64_t generation) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  AppState& state = *app.state;
  std::string organization_text;
  std::vector<std::string> project_texts;
  {
    auto store = TRY(guards::lock_store_for_write(state));
    Connection& conn = *TRY(connection_of(*store));
    organization_text = TRY(database::bound_profile(conn)).organization_id;
    project_texts = TRY(database::accepted_project_ids(conn));
  }
  const auto organization = Uuid::parse(organization_text);
  if (!organization) return fail(uuid_error(organization.error()));
  const std::vector<Uuid> projects = TRY(parse_ids(project_texts));

  for (const auto& chunk : chunks_of(projects)) {
    const std::string text =
        TRY(platform_exchange(app, kAccessPath, access_request(*organization, chunk), &ensure_central_session));
    auto page = protocol::project_access_page_from_json(text);
    if (!page) return fail(sync_interrupted_error());
    TRY(guards::check_central_guard(state.process));
    if (session_generation() != generation) return fail(AppError::session(std::string(kProfileChangedMessage)));
    auto store = TRY(guards::lock_store_for_write(state));
    Connection& conn = *TRY(connection_of(*store));
    auto tx = TRY(conn.transaction());
    TRY(check_page_time(conn, *page, state.process));
    TRY(guards::store_project_access(conn, *page, chunk, state.process.clock()));
    TRY(tx.commit());
    std::vector<std::string> denied;
    append_denied(*page, denied);
    app.emit(kAccessChangedEvent, denied_payload(denied));
  }
  return {};
}

}  // namespace qv::cloud::business

// The companies synchronisation with the central platform, its conflicts and their resolution, and the logo
// files that travel with the companies. `company_remote_state` records, per company, the platform revision
// the local row is known to match and the local revision it had then: a company is pending when it has no
// such row or when its revision moved since.

#include "commands/companies/sync.hpp"

#include <atomic>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "cloud/central_session.hpp"
#include "cloud/errors.hpp"
#include "cloud/platform_call.hpp"
#include "cloud/sealed_object.hpp"
#include "commands/companies/company_logo.hpp"
#include "commands/companies/logos_dir.hpp"
#include "commands/companies/name_key.hpp"
#include "commands/companies/shared.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/messages.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "database/sql/profile_binding.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/files.hpp"

namespace qv::commands::companies {
namespace {

namespace cb = cloud::business;
namespace fs = std::filesystem;
using database::Connection;

constexpr std::string_view kPath = "/v1/companies";
// Run on entry by both the synchronisation and the resolution, so a profile without the table
// gains it. The reference to `companies` is why a downloaded company is inserted before its state.
constexpr std::string_view kCreateRemoteState =
    "CREATE TABLE IF NOT EXISTS company_remote_state(id TEXT PRIMARY KEY REFERENCES companies(id),"
    "remote_revision INTEGER NOT NULL,local_revision INTEGER NOT NULL);";
// Both numbers are replaced together, as they only mean something as a pair: after (remote 7,
// local 3), a local save to revision 4 makes the company pending with 7 as its base.
constexpr std::string_view kUpsertRemoteState =
    "INSERT INTO company_remote_state(id,remote_revision,local_revision) VALUES(?1,?2,?3) ON CONFLICT(id) DO "
    "UPDATE SET remote_revision=excluded.remote_revision,local_revision=excluded.local_revision";

// The flag admits one synchronisation at a time in the process. The conflict list outlives the run
// that found it, and its mutex covers the replacement, the reading and the removal of a resolved
// entry.
std::atomic<bool> g_running{false};
std::mutex g_conflicts_mutex;
std::vector<CompanyConflict> g_conflicts;

// Clears the single-run flag on every way out of a run, a dropped task included.
struct RunningFlag {
  ~RunningFlag() { g_running.store(false); }
};

AppError storage_failure() { return AppError::storage(kStorageFailureMessage); }

// The organisation of the bound profile. A profile in local mode that no central account was bound to has none,
// and a retry does not give it one.
Result<std::string> organization_of(Connection& conn, bool local_mode) {
  auto binding = TRY(database::profile_binding(conn));
  if (!binding) return fail(local_mode ? AppError::session(cloud::kLocalModeSyncMessage) : storage_failure());
  return std::move(binding->organization_id);
}

// One request of "/v1/companies"; the reply as JSON text (checked to be one value).
Result<std::string> companies_request(App& app, const nlohmann::json& body, cb::SessionPreparation session) {
  return cb::platform_exchange(app, kPath, body.dump(), session);
}

// Replaces a reader's error on a platform reply with the interrupted exchange, so that its
// technical message goes no further.
template <class T>
Result<T> readable(Result<T> read) {
  if (!read) return fail(cb::sync_interrupted_error());
  return std::move(*read);
}

// A company to send, as it stood when the run began. `base` is the platform revision it was last
// matched with, 0 when there is none.
struct Pending {
  std::string id;
  std::string name;
  std::optional<std::string> logo_hash;
  bool deleted = false;
  std::int64_t revision = 0;
  std::int64_t base = 0;
};

// A refusal by the platform that concerns one company and lets the run go on. It is reported at
// the end, unless the comparison of that company takes its place.
struct PushFailure {
  std::string id;
  std::string message;
};

// What the listing read of one company before asking for it.
struct Listed {
  bool exists = false;
  std::int64_t revision = 0;
  std::optional<std::int64_t> local_revision;
  std::optional<std::int64_t> remote_revision;
};

// One synchronisation: `prepare` gathers the pending companies, `push` sends each, then the
// platform's list is read page by page and `visit` downloads what differs, either applying it or
// comparing it. `close` turns the refusals and conflicts gathered on the way into the answer.
// Requests are made outside any guard scope; each later database step enters again with the ticket
// taken by `prepare`, and fails if the session is no longer the same.
class Run {
 public:
  Run(App& app, AppState& state) : app_(app), state_(state) {}

  Result<nlohmann::json> go() {
    std::vector<Pending> pending = TRY(prepare());
    // Sending comes before listing: a company accepted here has its new platform revision
    // recorded, so `visit` finds it equal in the list and does not download it again.
    for (const Pending& p : pending) TRY(push(p));
    std::optional<std::string> after;
    while (true) {
      nlohmann::json body = {{"action", "list"}, {"organizationId", organization_}};
      // The cursor is null for the first page, then the last id received.
      body["after"] = after ? nlohmann::json(*after) : nlohmann::json(nullptr);
      const std::string text = TRY(companies_request(app_, body, &cb::ensure_central_session));
      auto page = TRY(readable(read_company_revisions(text)));
      TRY(check_generation());
      for (const CompanyRevision& entry : page) TRY(visit(entry));
      // A short page is the last one. A full page always leads to another request, which may bring
      // an empty page; that one stops here, before `back()` could be called on it.
      if (page.size() < kCompanyPageSize) break;
      after = page.back().id;
    }
    return close();
  }

 private:
  // Every phase after the first passes the guards again, for the same user and session generation.
  Result<guards::Scope> again() { return guards::reenter(ticket_); }

  // Compares generations without entering the guards, to stop a run early when the session changed
  // during a request.
  Status check_generation() const {
    if (cloud::session_generation() != ticket_.generation()) return fail(AppError::session(kSyncProfileChangedMessage));
    return {};
  }

  // Has to run first: it fills the user, the role, the organisation and the ticket that the other
  // phases rely on. The scope is left at the end, before any request.
  Result<std::vector<Pending>> prepare() {
    auto scope = TRY(guards::enter(state_));
    user_id_ = scope.user().id;
    admin_ = scope.user().role == Role::Admin;
    Connection& conn = scope.conn();
    TRY(conn.execute_batch(std::string(kCreateRemoteState)));
    organization_ = TRY(organization_of(conn, app_.legacy_mode));
    std::vector<Pending> out;
    // An administrator sends every pending company, another user only those they created; a row
    // without a creator never equals `?2`, so it waits for an administrator. Deleted companies are
    // included, as the deletion itself has to be sent.
    auto rows = TRY((conn.query_all<std::string, std::string, std::optional<std::string>, bool, std::int64_t, std::int64_t>(
        "SELECT c.id,c.name,c.logo_hash,c.deleted_at IS NOT NULL,c.revision,COALESCE(r.remote_revision,0) "
        "FROM companies c LEFT JOIN company_remote_state r ON r.id=c.id "
        "WHERE (r.id IS NULL OR r.local_revision<>c.revision) AND (?1 OR c.created_by=?2) ORDER BY c.id",
        admin_, user_id_)));
    for (auto& [id, name, hash, deleted, revision, base] : rows)
      out.push_back(Pending{std::move(id), std::move(name), std::move(hash), deleted, revision, base});
    ticket_ = std::move(scope).leave(AppError::session(kSyncProfileChangedMessage));
    return out;
  }

  // Three outcomes: an accepted company is recorded as matched, a refusal about this company is
  // kept for the end, and any other error stops the whole run.
  Status push(const Pending& p) {
    TRY(check_generation());
    nlohmann::json body = {{"action", "save"}, {"baseRevision", p.base}, {"deleted", p.deleted},
                           {"id", p.id},       {"name", p.name},         {"organizationId", organization_}};
    body["logo"] = nullptr;
    body["logoHash"] = nullptr;
    if (p.logo_hash) {
      body["logo"] = TRY(read_logo_for_upload(app_, *p.logo_hash));
      body["logoHash"] = *p.logo_hash;
    }
    auto text = companies_request(app_, body, &cb::ensure_central_session);
    if (!text) {
      const AppError& e = text.error();
      const std::string message(e.message());
      // These two messages are codes sent back for the company itself, and not failures of the
      // exchange. They are recognised by their exact text.
      if (e.kind() == ErrorKind::Validation && (message == "company:invalid" || message == "company:conflict")) {
        std::string said;
        // With base 0 the platform was asked to create the company, so a conflict is about the
        // name; with another base it may also be that the company moved there since.
        if (message == "company:invalid")
          said = "« " + p.name + " » : nom ou logo refusé par le serveur (logo PNG de 5 Mo maximum).";
        else if (p.base == 0)
          said = "« " + p.name + " » : le serveur a déjà une entreprise de ce nom. Renommez ou supprimez celle de cet ordinateur.";
        else
          said = "« " + p.name + " » : modifiée entre-temps sur un autre poste, ou son nouveau nom est déjà pris.";
        failures_.push_back({p.id, std::move(said)});
        // Answering success lets the remaining companies be sent.
        return {};
      }
      return fail(e);
    }
    const SharedCompany saved = TRY(readable(read_shared_company(*text)));
    auto scope = TRY(again());
    // Records the revision that was sent, not the current one. If the user saved during the
    // request, moving the row from 4 to 5, the state says 4 and the company stays pending.
    TRY(scope.conn().execute(kUpsertRemoteState, p.id, saved.revision, p.revision));
    return {};
  }

  // Handles one entry of the platform's list: nothing when its revision is already known,
  // otherwise a download followed by `apply_remote` or `compare`. The scope of the first read
  // closes before the request.
  Status visit(const CompanyRevision& entry) {
    Listed listed;
    {
      auto scope = TRY(again());
      Connection& conn = scope.conn();
      auto row = TRY((conn.query_optional<std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>(
          "SELECT c.revision,r.local_revision,r.remote_revision FROM companies c "
          "LEFT JOIN company_remote_state r ON r.id=c.id WHERE c.id=?1",
          entry.id)));
      if (row) {
        listed.exists = true;
        std::tie(listed.revision, listed.local_revision, listed.remote_revision) = *row;
        if (listed.remote_revision && *listed.remote_revision == entry.revision) return {};
      }
    }
    const nlohmann::json body = {{"action", "get"}, {"id", entry.id}, {"organizationId", organization_}};
    const std::string text = TRY(companies_request(app_, body, &cb::ensure_central_session));
    const SharedCompany remote = TRY(readable(read_shared_company(text)));
    TRY(check_generation());
    // The platform's version may be applied when there is no local row, or when the row has not
    // moved since the last match: state 3 and revision 3 apply, state 3 and revision 4 compare. A
    // row without any state is compared too, as nothing tells how it relates to the platform's.
    const bool apply = !listed.exists || (listed.local_revision && *listed.local_revision == listed.revision);
    return apply ? apply_remote(entry.id, listed, remote) : compare(entry.id, remote);
  }

  // Writes the platform's version over the local one, or creates it, and records the pair of
  // revisions in the same transaction.
  Status apply_remote(const std::string& id, const Listed& listed, const SharedCompany& remote) {
    auto scope = TRY(again());
    Connection& conn = scope.conn();
    const auto now_row = TRY(conn.query_optional<std::int64_t>("SELECT revision FROM companies WHERE id=?1", id));
    // The row was read before the request. If it appeared, vanished or changed since, the run
    // stops rather than overwrite that change.
    if (now_row.has_value() != listed.exists || (now_row && *now_row != listed.revision))
      return fail(AppError::session(kDownloadChangedMessage));
    // Stored before the row, so that the row is never written with a logo that could not be
    // checked or saved.
    if (remote.logo_hash) TRY(store_downloaded_logo(app_, remote.logo_hash, remote.logo));
    const std::string now = time::format_rfc3339(state_.process.clock().wall());
    // The local revision has its own count: platform revision 9 over local revision 3 gives local
    // 4 and the state (9, 4), which does not count as pending.
    const std::int64_t revision = now_row ? *now_row + 1 : 1;
    const std::string key = remote.deleted ? deleted_company_key(remote.id) : received_company_name_key(remote.name);
    const std::optional<std::string> deleted_at = remote.deleted ? std::optional(now) : std::nullopt;
    // The creator is kept only when it is the current user. For another owner the column is null,
    // and the company is then editable for sending by administrators alone.
    const std::optional<std::string> created_by = remote.owner == user_id_ ? std::optional(user_id_) : std::nullopt;
    auto tx = TRY(conn.transaction());
    TRY(conn.execute(
        "INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at,created_by,deleted_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,?6,?7,?8) ON CONFLICT(id) DO UPDATE SET name=excluded.name,"
        "name_key=excluded.name_key,logo_hash=excluded.logo_hash,revision=excluded.revision,"
        "updated_at=excluded.updated_at,created_by=excluded.created_by,deleted_at=excluded.deleted_at",
        remote.id, remote.name, key, remote.logo_hash, revision, now, created_by, deleted_at));
    TRY(conn.execute(kUpsertRemoteState, remote.id, remote.revision, revision));
    TRY(tx.commit());
    // Counts downloaded companies, not those sent; it is the number a run without messages
    // answers.
    ++count_;
    return {};
  }

  // Decides between two versions that both may have changed: equal ones are recorded as matched
  // without touching the company, different ones become a conflict for the user.
  Status compare(const std::string& id, const SharedCompany& remote) {
    auto scope = TRY(again());
    Connection& conn = scope.conn();
    auto row = TRY((conn.query_optional<std::string, std::optional<std::string>, bool, std::int64_t>(
        "SELECT name,logo_hash,deleted_at IS NOT NULL,revision FROM companies WHERE id=?1", id)));
    if (!row) return {};
    auto& [name, logo_hash, deleted, revision] = *row;
    // This comparison settles or reports the company, so an earlier refusal is dropped and the
    // user does not read two messages about it.
    std::erase_if(failures_, [&](const PushFailure& f) { return f.id == id; });
    // Names are compared by key, so "ACME " and "acme" are equal. Two deletions are equal whatever
    // the names and logos, and a deletion on one side only is a conflict.
    const bool identical =
        (deleted && remote.deleted) || (!deleted && !remote.deleted &&
                                        company_name_key(name) == company_name_key(remote.name) &&
                                        logo_hash == remote.logo_hash);
    if (identical) {
      TRY(conn.execute(kUpsertRemoteState, id, remote.revision, revision));
    } else {
      conflicts_.push_back(CompanyConflict{id, name, remote.name, remote.deleted});
    }
    return {};
  }

  // Refusals and conflicts make the answer an error, yet what the run sent and applied stays
  // committed. An earlier failure never comes here and leaves the previous conflict list in place.
  Result<nlohmann::json> close() {
    std::string messages;
    for (const PushFailure& f : failures_) messages += (messages.empty() ? "" : " ") + f.message;
    for (const CompanyConflict& c : conflicts_)
      messages += (messages.empty() ? "" : " ") + ("« " + c.name +
                                                   " » : modifiée sur cet ordinateur et sur le serveur. Choisissez la "
                                                   "version à garder.");
    // Done after the loop above, which still reads the list, and even when it is empty, so that
    // conflicts of an earlier run disappear.
    replace_company_conflicts(std::move(conflicts_));
    if (!messages.empty()) return fail(AppError::session(messages + " " + std::string(kSyncClosingMessage)));
    return nlohmann::json(count_);
  }

  App& app_;
  AppState& state_;
  // Set by `prepare`; `again` and `check_generation` mean nothing before that.
  guards::Ticket ticket_;
  std::string user_id_;
  bool admin_ = false;
  std::string organization_;
  std::vector<PushFailure> failures_;
  std::vector<CompanyConflict> conflicts_;
  std::int64_t count_ = 0;
};

}  // namespace

void replace_company_conflicts(std::vector<CompanyConflict> conflicts) {
  std::lock_guard lock(g_conflicts_mutex);
  g_conflicts = std::move(conflicts);
}

Result<std::vector<CompanyConflict>> cloud_company_conflicts() {
  std::lock_guard lock(g_conflicts_mutex);
  // The list is copied while the lock is held, so the caller's copy is unaffected by later
  // changes.
  return g_conflicts;
}

Result<nlohmann::json> cloud_sync_companies(App& app) {
  bool idle = false;
  if (!g_running.compare_exchange_strong(idle, true)) return fail(AppError::session(kSyncRunningMessage));
  // Declared only once the flag was taken: a refused second call must not clear the flag of the
  // run in progress.
  RunningFlag flag;
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  Run run(app, *app.state);
  return run.go();
}

// Records a choice without transferring the company: it sets the two revisions so that the next
// synchronisation sends the local version or fetches the platform's. An unknown choice is refused
// before anything is recorded.
Result<nlohmann::json> cloud_company_resolve(App& app, std::string id, std::string keep) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  AppState& state = *app.state;
  std::string organization;
  guards::Ticket ticket;
  {
    auto scope = TRY(guards::enter(state));
    const SessionUser& user = scope.user();
    Connection& conn = scope.conn();
    TRY(conn.execute_batch(std::string(kCreateRemoteState)));
    auto creator = TRY(conn.query_optional<std::optional<std::string>>("SELECT created_by FROM companies WHERE id=?1", id));
    if (!creator) return fail(AppError::session(kResolveNotFoundMessage));
    // The same right as for sending: an administrator, or the creator. A company without a creator
    // is left to administrators.
    if (user.role != Role::Admin && (!*creator || **creator != user.id))
      return fail(AppError::session(kResolveRightMessage));
    organization = TRY(organization_of(conn, app.legacy_mode));
    ticket = std::move(scope).leave(AppError::session(kSyncProfileChangedMessage));
  }
  // For "server", -1 matches no listed revision while the local revision counts as matched, so the
  // next run downloads and applies. For "local" with revision 5 and the platform at 8, the state
  // becomes (8, 4): the company is pending and is sent with base 8.
  std::int64_t remote = -1;
  std::int64_t offset = 0;
  if (keep == "local") {
    const nlohmann::json body = {{"action", "get"}, {"id", id}, {"organizationId", organization}};
    const std::string text = TRY(companies_request(app, body, &cloud::central_session));
    remote = TRY(readable(read_shared_company(text))).revision;
    offset = 1;
  } else if (keep != "server") {
    return fail(AppError::session(kResolveChoiceMessage));
  }
  auto scope = TRY(guards::reenter(ticket));
  // The local revision is read by the statement itself, so a save made during the request is
  // counted. A company that no longer exists selects no row and nothing is written.
  TRY(scope.conn().execute(
      "INSERT INTO company_remote_state(id,remote_revision,local_revision) SELECT id,?2,revision-?3 FROM companies "
      "WHERE id=?1 ON CONFLICT(id) DO UPDATE SET remote_revision=excluded.remote_revision,"
      "local_revision=excluded.local_revision",
      id, remote, offset));
  {
    // Removed only once the choice is recorded; an id absent from the list changes nothing.
    std::lock_guard lock(g_conflicts_mutex);
    std::erase_if(g_conflicts, [&](const CompanyConflict& c) { return c.id == id; });
  }
  return nlohmann::json(nullptr);
}

// Answers the logo as Base64. The content is hashed again so that the bytes sent match the
// `logoHash` that goes with them.
Result<std::string> read_logo_for_upload(const App& app, std::string_view hash) {
  if (!is_lower_sha256(hash)) return fail(AppError::session(kLogoHashInvalidMessage));
  const fs::path dir = TRY(company_logos_dir(app));
  const auto bytes = TRY(database::read_sealed_object(dir / (std::string(hash) + ".png"), kLogoMaxBytes));
  if (sha256_hex(bytes) != hash) return fail(AppError::session(kLogoAlteredMessage));
  return base64_encode(bytes);
}

// Checks the hash's form, then the presence, decoding, image and hash of the content; the folder
// is created only after all of them, so a refused logo leaves nothing on disk.
Status store_downloaded_logo(const App& app, const std::optional<std::string>& hash,
                             const std::optional<std::string>& logo) {
  // A company without a logo is a success with nothing to store.
  if (!hash) return {};
  if (!is_lower_sha256(*hash)) return fail(AppError::session(kLogoHashInvalidMessage));
  if (!logo) return fail(AppError::session(kLogoMissingMessage));
  const auto bytes = base64_decode(*logo);
  if (!bytes) return fail(cloud::cloud_error_plain());
  TRY(validate_logo_png(*bytes));
  if (sha256_hex(*bytes) != *hash) return fail(AppError::session(kLogoAlteredMessage));
  const fs::path dir = TRY(company_logos_dir(app));
  if (std::error_code ec = platform::make_private_dir(dir)) return fail(cloud::cloud_error_from_io(ec));
  if (app.state) return cloud::write_sealed_object(dir / (*hash + ".png"), *bytes, app.state->process);
  return cloud::write_sealed_object(dir / (*hash + ".png"), *bytes);
}

}  // namespace qv::commands::companies

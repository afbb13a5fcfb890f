/*
 * Keeps what the user types in a form as sealed draft files in the profile's data folder, so that
 * it can be offered again later. Begin checks the project and hands out a ticket without creating
 * a file; write then needs that ticket, and finds in it the file, the project and the last
 * sequence taken. List and delete work from the files themselves, and delete also drops the
 * matching tickets. The ticket map is shared under one lock, held through a whole write, and the
 * confirmed exit takes the same lock.
 */
#include "commands/cloud/recovery.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/app_state.hpp"
#include "app/exit_flags.hpp"
#include "cloud/errors.hpp"
#include "cloud/recovery/recovery.hpp"
#include "cloud/sealed_object.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/json/uuid.hpp"
#include "domain/log.hpp"
#include "domain/time.hpp"
#include "guards/active_data_dir.hpp"
#include "guards/editable_project.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/files.hpp"

namespace qv::commands::cloud {
namespace fs = std::filesystem;
using namespace ::qv::cloud;
namespace {

AppError session(std::string_view message) { return AppError::session(message); }

// Without an opened state the process-wide one serves, so the central guard can still run and
// refuse before the missing Store is reported.
ProcessState& process_of(const App& app) { return app.state ? app.state->process : process_state(); }

Result<AppState*> state_of(App& app) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  return app.state;
}

// A project with a tombstone accepts no new draft and lists none. A failing query is an error too,
// not taken as "no tombstone".
Status refuse_tombstoned(database::Connection& conn, std::string_view project_id) {
  auto gone = conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM project_tombstones WHERE project_id=?1)", project_id);
  if (!gone) return fail(gone.error().to_app_error());
  if (*gone) return fail(session(kProjectPurgedMessage));
  return {};
}

// A kind whose project id is a key the page chooses, as against one naming a project that must be open.
bool free_key_kind(DraftKind kind) {
  switch (kind) {
    case DraftKind::kGeo:
      return false;
    case DraftKind::kNs1:
    case DraftKind::kProject:
    case DraftKind::kCompany:
      return true;
  }
  // Reached only by a value outside the enumeration, which then gets the stricter treatment: its
  // project must be open.
  return false;
}

// The project a draft of its forms is kept for: open and reachable, or held back here (granted, or made here, and
// refused only because its authorisation does not hold now: the clock, a synchronisation awaited). A draft is the
// user's typing and changes nothing of the project: kept meanwhile, it is offered once the project opens again.
Status require_draft_project(guards::Scope& scope, std::string_view project_id, ProcessState& process) {
  // Only a Forbidden refusal goes on to the held-back test; success and any other error are
  // answered as they are. When no held-back role is found, the first refusal is the one returned.
  auto editable = guards::require_editable_project(scope.conn(), project_id, process.clock());
  if (editable || editable.error().kind() != ErrorKind::Forbidden) return editable;
  const auto access = TRY(guards::ProjectAccessSnapshot::read(scope.conn(), scope.user(), process));
  if (!access.held_back_role(std::string(project_id))) return editable;
  return guards::require_open_project(scope.conn(), project_id);
}

// The guards, the Store lock and the session of begin, list and delete.
Result<guards::Scope> enter(App& app) {
  AppState* state = TRY(state_of(app));
  return guards::enter(*state);
}

// Greatest `recordedAt` first, compared as bytes (std::string compares as unsigned bytes); drafts recorded at
// the same instant keep the order the folder listed them in.
void sort_drafts_newest_first(std::vector<Draft>& drafts) {
  std::stable_sort(drafts.begin(), drafts.end(),
                   [](const Draft& a, const Draft& b) { return a.recorded_at > b.recorded_at; });
}

}  // namespace


Result<std::string> cloud_recovery_begin(App& app, std::string_view project_id, std::optional<std::string> kind) {
  TRY(guards::check_central_guard(process_of(app)));
  // The folder is found before the Store is locked: the central guard is never taken with the Store held.
  const fs::path data_dir = TRY(guards::active_data_dir(app));
  {
    // The scope lasts to the end of the block, so the ticket is made while the checks still hold.
    // The ticket lock is taken inside it; delete uses the same order, Store first and tickets
    // second, and reversing one of them could deadlock.
    guards::Scope entered = TRY(enter(app));
    TRY(refuse_tombstoned(entered.conn(), project_id));
    const auto read = draft_kind_of(kind);
    // A kind that was given but not recognised is refused, while an absent kind is allowed and
    // goes through the project check below, like the geo kind.
    if (kind && !read) return fail(session(kDraftKindRefusedMessage));
    if (!read || !free_key_kind(*read)) {
      TRY(require_draft_project(entered, project_id, process_of(app)));
    } else if (project_id.empty() || project_id.size() > kDraftKeyLimit) {
      return fail(session(kDraftKindRefusedMessage));
    }
    const std::string id = new_id();
    auto tickets = recovery_tickets().lock();
    // The sequence starts at 0, which no write may use, so 0 means that nothing has been written
    // yet. The same id names the ticket, the file and later the draft.
    if (!tickets) return fail(cloud_error_from_poison());
    (**tickets)[id] = Ticket{data_dir / kRecoveryDraftsDir / (id + ".json"), std::string(project_id), {}, std::move(kind), 0};
    return id;
  }
}

Status cloud_recovery_write(std::string_view ticket, std::uint64_t sequence, std::optional<std::string> sheet_id,
                            std::optional<std::int64_t> revision, const std::map<std::string, std::string>& inputs) {
  const std::string inputs_text = inputs_json(inputs);
  if (sequence == 0 || inputs.size() > kDraftInputKeysLimit) return fail(session(kDraftTooLargeMessage));
  // Held until the function returns: two writes to one ticket cannot interleave between the
  // sequence check and its update.
  auto tickets = recovery_tickets().lock();
  if (!tickets) return fail(cloud_error_from_poison());
  auto it = (*tickets)->find(std::string(ticket));
  if (it == (*tickets)->end()) return fail(session(kNoTicketMessage));
  Ticket& t = it->second;
  const std::size_t limit = draft_kind_of(t.kind) == DraftKind::kGeo ? kGeoDraftInputsLimit : kDraftInputsLimit;
  if (inputs_text.size() > limit) return fail(session(kDraftTooLargeMessage));
  // The inputs must themselves name the ticket's project, so a form that has moved on to another
  // project cannot overwrite this draft.
  if (auto p = inputs.find("projectId"); p == inputs.end() || p->second != t.project_id) {
    return fail(session(kOtherProjectMessage));
  }
  const std::string digest = draft_digest(sheet_id, revision, inputs);
  // Sequences must grow but may skip. After 3 was stored, 2 is refused, 3 with the same digest
  // succeeds without writing again, 3 with other content is refused, and 5 is accepted.
  if (sequence < t.last_sequence) return fail(session(kStaleSequenceMessage));
  if (sequence == t.last_sequence) {
    if (digest == t.digest) return {};
    return fail(session(kStaleSequenceMessage));
  }
  const fs::path folder = t.file.parent_path();
  if (folder.empty()) return fail(session(kNoFolderMessage));
  if (auto ec = platform::make_private_dir(folder)) return fail(cloud_error_from_io(ec));
  std::error_code ec;
  // The limit is checked only for a first write that would add a file; replacing an existing draft
  // works even in a full folder. Every entry counts, whatever its extension.
  if (t.last_sequence == 0 && !fs::exists(fs::symlink_status(t.file, ec))) {
    std::size_t entries = 0;
    for (fs::directory_iterator i(folder, ec), end; !ec && i != end; i.increment(ec)) ++entries;
    if (ec) return fail(cloud_error_from_io(ec));
    if (entries >= kDraftFolderLimit) return fail(session(kFolderFullMessage));
  }
  Draft draft{std::string(ticket), t.project_id, t.kind, std::move(sheet_id), revision, sequence, inputs,
              time::now_rfc3339()};
  const std::string text = write_draft(draft);
  TRY(write_sealed_object(t.file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  // Moved forward only once the file is written: after a failed write the same sequence can be
  // sent again with the same or other content.
  t.last_sequence = sequence;
  t.digest = digest;
  return {};
}

Result<std::vector<Draft>> cloud_recovery_list(App& app, std::string_view project_id, std::optional<std::string> kind) {
  TRY(guards::check_central_guard(process_of(app)));
  {
    // The block lets go of the Store before the folder is looked up and the drafts are read.
    guards::Scope entered = TRY(enter(app));
    TRY(refuse_tombstoned(entered.conn(), project_id));
    if (draft_kind_of(kind) == DraftKind::kGeo)
      TRY(guards::require_project_access(entered.conn(), project_id, process_of(app).clock()));
  }
  const fs::path folder = TRY(guards::active_data_dir(app)) / kRecoveryDraftsDir;
  std::error_code ec;
  // No folder means no draft was ever written here, which is an empty list and not an error. A
  // symbolic link in its place is not followed and gives the same answer.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return std::vector<Draft>{};
  std::vector<Draft> drafts;
  std::size_t examined = 0;
  fs::directory_iterator i(folder, ec);
  if (ec) return fail(cloud_error_from_io(ec));
  for (fs::directory_iterator end; i != end && examined < kDraftFolderLimit; i.increment(ec), ++examined) {
    if (ec) return fail(cloud_error_from_io(ec));
    const fs::path file = i->path();
    if (!has_json_extension(file)) continue;
    // One draft that cannot be read fails the whole list. The kind is compared exactly, so asking
    // without a kind returns only drafts stored without one.
    Draft draft = TRY(read_draft_file(file));
    if (draft.project_id == project_id && draft.kind == kind) drafts.push_back(std::move(draft));
  }
  // A failed increment turns the iterator into the end one and leaves the loop, so the error has
  // to be looked at again here or a cut listing would pass for a complete one.
  if (ec) return fail(cloud_error_from_io(ec));
  sort_drafts_newest_first(drafts);
  return drafts;
}

Status cloud_recovery_delete(App& app, std::string_view project_id, std::string_view kind,
                             const std::vector<std::string>& ids) {
  TRY(guards::check_central_guard(process_of(app)));
  const fs::path folder = TRY(guards::active_data_dir(app)) / kRecoveryDraftsDir;
  guards::Scope entered = TRY(enter(app));
  const auto read = draft_kind(kind);
  if (!read || ids.size() > kDraftDeleteLimit) return fail(session(kDeleteRefusedMessage));
  if (*read == DraftKind::kGeo) TRY(guards::require_project_access(entered.conn(), project_id, process_of(app).clock()));
  auto tickets = recovery_tickets().lock();
  if (!tickets) return fail(cloud_error_from_poison());

  // Every id is checked before anything is deleted.
  std::vector<std::pair<std::string, fs::path>> retained;
  for (const std::string& id : ids) {
    auto uuid = json::Uuid::parse(id);
    if (!uuid) return fail(cloud_error_from_uuid(uuid.error()));
    // The id becomes a file name, so only the exact spelling the parser writes back is accepted;
    // another spelling of the same UUID is refused.
    if (uuid->to_string() != id) return fail(session(kDraftIdMessage));
    const fs::path file = folder / (id + ".json");
    std::error_code ec;
    // A draft already gone is skipped, so repeating a delete succeeds.
    if (!fs::exists(fs::symlink_status(file, ec))) continue;
    Draft draft = TRY(read_draft_file(file));
    if (draft.id != id || draft.project_id != project_id || draft.kind != kind) return fail(session(kOtherFormMessage));
    retained.emplace_back(id, file);
  }
  for (const auto& [id, file] : retained) {
    std::error_code ec;
    // remove answers false without an error when the file is absent, which lets an id listed twice
    // pass. An error stops here, with the earlier files already deleted.
    if (!fs::remove(file, ec) && ec) return fail(cloud_error_from_io(ec));
    // Without its ticket, a late write from the form is refused and cannot bring the deleted draft
    // back. A ticket whose file lies in another folder is kept.
    if (auto t = (*tickets)->find(id); t != (*tickets)->end() && t->second.file == file) (*tickets)->erase(t);
  }
  return {};
}

Status cloud_recovery_confirm_exit(App& app) {
  if (!exit_requested()) return fail(session(kNoExitRequestedMessage));
  // A draft write in progress finishes first.
  auto tickets = recovery_tickets().lock();
  if (!tickets) return fail(cloud_error_from_poison());
  // Recorded before the loop is told to end, and with the ticket lock still held, so no draft
  // write can start in between.
  confirm_exit();
  if (app.end) {
    app.end();
  } else {
    // The scripted front has no event loop to end: it ends with its input.
    log::get(kCloudLogTarget)->info("Fermeture confirmée sans boucle d’événements à terminer");
  }
  return {};
}

}  // namespace qv::commands::cloud

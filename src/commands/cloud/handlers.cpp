// The account commands of the central mode: sign-in and session, the profile key's recovery file, recovery
// drafts with the held-back exit, and project teams.

#include "commands/cloud/handlers.hpp"

#include "cloud/recovery/draft.hpp"
#include "commands/cloud/account.hpp"
#include "commands/cloud/key_recovery.hpp"
#include "commands/cloud/recovery.hpp"
#include "commands/cloud/team.hpp"
#include "router/bind.hpp"

namespace qv::commands::cloud {
namespace {

// No sign-in is ever waiting to resume in this build: nothing to do.
Status cloud_login_resume(App&) { return {}; }

Status cancel() {
  // Answers nothing itself, so this wrapper supplies the Status that the row below is bound with;
  // the command therefore succeeds even when no sign-in was waiting.
  cloud_cancel();
  return {};
}

// The drafts in their own key order.
Result<router::RawJson> recovery_list(App& app, std::string project_id, std::optional<std::string> kind) {
  // A listing that fails leaves here with its own error, before any text is built, so the page
  // gets either the whole array or an error and never a part of one.
  auto drafts = TRY(cloud_recovery_list(app, project_id, std::move(kind)));
  // The array is put together as text because each draft already comes out of write_draft as JSON
  // in its own key order. No draft gives "[]", one gives "[a]" and two give "[a,b]": the comma
  // goes before every element but the first.
  router::RawJson out{"["};
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    if (i) out.text += ',';
    out.text += ::qv::cloud::write_draft(drafts[i]);
  }
  out.text += ']';
  return out;
}

// The names after a function are its arguments in parameter order, with App left out: "accountId"
// then "photo" for cloud_save_photo. Where neighbouring parameters are both strings, swapping two
// names would still compile and hand each value to the wrong one, so names and signature have to
// change together. The key export and restore, which wait on a file dialog, are async rows; the
// draft commands, which work on local state and files, are sync ones.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&cancel>("cloud_cancel"),
    router::sync_command<&cloud_known_account>("cloud_known_account"),
    router::sync_command<&cloud_login_resume>("cloud_login_resume"),
    router::async_command<&cloud_check>("cloud_check"),
    router::async_command<&cloud_device_unlock>("cloud_device_unlock"),
    router::async_command<&cloud_login>("cloud_login"),
    router::async_command<&cloud_password_settings>("cloud_password_settings"),
    router::async_command<&cloud_restore>("cloud_restore"),
    router::async_command<&cloud_save_photo, "accountId", "photo">("cloud_save_photo"),
    router::async_command<&cloud_select_organization, "organization">("cloud_select_organization"),
    router::async_command<&cloud_sessions, "revoke">("cloud_sessions"),
    router::async_command<&cloud_key_export, "phrase">("cloud_key_export"),
    router::async_command<&cloud_key_restore, "phrase">("cloud_key_restore"),
    router::sync_command<&cloud_recovery_begin, "projectId", "kind">("cloud_recovery_begin"),
    router::sync_command<&cloud_recovery_confirm_exit>("cloud_recovery_confirm_exit"),
    router::sync_command<&cloud_recovery_delete, "projectId", "kind", "ids">("cloud_recovery_delete"),
    router::sync_command<&recovery_list, "projectId", "kind">("cloud_recovery_list"),
    router::sync_command<&cloud_recovery_write, "ticket", "sequence", "sheetId", "revision", "inputs">(
        "cloud_recovery_write"),
    router::async_command<&project_team, "projectId">("project_team"),
    router::async_command<&project_team_cancel, "projectId", "id">("project_team_cancel"),
    router::async_command<&project_team_candidates, "projectId", "query">("project_team_candidates"),
    router::async_command<&project_team_request, "projectId", "accountId", "email", "displayName", "note">(
        "project_team_request"),
};

}  // namespace

// The span only views the constant table above, which lives as long as the program, so callers may
// keep it.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::cloud

// The account commands of the central mode: sign-in and session, recovery drafts with the held-back exit, and
// project teams.

#include "commands/cloud/handlers.hpp"

#include "cloud/account/account.hpp"
#include "cloud/key_recovery/key_commands.hpp"
#include "cloud/recovery/recovery.hpp"
#include "cloud/team/team.hpp"
#include "router/bind.hpp"

namespace qv::cloud_commands {
namespace {

// No sign-in is ever waiting to resume in this build: nothing to do.
Status cloud_login_resume(App&) { return {}; }

Status cancel() {
  cloud::cloud_cancel();
  return {};
}

Result<nlohmann::json> login(App& app) { return cloud::cloud_login(app); }
Result<nlohmann::json> check(App& app) { return cloud::cloud_check(app); }
Result<nlohmann::json> known_account(App& app) { return cloud::cloud_known_account(app); }
Result<nlohmann::json> restore(App& app) { return cloud::cloud_restore(app); }
Result<bool> device_unlock(App& app) { return cloud::cloud_device_unlock(app); }
Result<nlohmann::json> select_organization(App& app, std::string organization) {
  return cloud::cloud_select_organization(app, organization);
}
Result<nlohmann::json> sessions(App& app, std::optional<std::string> revoke) {
  return cloud::cloud_sessions(app, std::move(revoke));
}
Status save_photo(App& app, std::string account_id, std::optional<std::string> photo) {
  return cloud::cloud_save_photo(app, account_id, std::move(photo));
}
Status password_settings(App& app) { return cloud::cloud_password_settings(app); }
Result<bool> key_export(App& app, std::string phrase) { return cloud::cloud_key_export(app, std::move(phrase)); }
Result<bool> key_restore(App& app, std::string phrase) { return cloud::cloud_key_restore(app, std::move(phrase)); }

Result<std::string> recovery_begin(App& app, std::string project_id, std::optional<std::string> kind) {
  return cloud::cloud_recovery_begin(app, project_id, std::move(kind));
}

Status recovery_write(std::string ticket, std::uint64_t sequence, std::optional<std::string> sheet_id,
                      std::optional<std::int64_t> revision, std::map<std::string, std::string> inputs) {
  return cloud::cloud_recovery_write(ticket, sequence, std::move(sheet_id), revision, inputs);
}

// The drafts in their own key order.
Result<router::RawJson> recovery_list(App& app, std::string project_id, std::optional<std::string> kind) {
  auto drafts = TRY(cloud::cloud_recovery_list(app, project_id, std::move(kind)));
  router::RawJson out{"["};
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    if (i) out.text += ',';
    out.text += cloud::write_draft(drafts[i]);
  }
  out.text += ']';
  return out;
}

Status recovery_delete(App& app, std::string project_id, std::string kind, std::vector<std::string> ids) {
  return cloud::cloud_recovery_delete(app, project_id, kind, ids);
}

Status recovery_confirm_exit(App& app) { return cloud::cloud_recovery_confirm_exit(app); }

Result<nlohmann::json> team(App& app, std::string project_id) { return cloud::project_team(app, project_id); }

Result<nlohmann::json> team_request(App& app, std::string project_id, std::optional<std::string> account_id,
                                    std::optional<std::string> email, std::optional<std::string> display_name,
                                    std::optional<std::string> note) {
  return cloud::project_team_request(app, project_id, std::move(account_id), std::move(email), std::move(display_name),
                                     std::move(note));
}

Status team_cancel(App& app, std::string project_id, std::string id) {
  return cloud::project_team_cancel(app, project_id, id);
}

Result<nlohmann::json> team_candidates(App& app, std::string project_id, std::string query) {
  return cloud::project_team_candidates(app, project_id, query);
}

const router::HandlerRow kHandlers[] = {
    router::sync_command<&cancel>("cloud_cancel"),
    router::sync_command<&known_account>("cloud_known_account"),
    router::sync_command<&cloud_login_resume>("cloud_login_resume"),
    router::async_command<&check>("cloud_check"),
    router::async_command<&device_unlock>("cloud_device_unlock"),
    router::async_command<&login>("cloud_login"),
    router::async_command<&password_settings>("cloud_password_settings"),
    router::async_command<&restore>("cloud_restore"),
    router::async_command<&save_photo, "accountId", "photo">("cloud_save_photo"),
    router::async_command<&select_organization, "organization">("cloud_select_organization"),
    router::async_command<&sessions, "revoke">("cloud_sessions"),
    router::async_command<&key_export, "phrase">("cloud_key_export"),
    router::async_command<&key_restore, "phrase">("cloud_key_restore"),
    router::sync_command<&recovery_begin, "projectId", "kind">("cloud_recovery_begin"),
    router::sync_command<&recovery_confirm_exit>("cloud_recovery_confirm_exit"),
    router::sync_command<&recovery_delete, "projectId", "kind", "ids">("cloud_recovery_delete"),
    router::sync_command<&recovery_list, "projectId", "kind">("cloud_recovery_list"),
    router::sync_command<&recovery_write, "ticket", "sequence", "sheetId", "revision", "inputs">("cloud_recovery_write"),
    router::async_command<&team, "projectId">("project_team"),
    router::async_command<&team_cancel, "projectId", "id">("project_team_cancel"),
    router::async_command<&team_candidates, "projectId", "query">("project_team_candidates"),
    router::async_command<&team_request, "projectId", "accountId", "email", "displayName", "note">(
        "project_team_request"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::cloud_commands

#pragma once
// The account service's session as tests give it: a fixed token, device proof and platform address; a
// refusal on demand; a due access refresh with its principal; a renewal of the token after a 401 (to
// `renewed_token`, refused without one, or failing with `renewal_error`); and a record of the calls the account
// service would have answered (permit renewals, with a step run meanwhile, token renewals, revocations,
// recovery-draft purges, refused on demand).

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/central_session.hpp"

namespace qv::test {

class SessionDouble : public cloud::CentralSessionSource {
 public:
  SessionDouble(std::string base = {}, std::string token = "jeton-acces") : base(std::move(base)), token(std::move(token)) {}

  Result<cloud::CentralCredentials> central_session(App&) override {
    const int call = ++calls;
    if (refusal && call >= refuse_from_call) return fail(*refusal);
    return cloud::CentralCredentials{token, proof, base};
  }
  std::optional<cloud::AccessRefreshNeed> access_refresh_need(App&) override { return need; }
  Status renew_offline_permit(App&, std::string_view organization) override {
    std::lock_guard lock(mutex);
    renewals.emplace_back(organization);
    if (on_permit_renewal) on_permit_renewal();
    if (permit_refusal) return fail(*permit_refusal);
    return {};
  }
  cloud::TokenRenewal renew_refused_tokens(App&, const cloud::CentralCredentials& refused) override {
    ++token_renewals;
    refused_tokens.push_back(refused.access_token);
    if (renewal_error) return cloud::TokenRenewal{.error = *renewal_error};
    if (!renewed_token) return cloud::TokenRenewal{.refused = true};
    token = *renewed_token;
    return cloud::TokenRenewal{.credentials = cloud::CentralCredentials{token, proof, base}};
  }
  void note_revocation(App&) override { ++revocations; }
  Status purge_project_recovery_drafts(const std::filesystem::path&, std::string_view project_id) override {
    std::lock_guard lock(mutex);
    if (draft_purge_refusal) return fail(*draft_purge_refusal);
    draft_purges.emplace_back(project_id);
    return {};
  }

  std::string base;
  std::string token;
  std::string proof = "preuve-appareil";
  std::optional<AppError> refusal;
  int refuse_from_call = 1;  // the refusal applies from this call on (counted from 1)
  std::optional<AppError> permit_refusal;
  std::function<void()> on_permit_renewal;  // run during each permit renewal
  std::optional<cloud::AccessRefreshNeed> need;
  std::atomic<int> calls{0};
  std::atomic<int> revocations{0};
  std::optional<std::string> renewed_token;
  std::optional<AppError> renewal_error;
  std::atomic<int> token_renewals{0};
  std::vector<std::string> refused_tokens;
  std::mutex mutex;
  std::vector<std::string> renewals;
  std::vector<std::string> draft_purges;
  std::optional<AppError> draft_purge_refusal;  // every purge of drafts fails with it
};

}  // namespace qv::test

#pragma once
// The account service's session as tests give it: a fixed token, device proof and platform address; a
// refusal on demand; a due access refresh with its principal; and a record of the calls the account service
// would have answered (permit renewals, revocations, recovery-draft purges).

#include <atomic>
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
    if (permit_refusal) return fail(*permit_refusal);
    return {};
  }
  void note_revocation(App&) override { ++revocations; }
  Status purge_project_recovery_drafts(App&, std::string_view project_id) override {
    std::lock_guard lock(mutex);
    draft_purges.emplace_back(project_id);
    return {};
  }

  std::string base;
  std::string token;
  std::string proof = "preuve-appareil";
  std::optional<AppError> refusal;
  int refuse_from_call = 1;  // the refusal applies from this call on (counted from 1)
  std::optional<AppError> permit_refusal;
  std::optional<cloud::AccessRefreshNeed> need;
  std::atomic<int> calls{0};
  std::atomic<int> revocations{0};
  std::mutex mutex;
  std::vector<std::string> renewals;
  std::vector<std::string> draft_purges;
};

}  // namespace qv::test

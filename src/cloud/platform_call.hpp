#pragma once
// The central platform's side of the operations that change data there (purges): the one-permit lock that
// keeps them and the synchronisation apart, the session generation that tells a late reply from a current
// one, and the shared POST whose failures each caller names by status.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "cloud/central_session.hpp"
#include "platform/http_client.hpp"
#include "domain/app_error.hpp"

namespace qv::cloud {

// Held for the whole of one central operation; released when it goes out of scope.
class CentralOperationPermit {
 public:
  explicit CentralOperationPermit(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}

 private:
  std::unique_lock<std::mutex> lock_;
};

// The POST of a platform call: the session's bearer token and device proof, JSON both ways, `body` as sent.
// None when the token or the proof could end a header line: such a value is never sent.
std::optional<platform::HttpRequest> central_post_request(const CentralCredentials& credentials, std::string_view path,
                                                     std::string body);

// The permit when no other central operation holds it; none otherwise (the caller does not wait).
std::optional<CentralOperationPermit> try_central_operation();

// Moves on whenever the account or the profile changes: a reply to an older generation is ignored.
std::uint64_t session_generation();
// Moves the generation on and, when the process's central guard exists and is usable, clears its offline
// expiry and its profile folder: an armed guard then refuses every guarded command until the account service
// binds the profile and checks the central session again (an unarmed one still lets commands through).
void bump_session_generation();
// Moves the generation on only (a cancelled sign-in: work for it stops, the open profile stays).
void advance_session_generation();

// What a caller answers for each failure of its platform call.
struct PlatformMessages {
  AppError no_answer;                 // no reply (network, time limit)
  AppError unauthorized;              // 401, after the generation moved on
  AppError forbidden;                 // 403, once the session was asked again and granted
  std::map<long, AppError> statuses;  // other listed statuses
  AppError other_status;              // any other status outside 200 to 299
  AppError bad_body;                  // a 2xx reply too large or not JSON
};

inline constexpr std::uint64_t kPlatformReplyLimit = 136'314'880;

// POSTs `body` as JSON to the platform's address + `path` with the bearer token and the device proof, and
// answers the 2xx reply read as JSON, or the caller's message for the failure.
Result<nlohmann::json> platform_error_message(App& app, std::string_view path, const nlohmann::json& body,
                                              const PlatformMessages& messages);

}  // namespace qv::cloud

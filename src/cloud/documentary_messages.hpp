#pragma once
// What the documentary server's refusals and the failures to reach it say to the user: one sentence per
// status, per kind of transport failure and per known publication rejection, so that every command
// speaking to the server reports the same status with the same words.

#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/app_error.hpp"
#include "platform/http_client.hpp"

namespace qv::cloud {

inline constexpr std::uint64_t kRejectionBodyCap = 4096;

// 403: Forbidden; 426: the update sentence; any other status: the generic "HTTP {status}" sentence.
AppError documentary_status_message(std::uint16_t status);

// Validation: a first sentence by kind (time limit, no connection, other), then the reassurance.
AppError documentary_transport_message(const platform::HttpError& failure);

// Present only when the body is a JSON object whose "error" names a known publication rejection.
std::optional<AppError> documentary_rejection_message(std::string_view body);

// The refusal of a 403 reply, chosen by the path of the request (its query left out).
AppError documentary_forbidden_message(std::string_view path);

// The error of any reply outside 2xx. `url` is the URL that gave the reply (its path picks the 403 refusal);
// `body` is the body as read, read only for a 422 (a body over kRejectionBodyCap is not parsed).
AppError documentary_error_from_response(long status, std::string_view url, std::string_view body);

}  // namespace qv::cloud

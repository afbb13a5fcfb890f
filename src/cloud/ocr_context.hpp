#pragma once
// What a request to the platform's OCR shares, whichever feature sends it (a collected dossier read page by
// page, a Management document version read whole): the route, the answer limit, and the context of one
// reading with the seams of the exchange that tests give their own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/central_session.hpp"
#include "platform/peers.hpp"

namespace qv::cloud {

inline constexpr std::string_view kOcrPath = "/v1/management/ocr";
inline constexpr std::uint64_t kOcrAnswerLimit = 16'777'216;

struct OcrContext {
  std::string organization_id;
  std::string project_id;
  std::string version_name;
  std::string document_id;
  std::function<Result<CentralCredentials>()> session;  // the bound account's token and device proof
  platform::PeerSettings peers;                              // the documentary server's base address
  std::function<void(std::chrono::seconds)> sleep;      // the waits between attempts
  std::function<bool()> stopped;                        // the reading was stopped: no further attempt
  std::optional<std::chrono::milliseconds> total_timeout;  // shorter limits for tests
};

}  // namespace qv::cloud

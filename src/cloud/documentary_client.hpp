#pragma once
// Requests to the maker's documentary server: the client with its default headers and time limits, the
// request builder and the body reader with its limit and the process-wide cancellation of transfers.

#include <atomic>
#include <cstdint>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain/app_error.hpp"
#include "platform/http_client.hpp"
#include "platform/peers.hpp"

namespace qv::cloud {

inline constexpr std::string_view kDocumentaryStorageMessage =
    "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.";
inline constexpr std::string_view kHttpsInitMessage = "Initialisation HTTPS impossible.";
inline constexpr std::string_view kResponseTooLargeMessage = "Réponse trop volumineuse.";
inline constexpr std::string_view kConnectionInterruptedMessage = "Connexion interrompue.";
inline constexpr std::string_view kTransferCancelledMessage = "Opération annulée — données validées conservées.";

inline constexpr std::string_view kDocumentaryUserAgent = "Quentrovia-Studio-References/2";

// The time limits of a client: connect, read (each wait for reply bytes) and total.
enum class DocumentaryTimeouts { Standard, Extended, Long };

struct DocumentaryClient {
  std::string base;  // the server's base address, the path follows it with no separator added
  std::vector<std::pair<std::string, std::string>> headers;  // the default headers of every request
  platform::HttpOptions options;
};

// The client, with "x-quentrovia-device-proof" when a proof is given. A proof holding a control character
// other than tab is refused (Storage); a client that cannot be built, Validation.
Result<DocumentaryClient> documentary_client(const platform::PeerSettings& peers,
                                             std::optional<std::string_view> device_proof,
                                             DocumentaryTimeouts timeouts = DocumentaryTimeouts::Long);

// A request to base + path with "Accept-Encoding: identity" and, when given, the bearer token.
platform::HttpRequest documentary_get(const DocumentaryClient& client, std::string_view method, std::string_view path,
                                 std::optional<std::string_view> bearer);

// Raised by the remote library's cancel command, lowered when the next documentary transfer starts.
std::atomic<bool>& documentary_transfer_cancelled();

// Sends the request, reading the body only for the statuses `read_body_for` accepts and up to `limit` bytes (a
// 422 up to kRejectionBodyCap, the rest answered as its status).
// A transport failure before the status line is answered as the HttpError; body failures as their AppError.
using DocumentaryReply = std::expected<platform::HttpResponse, std::variant<platform::HttpError, AppError>>;
DocumentaryReply documentary_send(const DocumentaryClient& client, const platform::HttpRequest& request,
                                  std::uint64_t limit, platform::ReadBodyFor read_body_for);

// Waits between attempts; tests give their own to see the waits without spending them.
using RetryWait = std::function<void(std::chrono::milliseconds)>;

// One exchange with the server, up to 3 attempts: a transport failure, a 429 or a 5xx is tried again after
// 300 ms then 600 ms, and the last attempt's message is answered; any other reply is read at once. The body,
// when given, is JSON text sent unchanged on every attempt. Answers the reply body (at most `cap` bytes) or
// the error of the server's reply; the cancel flag is read before every attempt and for every chunk.
Result<std::string> documentary_exchange(const DocumentaryClient& client, std::string_view method, std::string_view path,
                                         std::optional<std::string_view> access_token,
                                         std::optional<std::string> body, std::uint64_t cap,
                                         const RetryWait& wait = {});

}  // namespace qv::cloud

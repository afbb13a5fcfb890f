#pragma once
// Requests to the maker's documentary server: the client with its default headers and time limits, the
// request builder and the body reader with its limit and the process-wide cancellation of transfers.

#include <atomic>
#include <cstdint>
#include <expected>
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

struct DocumentaryClient {
  std::string base;  // the server's base address, the path follows it with no separator added
  std::vector<std::pair<std::string, std::string>> headers;  // the default headers of every request
  net::HttpOptions options;
};

// The client, with "x-quentrovia-device-proof" when a proof is given. A proof holding a control character
// other than tab is refused (Storage); a client that cannot be built, Validation.
Result<DocumentaryClient> documentary_client(const net::PeerSettings& peers,
                                             std::optional<std::string_view> device_proof);

// A request to base + path with "Accept-Encoding: identity" and, when given, the bearer token.
net::HttpRequest documentary_get(const DocumentaryClient& client, std::string_view method, std::string_view path,
                                 std::optional<std::string_view> bearer);

// Raised by the remote library's cancel command, lowered when the next documentary transfer starts.
std::atomic<bool>& documentary_transfer_cancelled();

// Sends the request, reading the body only for the statuses `read_body_for` accepts and up to `limit` bytes.
// A transport failure before the status line is answered as the HttpError; body failures as their AppError.
using DocumentaryReply = std::expected<net::HttpResponse, std::variant<net::HttpError, AppError>>;
DocumentaryReply documentary_send(const DocumentaryClient& client, const net::HttpRequest& request,
                                  std::uint64_t limit, net::ReadBodyFor read_body_for);

}  // namespace qv::cloud

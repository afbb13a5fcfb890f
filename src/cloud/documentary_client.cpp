#include "cloud/documentary_client.hpp"

#include <variant>

namespace qv::cloud {
namespace {

bool header_value_ok(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

}  // namespace

std::atomic<bool>& documentary_transfer_cancelled() {
  static std::atomic<bool> flag{false};
  return flag;
}

Result<DocumentaryClient> documentary_client(const net::PeerSettings& peers,
                                             std::optional<std::string_view> device_proof) {
  DocumentaryClient client;
  client.base = peers.documentary_base;
  client.headers.emplace_back("x-quentrovia-reference-fields", "previousReference");
  if (device_proof) {
    if (!header_value_ok(*device_proof)) return fail(AppError::storage(kDocumentaryStorageMessage));
    client.headers.emplace_back("x-quentrovia-device-proof", std::string(*device_proof));
  }
  if (!net::url_allowed(client.base)) return fail(AppError::validation(kHttpsInitMessage));
  client.options.connect_timeout = std::chrono::seconds(10);
  client.options.read_idle_timeout = std::chrono::seconds(650);
  client.options.total_timeout = std::chrono::seconds(660);
  client.options.ca_file = peers.ca_file;
  client.options.cancel = &documentary_transfer_cancelled();
  return client;
}

net::HttpRequest documentary_get(const DocumentaryClient& client, std::string_view method, std::string_view path,
                                 std::optional<std::string_view> bearer) {
  net::HttpRequest request;
  request.method = std::string(method);
  request.url = client.base + std::string(path);
  request.user_agent = std::string(kDocumentaryUserAgent);
  request.headers = client.headers;
  request.headers.emplace_back("Accept-Encoding", "identity");
  // A token that cannot be a header value is left out rather than spliced into the request.
  if (bearer && header_value_ok(*bearer)) request.headers.emplace_back("Authorization", "Bearer " + std::string(*bearer));
  return request;
}

DocumentaryReply documentary_send(const DocumentaryClient& client, const net::HttpRequest& request,
                                  std::uint64_t limit, net::ReadBodyFor read_body_for) {
  net::HttpOptions options = client.options;
  options.body_limit = limit;
  options.read_body_for = std::move(read_body_for);
  auto reply = net::http_perform(request, options);
  if (reply) return std::move(*reply);
  const net::HttpError& e = reply.error();
  switch (e.kind) {
    case net::HttpError::Kind::BodyTooLarge:
      return std::unexpected(AppError::validation(kResponseTooLargeMessage));
    case net::HttpError::Kind::BodyBroken:
      return std::unexpected(AppError::validation(kConnectionInterruptedMessage));
    case net::HttpError::Kind::Cancelled:
      return std::unexpected(AppError::validation(kTransferCancelledMessage));
    case net::HttpError::Kind::Refused:
    case net::HttpError::Kind::NoReply:
      break;
  }
  return std::unexpected(e);
}

}  // namespace qv::cloud

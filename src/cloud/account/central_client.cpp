/*
 * Sends one request per call through the platform's HTTP layer, after checking the address against
 * the settings and the header values for control characters. An answer of whatever status comes
 * back as a reply; a NoReply tells instead whether the request may have left.
 */
#include "cloud/account/central_client.hpp"

#include <chrono>

#include "platform/http_client.hpp"

namespace qv::cloud {

std::expected<CentralReply, NoReply> central_request(const CentralSettings& settings, const CentralRequest& request,
                                                     const std::string& ca_file) {
  if (!address_allowed(settings, request.url)) return std::unexpected(NoReply{"address not allowed"});
  for (const auto& [name, value] : request.headers) {
    // Read as unsigned, so that UTF-8 bytes from 0x80 up are not negative and pass. CR and LF,
    // which would begin another header line, are refused.
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7F) return std::unexpected(NoReply{"header value refused"});
  }
  platform::HttpRequest http;
  http.method = request.method;
  http.url = request.url;
  http.headers = request.headers;
  http.body = request.body;
  platform::HttpOptions options;
  options.connect_timeout = std::chrono::seconds(5);
  options.total_timeout = std::chrono::seconds(15);
  options.body_limit = request.body_limit;
  options.ca_file = ca_file;
  auto reply = platform::http_perform(http, options);
  if (!reply) return std::unexpected(NoReply{reply.error().detail, reply.error().sent});
  return CentralReply{reply->status, std::move(reply->body), std::move(reply->headers)};
}

std::optional<std::string_view> CentralReply::header(std::string_view name) const {
  // The first match wins, and the view points into this reply's own headers: it must not outlive
  // the reply.
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> platform_headers(std::string_view access_token,
                                                                  std::string_view device_proof) {
  return {{"Authorization", "Bearer " + std::string(access_token)},
          {"x-quentrovia-device-proof", std::string(device_proof)},
          {"Accept", "application/json"}};
}

}  // namespace qv::cloud

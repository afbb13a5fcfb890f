#pragma once
// The account service's requests to the identity server and the platform: the addresses the settings allow
// (HTTPS, or plain HTTP to a loopback host when allowed), 5 s to connect and 15 s in all, no redirect followed,
// a bounded body.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/account/settings.hpp"

namespace qv::cloud {

struct CentralReply {
  long status = 0;
  std::string body;
  // Of the answer: names in lower case, values trimmed.
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the header `name` (lower case), when the answer has one.
  std::optional<std::string_view> header(std::string_view name) const;
};

// No reply at all (refused address, network, time limit, body too large or broken).
struct NoReply {
  std::string detail;  // for the log
  // Whether the request may have reached the peer (false: refused here, or no connection made).
  bool sent = false;
};

struct CentralRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::uint64_t body_limit = 1u << 20;
};

std::expected<CentralReply, NoReply> central_request(const CentralSettings& settings, const CentralRequest& request,
                                                     const std::string& ca_file);

// The platform's headers of a signed-in call.
std::vector<std::pair<std::string, std::string>> platform_headers(std::string_view access_token,
                                                                  std::string_view device_proof);

}  // namespace qv::cloud

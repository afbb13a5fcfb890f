#pragma once
// The boundary between the core's HTTP client (http_client.cpp) and the module that holds libcurl
// (http_module.cpp, libqv_http.so): the client's own request, option, answer and error types cross, nothing
// of libcurl.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"

namespace qv::platform::http {

class HttpBackend {
 public:
  virtual ~HttpBackend() = default;
  virtual std::optional<UrlParts> parse_url(std::string_view url) = 0;
  virtual bool url_allowed(std::string_view url) = 0;
  // `log_info` receives the reason of an exchange that failed on the wire (for the program's log).
  virtual std::expected<HttpResponse, HttpError> perform(const HttpRequest& request, const HttpOptions& options,
                                                         const std::function<void(const std::string&)>& log_info) = 0;
};

}  // namespace qv::platform::http

#pragma once
// The one HTTP client of the program (libcurl). Rules that hold for every request:
// - only "https" is accepted, with the peer's certificate and host name verified; plain "http" only
//   towards a loopback address (127.0.0.0/8, ::1, "localhost");
// - redirects are never followed by libcurl: a caller that follows them gives a policy, asked at each
//   3xx answer with the absolute target, and the same scheme rules apply to the target;
// - every body is read with a cap: a declared length above it, or more bytes than it, stops the
//   transfer with BodyTooLarge.
//
//   HttpRequest req{.url = base + "/v1/forecast?" + query};
//   HttpOptions opt{.total_timeout = 8s, .body_limit = 1 << 20};
//   auto reply = http_perform(req, opt);   // HttpResponse or HttpError

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform {

// A header value that cannot end its line or smuggle another header: no control character but tab. A token
// or a proof that fails it is never sent.
bool header_value_ok(std::string_view value);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
  std::optional<std::string> body;
  std::string user_agent;  // empty: none sent
};

// Asked at each redirect answer: the absolute target, and the URLs requested so far (the first included).
using RedirectPolicy = std::function<bool(std::string_view target, const std::vector<std::string>& requested)>;

// Whether the body of an answer with this status is read at all (an unread body is left on the wire).
using ReadBodyFor = std::function<bool(long status)>;

struct HttpOptions {
  std::chrono::milliseconds total_timeout{0};    // 0: none (for the whole exchange, redirects included)
  std::chrono::milliseconds connect_timeout{0};  // 0: none of its own
  std::chrono::seconds read_idle_timeout{0};     // 0: none; otherwise a body that stalls this long fails
  std::uint64_t body_limit = 0;                  // required: the largest body accepted
  // Set: the cap of an answer with this status, in place of body_limit (a refusal may be held to less than
  // a success).
  std::function<std::uint64_t(long status)> body_limit_for;
  RedirectPolicy redirects;                      // empty: a 3xx answer is handed to the caller
  ReadBodyFor read_body_for;                     // empty: every body is read
  const std::atomic<bool>* cancel = nullptr;     // raised: the transfer stops with Cancelled
  std::string ca_file;                           // empty: the system's trust store; else only this bundle
  std::vector<std::string> connect_to;           // "host:port:connect-host:connect-port" (curl's CONNECT_TO)
  // Set: the body is handed over chunk by chunk instead of being kept (body_limit still bounds it), with the
  // status and the headers of the answer; false stops the transfer (BodyBroken, detail "stopped").
  std::function<bool(long status, const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string_view chunk)>
      body_sink;
};

struct HttpResponse {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // as declared by the answer
  std::string body;                             // empty when the body was not read
  std::string url;                              // the URL that gave this answer
  std::vector<std::string> requested;           // every URL requested in the exchange, in order
  std::vector<std::pair<std::string, std::string>> headers;  // of the last answer: names in lower case, values trimmed
};

struct HttpError {
  enum class Kind : std::uint8_t {
    Refused,       // the URL (or a redirect target) breaks the scheme rules, or the client cannot be built
    NoReply,       // no answer: connection, name resolution, TLS, time limit before the status line
    BodyTooLarge,  // the declared length or the bytes received pass body_limit
    BodyBroken,    // the connection broke, or a time limit passed, while the body was read
    Cancelled,     // the cancel flag was raised while the body was read
  };
  // Why no answer came, for the user's message: a time limit, no connection made (name, refused, TLS), other.
  enum class Cause : std::uint8_t { Other, Timeout, Connect };
  Kind kind = Kind::NoReply;
  long status = 0;  // the answer's status when one was received
  std::string detail;  // for logs only
  Cause cause = Cause::Other;
  // False only when no byte of the request can have left (no connection made, or refused before any I/O): a
  // request that changes the peer's state (a rotating token grant) may have taken effect whenever it is true.
  bool sent = true;
  // The bytes received before a BodyBroken: some callers read what a refusal managed to say.
  std::string partial_body;
};

std::expected<HttpResponse, HttpError> http_perform(const HttpRequest& request, const HttpOptions& options);

// Whether a URL may be requested: "https", or "http" towards a loopback host.
bool url_allowed(std::string_view url);

// Parts of an absolute URL as the URL parser gives them: scheme and host in lower case, path, query
// (without "?"), the port (the scheme's default when none is written; empty for a scheme without one) and
// whether a user name or a password is written in it; none when the text is not an absolute URL.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string path;
  std::string query;
  std::string port;
  bool user_info = false;
};
std::optional<UrlParts> parse_url(std::string_view url);

// application/x-www-form-urlencoded: unreserved bytes kept, space as "+", every other byte as %XX.
std::string form_encode(std::string_view text);
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs);
// The pairs of a query, decoded as form data (escapes decoded, "+" as a space), in order.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

}  // namespace qv::platform

// The libcurl side of the program's one HTTP client (rules in http_client.hpp), built as the module
// libqv_http.so and opened by the core on the first request or URL parsed (http_client.cpp): a start never
// loads libcurl and the stacks it brings (TLS, Kerberos, LDAP, SSH, HTTP/2, IDN, PSL, …). Nothing of the core
// is linked here; only the header-only types of http_client.hpp and http_backend.hpp cross.
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/http/http_backend.hpp"

namespace qv::platform::http {
namespace {

// Only A to Z change, whatever the locale; other bytes, UTF-8 included, pass through. Header
// names, schemes and hosts go through here, so later comparisons can use plain lower-case
// literals.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}


// Every path that touches libcurl comes here first. The once_flag makes concurrent first callers
// wait for the same initialisation, which no code here undoes.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};


// A part the URL does not have comes back from curl as an error code, hence as nullopt; callers
// choose their own default. The text is allocated by curl, so it is copied before curl_free.
std::optional<std::string> url_part(CURLU* h, CURLUPart part, unsigned int flags = 0) {
  char* out = nullptr;
  if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

// Expects the lower-case host that parse_url_with_curl gives. The name is compared as text and
// never resolved: "127.0.0.1.example.com" starts like a loopback address but fails at the "e".
bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // ".localhost" is 10 characters long, so the size test demands something before the dot.
  if (host.size() > 10 && host.ends_with(".localhost")) return true;
  // 127.0.0.0/8, written as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int parts = 2;  // "127" and the first part after it
  for (char c : host.substr(4)) {
    if (c == '.') ++parts;
    else if (c < '0' || c > '9') return false;
  }
  return parts == 4;
}

// One request and its answer, without following redirects.
struct Transfer {
  // Both pointers are borrowed from perform, which keeps the options and the handle alive until
  // the callbacks are over.
  const HttpOptions* options = nullptr;
  CURL* easy = nullptr;
  std::optional<std::uint64_t> content_length;
  std::vector<std::pair<std::string, std::string>> headers;
  // Bytes already given to body_sink. They are not kept in body, so the cap needs this separate
  // count.
  std::uint64_t streamed = 0;
  std::string body;
  bool redirect_pending = false;  // a 3xx the caller may follow: its body is not read
  bool skipped = false;
  bool too_large = false;
  bool cancelled = false;
  bool decided = false;
  std::uint64_t limit = 0;  // this answer's cap, known once decided

  long status() const {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // Whether the body of this answer is read; decided once, at its first bytes or at its end.
  bool decide() {
    // Later chunks reuse the first verdict, so the caller's functions are asked once per answer.
    if (decided) return !skipped;
    decided = true;
    const long code = status();
    limit = options->body_limit_for ? options->body_limit_for(code) : options->body_limit;
    // Tested before the declared length: a redirect or an unwanted body that announces a huge size
    // is skipped, not reported as BodyTooLarge.
    if (redirect_pending || (options->read_body_for && !options->read_body_for(code))) {
      skipped = true;
      return false;
    }
    // A length equal to the limit passes. A larger one stops the transfer before a single byte is
    // stored or streamed.
    if (content_length && *content_length > limit) {
      too_large = true;
      return false;
    }
    return true;
  }
};

// curl calls this once per header line, line ending included. Returning anything but the byte
// count would abort the transfer, so lines that are not understood are passed over by returning n.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new answer (after an interim 1xx): forget what the previous one declared.
    t->content_length.reset();
    t->headers.clear();
    // Reads the three digits after the first space: in "HTTP/1.1 302 Found" the space is at 8 and
    // the digits at 9 to 11. A line too short or without digits gives 0, which is no redirect.
    const long code = [&] {
      auto sp = line.find(' ');
      if (sp == std::string_view::npos || sp + 4 > line.size()) return 0L;
      long v = 0;
      for (std::size_t i = sp + 1; i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0L;
        v = v * 10 + (line[i] - '0');
      }
      return v;
    }();
    // Set while headers arrive, because decide() needs it at the first body byte. Without a
    // redirect policy a 3xx is an ordinary answer and its body is read.
    t->redirect_pending = t->options->redirects && code >= 300 && code < 400;
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  const std::string name = lower_ascii(line.substr(0, colon));
  // Repeated names stay as separate entries, in the order received.
  t->headers.emplace_back(name, std::string(value));
  if (name != "content-length") return n;
  std::uint64_t v = 0;
  bool ok = !value.empty();
  for (char c : value) {
    // The bound keeps v * 10 + 9 within 64 bits. A length with a sign, a letter or too many digits
    // counts as undeclared, and the cap then rests on the bytes received.
    if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) {
      ok = false;
      break;
    }
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (ok) t->content_length = v;
  return n;
}

// Called by curl while it waits as well as while it reads: a raised cancel flag ends an exchange whose peer
// has not answered yet, not only one whose body flows.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A non-zero return makes curl abort with an error code; the flag lets perform report Cancelled
  // instead of a broken exchange.
  if (t->options->cancel && t->options->cancel->load()) {
    t->cancelled = true;
    return 1;
  }
  return 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The write error ends the transfer at once. perform tells the reasons apart by the flags:
  // skipped is a success without body, too_large an error.
  if (!t->decide()) return CURL_WRITEFUNC_ERROR;
  if (t->options->cancel && t->options->cancel->load()) {
    t->cancelled = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t->options->body_sink) {
    // The sink never sees part of a chunk over the cap: with a limit of 10, 8 bytes streamed and 5
    // arriving, it has received 8 and the 5 are dropped.
    if (t->streamed + n > t->limit) {
      t->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    t->streamed += n;
    // No flag is set when the sink returns false, so perform sees a plain write error after a
    // status and answers BodyBroken.
    if (!t->options->body_sink(t->status(), t->headers, std::string_view(data, n))) return CURL_WRITEFUNC_ERROR;
    return n;
  }
  // body never exceeds limit, so the subtraction below cannot wrap: with a limit of 10, 8 bytes
  // held and 5 arriving, 2 are appended.
  if (t->body.size() + n > t->limit) {
    // Keep what fits: the byte count tells the caller where the transfer stopped.
    t->body.append(data, static_cast<std::size_t>(t->limit - t->body.size()));
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->body.append(data, n);
  return n;
}

// By default every kind but Refused counts as sent. perform overwrites that, and the cause, where
// it knows more.
HttpError error(HttpError::Kind kind, long status, std::string detail) {
  return HttpError{kind, status, std::move(detail), HttpError::Cause::Other, kind != HttpError::Kind::Refused};
}

// Connect groups the failures of name, proxy, connection and TLS set-up; perform relies on it to
// say that the request was not sent.
HttpError::Cause cause_of(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Cause::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return HttpError::Cause::Connect;
    default:
      return HttpError::Cause::Other;
  }
}

std::optional<UrlParts> parse_url_with_curl(std::string_view url) {
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> h(curl_url());
  if (!h) return std::nullopt;
  // c_str() would end at the NUL, and curl would then judge a shorter URL than the one the caller
  // holds.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  // Schemes curl cannot transfer are still parsed, so this says nothing about permission;
  // allowed_url decides that.
  if (curl_url_set(h.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlParts parts;
  auto scheme = url_part(h.get(), CURLUPART_SCHEME);
  auto host = url_part(h.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  parts.scheme = lower_ascii(*scheme);
  parts.host = lower_ascii(*host);
  parts.path = url_part(h.get(), CURLUPART_PATH).value_or("/");
  parts.query = url_part(h.get(), CURLUPART_QUERY).value_or("");
  parts.port = url_part(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  parts.user_info = url_part(h.get(), CURLUPART_USER).has_value() || url_part(h.get(), CURLUPART_PASSWORD).has_value();
  return parts;
}

bool allowed_url(std::string_view url) {
  auto parts = parse_url_with_curl(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && is_loopback_host(parts->host);
}

class CurlBackend final : public HttpBackend {
 public:
  std::optional<UrlParts> parse_url(std::string_view url) override { return parse_url_with_curl(url); }
  bool url_allowed(std::string_view url) override { return allowed_url(url); }
  std::expected<HttpResponse, HttpError> perform(const HttpRequest& request, const HttpOptions& options,
                                                const std::function<void(const std::string&)>& log_info) override {
    using Kind = HttpError::Kind;
    using clock = std::chrono::steady_clock;
    global_init();
    const auto started = clock::now();
    HttpResponse response;
    std::string url = request.url;
    bool first = true;

    // One pass per URL, with a fresh handle and Transfer, so no option or header leaks from one
    // hop to the next. No hop count is kept: the redirect policy and the total time limit are what
    // end a chain.
    for (;;) {
      if (!allowed_url(url)) return std::unexpected(error(Kind::Refused, 0, "address refused"));
      response.requested.push_back(url);

      std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
      if (!easy) return std::unexpected(error(Kind::Refused, 0, "client unavailable"));
      CURL* c = easy.get();
      Transfer t;
      t.options = &options;
      t.easy = c;

      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
      // Keeps curl's timeouts from using signals, which would disturb a program with several
      // threads.
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
      if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
      // curl keeps only the pointer to this list, so it must live until the transfer ends; the
      // same holds for headers below.
      std::unique_ptr<curl_slist, SlistDeleter> connect_to;
      for (const auto& entry : options.connect_to) {
        curl_slist* next = curl_slist_append(connect_to.get(), entry.c_str());
        if (!next) return std::unexpected(error(Kind::Refused, 0, "connection route refused"));
        (void)connect_to.release();
        // The append returns the head of the whole list. The old pointer is released first, since
        // resetting over it would free nodes still in use.
        connect_to.reset(next);
      }
      if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
      curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
      curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
      if (options.cancel) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
      }
      if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());

      if (options.total_timeout.count() > 0) {
        // The limit covers the whole chain: with 8000 ms allowed and 3000 spent on the first hop,
        // the next gets 5000. Zero must stop here, because curl reads a timeout of 0 as no limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(options.total_timeout - (clock::now() - started));
        if (left.count() <= 0) {
          HttpError failure = error(Kind::NoReply, 0, "time limit");
          failure.cause = HttpError::Cause::Timeout;
          failure.sent = !first;
          return std::unexpected(std::move(failure));
        }
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
      }
      if (options.connect_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
      if (options.read_idle_timeout.count() > 0) {
        // curl gives up when the speed stays under 1 byte per second for that many seconds.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.read_idle_timeout.count()));
      }

      std::unique_ptr<curl_slist, SlistDeleter> headers;
      // A followed redirect is a bare GET: the caller's headers, method and body, credentials
      // among them, never reach the target. Only the user agent is repeated.
      if (first) {
        for (const auto& [name, value] : request.headers) {
          // "name:" alone would remove the header: curl sends an empty value only when written "name;".
          std::string line = value.empty() ? name + ";" : name + ": " + value;
          curl_slist* next = curl_slist_append(headers.get(), line.c_str());
          if (!next) return std::unexpected(error(Kind::Refused, 0, "header refused"));
          (void)headers.release();
          headers.reset(next);
        }
        if (request.method == "POST" || request.body) {
          const std::string& body = request.body ? *request.body : std::string();
          // The size must be set before the copy, otherwise curl measures the body up to its first
          // NUL. curl takes its own copy, since body ends with this block.
          curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
          curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
        if (request.method != "GET" && request.method != "POST")
          curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // curl adds "Expect: 100-continue" to large bodies; the peers answer at once.
        curl_slist* next = curl_slist_append(headers.get(), "Expect:");
        if (!next) return std::unexpected(error(Kind::Refused, 0, "header refused"));
        (void)headers.release();
        headers.reset(next);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
      }

      const CURLcode rc = curl_easy_perform(c);
      const long status = t.status();
      // A body of zero bytes never reaches the write callback: decide at the end too.
      if (rc == CURLE_OK) (void)t.decide();

      // The flags come before rc, because a stop asked by a callback also shows up as a curl
      // error.
      if (t.cancelled) return std::unexpected(error(Kind::Cancelled, status, "cancelled"));
      if (t.too_large) return std::unexpected(error(Kind::BodyTooLarge, status, "body over the limit"));
      if (rc != CURLE_OK && !t.skipped) {
        const Kind kind = status == 0 ? Kind::NoReply : Kind::BodyBroken;
        log_info(curl_easy_strerror(rc));
        HttpError failure = error(kind, status, curl_easy_strerror(rc));
        failure.cause = cause_of(rc);
        // Nothing of the request left when the connection was never made or the transfer never began (the
        // time before the transfer is recorded only once it starts).
        curl_off_t pretransfer = 0;
        // When the time cannot be read, the request is assumed to have left, the cautious answer
        // for a caller thinking of a retry.
        if (curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK) pretransfer = 1;
        failure.sent = !first || (failure.cause != HttpError::Cause::Connect && pretransfer > 0);
        if (kind == Kind::BodyBroken) failure.partial_body = std::move(t.body);
        return std::unexpected(std::move(failure));
      }

      response.status = status;
      response.content_length = t.content_length;
      response.headers = t.headers;
      response.url = url;
      response.body = t.skipped ? std::string() : std::move(t.body);

      if (t.redirect_pending) {
        char* target = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
        // The policy is asked only about a target that already passes the scheme rules. If either
        // says no, the 3xx itself is returned, with an empty body.
        if (target && allowed_url(target) && options.redirects(target, response.requested)) {
          // target belongs to the handle, which dies at the end of this pass, so it is copied into
          // url first.
          url = target;
          first = false;
          continue;
        }
      }
      return response;
    }
  }
};

}  // namespace
}  // namespace qv::platform::http

// C linkage keeps the symbol name as the core looks it up. The object is static and has no fields:
// callers share it and must not delete it.
extern "C" __attribute__((visibility("default"))) qv::platform::http::HttpBackend* qv_http_backend() {
  static qv::platform::http::CurlBackend backend;
  return &backend;
}

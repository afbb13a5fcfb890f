#include "fronts/serve.hpp"

#include <array>
#include <charconv>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "fronts/bridge.hpp"
#include "fronts/loopback_server.hpp"
#include "platform/export_folder_dialog.hpp"

namespace qv::fronts {
namespace {

constexpr std::string_view kSecretHeader = "X-Quentrovia-Secret";

std::string random_hex(std::size_t n) {
  // Room for the longest draw, the secret's 32 bytes (any larger room draws the same).
  std::array<std::uint8_t, 32> bytes{};
  if (n > bytes.size() || !random_bytes(std::span(bytes.data(), n))) return {};
  return hex_lower(std::span<const std::uint8_t>(bytes.data(), n));
}

std::string cookie_value(const std::string& header, std::string_view name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    auto part = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    while (part.starts_with(' ')) part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return {};
}



const httplib::Headers& common_headers() {
  static const httplib::Headers h = {{"Referrer-Policy", "no-referrer"}, {"X-Content-Type-Options", "nosniff"}};
  return h;
}

// True when an Accept-Encoding header takes brotli ("br", not given a zero weight).
bool accepts_brotli(std::string_view header) {
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = text::trim_spaces_and_tabs(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    const auto semi = item.find(';');
    if (!text::equals_ignoring_ascii_case(text::trim_spaces_and_tabs(item.substr(0, semi)), "br")) continue;
    if (semi == std::string_view::npos) return true;
    std::string_view param = text::trim_spaces_and_tabs(item.substr(semi + 1));
    // "q=" alone accepts here or below alike; after a one-character parameter comes a blank, a comma or
    // the header’s end, never '=', so the limit may be 1, 2 or 3 without a header answered otherwise.
    if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') return true;
    param.remove_prefix(2);
    // "q=0", "q=0.", "q=0.000" refuse; any other weight accepts, an empty one too (the item ends at a comma or
    // the header's end, so the byte after an empty weight is never '0').
    if (param.empty() || param[0] != '0') return true;
    // param[0] is '0': the search may as well start after it.
    return param.find_first_not_of("0.", 0) != std::string_view::npos;
  }
  return false;
}

// True when an If-None-Match header names `etag` (or "*").
bool matches_etag(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = text::trim_spaces_and_tabs(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == etag) return true;
  }
  return false;
}

GateAnswer refused(int status, std::string body) {
  return GateAnswer::answer(status, std::move(body), common_headers());
}

// A browser opening the page without its key reads the refusal as a page of its own: titled, in French.
bool wants_page(const httplib::Request& head) {
  return head.method == "GET" && head.get_header_value("Accept").find("text/html") != std::string::npos;
}

std::string refusal_page(const std::string& text) {
  return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Accès refusé · Quentrovia Studio</title>"
         "</head><body><p>" +
         text + "</p></body></html>";
}

GateAnswer refused_to(const httplib::Request& head, std::string text) {
  GateAnswer a = refused(403, std::move(text));
  if (wants_page(head)) {
    a.body = refusal_page(a.body);
    a.type = "text/html; charset=utf-8";
  }
  return a;
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The address the page was opened at, without its secret: the other parameters (the layout asked
// for, for one) stay. Only a path of this origin is kept, never "//host" nor a backslash in its place.
std::string address_without_secret(std::string_view target) {
  const auto q = target.find('?');
  std::string path(target.substr(0, q));
  // path[1] of "/" is the string's terminating '\0': whether the size test reads "> 1" or ">= 1" changes nothing.
  if (path.empty() || path[0] != '/' || (path.size() > 1 && (path[1] == '/' || path[1] == '\\'))) path = "/";
  if (q == std::string_view::npos) return path;
  std::string query;
  std::string_view rest = target.substr(q + 1);
  // The listener drops a fragment before any handler sees the address, so no request reaches this cut: it keeps
  // the rule whole on its own.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (part.empty() || part == "secret" || part.starts_with("secret=")) continue;
    query += query.empty() ? "?" : "&";
    query += part;
  }
  return path + query;
}

bool is_json_content_type(std::string_view value) {
  auto semi = value.find(';');
  if (!text::equals_ignoring_ascii_case(text::trim_spaces_and_tabs(value.substr(0, semi)), "application/json")) return false;
  if (semi == std::string_view::npos) return true;
  auto param = text::trim_spaces_and_tabs(value.substr(semi + 1));
  auto eq = param.find('=');
  if (eq == std::string_view::npos || !text::equals_ignoring_ascii_case(text::trim_spaces_and_tabs(param.substr(0, eq)), "charset")) return false;
  auto charset = text::trim_spaces_and_tabs(param.substr(eq + 1));
  // A value of one or two characters is no "utf-8", its quotes taken off or not: the size bound (1, 2 or 3)
  // changes no answer.
  if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') charset = charset.substr(1, charset.size() - 2);
  return text::equals_ignoring_ascii_case(charset, "utf-8");
}

struct ServeFront::Impl {
  App& app;
  const startup::AppContext& context;
  ServeOptions options;
  std::string launch_id = random_hex(8);
  EventHub hub;
  int port = 0;
  EventSink* previous_sink = nullptr;
  std::unique_ptr<platform::ExportFolderDialog> export_dialog;
  platform::SaveDialog* previous_dialog = nullptr;
  LoopbackServer server;

  Impl(App& a, const startup::AppContext& c, ServeOptions o)
      : app(a),
        context(c),
        options(std::move(o)),
        server(LoopbackServer::Limits{.head_deadline = options.head_deadline},
               [this](const httplib::Request& head) { return gate(head); }, hub) {
    if (options.secret.empty()) options.secret = random_hex(32);
    if (!options.launch_id.empty()) launch_id = options.launch_id;
  }

  std::string cookie_name() const { return "qv_secret_" + launch_id; }
  // A session cookie: it lasts as long as this process (the secret dies with it), so an idle page
  // never finds itself locked out of a core that still runs.
  std::string cookie() const { return cookie_name() + "=" + options.secret + "; Path=/; HttpOnly; SameSite=Strict"; }

  // Validators of the stored assets, computed once per path: the table never changes while the program runs.
  std::mutex etag_mutex;
  std::unordered_map<std::string, std::string> etags;

  std::string etag_of(const std::string& key, std::string_view stored) {
    std::lock_guard lock(etag_mutex);
    auto [it, fresh] = etags.try_emplace(key);
    if (fresh) {
      std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
      SHA256(reinterpret_cast<const unsigned char*>(stored.data()), stored.size(), digest.data());
      it->second = "\"" + hex_lower(std::span<const std::uint8_t>(digest.data(), 16)) + "\"";
    }
    return it->second;
  }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string own_origin() const { return "http://" + own_host(); }

  enum class Key { kNone, kQuery, kHeader, kCookie };

  // Host, Origin and secret, in that order: the refusal's reason, or how the secret came.
  std::expected<Key, std::string> check(const httplib::Request& req) const {
    if (req.get_header_value_count("Host") != 1 || req.get_header_value("Host") != own_host())
      return std::unexpected(std::string("hôte non autorisé."));
    const auto origins = req.get_header_value_count("Origin");
    if (origins > 1 || (origins == 1 && req.get_header_value("Origin") != own_origin()))
      return std::unexpected(std::string("origine non autorisée."));
    if (same_secret(req.get_param_value("secret"), options.secret)) return Key::kQuery;
    if (same_secret(req.get_header_value(std::string(kSecretHeader).c_str()), options.secret)) return Key::kHeader;
    if (same_secret(cookie_value(req.get_header_value("Cookie"), cookie_name()), options.secret)) return Key::kCookie;
    return std::unexpected(std::string("secret de lancement absent ou invalide."));
  }

  // A request head, before any worker: the checks above, then the body's announced size.
  GateAnswer gate(const httplib::Request& head) {
    if (auto key = check(head); !key) return refused_to(head, "Accès refusé : " + key.error());
    if (head.has_header("Transfer-Encoding"))
      return refused(411, "Longueur de requête requise : le corps doit être annoncé par Content-Length.");
    if (const auto n = head.get_header_value_count("Content-Length"); n > 0) {
      const std::string v = head.get_header_value("Content-Length");
      std::size_t length = 0;  // read only when from_chars wrote it
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), length);
      if (n > 1 || v.empty() || ec == std::errc::invalid_argument || end != v.data() + v.size())
        return refused(400, "Requête HTTP invalide : Content-Length illisible.");
      if (ec == std::errc::result_out_of_range || length > options.max_body)
        return refused(413, router::too_large_text(options.max_body));
    }
    GateAnswer pass;
    pass.headers = common_headers();
    if (head.method == "GET" && head.path == "/events") pass.kind = GateAnswer::Kind::kEvents;
    return pass;
  }

  // The same checks once more where the routes run, and the secret's move from the address to the cookie.
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
    for (const auto& [k, v] : common_headers()) res.set_header(k, v);
    auto key = check(req);
    // Every head passed this same check at the gate already (a kept-alive connection's next ones too): this
    // answer is for a head the listener would read otherwise than the gate did.
    if (!key) {
      res.status = 403;
      const std::string text = "Accès refusé : " + key.error();
      if (wants_page(req)) res.set_content(refusal_page(text), "text/html; charset=utf-8");
      else res.set_content(text, "text/plain; charset=utf-8");
      LoopbackServer::close_after_request();
      return httplib::Server::HandlerResponse::Handled;
    }
    if (*key == Key::kQuery && req.method == "GET") {
      // The secret moves from the address into a cookie of this origin, and leaves the address.
      res.set_header("Set-Cookie", cookie());
      res.set_redirect(address_without_secret(req.target), 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void routes() {
    // No reply nor event line may wait on a delayed ACK.
    server.set_tcp_nodelay(true);
    // One page keeps a few connections busy for its whole life; do not make it reconnect every 5 calls.
    server.set_keep_alive_max_count(1000);
    server.set_payload_max_length(options.max_body);
    server.set_pre_routing_handler([this](const auto& req, auto& res) { return guard(req, res); });
    server.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
      // The gate refuses every body over the limit before the listener reads it, so no 413 comes here from a
      // request (nor a 412: the listener answers none); the text is there should its own check answer first.
      if (res.status == 413) res.set_content(router::too_large_text(options.max_body), "text/plain; charset=utf-8");
    });

    server.Post("/ipc", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
      // The body (its length checked by the gate) is read into room of its size at once: grown by doubling, a
      // request carrying files would need twice its size for a moment.
      std::string body;
      const std::string length = req.get_header_value("Content-Length");
      // Room only: a length the gate let through is read here again; what it reserves changes no reply.
      std::size_t announced = 0;
      if (std::from_chars(length.data(), length.data() + length.size(), announced).ec == std::errc{} &&
          announced <= options.max_body) {
        body.reserve(announced);
      }
      if (!read([&body](const char* data, std::size_t n) {
            body.append(data, n);
            return true;
          })) {
        res.status = 400;
        res.set_content("Requête HTTP invalide.", "text/plain; charset=utf-8");
        LoopbackServer::close_after_request();
        return;
      }
      if (req.get_header_value_count("Content-Type") != 1 || !is_json_content_type(req.get_header_value("Content-Type"))) {
        res.status = 415;
        res.set_content("Type de contenu attendu : application/json", "text/plain; charset=utf-8");
        return;
      }
      // The body becomes the request's text without a copy.
      auto request = take_request(std::move(body));
      router::Reply reply;
      if (!request) {
        reply = request.error();
      } else if (!request->shell.empty()) {
        // Shell operations belong to the window "main"; a browser page is never that window.
        reply = error_envelope("Opération de la fenêtre indisponible hors de l’application de bureau : " +
                               request->shell);
      } else {
        reply = run_command_reply(app, std::move(*request));
      }
      res.set_header("Cache-Control", "no-store");
      // A binary reply is the body itself; the page tells it from an envelope by this type. Moved, not copied.
      res.set_header("Content-Type", reply.is_bytes() ? "application/octet-stream" : "application/json");
      res.body = std::move(reply);
    });

    if (options.echo_route) {
      server.Post("/__echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "application/json");
      });
    }

    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The page's own addresses only: the single-page fallback to the entry page is the window's, and an
      // unknown address of this listener is answered as unknown.
      const std::string key = startup::request_key(req.target);
      const auto resolved = context.assets->resolve(req.target);
      const bool own = resolved && (*resolved == key || *resolved == key + ".html" || *resolved == key + "/index.html");
      const auto stored = own ? context.assets->stored(*resolved) : std::nullopt;
      if (!stored) {
        res.status = 404;
        res.set_content("Introuvable", "text/plain; charset=utf-8");
        return;
      }
      // The table holds each file compressed once, at build: a client that takes brotli gets those bytes as
      // they are, any other the decoded file. Either way the listener must not compress them again on each
      // request, which it does for any text type the client says it accepts; so the header is dropped here.
      const bool brotli = accepts_brotli(req.get_header_value("Accept-Encoding"));
      const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
      const bool page = resolved->ends_with(".html");
      std::string etag = etag_of(*resolved, *stored);
      if (brotli) etag.insert(etag.size() - 1, "-br");
      res.set_header("ETag", etag);
      res.set_header("Vary", "Accept-Encoding");
      // Hashed file names never change content; the entry page and the unhashed files are checked each time.
      res.set_header("Cache-Control",
                     page || !resolved->starts_with("/assets/") ? "no-cache" : "public, max-age=31536000, immutable");
      if (page) {
        // No other page may frame this one.
        res.set_header("Content-Security-Policy", context.assets->page_csp(*resolved) + "; frame-ancestors 'none'");
      }
      const std::string type(startup::content_type(*resolved));
      if (matches_etag(req.get_header_value("If-None-Match"), etag)) {
        res.status = 304;
        return;
      }
      if (brotli) {
        res.set_header("Content-Encoding", "br");
        res.set_content(std::string(*stored), type.c_str());
        return;
      }
      auto body = startup::decode(*stored);
      if (!body) {
        res.status = 404;
        res.set_content("Introuvable", "text/plain; charset=utf-8");
        return;
      }
      res.set_content(std::move(*body), type.c_str());
    });
  }
};

ServeFront::ServeFront(App& app, const startup::AppContext& context, ServeOptions options)
    : impl_(std::make_unique<Impl>(app, context, std::move(options))) {}

ServeFront::~ServeFront() {
  stop();
  if (impl_->app.events == &impl_->hub) impl_->app.events = impl_->previous_sink;
  if (impl_->export_dialog && impl_->app.save_dialog == impl_->export_dialog.get())
    impl_->app.save_dialog = impl_->previous_dialog;
}

std::expected<int, std::string> ServeFront::bind() {
  // Either is empty only when the system's random source failed (a caller's empty values are drawn anew).
  if (impl_->options.secret.empty() || impl_->launch_id.empty())
    return std::unexpected(std::string("Secret de lancement indisponible."));
  if (!impl_->options.export_dir.empty()) {
    auto dialog = platform::ExportFolderDialog::open(impl_->options.export_dir);
    if (!dialog) return std::unexpected(dialog.error().message());
    impl_->export_dialog = std::move(*dialog);
  }
  // Socket options apply to the listening socket, so they are set before it exists.
  impl_->routes();
  int port = impl_->options.port > 0 ? (impl_->server.bind_to_port("127.0.0.1", impl_->options.port)
                                            ? impl_->options.port
                                            : -1)
                                     : impl_->server.bind_to_any_port("127.0.0.1");
  // A failure is -1 on either side (any value up to 0 would do), and a bound port is never 0: "< 0" would read
  // the same.
  if (port <= 0) {
    return std::unexpected("Impossible d’écouter sur 127.0.0.1:" + std::to_string(impl_->options.port) + ".");
  }
  impl_->port = port;
  impl_->previous_sink = impl_->app.events;
  impl_->app.events = &impl_->hub;
  if (impl_->export_dialog) {
    impl_->previous_dialog = impl_->app.save_dialog;
    impl_->app.save_dialog = impl_->export_dialog.get();
  }
  return port;
}

void ServeFront::run() { impl_->server.run(); }

void ServeFront::stop() {
  impl_->hub.close();
  impl_->server.shutdown();
}

int ServeFront::port() const { return impl_->port; }
const std::string& ServeFront::secret() const { return impl_->options.secret; }
std::string ServeFront::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?secret=" + impl_->options.secret;
}
std::string ServeFront::cookie_name() const { return impl_->cookie_name(); }
const std::string& ServeFront::launch_id() const { return impl_->launch_id; }

}  // namespace qv::fronts

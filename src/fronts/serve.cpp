#include "fronts/serve.hpp"

#include <array>

#include <httplib.h>
#include <openssl/crypto.h>

#include "domain/helpers.hpp"
#include "domain/log.hpp"
#include "fronts/bridge.hpp"

namespace qv::shell {
namespace {

constexpr std::string_view kSecretHeader = "X-Quentrovia-Secret";

std::string random_secret() {
  std::array<std::uint8_t, 32> bytes{};
  if (!random_bytes(bytes)) return {};
  return hex_lower(std::span<const std::uint8_t>(bytes));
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

void refuse(httplib::Response& res, std::string_view why) {
  res.status = 403;
  res.set_content("Accès refusé : " + std::string(why), "text/plain; charset=utf-8");
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The address the page was opened at, without its secret: the other parameters (the layout asked
// for, for one) stay. Only a path of this origin is kept, never "//host" nor a backslash in its place.
static std::string address_without_secret(std::string_view target) {
  const auto q = target.find('?');
  std::string path(target.substr(0, q));
  if (path.empty() || path[0] != '/' || (path.size() > 1 && (path[1] == '/' || path[1] == '\\'))) path = "/";
  if (q == std::string_view::npos) return path;
  std::string query;
  std::string_view rest = target.substr(q + 1);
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

struct ServeFront::Impl {
  App& app;
  const config::AppContext& context;
  ServeOptions options;
  httplib::Server server;
  EventHub hub;
  int port = 0;
  EventSink* previous_sink = nullptr;

  Impl(App& a, const config::AppContext& c, ServeOptions o) : app(a), context(c), options(std::move(o)) {
    if (options.secret.empty()) options.secret = random_secret();
  }

  std::string cookie_name() const { return "qv_secret_" + std::to_string(port); }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string own_origin() const { return "http://" + own_host(); }

  // Host, Origin and secret, in that order; a refusal answers before any route runs.
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (req.get_header_value("Host") != own_host()) {
      refuse(res, "hôte non autorisé.");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != own_origin()) {
      refuse(res, "origine non autorisée.");
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool by_query = same_secret(req.get_param_value("secret"), options.secret);
    const bool by_header = same_secret(req.get_header_value(std::string(kSecretHeader).c_str()), options.secret);
    const bool by_cookie = same_secret(cookie_value(req.get_header_value("Cookie"), cookie_name()), options.secret);
    if (!by_query && !by_header && !by_cookie) {
      refuse(res, "secret de lancement absent ou invalide.");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (by_query && req.method == "GET" && req.path != "/events") {
      // The secret moves from the address into a cookie of this origin, and leaves the address.
      res.set_header("Set-Cookie", cookie_name() + "=" + options.secret + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect(address_without_secret(req.target), 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void routes() {
    // Headers and body leave in separate writes: without this each reply waits on a delayed ACK.
    server.set_tcp_nodelay(true);
    // One page keeps a few connections busy for its whole life; do not make it reconnect every 5 calls.
    server.set_keep_alive_max_count(1000);
    server.set_pre_routing_handler([this](const auto& req, auto& res) { return guard(req, res); });

    server.Post("/ipc", [this](const httplib::Request& req, httplib::Response& res) {
      if (!req.get_header_value("Content-Type").starts_with("application/json")) {
        res.status = 415;
        res.set_content("Type de contenu attendu : application/json", "text/plain; charset=utf-8");
        return;
      }
      auto request = parse_request(req.body);
      std::string reply;
      if (!request) {
        reply = request.error();
      } else if (!request->shell.empty()) {
        // Shell operations belong to the window "main"; a browser page is never that window.
        reply = error_envelope("Opération de la fenêtre indisponible hors de l’application de bureau : " +
                               request->shell);
      } else {
        reply = run_command(app, *request);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_content(reply, "application/json");
    });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      auto sub = hub.subscribe();
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [sub](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
              static constexpr std::string_view hello = ": connected\n\n";
              return sink.write(hello.data(), hello.size());
            }
            if (sub->closed()) {
              sink.done();
              return true;
            }
            auto d = sub->next(std::chrono::seconds(10));
            std::string chunk = d ? "data: " + *d + "\n\n" : std::string(": keep-alive\n\n");
            return sink.write(chunk.data(), chunk.size());
          },
          [this, sub](bool) { hub.unsubscribe(sub); });
    });

    if (options.echo_route) {
      server.Post("/__echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "application/json");
      });
    }

    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      auto served = context.assets->serve(req.target);
      if (!served) {
        res.status = 404;
        res.set_content("Introuvable", "text/plain; charset=utf-8");
        return;
      }
      if (!served->csp.empty()) {
        res.set_header("Content-Security-Policy", served->csp);
        res.set_header("Cache-Control", "no-cache");
      }
      res.set_content(std::move(served->body), served->content_type.c_str());
    });
  }
};

ServeFront::ServeFront(App& app, const config::AppContext& context, ServeOptions options)
    : impl_(std::make_unique<Impl>(app, context, std::move(options))) {}

ServeFront::~ServeFront() {
  stop();
  if (impl_->app.events == &impl_->hub) impl_->app.events = impl_->previous_sink;
}

std::expected<int, std::string> ServeFront::bind() {
  if (impl_->options.secret.empty()) return std::unexpected(std::string("Secret de lancement indisponible."));
  // Socket options apply to the listening socket, so they are set before it exists.
  impl_->routes();
  int port = impl_->options.port > 0 ? (impl_->server.bind_to_port("127.0.0.1", impl_->options.port)
                                            ? impl_->options.port
                                            : -1)
                                     : impl_->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    return std::unexpected("Impossible d’écouter sur 127.0.0.1:" + std::to_string(impl_->options.port) + ".");
  }
  impl_->port = port;
  impl_->previous_sink = impl_->app.events;
  impl_->app.events = &impl_->hub;
  return port;
}

void ServeFront::run() { impl_->server.listen_after_bind(); }

void ServeFront::stop() {
  impl_->hub.close();
  impl_->server.stop();
}

int ServeFront::port() const { return impl_->port; }
const std::string& ServeFront::secret() const { return impl_->options.secret; }
std::string ServeFront::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?secret=" + impl_->options.secret;
}

}  // namespace qv::shell

#pragma once
// The central account's peers on one loopback server, written from the sign-in protocol, for several
// workstations and accounts at once:
//
// Identity server, under "/auth" (the issuer): OpenID discovery, the key set (one Ed25519 key), the
// authorisation endpoint (checks the client, PKCE S256 and the loopback redirect, then answers 302 to the redirect
// with the code and the state), and the token endpoint (authorisation code with the PKCE verifier checked
// against the challenge, and refresh token). Identity tokens are EdDSA-signed. Every sign-in opens a session of
// its own (a token family: its access and refresh tokens); a refresh grant rotates them, and a refresh token
// already used, or of no session, is refused, as OAuth 2.0 servers that rotate refresh tokens do: every
// refresh token presented again once spent is recorded (`reused_refresh_tokens`), and with `end_family_on_reuse`
// a reuse ends every token of its family. An access token ends `access_lifetime` seconds after its grant, on
// the fake's clock (`clock`, which a test may set to the one it gives the account service). Every answer carries a
// "Date" read from `date_clock`. `go_offline` and `back_online` take the fake off the network and back.
//
// Platform, account routes, each answered to a live access token with the proof of the device its session is
// bound to (the device registered with it, or the first whose proof it carried; 401 otherwise, another device
// of the same account included): POST "/v1/devices" (a new device of the account and its proof), GET "/v1/session" (the
// account's principal), POST "/v1/offline-permit" (an Ed25519-signed permit whose public key is `permit_key()`,
// for an organisation of the account and the device that asks, 403 otherwise; it carries the principal's
// revision), POST "/v1/sessions", POST "/v1/account/photo". Any other "/v1/" POST is handed, after the same
// checks, to `platform_routes` with the account and device (404 when none is set): the replication side
// (tests/fakes/sync_platform.hpp, `serve_as`).
//
// Accounts: the public members below are the default account's; `add_account` adds others and `sign_in_as` names
// the one the next browser sign-in opens.
//
// Modes set by tests: `session_status` (status of "/v1/session": a success one answers the principal, any
// other refuses), `refuse_refresh`,
// `refresh_status` (the token endpoint answers every refresh grant with it, with the error of RFC 6749 §5.2
// that goes with the status or `refresh_error`, and `refresh_retry_after`), `identity_status` (every route of
// the identity server answers it, with `identity_retry_after`: a blip of the server), `permit_status` (the success
// status of a permit), `permit_bad_encoding`, `permit_device` (permits for another device),
// `access_lifetime` (seconds; under 30 a renewal is due at every call), `permit_lifetime`, `lose_refresh_answers`
// (the next refresh grants are given, their tokens rotated, and the answer lost on the way: the connection
// breaks after the status line), `gateway_grants` (the next refresh grants are given, their tokens rotated,
// and the gateway in front, which gave up waiting, answers `gateway_status` instead: 502 or 504),
// `garble_refresh_answers` (the next refresh grants are given, their tokens rotated, and answered 200 with a body
// that holds no token),
// `token_endpoint` (another address for the token endpoint in the discovery
// document, one where nothing listens say), and the platform's clock running ahead of ours:
// `expire_access_tokens()` makes it refuse (401) every access token issued so far, as if each had ended, while
// the identity server still renews them.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/clock.hpp"
#include "domain/encoding.hpp"
#include "fakes/loopback_server.hpp"
#include "identity_protocol/encoding.hpp"
#include "identity_protocol/tokens.hpp"

namespace qv::fakes {

// An Ed25519 key pair of OpenSSL, for the fake's signatures.
class Ed25519Signer {
 public:
  Ed25519Signer() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
  }
  // The pair whose private key is the SHA-256 of `use`, ":" and `seed`: the same at every run (a fake's keys
  // that files kept for the tests were signed with); a new random one for an empty seed.
  Ed25519Signer(std::string_view seed, std::string_view use) {
    if (seed.empty()) {
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
      EVP_PKEY_keygen_init(ctx);
      EVP_PKEY_keygen(ctx, &key_);
      EVP_PKEY_CTX_free(ctx);
      return;
    }
    const std::string text = std::string(use) + ":" + std::string(seed);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
    key_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, digest, 32);
  }
  ~Ed25519Signer() { EVP_PKEY_free(key_); }
  Ed25519Signer(const Ed25519Signer&) = delete;
  Ed25519Signer& operator=(const Ed25519Signer&) = delete;

  std::vector<std::uint8_t> public_key() const {
    std::vector<std::uint8_t> out(32);
    std::size_t n = out.size();
    EVP_PKEY_get_raw_public_key(key_, out.data(), &n);
    return out;
  }
  std::vector<std::uint8_t> sign(std::string_view message) const {
    std::vector<std::uint8_t> sig(64);
    std::size_t n = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig.data(), &n, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

class IdentityServer {
 public:
  struct Account {
    std::string subject;
    std::string account_id;
    nlohmann::json principal;
    nlohmann::json library_rights;
  };
  // What the platform knows of the caller of a platform route.
  struct Caller {
    std::string subject;
    std::string account_id;
    std::string device_id;
    std::string token;
  };

  // Where the fake listens and what its keys are made from: by default a free port of 127.0.0.1 and new keys.
  // The files kept for the tests name a loopback address of their own and keys made from a seed, so that a
  // later run can stand in for the same servers.
  struct Place {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string key_seed;
  };

  IdentityServer() : IdentityServer(Place{}) {}
  explicit IdentityServer(const Place& place)
      : id_signer_(place.key_seed, "id"), permit_signer_(place.key_seed, "permit") {
    auto& s = server_.server();
    s.Get("/auth/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& res) {
      if (identity_unavailable(res)) return;
      std::string endpoint;
      {
        std::lock_guard lock(mutex_);
        endpoint = token_endpoint.empty() ? issuer() + "/token" : token_endpoint;
      }
      json(res, {{"issuer", issuer()},
                 {"authorization_endpoint", issuer() + "/authorize"},
                 {"token_endpoint", endpoint},
                 {"jwks_uri", issuer() + "/jwks"}});
    });
    s.Get("/auth/jwks", [this](const httplib::Request&, httplib::Response& res) {
      if (identity_unavailable(res)) return;
      json(res, {{"keys",
                  {{{"kty", "OKP"}, {"crv", "Ed25519"}, {"kid", "k1"}, {"use", "sig"},
                    {"x", identity_protocol::base64url_encode(id_signer_.public_key())}}}}});
    });
    s.Get("/auth/authorize", [this](const httplib::Request& req, httplib::Response& res) { authorize(req, res); });
    s.Post("/auth/token", [this](const httplib::Request& req, httplib::Response& res) {
      if (identity_unavailable(res) || refused_now(req, res)) return;
      token(req, res);
    });
    s.Post("/v1/devices", [this](const httplib::Request& req, httplib::Response& res) {
      if (refused_now(req, res)) return;
      std::lock_guard lock(mutex_);
      const Access* access = live_access(req);
      if (!access) return deny(res, 401);
      Family& family = families_[access->family];
      if (!family.device.empty()) return deny(res, 409);
      ++devices;
      char id[40];
      std::snprintf(id, sizeof id, "44444444-4444-4444-8444-%012d", devices.load());
      const std::string proof = "preuve-" + std::to_string(devices.load());
      device_label = nlohmann::json::parse(req.body, nullptr, false).value("label", "");
      devices_[id] = Device{access->subject, proof, device_label};
      family.device = id;
      json(res, {{"deviceId", id}, {"proof", proof}});
    });
    s.Get("/v1/session", [this](const httplib::Request& req, httplib::Response& res) {
      if (refused_now(req, res)) return;
      const int status = session_status;
      if (status < 200 || status > 299) return deny(res, status);
      std::lock_guard lock(mutex_);
      auto caller = caller_of(req);
      if (!caller) return deny(res, 401);
      json(res, account_of(caller->subject).principal);
      res.status = status;
    });
    s.Post("/v1/offline-permit", [this](const httplib::Request& req, httplib::Response& res) {
      if (refused_now(req, res)) return;
      const auto body = nlohmann::json::parse(req.body, nullptr, false);
      std::lock_guard lock(mutex_);
      auto caller = caller_of(req);
      if (!caller) return deny(res, 401);
      const Account account = account_of(caller->subject);
      const std::string organization = body.is_object() ? body.value("organizationId", "") : "";
      // Only for an organisation of the account, and for the device that asks.
      if (!in_organization(account.principal, organization) || !body.is_object() ||
          body.value("deviceId", "") != caller->device_id) {
        return deny(res, 403);
      }
      ++permits;
      const std::int64_t now = now_seconds();
      const std::int64_t revision = account.principal.value("revision", std::int64_t{1});
      if (permit_bad_encoding) return json(res, {{"payload", "%%%"}, {"signature", "%%%"}});
      const std::string device = permit_device.empty() ? caller->device_id : permit_device;
      json(res, permit_for(account, organization, device, now, now + permit_lifetime, revision));
      res.status = permit_status;
    });
    s.Post("/v1/sessions", [this](const httplib::Request& req, httplib::Response& res) {
      if (refused_now(req, res)) return;
      std::lock_guard lock(mutex_);
      auto caller = caller_of(req);
      if (!caller) return deny(res, 401);
      nlohmann::json sessions = nlohmann::json::array();
      nlohmann::json devices_of = nlohmann::json::array();
      for (const auto& [id, d] : devices_) {
        if (d.subject != caller->subject) continue;
        sessions.push_back({{"id", "session-" + id.substr(id.size() - 1)},
                            {"device", id},
                            {"createdAt", "2026-01-01T00:00:00+00:00"},
                            {"revokedAt", nullptr}});
        devices_of.push_back({{"id", id}, {"label", d.label}});
      }
      json(res, {{"current", "session-" + caller->device_id.substr(caller->device_id.size() - 1)},
                 {"sessions", sessions},
                 {"devices", devices_of}});
    });
    s.Post("/v1/account/photo", [this](const httplib::Request& req, httplib::Response& res) {
      if (refused_now(req, res)) return;
      std::lock_guard lock(mutex_);
      if (!caller_of(req)) return deny(res, 401);
      photo = nlohmann::json::parse(req.body, nullptr, false);
      json(res, nlohmann::json::object());
    });
    s.Post(R"(/v1/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      if (refused_now(req, res)) return;
      std::function<void(const httplib::Request&, httplib::Response&, const Caller&)> routes;
      std::optional<Caller> caller;
      {
        std::lock_guard lock(mutex_);
        caller = caller_of(req);
        routes = platform_routes;
      }
      if (!caller) return deny(res, 401);
      if (!routes) return deny(res, 404);
      dated(res);
      routes(req, res, *caller);
    });
    server_.start(place.host, place.port);
  }

  // A session of the default account this fake's servers opened before they started again: its live refresh
  // token, and the device it is bound to with its proof (what an earlier run's workstation kept in its vault).
  void know_session(const std::string& refresh_token, const std::string& device_id, const std::string& proof) {
    std::lock_guard lock(mutex_);
    families_[++family_serial_] = Family{subject, device_id, false};
    refresh_[refresh_token] = Refresh{subject, family_serial_};
    devices_[device_id] = Device{subject, proof, device_label};
    // The tokens issued from now on never take the name of one issued before.
    serial_ += 1000;
  }

  // The workstation goes off the network: nothing answers on the fake's port until `back_online`.
  void go_offline() { server_.stop(); }
  bool back_online() { return server_.resume(); }

  std::string url() const { return server_.url(); }
  std::string issuer() const { return server_.url() + "/auth"; }
  // Standard Base64 of the permits' public key, as the settings name it.
  std::string permit_key() const { return base64_encode(permit_signer_.public_key()); }
  // The central settings file that points the program here.
  nlohmann::json settings() const {
    return {{"apiBase", url()}, {"issuer", issuer()}, {"permitKey", permit_key()}, {"allowLoopbackHttp", true}};
  }
  // A permit of the default account signed with the permits' key, for any times.
  nlohmann::json signed_permit(const std::string& organization, const std::string& device, std::int64_t issued,
                               std::int64_t expires, std::int64_t revision = 1) const {
    std::lock_guard lock(mutex_);
    return permit_for(account_of(subject), organization, device, issued, expires, revision);
  }
  std::vector<SeenRequest> seen() const { return server_.seen(); }
  std::size_t count(const std::string& path) const { return server_.count(path); }
  // Every refresh token presented again to the token endpoint once a grant had rotated it, in the order of its
  // second showing.
  std::vector<std::string> reused_refresh_tokens() const {
    std::lock_guard lock(mutex_);
    return reused_;
  }

  // Another account of the identity server (its principal holds its organisations).
  void add_account(Account account) {
    std::lock_guard lock(mutex_);
    others_[account.subject] = std::move(account);
  }
  // The platform's clock runs ahead: every access token issued so far has ended for it (401), while the identity
  // server still renews them with their refresh tokens.
  void expire_access_tokens() {
    std::lock_guard lock(mutex_);
    for (const auto& [token, access] : access_) expired_.insert(token);
  }
  // The next `times` requests of `path` are answered `status`, whatever token they carry (a 401 to a token the
  // platform's clock has ended, for one route only).
  void refuse_next(const std::string& path, int status = 401, int times = 1) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < times; ++i) refusals_[path].push_back(status);
  }
  // The number of access tokens the platform accepts now.
  std::size_t live_tokens() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [token, access] : access_) n += live(token, access) ? 1 : 0;
    return n;
  }

  // The default account.
  std::string subject = "sujet-lea-petit";
  std::string account_id = "55555555-5555-4555-8555-555555555555";
  std::string organization = "66666666-6666-4666-8666-666666666666";
  nlohmann::json library_rights = {{"procedures", true}, {"ns1", true}, {"references", false}, {"knowledge", false}};
  nlohmann::json principal = {
      {"id", "55555555-5555-4555-8555-555555555555"},
      {"revision", 1},
      {"displayName", "Léa Petit"},
      {"firstName", "Léa"},
      {"lastName", "Petit"},
      {"email", "lea.petit@exemple.fr"},
      {"role", "TECHNICIAN"},
      {"permissions", nlohmann::json::array()},
      {"organizations", {{{"id", "66666666-6666-4666-8666-666666666666"}, {"name", "Maintenance Est"}}}},
  };
  // The account the next browser sign-in opens (empty: the default one).
  std::string sign_in_as;
  // Called, under the fake's lock, once a refresh grant is given: a test changes the account there (it may not
  // call the fake's own methods).
  std::function<void()> after_refresh_grant;
  // The replication side of the platform, given the caller once its token and proof were checked.
  std::function<void(const httplib::Request&, httplib::Response&, const Caller&)> platform_routes;
  // The token endpoint the discovery document names (empty: the fake's own).
  std::string token_endpoint;
  // The fake's time (tokens, permits); the process's clock unless a test gives its own.
  std::atomic<const qv::Clock*> clock{&qv::system_clock()};

  // The time the answers' "Date" gives: the platform's and the identity server's clock as the workstation
  // would meet it (the process's clock unless a test gives its own; null: no "Date").
  std::atomic<const qv::Clock*> date_clock{&qv::system_clock()};

  // Modes.
  std::atomic<int> session_status{200};
  std::atomic<bool> refuse_refresh{false};
  std::atomic<int> refresh_status{0};  // set: every refresh grant is answered this status, nothing granted
  std::string refresh_error;           // its "error" (empty: the usual one of the status)
  std::string refresh_retry_after;     // its "Retry-After" (empty: none)
  // Set: every route of the identity server (discovery, keys, tokens) answers this status, with
  // `identity_retry_after` as its "Retry-After" when not empty; the platform's routes answer as before.
  std::atomic<int> identity_status{0};
  std::string identity_retry_after;
  std::atomic<int> permit_status{200};  // the status of a permit answer (a success one)
  std::atomic<bool> permit_bad_encoding{false};
  std::string permit_device;  // set: the permits name this device instead of the caller's
  std::atomic<bool> end_family_on_reuse{false};
  std::atomic<int> lose_refresh_answers{0};
  std::atomic<int> gateway_grants{0};
  std::atomic<int> gateway_status{502};
  std::atomic<int> garble_refresh_answers{0};
  std::atomic<std::int64_t> access_lifetime{3600};
  std::atomic<std::int64_t> permit_lifetime{7 * 86'400};
  // Counts.
  std::atomic<int> code_grants{0}, refresh_grants{0}, devices{0}, permits{0};
  std::string device_label;
  nlohmann::json photo;

 private:
  struct Pending {
    std::string challenge, redirect, nonce, subject;
  };
  struct Device {
    std::string subject, proof, label;
  };
  // One sign-in's session: its account, the device it is bound to (empty until one is known), and whether a
  // reuse of one of its refresh tokens ended it.
  struct Family {
    std::string subject, device;
    bool ended = false;
  };
  struct Access {
    std::string subject;
    int family = 0;
    std::int64_t expires = 0;
  };
  struct Refresh {
    std::string subject;
    int family = 0;
  };

  std::int64_t now_seconds() const { return clock.load()->unix_seconds(); }

  bool identity_unavailable(httplib::Response& res) {
    const int status = identity_status;
    if (status == 0) return false;
    std::lock_guard lock(mutex_);
    if (!identity_retry_after.empty()) res.set_header("Retry-After", identity_retry_after);
    deny(res, status, "temporarily_unavailable");
    return true;
  }

  void json(httplib::Response& res, const nlohmann::json& v) const {
    res.status = 200;
    dated(res);
    res.set_content(v.dump(), "application/json");
  }
  void deny(httplib::Response& res, int status, std::string_view error = "refused") const {
    res.status = status;
    dated(res);
    res.set_content(nlohmann::json{{"error", error}}.dump(), "application/json");
  }
  // Every answer carries the server's time, as HTTP servers do (none while `date_clock` is null).
  void dated(httplib::Response& res) const {
    const qv::Clock* clock = date_clock.load();
    if (clock && !res.has_header("Date")) res.set_header("Date", http_date(clock->unix_seconds()));
  }

 public:
  // The HTTP date of a time ("Sun, 06 Nov 1994 08:49:37 GMT").
  static std::string http_date(std::int64_t unix_seconds) {
    static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDays[((unix_seconds / 86400) % 7 + 7) % 7], tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
  }

 private:
  static bool in_organization(const nlohmann::json& principal, const std::string& organization) {
    if (!principal.contains("organizations")) return false;
    for (const auto& o : principal["organizations"])
      if (o.value("id", "") == organization) return true;
    return false;
  }

  bool refused_now(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    auto it = refusals_.find(req.path);
    if (it == refusals_.end() || it->second.empty()) return false;
    deny(res, it->second.front());
    it->second.pop_front();
    return true;
  }
  // Under the mutex.
  Account account_of(const std::string& who) const {
    if (auto it = others_.find(who); it != others_.end()) return it->second;
    return Account{subject, account_id, principal, library_rights};
  }
  nlohmann::json permit_for(const Account& account, const std::string& organization, const std::string& device,
                            std::int64_t issued, std::int64_t expires, std::int64_t revision) const {
    const nlohmann::json content = {{"accountId", account.account_id},
                                    {"organizationId", organization},
                                    {"deviceId", device},
                                    {"revision", revision},
                                    {"issuedAt", issued},
                                    {"expiresAt", expires},
                                    {"libraryRights", account.library_rights}};
    const std::string text = content.dump();
    return {{"payload", base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))},
            {"signature", base64_encode(permit_signer_.sign(text))}};
  }
  // Under the mutex.
  bool live(const std::string& token, const Access& access) const {
    auto family = families_.find(access.family);
    return !expired_.contains(token) && now_seconds() < access.expires && family != families_.end() &&
           !family->second.ended;
  }
  // The live bearer token of the request, under the mutex.
  const Access* live_access(const httplib::Request& req) const {
    const std::string auth = req.get_header_value("Authorization");
    if (!auth.starts_with("Bearer ")) return nullptr;
    const std::string token = auth.substr(7);
    auto it = access_.find(token);
    if (it == access_.end() || !live(token, it->second)) return nullptr;
    return &it->second;
  }
  // A live token with the proof of the device its session is bound to (the first device of the account whose
  // proof it carries, when none is yet), under the mutex.
  std::optional<Caller> caller_of(const httplib::Request& req) {
    const Access* access = live_access(req);
    if (!access) return std::nullopt;
    const std::string proof = req.get_header_value("x-quentrovia-device-proof");
    Family& family = families_[access->family];
    for (const auto& [id, d] : devices_) {
      if (d.subject != access->subject || proof.empty() || d.proof != proof) continue;
      if (family.device.empty()) family.device = id;
      if (family.device != id) return std::nullopt;
      return Caller{access->subject, account_of(access->subject).account_id, id,
                    req.get_header_value("Authorization").substr(7)};
    }
    return std::nullopt;
  }

  void authorize(const httplib::Request& req, httplib::Response& res) {
    const std::string redirect = req.get_param_value("redirect_uri");
    if (req.get_param_value("client_id") != identity_protocol::kClientId || req.get_param_value("response_type") != "code" ||
        req.get_param_value("code_challenge_method") != "S256" || req.get_param_value("code_challenge").empty() ||
        !redirect.starts_with("http://127.0.0.1:") || !redirect.ends_with("/")) {
      return deny(res, 400);
    }
    std::lock_guard lock(mutex_);
    const std::string code = "code-" + std::to_string(++issued_codes_);
    codes_[code] = Pending{req.get_param_value("code_challenge"), redirect, req.get_param_value("nonce"),
                           sign_in_as.empty() ? subject : sign_in_as};
    res.status = 302;
    dated(res);
    res.set_header("Location", redirect + "?code=" + code + "&state=" + identity_protocol::url_encode(req.get_param_value("state")));
  }

  void token(const httplib::Request& req, httplib::Response& res) {
    const std::string grant = req.get_param_value("grant_type");
    if (req.get_param_value("client_id") != identity_protocol::kClientId) return deny(res, 401, "invalid_client");
    std::lock_guard lock(mutex_);
    const std::int64_t now = now_seconds();
    nlohmann::json reply;
    if (grant == "authorization_code") {
      auto it = codes_.find(req.get_param_value("code"));
      if (it == codes_.end() || it->second.redirect != req.get_param_value("redirect_uri") ||
          identity_protocol::pkce_challenge(req.get_param_value("code_verifier")) != it->second.challenge) {
        return deny(res, 400, "invalid_grant");
      }
      const Pending pending = it->second;
      codes_.erase(it);
      ++code_grants;
      families_[++family_serial_] = Family{pending.subject, {}, false};
      issue(reply, pending.subject, family_serial_);
      const Account account = account_of(pending.subject);
      const nlohmann::json header = {{"alg", "EdDSA"}, {"kid", "k1"}, {"typ", "JWT"}};
      const nlohmann::json claims = {{"iss", issuer()},     {"aud", identity_protocol::kClientId},
                                     {"sub", pending.subject}, {"exp", now + 600},
                                     {"iat", now},          {"nonce", pending.nonce},
                                     {"name", account.principal.value("displayName", "")}};
      const std::string signed_part =
          identity_protocol::base64url_encode(header.dump()) + "." + identity_protocol::base64url_encode(claims.dump());
      reply["id_token"] = signed_part + "." + identity_protocol::base64url_encode(id_signer_.sign(signed_part));
    } else if (grant == "refresh_token") {
      const std::string presented = req.get_param_value("refresh_token");
      // A refresh token serves once: the grant rotates it. One shown again once spent is a replay, which may
      // end its whole family (one shown again after an answer that granted nothing is not).
      if (auto spent = spent_.find(presented); spent != spent_.end()) {
        if (++replayed_[presented] == 1) reused_.push_back(presented);
        if (end_family_on_reuse) families_[spent->second].ended = true;
        return deny(res, 400, "invalid_grant");
      }
      if (refresh_status != 0) {
        if (!refresh_retry_after.empty()) res.set_header("Retry-After", refresh_retry_after);
        const int status = refresh_status;
        return deny(res, status, !refresh_error.empty() ? refresh_error
                                 : status == 400        ? "invalid_grant"
                                 : status == 401        ? "invalid_client"
                                                        : "temporarily_unavailable");
      }
      auto it = refresh_.find(presented);
      if (refuse_refresh || it == refresh_.end() || families_[it->second.family].ended) {
        return deny(res, 400, "invalid_grant");
      }
      const Refresh used = it->second;
      refresh_.erase(it);
      spent_[presented] = used.family;
      ++refresh_grants;
      issue(reply, used.subject, used.family);
      if (after_refresh_grant) after_refresh_grant();
      if (gateway_grants > 0) {
        --gateway_grants;
        // The identity server granted it; the gateway's time-out or error is all the workstation sees.
        return deny(res, gateway_status, "gateway");
      }
      if (garble_refresh_answers > 0) {
        --garble_refresh_answers;
        // Given, and answered with what no client can read as tokens.
        reply = {{"token_type", "Bearer"}};
      }
      if (lose_refresh_answers > 0) {
        --lose_refresh_answers;
        // Given, and lost on the way: the status line goes, the connection breaks before the body.
        const std::string body = reply.dump();
        res.status = 200;
        dated(res);
        res.set_content_provider(body.size(), "application/json",
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
      }
    } else {
      return deny(res, 400, "unsupported_grant_type");
    }
    json(res, reply);
  }

  void issue(nlohmann::json& reply, const std::string& who, int family) {
    ++serial_;
    const std::string access = "acces-" + std::to_string(serial_);
    const std::string refresh = "renouvellement-" + std::to_string(serial_);
    access_[access] = Access{who, family, now_seconds() + access_lifetime.load()};
    refresh_[refresh] = Refresh{who, family};
    reply = {{"access_token", access}, {"refresh_token", refresh}, {"token_type", "Bearer"},
             {"expires_in", access_lifetime.load()}};
  }

  LoopbackServer server_;
  Ed25519Signer id_signer_;
  Ed25519Signer permit_signer_;
  mutable std::mutex mutex_;
  std::map<std::string, Pending> codes_;
  std::map<std::string, Account> others_;
  std::map<int, Family> families_;              // one per sign-in
  std::map<std::string, Access> access_;        // access token → its account, family and end
  std::map<std::string, Refresh> refresh_;      // live refresh token → its account and family
  std::map<std::string, int> spent_;            // rotated refresh token → its family
  std::map<std::string, int> replayed_;         // spent refresh token → times presented again
  std::vector<std::string> reused_;             // spent refresh tokens presented again
  std::set<std::string> expired_;               // access tokens the platform's clock has ended
  std::map<std::string, Device> devices_;       // device id → its account and proof
  std::map<std::string, std::deque<int>> refusals_;
  int issued_codes_ = 0;
  int serial_ = 0;
  int family_serial_ = 0;
};

}  // namespace qv::fakes

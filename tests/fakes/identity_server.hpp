#pragma once
// The central account's peers on one loopback server, written from the sign-in protocol:
//
// Identity server, under "/auth" (the issuer): OpenID discovery, the key set (one Ed25519 key), the
// authorisation endpoint (checks the client, PKCE S256 and the loopback redirect, then answers 302 to the redirect
// with the code and the state), and the token endpoint (authorisation code with the PKCE verifier checked
// against the challenge, and refresh token). Identity tokens are EdDSA-signed.
//
// Platform, account routes: POST "/v1/devices" (a device id and its proof), GET "/v1/session" (the principal,
// to the current access token and device proof), POST "/v1/offline-permit" (an Ed25519-signed permit whose public
// key is `permit_key()`), POST "/v1/sessions", POST "/v1/account/photo".
//
// Modes set by tests: `session_status` (answer of "/v1/session": 200, or 401, 403, 503…), `refuse_refresh`,
// `access_lifetime` (seconds; under 30 a renewal is due at every call), `permit_lifetime`.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
  IdentityServer() {
    auto& s = server_.server();
    s.Get("/auth/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& res) {
      json(res, {{"issuer", issuer()},
                 {"authorization_endpoint", issuer() + "/authorize"},
                 {"token_endpoint", issuer() + "/token"},
                 {"jwks_uri", issuer() + "/jwks"}});
    });
    s.Get("/auth/jwks", [this](const httplib::Request&, httplib::Response& res) {
      json(res, {{"keys",
                  {{{"kty", "OKP"}, {"crv", "Ed25519"}, {"kid", "k1"}, {"use", "sig"},
                    {"x", identity_protocol::base64url_encode(id_signer_.public_key())}}}}});
    });
    s.Get("/auth/authorize", [this](const httplib::Request& req, httplib::Response& res) { authorize(req, res); });
    s.Post("/auth/token", [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
    s.Post("/v1/devices", [this](const httplib::Request& req, httplib::Response& res) {
      if (!bearer_ok(req)) return deny(res, 401);
      std::lock_guard lock(mutex_);
      ++devices;
      device_id_ = "appareil-" + std::to_string(devices);
      device_proof_ = "preuve-" + std::to_string(devices);
      device_label = nlohmann::json::parse(req.body).value("label", "");
      json(res, {{"deviceId", device_id_}, {"proof", device_proof_}});
    });
    s.Get("/v1/session", [this](const httplib::Request& req, httplib::Response& res) {
      if (session_status != 200) return deny(res, session_status);
      if (!bearer_ok(req) || !proof_ok(req)) return deny(res, 401);
      std::lock_guard lock(mutex_);
      json(res, principal);
    });
    s.Post("/v1/offline-permit", [this](const httplib::Request& req, httplib::Response& res) {
      if (!bearer_ok(req) || !proof_ok(req)) return deny(res, 401);
      const auto body = nlohmann::json::parse(req.body, nullptr, false);
      std::lock_guard lock(mutex_);
      ++permits;
      const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
      json(res, signed_permit(body.value("organizationId", ""), body.value("deviceId", ""), now,
                              now + permit_lifetime));
    });
    s.Post("/v1/sessions", [this](const httplib::Request& req, httplib::Response& res) {
      if (!bearer_ok(req) || !proof_ok(req)) return deny(res, 401);
      json(res, {{"current", "session-1"},
                 {"sessions", {{{"id", "session-1"}, {"device", device_id_}, {"createdAt", "2026-01-01T00:00:00+00:00"},
                                {"revokedAt", nullptr}}}},
                 {"devices", {{{"id", device_id_}, {"label", device_label}}}}});
    });
    s.Post("/v1/account/photo", [this](const httplib::Request& req, httplib::Response& res) {
      if (!bearer_ok(req) || !proof_ok(req)) return deny(res, 401);
      std::lock_guard lock(mutex_);
      photo = nlohmann::json::parse(req.body, nullptr, false);
      json(res, nlohmann::json::object());
    });
    server_.start();
  }

  std::string url() const { return server_.url(); }
  std::string issuer() const { return server_.url() + "/auth"; }
  // Standard Base64 of the permits' public key, as the settings name it.
  std::string permit_key() const { return base64_encode(permit_signer_.public_key()); }
  // The central settings file that points the program here.
  nlohmann::json settings() const {
    return {{"apiBase", url()}, {"issuer", issuer()}, {"permitKey", permit_key()}, {"allowLoopbackHttp", true}};
  }
  // A permit signed with the permits' key, for any times.
  nlohmann::json signed_permit(const std::string& organization, const std::string& device, std::int64_t issued,
                               std::int64_t expires, std::int64_t revision = 1) const {
    const nlohmann::json content = {{"accountId", account_id},
                                    {"organizationId", organization},
                                    {"deviceId", device},
                                    {"revision", revision},
                                    {"issuedAt", issued},
                                    {"expiresAt", expires},
                                    {"libraryRights", library_rights}};
    const std::string text = content.dump();
    return {{"payload", base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))},
            {"signature", base64_encode(permit_signer_.sign(text))}};
  }
  std::vector<SeenRequest> seen() const { return server_.seen(); }
  std::size_t count(const std::string& path) const { return server_.count(path); }

  // The account.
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

  // Modes.
  std::atomic<int> session_status{200};
  std::atomic<bool> refuse_refresh{false};
  std::atomic<std::int64_t> access_lifetime{3600};
  std::atomic<std::int64_t> permit_lifetime{7 * 86'400};
  // Counts.
  std::atomic<int> code_grants{0}, refresh_grants{0}, devices{0}, permits{0};
  std::string device_label;
  nlohmann::json photo;

 private:
  struct Pending {
    std::string challenge, redirect, nonce;
  };

  static void json(httplib::Response& res, const nlohmann::json& v) {
    res.status = 200;
    res.set_content(v.dump(), "application/json");
  }
  static void deny(httplib::Response& res, int status) {
    res.status = status;
    res.set_content(R"({"error":"refused"})", "application/json");
  }
  bool bearer_ok(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    return !access_.empty() && req.get_header_value("Authorization") == "Bearer " + access_;
  }
  bool proof_ok(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    return !device_proof_.empty() && req.get_header_value("x-quentrovia-device-proof") == device_proof_;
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
    codes_[code] = Pending{req.get_param_value("code_challenge"), redirect, req.get_param_value("nonce")};
    res.status = 302;
    res.set_header("Location", redirect + "?code=" + code + "&state=" + identity_protocol::url_encode(req.get_param_value("state")));
  }

  void token(const httplib::Request& req, httplib::Response& res) {
    const std::string grant = req.get_param_value("grant_type");
    if (req.get_param_value("client_id") != identity_protocol::kClientId) return deny(res, 401);
    std::lock_guard lock(mutex_);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    nlohmann::json reply;
    if (grant == "authorization_code") {
      auto it = codes_.find(req.get_param_value("code"));
      if (it == codes_.end() || it->second.redirect != req.get_param_value("redirect_uri") ||
          identity_protocol::pkce_challenge(req.get_param_value("code_verifier")) != it->second.challenge) {
        return deny(res, 400);
      }
      const Pending pending = it->second;
      codes_.erase(it);
      ++code_grants;
      issue(reply, now);
      const nlohmann::json header = {{"alg", "EdDSA"}, {"kid", "k1"}, {"typ", "JWT"}};
      const nlohmann::json claims = {{"iss", issuer()}, {"aud", identity_protocol::kClientId}, {"sub", subject},
                                     {"exp", now + 600},  {"iat", now},                 {"nonce", pending.nonce},
                                     {"name", "Léa Petit"}};
      const std::string signed_part =
          identity_protocol::base64url_encode(header.dump()) + "." + identity_protocol::base64url_encode(claims.dump());
      reply["id_token"] = signed_part + "." + identity_protocol::base64url_encode(id_signer_.sign(signed_part));
    } else if (grant == "refresh_token") {
      if (refuse_refresh || req.get_param_value("refresh_token") != refresh_) return deny(res, 400);
      ++refresh_grants;
      issue(reply, now);
    } else {
      return deny(res, 400);
    }
    json(res, reply);
  }

  void issue(nlohmann::json& reply, std::int64_t now) {
    ++serial_;
    access_ = "acces-" + std::to_string(serial_);
    refresh_ = "renouvellement-" + std::to_string(serial_);
    reply = {{"access_token", access_}, {"refresh_token", refresh_}, {"token_type", "Bearer"},
             {"expires_in", access_lifetime.load()}};
    (void)now;
  }

  LoopbackServer server_;
  Ed25519Signer id_signer_;
  Ed25519Signer permit_signer_;
  mutable std::mutex mutex_;
  std::map<std::string, Pending> codes_;
  int issued_codes_ = 0;
  int serial_ = 0;
  std::string access_, refresh_, device_id_, device_proof_;
};

}  // namespace qv::fakes

#pragma once
// The documentary server's reading of VT-book images ("POST /v1/cahier-vt/ocr") on a loopback server, for several
// workstations and accounts at once. It refuses what the real server refuses, in this order:
//   401  no live bearer token, or a token carried without the proof of the device it was issued to;
//   400  a body that is not a JSON object with the four keys, a kind other than "label", "facade", "footers" and
//        "bordereau", not exactly one image, image data that is not padded standard base64, or bytes that are
//        not the JPEG or PNG their mime names;
//   403  an organisation the account does not work in, or a project whose team does not hold the account;
//   413  an image over the server's limit;
//   429  more requests of one account within a minute than its quota;
//   503  the reading service's provider key not installed.
// `answer_next` replaces the next answers (a route missing, a provider down, a body that is not JSON).
//
// What the service reads on an image is what the test says the image shows (`show`); an image it was told nothing
// about reads as nothing: the kind's annotation with nothing in it. The reply is built in `reading_reply`.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"

namespace qv::fakes {

class BookOcrServer {
 public:
  struct Reading {
    nlohmann::json annotation;
    std::string markdown;
  };
  // One request read by the service (refused ones are not kept).
  struct Read {
    std::string account;
    std::string device_proof;
    std::string organization;
    std::string project;
    std::string kind;
    std::string name;
    std::string mime;
    std::size_t bytes = 0;
  };
  struct Scripted {
    int status = 200;
    std::string body;
  };

  BookOcrServer() {
    server_.server().Post(R"(/v1/cahier-vt/ocr)", [this](const httplib::Request& req, httplib::Response& res) {
      const auto [status, body] = answer(req);
      res.status = status;
      res.set_content(body, "application/json");
    });
    server_.start();
  }

  std::string url() const { return server_.url(); }

  // A workstation's session: `token` opens the account's readings when it comes with `device_proof`.
  void add_session(const std::string& token, const std::string& device_proof, const std::string& account) {
    std::lock_guard lock(mutex_);
    sessions_[token] = Session{device_proof, account};
  }
  void end_session(const std::string& token) {
    std::lock_guard lock(mutex_);
    sessions_.erase(token);
  }
  void add_organization(const std::string& account, const std::string& organization) {
    std::lock_guard lock(mutex_);
    organizations_[account].insert(organization);
  }
  // The account is on the project's team.
  void assign(const std::string& project, const std::string& account) {
    std::lock_guard lock(mutex_);
    teams_[project].insert(account);
  }
  void unassign(const std::string& project, const std::string& account) {
    std::lock_guard lock(mutex_);
    teams_[project].erase(account);
  }
  // What the service reads on these image bytes, for this kind.
  void show(const std::string& kind, const std::vector<std::uint8_t>& image, Reading reading) {
    std::lock_guard lock(mutex_);
    readings_[{kind, std::string(image.begin(), image.end())}] = std::move(reading);
  }
  void answer_next(Scripted scripted) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(scripted));
  }
  void set_configured(bool configured) {
    std::lock_guard lock(mutex_);
    configured_ = configured;
  }
  void set_image_limit(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    image_limit_ = bytes;
  }
  void set_quota_per_minute(std::size_t requests) {
    std::lock_guard lock(mutex_);
    quota_ = requests;
  }

  std::vector<Read> reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Every request received, refused ones included, byte for byte.
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // The reply of the service for a kind and what it read. The annotation of each kind, the keys the page reads
  // (any of them missing when nothing was read there), all values texts:
  //   label      {"codeBarres", "symbole", "constructeur", "numeroSerie", "dateFabrication", "designation"}
  //   bordereau  {"lignes": [{"numero", "designation", "indice"}]}: one row per line of the E00 page, top to
  //              bottom; "numero" is the reference as printed, the folder number then the folio
  //              ("V23.33.226.026 E02"), "designation" the title, "indice" the revision letter
  //   footers    {"pieds": [{"dossier", "folio", "indice", "date"}]}: one per page footer of the picture, top to
  //              bottom; the date as printed ("14/03/2024")
  //   facade     what the test gives (no screen sends this kind)
  static nlohmann::json reading_reply(const std::string& kind, const std::optional<Reading>& reading) {
    nlohmann::json annotation = reading ? reading->annotation : empty_annotation(kind);
    return {{"results",
             nlohmann::json::array({{{"annotation", std::move(annotation)},
                                     {"pages", nlohmann::json::array({{{"index", 0},
                                                                       {"markdown", reading ? reading->markdown : ""}}})}}})}};
  }

 private:
  struct Session {
    std::string device_proof;
    std::string account;
  };

  static nlohmann::json empty_annotation(const std::string& kind) {
    if (kind == "bordereau") return {{"lignes", nlohmann::json::array()}};
    if (kind == "footers") return {{"pieds", nlohmann::json::array()}};
    return nlohmann::json::object();
  }

  static std::string refusal(std::string_view code) { return nlohmann::json{{"code", code}}.dump(); }

  // Padded standard base64, nothing else; nullopt for any other text.
  static std::optional<std::string> decode_base64(const std::string& text) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
      std::size_t padding = 0;
      if (i + 4 == text.size() && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
      std::uint32_t chunk = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        std::uint32_t value = 0;
        if (k < 4 - padding) {
          const auto at = kAlphabet.find(text[i + k]);
          if (at == std::string_view::npos) return std::nullopt;
          value = static_cast<std::uint32_t>(at);
        }
        chunk = (chunk << 6) | value;
      }
      for (std::size_t k = 0; k < 3 - padding; ++k) out.push_back(static_cast<char>((chunk >> (16 - 8 * k)) & 0xff));
    }
    return out;
  }

  static bool is_picture(const std::string& mime, const std::string& bytes) {
    if (mime == "image/jpeg") return bytes.size() >= 3 && bytes.compare(0, 3, "\xff\xd8\xff") == 0;
    if (mime == "image/png") return bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    return false;
  }

  std::pair<int, std::string> answer(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    seen_.push_back(SeenRequest{req.method, req.path, req.target, req.params, req.headers, req.body});
    if (!scripted_.empty()) {
      Scripted s = std::move(scripted_.front());
      scripted_.pop_front();
      return {s.status, s.body};
    }
    const std::string auth = req.get_header_value("Authorization");
    const auto session = auth.starts_with("Bearer ") ? sessions_.find(auth.substr(7)) : sessions_.end();
    if (session == sessions_.end() || req.get_header_value("x-quentrovia-device-proof") != session->second.device_proof) {
      return {401, refusal("unauthorized")};
    }
    const std::string& account = session->second.account;

    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    const auto text = [&](const nlohmann::json& o, const char* key) -> std::optional<std::string> {
      if (!o.is_object() || !o.contains(key) || !o[key].is_string()) return std::nullopt;
      return o[key].get<std::string>();
    };
    const auto kind = text(body, "kind");
    const auto organization = text(body, "organizationId");
    const auto project = text(body, "projectId");
    if (!kind || !organization || !project || !body.contains("images") || !body["images"].is_array() ||
        body["images"].size() != 1) {
      return {400, refusal("invalid_request")};
    }
    if (*kind != "label" && *kind != "facade" && *kind != "footers" && *kind != "bordereau") {
      return {400, refusal("invalid_kind")};
    }
    const auto& image = body["images"][0];
    const auto name = text(image, "name");
    const auto mime = text(image, "mime");
    const auto data = text(image, "data");
    const auto bytes = data ? decode_base64(*data) : std::nullopt;
    if (!name || !mime || !bytes || !is_picture(*mime, *bytes)) return {400, refusal("invalid_image")};

    if (!organizations_[account].contains(*organization) || !teams_[*project].contains(account)) {
      return {403, refusal("forbidden")};
    }
    if (bytes->size() > image_limit_) return {413, refusal("image_too_large")};
    auto& recent = recent_[account];
    const auto now = std::chrono::steady_clock::now();
    while (!recent.empty() && now - recent.front() >= std::chrono::minutes(1)) recent.pop_front();
    if (quota_ > 0 && recent.size() >= quota_) return {429, refusal("rate_limited")};
    recent.push_back(now);
    if (!configured_) return {503, refusal("ocr_not_configured")};

    reads_.push_back(Read{account, session->second.device_proof, *organization, *project, *kind, *name, *mime,
                          bytes->size()});
    const auto found = readings_.find({*kind, *bytes});
    return {200, reading_reply(*kind, found == readings_.end() ? std::nullopt : std::optional(found->second)).dump()};
  }

  mutable std::mutex mutex_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, std::set<std::string>> organizations_;
  std::map<std::string, std::set<std::string>> teams_;
  std::map<std::pair<std::string, std::string>, Reading> readings_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> recent_;
  std::deque<Scripted> scripted_;
  std::vector<Read> reads_;
  std::vector<SeenRequest> seen_;  // the server's own log has no bodies yet when it writes them
  bool configured_ = true;
  std::size_t image_limit_ = 10'485'760;
  std::size_t quota_ = 30;
  LoopbackServer server_;
};

}  // namespace qv::fakes

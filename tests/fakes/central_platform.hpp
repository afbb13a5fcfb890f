#pragma once
// The central platform on a loopback server.
//
// VT-book routes ("/v1/cahier-vt/…"): each answers the reply it was given (status, body, an optional wait
// first) and checks nothing itself; tests read what it received.
//
// Project teams ("/v1/projects/team…"): a small stateful store of members and pending requests per project,
// answered to the bearer token `team_token` and to those of `accept_token` (several workstations at once), each
// with a device proof; a reply set for the path with `set` replaces the stored answer (status tests).

#include <chrono>
#include <functional>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"

namespace qv::fakes {

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds wait{0};
};

class CentralPlatform {
 public:
  CentralPlatform() { setup(); }
  // Over TLS with a certificate of the test CA.
  CentralPlatform(const std::string& cert_file, const std::string& key_file) : server_(cert_file, key_file) { setup(); }

  void set(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  // Runs while the request is answered, before the reply leaves.
  void on_request(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  std::string url() const { return server_.url(); }
  // The requests answered, bodies included (read by the route, after the server's own log).
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t count(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : seen()) n += r.path == path ? 1 : 0;
    return n;
  }
  // Drops a reply set with `set`: the route answers from its own state again.
  void unset(const std::string& path) {
    std::lock_guard lock(mutex_);
    replies_.erase(path);
  }

  // ---- Project teams ------------------------------------------------------------------------------------
  std::string team_token = "jeton-acces";
  // Another workstation's token, answered like `team_token`.
  void accept_token(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.insert(token);
  }
  // Members of a project (each {"accountId","displayName","role"}), as the platform holds them.
  void add_member(const std::string& project, nlohmann::json member) {
    std::lock_guard lock(mutex_);
    teams_[project]["members"].push_back(std::move(member));
  }
  // Accounts the candidate search looks through (each {"accountId","displayName","email"}).
  void add_account(nlohmann::json account) {
    std::lock_guard lock(mutex_);
    accounts_.push_back(std::move(account));
  }

 private:
  void setup() {
    server_.server().Post(R"(/v1/cahier-vt/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      ScriptedReply reply{404, "", {}};
      std::function<void()> hook;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(SeenRequest{req.method, req.path, req.target, req.params, req.headers, req.body});
        if (auto it = replies_.find(req.path); it != replies_.end()) reply = it->second;
        hook = hook_;
      }
      if (hook) hook();
      if (reply.wait.count() > 0) std::this_thread::sleep_for(reply.wait);
      res.status = reply.status;
      if (!reply.body.empty() || reply.status == 200) res.set_content(reply.body, "application/json");
    });
    server_.server().Post(R"(/v1/projects/team(/request|/cancel|/candidates)?)",
                          [this](const httplib::Request& req, httplib::Response& res) { team_route(req, res); });
    server_.start();
  }

  void team_route(const httplib::Request& req, httplib::Response& res) {
    std::function<void()> hook;
    std::optional<ScriptedReply> scripted;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(SeenRequest{req.method, req.path, req.target, req.params, req.headers, req.body});
      if (auto it = replies_.find(req.path); it != replies_.end()) scripted = it->second;
      hook = hook_;
    }
    if (hook) hook();
    if (scripted) {
      if (scripted->wait.count() > 0) std::this_thread::sleep_for(scripted->wait);
      res.status = scripted->status;
      if (!scripted->body.empty()) res.set_content(scripted->body, "application/json");
      return;
    }
    const std::string auth = req.get_header_value("Authorization");
    bool known = auth == "Bearer " + team_token;
    {
      std::lock_guard lock(mutex_);
      known = known || (auth.starts_with("Bearer ") && tokens_.contains(auth.substr(7)));
    }
    if (!known || req.get_header_value("x-quentrovia-device-proof").empty()) {
      res.status = 401;
      return;
    }
    nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("organizationId") || !body.contains("projectId")) {
      res.status = 422;
      return;
    }
    const std::string project = body["projectId"].get<std::string>();
    std::lock_guard lock(mutex_);
    nlohmann::json& team = teams_[project];
    if (!team.contains("members")) team["members"] = nlohmann::json::array();
    if (!team.contains("requests")) team["requests"] = nlohmann::json::array();
    nlohmann::json reply;
    if (req.path == "/v1/projects/team") {
      reply = team;
    } else if (req.path == "/v1/projects/team/request") {
      const auto& email = body["email"];
      if (body["accountId"].is_null() && (!email.is_string() || email.get<std::string>().find('@') == std::string::npos)) {
        res.status = 422;
        return;
      }
      for (const auto& r : team["requests"]) {
        if (r["accountId"] == body["accountId"] && r["email"] == email) {
          res.status = 409;
          return;
        }
      }
      nlohmann::json request = {{"id", "demande-" + std::to_string(++next_request_)},
                                {"accountId", body["accountId"]},
                                {"email", email},
                                {"displayName", body["displayName"]},
                                {"note", body["note"]}};
      team["requests"].push_back(request);
      reply = request;
    } else if (req.path == "/v1/projects/team/cancel") {
      auto& requests = team["requests"];
      auto it = std::find_if(requests.begin(), requests.end(), [&](const auto& r) { return r["id"] == body["id"]; });
      if (it == requests.end()) {
        res.status = 409;
        return;
      }
      requests.erase(it);
      reply = {{"cancelled", true}};
    } else {
      const std::string query = body.value("query", "");
      reply = {{"items", nlohmann::json::array()}};
      for (const auto& a : accounts_) {
        if (a.value("displayName", "").find(query) != std::string::npos || a.value("email", "").find(query) != std::string::npos) {
          reply["items"].push_back(a);
        }
      }
    }
    res.status = 200;
    res.set_content(reply.dump(), "application/json");
  }

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedReply> replies_;
  std::function<void()> hook_;
  std::vector<SeenRequest> seen_;
  std::map<std::string, nlohmann::json> teams_;
  std::vector<nlohmann::json> accounts_;
  std::set<std::string> tokens_;
  int next_request_ = 0;
};

}  // namespace qv::fakes

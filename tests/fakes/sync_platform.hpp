#pragma once
// The central platform's replication side on a loopback server, with a store of its own: accepted states
// per entity (revision, state) in one log that the pull pages through by sequence, receipts kept per
// operation id (the same operation pushed again answers the same receipt), revision conflicts, blocked
// dependants, forced rejections, a server restore that starts a new epoch, project access, the deletion
// notices and the single-call paths (project deletion, mission purge, push registration, remote knowledge).
//
// Fault modes: a reply set for a path (`set`), queued for its next requests (`fail_next`) or kept for the
// requests whose body matches (`fail_matching`) replaces the store's answer; a hook runs when a request of a path arrives, before it is answered. The server's own log
// keeps every request byte for byte (`seen`). The long texts (the log's states, the requests' bodies) are kept in
// memory, or in a temporary file for a long run (`keep_texts_in_file`).
//
// Requests are answered to the bearer tokens of the accounts added; any other token gets 401. Behind another
// server that checks its callers itself (the identity server's platform routes), `serve_as` answers for the
// caller it names.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/central_platform.hpp"
#include "fakes/kept_texts.hpp"
#include "fakes/loopback_server.hpp"

namespace qv::fakes {

class SyncPlatform {
 public:
  struct Account {
    std::string account_id;
    std::string name;
    std::string device_id;
  };

  explicit SyncPlatform(std::string organization) : organization_(std::move(organization)) {
    server_.server().Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { route(req, res); });
    server_.start();
  }
  // The server thread stops before the store it answers from goes away.
  ~SyncPlatform() { server_.stop(); }
  SyncPlatform(const SyncPlatform&) = delete;
  SyncPlatform& operator=(const SyncPlatform&) = delete;

  std::string url() const { return server_.url(); }
  const std::string& organization() const { return organization_; }

  // The states and bodies received from now on are kept in a temporary file rather than in memory: a day of
  // whole VT books, each pushed, logged and answered, holds gigabytes. False when no file could be had.
  bool keep_texts_in_file() {
    std::lock_guard lock(mutex_);
    return texts_.keep_in_file();
  }

  void add_account(const std::string& token, Account account) {
    std::lock_guard lock(mutex_);
    accounts_[token] = std::move(account);
  }
  // Answers a request of another server whose caller that server has already checked (the identity server's
  // platform routes, which know the live tokens and the devices' proofs).
  void serve_as(const httplib::Request& req, httplib::Response& res, const Account& caller) { route(req, res, &caller); }

  // ---- Fault modes ----
  void set(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    scripted_[path] = std::move(reply);
  }
  void unset(const std::string& path) {
    std::lock_guard lock(mutex_);
    scripted_.erase(path);
  }
  void fail_next(const std::string& path, ScriptedReply reply, int times = 1) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < times; ++i) queued_[path].push_back(reply);
  }
  // Answers `reply` to the next `times` requests of `path` whose JSON body `when` accepts (a fault in the
  // middle of a run: the get of one company, the second page of a listing).
  void fail_matching(const std::string& path, std::function<bool(const nlohmann::json& body)> when,
                     ScriptedReply reply, int times = 1) {
    std::lock_guard lock(mutex_);
    matching_[path].push_back(Matching{std::move(when), std::move(reply), times});
  }
  // Runs when a request of `path` arrives (with its body), before it is answered; may block.
  void on_request(const std::string& path, std::function<void(const std::string& body)> hook) {
    std::lock_guard lock(mutex_);
    hooks_[path] = std::move(hook);
  }

  // ---- The store ----
  // The next push of an operation on this entity is rejected with `code`.
  void reject_next(const std::string& entity_id, const std::string& code) {
    std::lock_guard lock(mutex_);
    forced_[entity_id] = code;
  }
  // A restore: a new epoch, the states after the first `keep` of the log are lost.
  void restore_server(std::size_t keep) {
    std::lock_guard lock(mutex_);
    if (log_.size() > keep) log_.resize(keep);
    entities_.clear();
    std::set<std::string> kept;
    std::map<std::string, KeptTexts::Ref> last;
    for (const auto& s : log_) {
      last.insert_or_assign(s.key, s.text);
      kept.insert(s.operation_id);
    }
    for (const auto& [key, text] : last) entities_[key] = nlohmann::json::parse(texts_.at(text));
    // The receipts of what the restore lost are lost with it.
    std::erase_if(receipts_, [&](const auto& r) { return !kept.contains(r.first); });
    ++epoch_;
  }
  void deny_project(const std::string& id) {
    std::lock_guard lock(mutex_);
    denied_.insert(id);
  }
  void delete_project(const std::string& id) {
    std::lock_guard lock(mutex_);
    deleted_projects_.insert(id);
  }
  void purge_cahier(const std::string& id) {
    std::lock_guard lock(mutex_);
    purged_cahiers_.insert(id);
  }
  void purge_fiche(const std::string& id) {
    std::lock_guard lock(mutex_);
    purged_fiches_.insert(id);
  }
  void purge_mission(const std::string& id) {
    std::lock_guard lock(mutex_);
    purged_missions_.insert(id);
  }
  // Adds an accepted state as if another workstation had pushed it (for pages of a known size).
  void add_state(nlohmann::json state) {
    std::lock_guard lock(mutex_);
    state["revision"] = revision_of(key_of(state)) + 1;
    const std::string key = key_of(state);
    log_.push_back(Logged{key, state.value("operationId", std::string()), texts_.add(state.dump())});
    entities_[key] = std::move(state);
  }
  std::int64_t authorization_revision = 1;
  // The creation right the access pages give ("canCreateProjects").
  std::atomic<bool> can_create_projects{true};
  // The platform's clock, in Unix seconds (the access pages are issued at this time).
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

  std::size_t log_size() const {
    std::lock_guard lock(mutex_);
    return log_.size();
  }
  // How many entities hold an accepted state.
  std::size_t entity_count() const {
    std::lock_guard lock(mutex_);
    return entities_.size();
  }
  // How many times an operation was applied (accepted); 0 when never.
  int applied(const std::string& operation_id) const {
    std::lock_guard lock(mutex_);
    auto it = applied_.find(operation_id);
    return it == applied_.end() ? 0 : it->second;
  }
  std::map<std::string, int> applied_all() const {
    std::lock_guard lock(mutex_);
    return applied_;
  }
  // The current state of an entity of a kind (null when none).
  nlohmann::json state(const std::string& kind, const std::string& entity_id) const {
    std::lock_guard lock(mutex_);
    auto it = entities_.find(kind + "/" + entity_id);
    return it == entities_.end() ? nlohmann::json(nullptr) : it->second;
  }

  // The requests received, bodies included, in the order they arrived.
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    std::vector<SeenRequest> out;
    out.reserve(seen_.size());
    for (const auto& r : seen_) {
      out.push_back(r.request);
      out.back().body = texts_.at(r.body);
    }
    return out;
  }
  // The same one at a time, each body read when its turn comes: `visit` may post to this platform.
  void visit_seen(const std::function<void(const SeenRequest&)>& visit) const {
    std::size_t n = 0;
    {
      std::lock_guard lock(mutex_);
      n = seen_.size();
    }
    for (std::size_t i = 0; i < n; ++i) {
      SeenRequest request;
      {
        std::lock_guard lock(mutex_);
        if (i >= seen_.size()) return;
        request = seen_[i].request;
        request.body = texts_.at(seen_[i].body);
      }
      visit(request);
    }
  }
  std::size_t count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : seen_) n += r.request.path == path ? 1 : 0;
    return n;
  }
  std::vector<std::string> bodies(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : seen())
      if (r.path == path) out.push_back(r.body);
    return out;
  }
  void clear_log() {
    std::lock_guard lock(mutex_);
    for (const auto& r : seen_) texts_.forget(r.body);
    seen_.clear();
  }

 private:
  static std::string key_of(const nlohmann::json& state) {
    return state["payload"]["kind"].get<std::string>() + "/" + state["entityId"].get<std::string>();
  }
  std::int64_t revision_of(const std::string& key) const {
    auto it = entities_.find(key);
    return it == entities_.end() ? 0 : it->second["revision"].get<std::int64_t>();
  }
  std::string epoch_text() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "eeeeeeee-0000-4000-8000-%012d", epoch_);
    return buf;
  }

  void route(const httplib::Request& req, httplib::Response& res, const Account* caller = nullptr) {
    std::function<void(const std::string&)> hook;
    std::optional<ScriptedReply> scripted;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(Seen{SeenRequest{req.method, req.path, req.target, req.params, req.headers, {}}, texts_.add(req.body)});
      if (auto it = hooks_.find(req.path); it != hooks_.end()) hook = it->second;
      if (auto q = queued_.find(req.path); q != queued_.end() && !q->second.empty()) {
        scripted = q->second.front();
        q->second.pop_front();
      } else if (auto it = scripted_.find(req.path); it != scripted_.end()) {
        scripted = it->second;
      } else if (auto m = matching_.find(req.path); m != matching_.end()) {
        const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
        for (auto& rule : m->second) {
          if (rule.times <= 0 || !rule.when(body)) continue;
          --rule.times;
          scripted = rule.reply;
          break;
        }
      }
    }
    if (hook) hook(req.body);
    if (scripted) {
      if (scripted->wait.count() > 0) std::this_thread::sleep_for(scripted->wait);
      res.status = scripted->status;
      if (!scripted->body.empty()) res.set_content(scripted->body, "application/json");
      return;
    }
    const std::string auth = req.get_header_value("Authorization");
    std::lock_guard lock(mutex_);
    const Account* account = caller;
    if (!account) {
      auto known = auth.starts_with("Bearer ") ? accounts_.find(auth.substr(7)) : accounts_.end();
      if (known == accounts_.end() || req.get_header_value("x-quentrovia-device-proof").empty()) {
        res.status = 401;
        return;
      }
      account = &known->second;
    }
    nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || (body.contains("organizationId") && body["organizationId"] != organization_)) {
      res.status = 422;
      return;
    }
    std::optional<std::string> reply;
    if (req.path == "/v1/sync/pull") {
      reply = pull(body, *account);
    } else if (req.path == "/v1/sync/push") {
      reply = push(body, *account);
    } else if (auto value = answer(req.path, body, *account, res)) {
      reply = value->dump();
    }
    if (!reply) return;
    res.status = 200;
    res.set_content(*reply, "application/json");
  }

  // `value` written with the text of its member `key` (null in `value`) put in: the bytes `dump()` writes
  // with that member set, from a text written once. A key's quotes are never escaped, a string's always are:
  // the first `"key":null` is the member's.
  static std::string dump_with(const nlohmann::json& value, const std::string& key, const std::string& text) {
    std::string out = value.dump();
    const std::string member = "\"" + key + "\":null";
    const auto at = out.find(member);
    if (at != std::string::npos) out.replace(at + key.size() + 3, 4, text);
    return out;
  }

  // The store's answer; none when `res` already holds a refusal.
  std::optional<nlohmann::json> answer(const std::string& path, nlohmann::json body, const Account& account,
                                       httplib::Response& res) {
    if (path == "/v1/companies") return companies(body, account, res);
    if (path == "/v1/sync/project-access") {
      nlohmann::json decisions = nlohmann::json::array();
      for (const auto& p : body["projects"]) {
        const bool allowed = !denied_.contains(p.get<std::string>());
        decisions.push_back({{"projectId", p},
                             {"allowed", allowed},
                             {"role", allowed ? nlohmann::json("responsable") : nlohmann::json(nullptr)}});
      }
      return nlohmann::json{{"organizationId", organization_},       {"accountId", account.account_id},
                            {"authorizationRevision", authorization_revision}, {"issuedAt", now},
                            {"expiresAt", now + 86'400},                {"canCreateProjects", can_create_projects.load()},
                            {"decisions", decisions}};
    }
    if (path == "/v1/projects/deleted") return known(body["projects"], deleted_projects_);
    if (path == "/v1/cahier-vt/purged") {
      return nlohmann::json{{"cahiers", known(body["cahiers"], purged_cahiers_)},
                            {"fiches", known(body["fiches"], purged_fiches_)}};
    }
    if (path == "/v1/missions/purged") return nlohmann::json{{"missions", known(body["missions"], purged_missions_)}};
    if (path == "/v1/projects/delete") {
      const std::string id = body["projectId"];
      if (body["revision"].get<std::int64_t>() != revision_of("project/" + id)) {
        res.status = 409;
        return std::nullopt;
      }
      deleted_projects_.insert(id);
      return nlohmann::json{{"deleted", true}, {"projectId", id}};
    }
    if (path == "/v1/missions/purge") {
      purged_missions_.insert(body["missionId"].get<std::string>());
      return nlohmann::json{{"missionId", body["missionId"]}, {"purged", true}};
    }
    if (path == "/v1/push/register") return nlohmann::json{{"registered", true}};
    if (path.starts_with("/v1/business/knowledge/")) return nlohmann::json{{"path", path}, {"received", body}};
    res.status = 404;
    return std::nullopt;
  }

  static std::string folded(std::string name) {
    const auto first = name.find_first_not_of(" \t\n\r");
    const auto last = name.find_last_not_of(" \t\n\r");
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }

  // "/v1/companies": save under the base revision with live names unique, list by id after a position in
  // pages of `company_page`, get one.
  std::optional<nlohmann::json> companies(nlohmann::json& body, const Account& account, httplib::Response& res) {
    const std::string action = body.value("action", "");
    if (action == "list") {
      nlohmann::json page = nlohmann::json::array();
      auto it = body["after"].is_string() ? companies_.upper_bound(body["after"].get<std::string>()) : companies_.begin();
      for (; it != companies_.end() && page.size() < company_page; ++it)
        page.push_back({{"id", it->first}, {"revision", it->second["revision"]}});
      return page;
    }
    const std::string id = body.value("id", "");
    auto found = companies_.find(id);
    if (action == "get") {
      if (found == companies_.end()) {
        res.status = 404;
        return std::nullopt;
      }
      return found->second;
    }
    if (action != "save" || !body["name"].is_string() || !body["deleted"].is_boolean()) {
      res.status = 422;
      return std::nullopt;
    }
    const std::int64_t current = found == companies_.end() ? 0 : found->second["revision"].get<std::int64_t>();
    bool taken = false;
    if (!body["deleted"].get<bool>())
      for (const auto& [other, c] : companies_)
        taken = taken || (other != id && !c["deleted"].get<bool>() && folded(c["name"]) == folded(body["name"]));
    if (body["baseRevision"] != current || taken) {
      res.status = 409;
      return std::nullopt;
    }
    nlohmann::json company = {{"id", id},
                              {"name", body["name"]},
                              {"owner", found == companies_.end() ? nlohmann::json(account.account_id) : found->second["owner"]},
                              {"revision", current + 1},
                              {"deleted", body["deleted"]},
                              {"logoHash", body["logoHash"]},
                              {"logo", body["logo"]}};
    companies_[id] = company;
    return company;
  }

  static nlohmann::json known(const nlohmann::json& sent, const std::set<std::string>& gone) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& id : sent)
      if (gone.contains(id.get<std::string>())) out.push_back(id);
    return out;
  }

  // The page's states are written from the texts kept with the log, each written once when it was accepted.
  std::string pull(nlohmann::json& body, const Account& account) {
    std::size_t start = 0;
    bool reset = false;
    const auto& cursor = body["cursor"];
    if (cursor.is_object()) {
      if (cursor.value("epoch", "") == epoch_text()) {
        start = std::min<std::size_t>(cursor.value("sequence", std::size_t{0}), log_.size());
      } else {
        reset = true;
      }
    }
    const std::size_t limit = body.value("limit", std::size_t{32});
    const std::size_t end = std::min(log_.size(), start + limit);
    std::string events = "[";
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) events += ',';
      events += texts_.at(log_[i].text);
    }
    events += ']';
    nlohmann::json page = {{"cursor",
                            {{"prefixDigest", ""},
                             {"epoch", epoch_text()},
                             {"sequence", end},
                             {"authorizationRevision", authorization_revision},
                             {"organizationId", organization_},
                             {"accountId", account.account_id}}},
                           {"events", nullptr},
                           {"more", end < log_.size()}};
    if (reset) page["resetReason"] = "server_restored";
    return dump_with(page, "events", events);
  }

  // The receipts' texts; an accepted state's text is written once, for its receipt and for the log.
  std::string push(nlohmann::json& body, const Account& account) {
    std::string receipts = "[";
    const auto add = [&receipts](const std::string& text) {
      if (receipts.size() > 1) receipts += ',';
      receipts += text;
    };
    for (auto& op : body["operations"]) {
      const std::string id = op["operationId"];
      if (auto known = receipts_.find(id); known != receipts_.end()) {
        add(receipt_text(known->second));
        continue;
      }
      nlohmann::json receipt = {{"operationId", id}, {"status", "accepted"}, {"code", nullptr}, {"state", nullptr}};
      const std::string entity = op["entityId"];
      const std::string key = op["payload"]["kind"].get<std::string>() + "/" + entity;
      // A change built on an earlier change of the same entity counts from the revision that one made.
      std::int64_t base = op["baseRevision"].get<std::int64_t>();
      const auto& dependency = op["dependency"];
      if (dependency.is_string()) {
        auto dep = receipts_.find(dependency.get<std::string>());
        if (dep == receipts_.end() || !dep->second.accepted) {
          receipt["status"] = "blocked";
          receipt["code"] = "dependency_pending";
          add(receipt.dump());
          continue;
        }
        const Logged& made = log_[dep->second.logged];
        if (made.key == key) base = std::max(base, dep->second.revision);
      }
      if (auto forced = forced_.find(entity); forced != forced_.end()) {
        receipt["status"] = "rejected";
        receipt["code"] = forced->second;
        forced_.erase(forced);
      } else if (base != revision_of(key)) {
        receipt["status"] = "conflict";
        receipt["code"] = "revision_conflict";
        receipt["state"] = entities_.contains(key) ? entities_[key] : nlohmann::json(nullptr);
      } else {
        nlohmann::json state = {{"entityId", entity},
                                {"projectId", op["projectId"]},
                                {"revision", revision_of(key) + 1},
                                {"payload", op["payload"]},
                                {"authorId", account.account_id},
                                {"authorName", account.name},
                                {"deviceId", account.device_id},
                                {"operationId", id},
                                {"acceptedAt", "2026-01-15T10:00:00+00:00"}};
        const std::string text = state.dump();
        const std::int64_t revision = state["revision"].get<std::int64_t>();
        entities_[key] = std::move(state);
        log_.push_back(Logged{key, id, texts_.add(text)});
        ++applied_[id];
        add(dump_with(receipt, "state", text));
        receipts_[id] = KeptReceipt{true, log_.size() - 1, revision, {}};
        continue;
      }
      receipts_[id] = KeptReceipt{false, 0, 0, receipt.dump()};
      add(receipts_[id].text);
    }
    receipts += ']';
    return receipts;
  }

  // A receipt answered again to the same operation: an accepted one is written from its state in the log (the
  // bytes its first answer had), any other kept as it was written.
  struct KeptReceipt {
    bool accepted = false;
    std::size_t logged = 0;
    std::int64_t revision = 0;
    std::string text;
  };
  std::string receipt_text(const KeptReceipt& receipt) const {
    if (!receipt.accepted) return receipt.text;
    const Logged& made = log_[receipt.logged];
    const nlohmann::json head = {
        {"operationId", made.operation_id}, {"status", "accepted"}, {"code", nullptr}, {"state", nullptr}};
    return dump_with(head, "state", texts_.at(made.text));
  }
  // An accepted state of the log: its entity's key, its operation and its text.
  struct Logged {
    std::string key;
    std::string operation_id;
    KeptTexts::Ref text;
  };
  struct Seen {
    SeenRequest request;  // its body kept apart
    KeptTexts::Ref body;
  };

  LoopbackServer server_;
  mutable std::mutex mutex_;
  KeptTexts texts_;
  std::string organization_;
  std::map<std::string, Account> accounts_;
  std::vector<Seen> seen_;
  std::map<std::string, ScriptedReply> scripted_;
  std::map<std::string, std::deque<ScriptedReply>> queued_;
  std::map<std::string, std::function<void(const std::string&)>> hooks_;
  struct Matching {
    std::function<bool(const nlohmann::json&)> when;
    ScriptedReply reply;
    int times = 1;
  };
  std::map<std::string, std::vector<Matching>> matching_;
  std::vector<Logged> log_;
  std::map<std::string, nlohmann::json> entities_;
  std::map<std::string, KeptReceipt> receipts_;
  std::map<std::string, int> applied_;
  std::map<std::string, std::string> forced_;
  std::set<std::string> denied_, deleted_projects_, purged_cahiers_, purged_fiches_, purged_missions_;
  int epoch_ = 1;
  std::map<std::string, nlohmann::json> companies_;

 public:
  std::size_t company_page = 100;
  // A company as another workstation saved it (revision given).
  void put_company(nlohmann::json company) {
    std::lock_guard lock(mutex_);
    if (!company.contains("deleted")) company["deleted"] = false;
    if (!company.contains("owner")) company["owner"] = "someone-else";
    const std::string id = company["id"].get<std::string>();
    companies_[id] = std::move(company);
  }
  nlohmann::json company(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = companies_.find(id);
    return it == companies_.end() ? nlohmann::json(nullptr) : it->second;
  }
};

}  // namespace qv::fakes

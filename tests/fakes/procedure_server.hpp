#pragma once
// The documentary server's procedure paths: the signed manifest, the signed packages, the images, the
// source PDFs and the signed search, signed with a test key. Each path can answer a queue of statuses
// before its real answer (403, 426, 429, 5xx…), wait, or send an oversize body or a long refusal, counting
// what the connection took of it; every request is logged
// by the loopback server, so a test can prove that none was made.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "fakes/loopback_server.hpp"
#include "reference_protocol/procedure/document.hpp"
#include "reference_protocol/procedure/manifest.hpp"
#include "reference_protocol/procedure/metadata.hpp"
#include "../unit/reference_protocol/test_keys.hpp"

namespace qv::fakes {

class ProcedureServer {
 public:
  using json = nlohmann::json;
  static constexpr const char* kQuery = "textStyles=1&manualBlocks=1&editorial=1&cellImages=1&largeImages=1&detachedImages=1";

  ProcedureServer() {
    auto& s = server_.server();
    s.Get("/procedures/manifest", [this](const httplib::Request& req, httplib::Response& res) {
      if (!query_ok(req, res)) return;
      answer("manifest", res, [&]() -> std::optional<std::string> { return manifest_body_; });
    });
    s.Get(R"(/procedures/document/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      if (!query_ok(req, res)) return;
      const std::string id = req.matches[1];
      answer("document", res, [&]() -> std::optional<std::string> {
        auto it = packages_.find(id);
        if (it == packages_.end()) return std::nullopt;
        return it->second;
      });
    });
    s.Get(R"(/procedures/images/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string sha = req.matches[1];
      answer("images", res, [&]() -> std::optional<std::string> {
        auto it = images_.find(sha);
        if (it == images_.end()) return std::nullopt;
        return it->second;
      });
    });
    s.Get(R"(/procedures/source/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string sha = req.matches[1];
      answer("source", res, [&]() -> std::optional<std::string> {
        auto it = sources_.find(sha);
        if (it == sources_.end()) return std::nullopt;
        return it->second;
      });
    });
    s.Post("/procedures/search", [this](const httplib::Request& req, httplib::Response& res) {
      answer("search", res, [&]() -> std::optional<std::string> {
        if (search_body_) return *search_body_;
        auto body = json::parse(req.body, nullptr, false);
        json payload = {{"kind", "quentrovia.procedure-search"},
                        {"query", body.is_object() ? body.value("query", json()) : json()},
                        {"results", json::array({{{"title", "Réglage"}}})}};
        return key_.envelope(payload.dump());
      });
    });
    // A small send buffer, so that what a long refusal counts as taken is what the client read and a little more.
    s.set_socket_options([](socket_t sock) {
      httplib::default_socket_options(sock);
      const int bytes = 16'384;
      ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    });
    server_.start();
  }

  const qv::reference_protocol::test::TestKey& key() const { return key_; }
  std::string url() const { return server_.url(); }
  LoopbackServer& server() { return server_; }
  std::vector<SeenRequest> seen() const { return server_.seen(); }
  std::size_t count(const std::string& path) const { return server_.count(path); }
  std::size_t requests() const { return server_.seen().size(); }

  // ---- Content ----
  // The manifest payload, signed.
  void set_manifest(const json& payload) { set_manifest_body(key_.envelope(payload.dump())); }
  void set_manifest_body(std::string body) {
    std::lock_guard lock(mutex_);
    manifest_body_ = std::move(body);
  }
  // Publishes a package of a document (its pictures detached and served as images); answers the manifest
  // item that announces it.
  json publish(qv::reference_protocol::procedure::Document document, json payload_extra = json::object()) {
    for (auto* image : qv::reference_protocol::procedure::document_images(document)) {
      if (!image->data.empty()) {
        auto bytes = qv::base64_decode(image->data);
        add_image(std::string(bytes->begin(), bytes->end()));
        image->data.clear();
      }
    }
    json payload = {{"kind", "quentrovia.procedure"},
                    {"schemaVersion", 2},
                    {"document", qv::reference_protocol::procedure::procedure_document_to_value(document)}};
    for (auto& [k, v] : payload_extra.items()) payload[k] = v;
    const std::string envelope = key_.envelope(payload.dump());
    set_package(document.revision_id, envelope);
    return item(document, envelope);
  }
  void set_package(const std::string& revision, std::string envelope) {
    std::lock_guard lock(mutex_);
    packages_[revision] = std::move(envelope);
  }
  static json item(const qv::reference_protocol::procedure::Document& document, const std::string& envelope) {
    return {{"id", document.revision_id},
            {"state", "published"},
            {"sha256", qv::sha256_hex(envelope)},
            {"size", envelope.size()},
            {"document", qv::reference_protocol::procedure::procedure_metadata_json(document)}};
  }
  static json manifest(const std::string& checked_at, json items, json purged = nullptr) {
    json m = {{"kind", "quentrovia.procedure-manifest"}, {"schemaVersion", 3}, {"checkedAt", checked_at},
              {"items", std::move(items)}};
    if (!purged.is_null()) m["purgedSources"] = std::move(purged);
    return m;
  }
  void add_image(std::string bytes) {
    std::lock_guard lock(mutex_);
    images_[qv::sha256_hex(bytes)] = std::move(bytes);
  }
  void add_source(std::string bytes) {
    std::lock_guard lock(mutex_);
    sources_[qv::sha256_hex(bytes)] = std::move(bytes);
  }
  void set_search_body(std::string body) {
    std::lock_guard lock(mutex_);
    search_body_ = std::move(body);
  }

  // ---- Switches, by path kind: "manifest", "document", "images", "source", "search" ----
  // Statuses answered, one per request, before the real answer.
  void fail_with(const std::string& kind, std::deque<int> statuses) {
    std::lock_guard lock(mutex_);
    failures_[kind] = std::move(statuses);
  }
  void delay(const std::string& kind, std::chrono::milliseconds wait) {
    std::lock_guard lock(mutex_);
    delays_[kind] = wait;
  }
  // The real answer replaced by a refusal with this status and body.
  void refuse(const std::string& kind, int status, std::string body) {
    std::lock_guard lock(mutex_);
    refusals_[kind] = {status, std::move(body)};
  }
  // The real answer replaced by a refusal of `bytes` bytes in all, `head` then spaces, sent in pieces as the
  // connection takes them; `long_refusal_sent()` counts the bytes it took.
  void refuse_at_length(const std::string& kind, int status, std::string head, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    long_refusals_[kind] = {status, std::move(head), bytes};
    *long_refusal_sent_ = 0;
  }
  std::size_t long_refusal_sent() const { return long_refusal_sent_->load(); }
  // The real answer replaced by this many bytes.
  void oversize(const std::string& kind, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    oversize_[kind] = bytes;
  }

 private:
  bool query_ok(const httplib::Request& req, httplib::Response& res) {
    const auto q = req.target.find('?');
    if (q != std::string::npos && req.target.substr(q + 1) == kQuery) return true;
    res.status = 400;
    return false;
  }

  template <class F>
  void answer(const std::string& kind, httplib::Response& res, F body) {
    std::chrono::milliseconds wait{0};
    {
      std::lock_guard lock(mutex_);
      if (auto d = delays_.find(kind); d != delays_.end()) wait = d->second;
    }
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
    std::lock_guard lock(mutex_);
    if (auto f = failures_.find(kind); f != failures_.end() && !f->second.empty()) {
      res.status = f->second.front();
      f->second.pop_front();
      res.set_content("{}", "application/json");
      return;
    }
    if (auto r = refusals_.find(kind); r != refusals_.end()) {
      res.status = r->second.first;
      res.set_content(r->second.second, "application/json");
      return;
    }
    if (auto r = long_refusals_.find(kind); r != long_refusals_.end()) {
      res.status = r->second.status;
      auto head = std::make_shared<std::string>(r->second.head);
      auto sent = long_refusal_sent_;
      res.set_content_provider(r->second.bytes, "application/json",
                               [head, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 static const std::string spaces(65'536, ' ');
                                 std::string piece;
                                 if (offset < head->size()) piece = head->substr(offset, length);
                                 else piece = spaces.substr(0, std::min(length, spaces.size()));
                                 if (!sink.write(piece.data(), piece.size())) return false;
                                 *sent += piece.size();
                                 return true;
                               });
      return;
    }
    if (auto o = oversize_.find(kind); o != oversize_.end()) {
      res.set_content(std::string(o->second, 'x'), "application/octet-stream");
      return;
    }
    auto b = body();
    if (!b) {
      res.status = 404;
      return;
    }
    res.set_content(*b, "application/octet-stream");
  }

  qv::reference_protocol::test::TestKey key_;
  mutable std::mutex mutex_;
  std::string manifest_body_;
  std::map<std::string, std::string> packages_;
  std::map<std::string, std::string> images_;
  std::map<std::string, std::string> sources_;
  std::map<std::string, std::pair<int, std::string>> refusals_;
  std::optional<std::string> search_body_;
  std::map<std::string, std::deque<int>> failures_;
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::map<std::string, std::size_t> oversize_;
  struct LongRefusal {
    int status;
    std::string head;
    std::size_t bytes;
  };
  std::map<std::string, LongRefusal> long_refusals_;
  std::shared_ptr<std::atomic<std::size_t>> long_refusal_sent_ = std::make_shared<std::atomic<std::size_t>>(0);
  LoopbackServer server_;  // last: stopped first, before the content its handlers read
};

}  // namespace qv::fakes

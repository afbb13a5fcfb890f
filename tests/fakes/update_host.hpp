#pragma once
// A loopback HTTPS update host for tests: the maker's host name "updates.quentrovia.test" served on 127.0.0.1
// with a certificate of the test CA (the client reaches it through the connect-to setting, as an installation
// behind a relay would), a manifest route "/stable/linux/x86_64/<version>" and packages under "/artifacts/".
// Keys and signatures are made with Debian's `minisign`, which also checks them independently.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "fakes/loopback_server.hpp"
#include "fakes/test_ca.hpp"
#include "platform/peers.hpp"

namespace qv::fakes {

inline constexpr const char* kUpdateHostName = "updates.quentrovia.test";

// A shell command's output and whether it ended well.
inline std::pair<bool, std::string> run_command(const std::string& command) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {false, "popen failed"};
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  return {::pclose(p) == 0, out};
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A minisign key pair made by `minisign -G` (no password).
class MinisignKeys {
 public:
  explicit MinisignKeys(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir);
    auto [ok, out] = run_command("minisign -G -W -f -p '" + public_file().string() + "' -s '" + secret_file().string() + "'");
    if (!ok) throw std::runtime_error("minisign -G: " + out);
  }
  std::filesystem::path public_file() const { return dir_ / "key.pub"; }
  std::filesystem::path secret_file() const { return dir_ / "key.sec"; }
  // The public key as the settings carry it: the base64 of the key file.
  std::string setting() const {
    const std::string text = read_text(public_file());
    return qv::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  // The signature of a file as a manifest carries it (base64 of the .minisig text); `comment` is the trusted one.
  std::string sign(const std::filesystem::path& file, const std::string& comment) const {
    const std::filesystem::path sig = file.string() + ".minisig";
    auto [ok, out] = run_command("minisign -S -s '" + secret_file().string() + "' -m '" + file.string() + "' -x '" +
                                 sig.string() + "' -t '" + comment + "'");
    if (!ok) throw std::runtime_error("minisign -S: " + out);
    const std::string text = read_text(sig);
    return qv::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  // `minisign -V` on a file and its signature: the independent check.
  bool verifies(const std::filesystem::path& file) const {
    return run_command("minisign -V -q -p '" + public_file().string() + "' -m '" + file.string() + "'").first;
  }

 private:
  std::filesystem::path dir_;
};

class UpdateHost {
 public:
  explicit UpdateHost(const std::filesystem::path& dir)
      : ca_(dir / "ca", {kUpdateHostName}), keys_(dir / "keys"), server_(ca_.cert_file(), ca_.key_file()) {
    server_.server().Get(R"(/stable/linux/x86_64/([^/]+))", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (manifest_.is_null()) {
        res.status = 204;
        return;
      }
      res.status = manifest_status_;
      res.set_content(manifest_.dump(), "application/json");
    });
    server_.server().Get(R"(/artifacts/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body;
      bool announce = true;
      {
        std::lock_guard lock(mutex_);
        auto it = artifacts_.find(req.path);
        if (it == artifacts_.end()) {
          res.status = 404;
          return;
        }
        body = it->second;
        announce = announce_length_;
      }
      if (announce) {
        res.set_content(body, "application/octet-stream");
      } else {
        // Chunked: no length announced.
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_chunked_content_provider("application/octet-stream",
                                         [shared](std::size_t offset, httplib::DataSink& sink) {
                                           if (offset >= shared->size()) {
                                             sink.done();
                                             return true;
                                           }
                                           const std::size_t n = std::min<std::size_t>(65536, shared->size() - offset);
                                           sink.write(shared->data() + offset, n);
                                           return true;
                                         });
      }
    });
    server_.start();
  }

  // The settings that point the program at this host.
  platform::PeerSettings peers() const {
    platform::PeerSettings p;
    p.update_endpoint = std::string("https://") + kUpdateHostName + "/stable/{{target}}/{{arch}}/{{current_version}}";
    p.update_pubkey = keys_.setting();
    p.update_connect_to = {std::string(kUpdateHostName) + ":443:127.0.0.1:" + std::to_string(server_.port())};
    p.ca_file = ca_.ca_file();
    return p;
  }

  // Offers `version` with a package at "/artifacts/<name>" signed with `comment` (by default, one naming the
  // version); `url` replaces the package address when given.
  void offer(const std::string& version, const std::filesystem::path& package, const std::string& comment = "",
             const std::string& url = "") {
    const std::string name = package.filename().string();
    const std::string body = read_text(package);
    const std::string signature = keys_.sign(package, comment.empty() ? "version:" + version : comment);
    std::lock_guard lock(mutex_);
    artifacts_["/artifacts/" + name] = body;
    manifest_ = {{"version", version},
                 {"notes", "Quentrovia Studio " + version + "\n\n- Nouveautés de test"},
                 {"pub_date", "2026-03-02T08:00:00Z"},
                 {"platforms",
                  {{"linux-x86_64",
                    {{"url", url.empty() ? std::string("https://") + kUpdateHostName + "/artifacts/" + name : url},
                     {"signature", signature}}}}}};
    manifest_status_ = 200;
  }
  void set_manifest(nlohmann::json manifest, int status = 200) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(manifest);
    manifest_status_ = status;
  }
  nlohmann::json manifest() const {
    std::lock_guard lock(mutex_);
    return manifest_;
  }
  void no_update() { set_manifest(nullptr); }
  void replace_artifact(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    artifacts_[path] = std::move(body);
  }
  void announce_length(bool on) {
    std::lock_guard lock(mutex_);
    announce_length_ = on;
  }

  const MinisignKeys& keys() const { return keys_; }
  LoopbackServer& server() { return server_; }

 private:
  TestCa ca_;
  MinisignKeys keys_;
  LoopbackServer server_;
  mutable std::mutex mutex_;
  nlohmann::json manifest_;
  int manifest_status_ = 200;
  std::map<std::string, std::string> artifacts_;
  bool announce_length_ = true;
};

}  // namespace qv::fakes

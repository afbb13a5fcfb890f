#pragma once
// The shared-map export endpoint over TLS ("/maps/d/kml?mid=…&forcekml=1"). Each `mid` answers what the
// test set: a map, an error page, or a redirect; "/final?mid=…" answers the same way, so that a test
// builds redirect chains of any length and to any host name that resolves to the loopback.

#include <map>
#include <mutex>
#include <string>

#include "fakes/loopback_server.hpp"
#include "fakes/test_ca.hpp"

namespace qv::fakes {

class MapExport {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string location;     // set: a redirect to this URL
    bool chunked = false;     // no declared length
    bool cut = false;         // the whole length declared, the connection closed after the first half
  };

  explicit MapExport(const TestCa& ca) : server_(ca.cert_file(), ca.key_file()) {
    server_.server().Get("/maps/d/kml", [this](const httplib::Request& req, httplib::Response& res) {
      serve(answer_for(req.get_param_value("mid")), res);
    });
    server_.server().Get("/final", [this](const httplib::Request& req, httplib::Response& res) {
      serve(answer_for(req.get_param_value("mid")), res);
    });
    server_.start();
  }

  void set(const std::string& mid, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[mid] = std::move(a);
  }

  LoopbackServer& server() { return server_; }
  int port() const { return server_.port(); }

 private:
  Answer answer_for(const std::string& mid) {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(mid);
    return it == answers_.end() ? Answer{404, "<html>introuvable</html>", "", false} : it->second;
  }

  static void serve(const Answer& a, httplib::Response& res) {
    res.status = a.status;
    if (!a.location.empty()) {
      res.set_header("Location", a.location);
      return;
    }
    if (a.cut) {
      auto body = std::make_shared<std::string>(a.body);
      res.set_content_provider(body->size(), "application/vnd.google-earth.kml+xml",
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= body->size() / 2) return false;
                                 return sink.write(body->data() + offset, body->size() / 2 - offset);
                               });
      return;
    }
    if (a.chunked) {
      auto body = std::make_shared<std::string>(a.body);
      res.set_chunked_content_provider("application/vnd.google-earth.kml+xml",
                                       [body](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset >= body->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         const std::size_t n = std::min<std::size_t>(1 << 16, body->size() - offset);
                                         return sink.write(body->data() + offset, n);
                                       });
      return;
    }
    res.set_content(a.body, "application/vnd.google-earth.kml+xml");
  }

  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  LoopbackServer server_;
};

}  // namespace qv::fakes

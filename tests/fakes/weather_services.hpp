/*
 * Serves two canned JSON replies over loopback, ignoring the query parameters. The constructor
 * sets a successful default for both routes, registers the handlers and then starts the server.
 * Setters and handlers meet in the two stored answers, guarded by one mutex, so a test can change
 * a reply while requests are running.
 */
#pragma once
// The Open-Meteo forecast ("/v1/forecast") and the BigDataCloud reverse geocoding
// ("/data/reverse-geocode-client") on one loopback server. Each answers what the test set.

#include <mutex>
#include <string>

#include "fakes/loopback_server.hpp"

namespace qv::fakes {

class WeatherServices {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };

  WeatherServices() {
    forecast_ = {200, R"({"latitude":48.85,"current":{"temperature_2m":12.5,"is_day":1},)"
                      R"("hourly":{"time":["2026-12-17T10:00"],"temperature_2m":[12.5]},)"
                      R"("daily":{"time":["2026-12-17"],"temperature_2m_max":[14.0]}})"};
    place_ = {200, R"({"city":"Paris","locality":"Paris 1er"})"};
    server_.server().Get("/v1/forecast", [this](const httplib::Request&, httplib::Response& res) {
      // Works on a private copy, so the response is built without holding the lock.
      auto a = get(forecast_);
      res.status = a.status;
      res.set_content(a.body, "application/json");
    });
    server_.server().Get("/data/reverse-geocode-client", [this](const httplib::Request&, httplib::Response& res) {
      auto a = get(place_);
      res.status = a.status;
      res.set_content(a.body, "application/json");
    });
    server_.start();
  }

  void set_forecast(int status, std::string body) { set(forecast_, {status, std::move(body)}); }
  void set_place(int status, std::string body) { set(place_, {status, std::move(body)}); }

  LoopbackServer& server() { return server_; }
  std::string url() const { return server_.url(); }
  std::size_t forecasts() const { return server_.count("/v1/forecast"); }
  std::size_t places() const { return server_.count("/data/reverse-geocode-client"); }

 private:
  // Takes a reference so that the shared answer is read only once the lock is held; status and
  // body thus always belong together.
  Answer get(const Answer& a) {
    std::lock_guard lock(mutex_);
    return a;
  }
  void set(Answer& a, Answer v) {
    std::lock_guard lock(mutex_);
    a = std::move(v);
  }

  std::mutex mutex_;
  Answer forecast_;
  Answer place_;
  // Declared last, hence destroyed first, while the mutex and answers its handlers use still
  // exist.
  LoopbackServer server_;
};

}  // namespace qv::fakes

#include "fronts/ipc_front.hpp"

#include <istream>
#include <mutex>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "router/router.hpp"

namespace qv {
namespace {

// Events and replies share the output; one line is written at a time.
class LineSink final : public EventSink {
 public:
  explicit LineSink(std::ostream& out) : out_(out) {}

  void emit(std::string_view event, std::string payload_json) override {
    std::string line = R"({"event":)" + nlohmann::json(std::string(event)).dump() + R"(,"payload":)" +
                       (payload_json.empty() ? std::string("null") : payload_json) + "}";
    write(line);
  }

  void write(const std::string& line) {
    std::lock_guard lock(mutex_);
    out_ << line << '\n';
    out_.flush();
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

std::string error_line(const std::string& text) {
  return R"({"error":)" + nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

}  // namespace

int run_ipc(App& app, std::istream& in, std::ostream& out) {
  LineSink sink(out);
  EventSink* previous = app.events;
  app.events = &sink;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    nlohmann::json request;
    try {
      request = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
      sink.write(error_line(std::string("Requête illisible : ") + e.what()));
      continue;
    }
    if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) {
      sink.write(error_line("Requête invalide : un objet {\"command\":…,\"args\":{…}} est attendu."));
      continue;
    }
    nlohmann::json args = request.contains("args") ? request["args"] : nlohmann::json::object();
    auto text = std::make_shared<const std::string>(std::move(line));
    auto outcome = router::call_blocking(app, request["command"].get<std::string>(), args, std::move(text));
    if (outcome) {
      sink.write(R"({"ok":)" + *outcome + "}");
    } else {
      sink.write(R"({"error":)" + router::failure_json(outcome.error()) + "}");
    }
  }
  app.events = previous;
  return 0;
}

}  // namespace qv

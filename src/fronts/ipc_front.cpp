#include "fronts/ipc_front.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <istream>
#include <limits>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "fronts/bridge.hpp"
#include "router/bytes.hpp"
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

// A file descriptor read until its end or until the stop descriptor becomes readable.
class StoppableInput final : public std::streambuf {
 public:
  StoppableInput(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}
  bool stopped() const { return stopped_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (stopped_) return traits_type::eof();
    for (;;) {
      std::array<pollfd, 2> fds{{{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}}};
      if (::poll(fds.data(), stop_fd_ >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return traits_type::eof();
      }
      if (stop_fd_ >= 0 && fds[1].revents != 0) {
        stopped_ = true;
        return traits_type::eof();
      }
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return traits_type::eof();
      setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
      return traits_type::to_int_type(*gptr());
    }
  }

 private:
  int fd_;
  int stop_fd_;
  bool stopped_ = false;
  std::array<char, 64 * 1024> buffer_{};
};

enum class LineRead { kLine, kUnterminated, kTooLong, kEnd };

// One line without its newline. Past `max` bytes the rest of the line is skipped unread into memory.
LineRead read_line(std::istream& in, std::string& line, std::size_t max) {
  line.clear();
  // Left unset: getline writes before anything reads, and clearing 64 KiB a line costs a fair part of a
  // short command's round trip.
  std::array<char, 64 * 1024> chunk;
  bool any = false;
  for (;;) {
    in.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto extracted = static_cast<std::size_t>(in.gcount());
    if (extracted > 0) any = true;
    const bool delimited = !in.fail() && !in.eof();
    const std::size_t stored = delimited ? extracted - 1 : extracted;
    if (line.size() + stored > max) {
      if (!delimited && !in.eof()) {
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      }
      in.clear(in.rdstate() & ~std::ios::failbit);
      return LineRead::kTooLong;
    }
    line.append(chunk.data(), stored);
    if (delimited) return LineRead::kLine;
    if (in.eof()) return any ? LineRead::kUnterminated : LineRead::kEnd;
    in.clear();  // the chunk was full: the line goes on
  }
}

int serve_lines(App& app, std::istream& in, std::ostream& out, std::size_t max_line, const StoppableInput* input) {
  LineSink sink(out);
  EventSink* previous = app.events;
  app.events = &sink;
  std::string line;
  for (;;) {
    const LineRead r = read_line(in, line, max_line);
    if (r == LineRead::kEnd) break;
    if (r == LineRead::kUnterminated && input && input->stopped()) break;
    if (r == LineRead::kTooLong) {
      sink.write(R"({"error":)" + AppError::validation(router::too_large_text(max_line)).to_json_text() + "}");
      if (in.eof()) break;
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      if (r == LineRead::kUnterminated) break;
      continue;
    }
    // The strict reader bounds the nesting before any value is built, so that nothing below walks a
    // value deeper than a stack can hold.
    auto parsed = fronts::read_request_text(line);
    if (!parsed) {
      sink.write(error_line("Requête illisible : " + parsed.error()));
      continue;
    }
    if (parsed->repeated_key) {
      sink.write(error_line(fronts::repeated_key_text(*parsed->repeated_key)));
      continue;
    }
    nlohmann::json& request = parsed->value;
    auto command = request.is_object() ? request.find("command") : request.end();
    if (!request.is_object() || command == request.end() || !command->is_string()) {
      sink.write(error_line("Requête invalide : un objet {\"command\":…,\"args\":{…}} est attendu."));
      continue;
    }
    std::string name = command->get<std::string>();
    nlohmann::json args = nlohmann::json::object();
    if (auto a = request.find("args"); a != request.end()) args = std::move(*a);
    auto text = std::make_shared<const std::string>(std::move(line));
    auto outcome = router::call_blocking(app, name, std::move(args), std::move(text));
    // A binary reply travels as {"ok":{"bytes":"<Base64>"}}: every reply stays one JSON line.
    sink.write(fronts::envelope(outcome));
    if (r == LineRead::kUnterminated) break;
  }
  app.events = previous;
  return 0;
}

}  // namespace

int run_ipc(App& app, std::istream& in, std::ostream& out, std::size_t max_line) {
  return serve_lines(app, in, out, max_line, nullptr);
}

int run_ipc_fd(App& app, int in_fd, int stop_fd, std::ostream& out, std::size_t max_line) {
  StoppableInput input(in_fd, stop_fd);
  std::istream in(&input);
  return serve_lines(app, in, out, max_line, &input);
}

}  // namespace qv

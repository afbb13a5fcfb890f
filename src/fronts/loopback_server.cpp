#include "fronts/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "domain/text.hpp"

namespace qv::fronts {
namespace {

using Clock = std::chrono::steady_clock;

thread_local bool t_close_after = false;
thread_local bool t_on_worker = false;

// Runs the accept loop's job on the accepting thread: the job only hands the socket to the reception.
class InlineQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

void close_fd(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Waits for `events` on fd for at most `ms` milliseconds.
bool wait_fd(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}


std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

std::string head_text(int status, const httplib::Headers& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  return out;
}

std::string answer_text(const GateAnswer& a) {
  std::string out = head_text(a.status, a.headers);
  out += "Content-Type: " + a.type + "\r\nContent-Length: " + std::to_string(a.body.size()) +
         "\r\nConnection: close\r\n\r\n";
  out += a.body;
  return out;
}

GateAnswer plain(int status, std::string body) { return GateAnswer::answer(status, std::move(body)); }

}  // namespace

std::optional<httplib::Request> parse_head(std::string_view head) {
  while (head.starts_with("\r\n")) head.remove_prefix(2);
  auto next_line = [&head]() -> std::optional<std::string_view> {
    if (head.empty()) return std::nullopt;
    auto eol = head.find('\n');
    auto line = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  };
  auto first = next_line();
  if (!first) return std::nullopt;
  httplib::Request req;
  auto sp1 = first->find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : first->find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || first->find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
  req.method = std::string(first->substr(0, sp1));
  req.target = std::string(first->substr(sp1 + 1, sp2 - sp1 - 1));
  req.version = std::string(first->substr(sp2 + 1));
  if (req.method.empty() || req.target.empty() || !req.version.starts_with("HTTP/1.")) return std::nullopt;
  auto q = req.target.find('?');
  req.path = httplib::detail::decode_url(req.target.substr(0, q), false);
  if (q != std::string::npos) httplib::detail::parse_query_text(req.target.substr(q + 1), req.params);
  while (auto line = next_line()) {
    if (line->empty()) break;
    auto colon = line->find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    auto name = line->substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    req.headers.emplace(std::string(name), std::string(text::trim_spaces_and_tabs(line->substr(colon + 1))));
  }
  return req;
}

namespace {
// A connection's two ends, read once: they do not change while it lives.
struct Ends {
  bool read = false;
  std::string peer_ip, local_ip;
  int peer_port = 0, local_port = 0;
};
}  // namespace

struct LoopbackServer::Conn {
  int fd = -1;
  std::string buf;  // bytes received and not yet consumed
  std::size_t off = 0;
  Clock::time_point deadline;
  Ends ends;
};

namespace {

// A connection's bytes for httplib: what the reception already read first, then the socket. The socket is
// read at once and waited for only when it has nothing; a reply's head is held until its body comes, so
// that both leave in one send.
class ConnStream final : public httplib::Stream {
 public:
  ConnStream(std::string& buf, std::size_t& off, int fd, Ends& ends, int read_ms, int write_ms)
      : buf_(buf), off_(off), fd_(fd), ends_(ends), read_ms_(read_ms), write_ms_(write_ms) {}

  bool is_readable() const override { return off_ < buf_.size() || wait_fd(fd_, POLLIN, read_ms_); }
  bool is_writable() const override { return wait_fd(fd_, POLLOUT, write_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    // What was written first goes out: the peer may wait for it before sending more (100 Continue).
    if (!held_.empty() && !flush()) return -1;
    if (off_ < buf_.size()) return take(ptr, size);
    buf_.clear();
    off_ = 0;
    if (size >= kChunk) return recv_some(ptr, size);
    char chunk[kChunk];
    ssize_t n = recv_some(chunk, sizeof chunk);
    if (n <= 0) return n;
    buf_.assign(chunk, static_cast<std::size_t>(n));
    return take(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (held_.empty() && size <= kHold) {
      held_.assign(ptr, size);
      return static_cast<ssize_t>(size);
    }
    iovec parts[2] = {{held_.data(), held_.size()}, {const_cast<char*>(ptr), size}};
    const bool sent = held_.empty() ? send_all(parts + 1, 1) : send_all(parts, 2);
    held_.clear();
    return sent ? static_cast<ssize_t>(size) : -1;
  }

  // Sends what is held; false when the peer cannot take it in time.
  bool flush() {
    if (held_.empty()) return true;
    iovec part{held_.data(), held_.size()};
    const bool sent = send_all(&part, 1);
    held_.clear();
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    read_ends();
    ip = ends_.peer_ip;
    port = ends_.peer_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    read_ends();
    ip = ends_.local_ip;
    port = ends_.local_port;
  }
  socket_t socket() const override { return fd_; }

 private:
  static constexpr std::size_t kChunk = 16 * 1024;
  // A reply's head is about this size; anything larger is sent as it comes.
  static constexpr std::size_t kHold = 8 * 1024;

  ssize_t take(char* ptr, std::size_t size) {
    std::size_t n = std::min(size, buf_.size() - off_);
    std::memcpy(ptr, buf_.data() + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }

  // Reads what the socket holds; waits (within the read timeout) only when it holds nothing yet.
  ssize_t recv_some(char* ptr, std::size_t size) {
    for (;;) {
      ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!wait_fd(fd_, POLLIN, read_ms_)) return -1;
    }
  }

  // Writes every part, waiting (within the write timeout) only when the socket's buffer is full.
  bool send_all(iovec* parts, std::size_t count) {
    while (count > 0) {
      msghdr m{};
      m.msg_iov = parts;
      m.msg_iovlen = count;
      ssize_t n = ::sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_fd(fd_, POLLOUT, write_ms_)) continue;
        return false;
      }
      auto left = static_cast<std::size_t>(n);
      while (count > 0 && left >= parts->iov_len) {
        left -= parts->iov_len;
        ++parts;
        --count;
      }
      if (count > 0) {
        parts->iov_base = static_cast<char*>(parts->iov_base) + left;
        parts->iov_len -= left;
      }
    }
    return true;
  }

  void read_ends() const {
    if (ends_.read) return;
    ends_.read = true;
    address(true, ends_.peer_ip, ends_.peer_port);
    address(false, ends_.local_ip, ends_.local_port);
  }

  void address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int rc = peer ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len)
                  : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0 || addr.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
  }

  std::string& buf_;
  std::size_t& off_;
  int fd_;
  Ends& ends_;
  int read_ms_;
  int write_ms_;
  std::string held_;
};

}  // namespace

struct LoopbackServer::Impl {
  struct Stream {
    int fd = -1;
    std::shared_ptr<EventHub::Subscription> sub;
    std::string out;
    std::size_t sent = 0;
    Clock::time_point last_write;
  };
  struct Closing {
    int fd = -1;
    Clock::time_point deadline;
    std::size_t drained = 0;
  };

  LoopbackServer& server;
  Limits limits;
  Gate gate;
  EventHub& hub;
  int wake_fd = -1;
  // Readable while a request waits for a worker and none is free: workers holding a kept-alive connection
  // between its requests then give it back to the reception.
  int yield_fd = -1;
  std::atomic<std::size_t> waiting{0};  // requests handed to the pool, not yet on a worker
  std::atomic<std::size_t> busy{0};     // workers holding a connection, serving or waiting for its next head
  httplib::ThreadPool pool;
  std::thread reception;
  std::atomic<bool> stopping{false};
  std::atomic<bool> in_run{false};
  std::mutex shutdown_mutex;
  bool shut = false;
  std::atomic<std::size_t> stream_count{0};

  std::mutex inbox_mutex;
  std::vector<std::shared_ptr<Conn>> inbox;

  // Owned by the reception thread.
  std::vector<std::shared_ptr<Conn>> pending;
  std::vector<Stream> streams;
  std::vector<Closing> closing;

  Impl(LoopbackServer& s, Limits l, Gate g, EventHub& h)
      : server(s), limits(l), gate(std::move(g)), hub(h), wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        yield_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), pool(l.workers) {
    hub.set_listener([this] { wake(); });
    reception = std::thread([this] { loop(); });
  }

  void wake() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
  }

  void ask_to_yield() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(yield_fd, &one, sizeof one);
  }

  // A worker takes a request from the pool.
  void started() {
    ++busy;
    if (--waiting == 0 && !stopping) {
      std::uint64_t n;
      [[maybe_unused]] auto r = ::read(yield_fd, &n, sizeof n);
      // A request handed in meanwhile keeps its call.
      if (waiting > 0) ask_to_yield();
    }
  }
  bool yield_asked() const {
    return stopping || (waiting > 0 && busy + waiting > limits.workers);
  }

  void hand_in(std::shared_ptr<Conn> c) {
    {
      std::lock_guard lock(inbox_mutex);
      if (!stopping) {
        inbox.push_back(std::move(c));
        c = nullptr;
      }
    }
    if (c) close_fd(c->fd);
    wake();
  }

  // ---- the reception thread ----

  void loop() {
    std::vector<pollfd> fds;
    while (!stopping) {
      take_inbox();
      const auto now = Clock::now();
      auto next = now + std::chrono::seconds(1);
      fds.clear();
      fds.push_back({wake_fd, POLLIN, 0});
      for (const auto& c : pending) {
        fds.push_back({c->fd, POLLIN, 0});
        next = std::min(next, c->deadline);
      }
      for (const auto& s : streams) {
        const bool due = s.sent < s.out.size();
        fds.push_back({s.fd, static_cast<short>(POLLIN | (due ? POLLOUT : 0)), 0});
        if (!due) next = std::min(next, s.last_write + limits.stream_keep_alive);
      }
      for (const auto& c : closing) {
        fds.push_back({c.fd, POLLIN, 0});
        next = std::min(next, c.deadline);
      }
      const std::size_t n_pending = pending.size(), n_streams = streams.size(), n_closing = closing.size();
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
      int rc = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, 1000)));
      if (rc < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        std::uint64_t n;
        while (::read(wake_fd, &n, sizeof n) > 0) {
        }
      }
      std::size_t i = 1;
      const auto t = Clock::now();
      // Judging a head may open a stream or start a closing: those join the lists after the ones polled.
      std::vector<std::shared_ptr<Conn>> kept;
      for (std::size_t k = 0; k < n_pending; ++k) {
        auto& c = pending[k];
        const short ev = fds[i++].revents;
        if (ev != 0) {
          if (!receive(*c)) {
            close_fd(c->fd);
            continue;
          }
          if (judge(c)) continue;
        }
        if (t >= c->deadline) {
          close_fd(c->fd);
          continue;
        }
        kept.push_back(std::move(c));
      }
      pending = std::move(kept);
      std::vector<Stream> live;
      for (std::size_t k = 0; k < streams.size(); ++k) {
        auto& s = streams[k];
        const short ev = k < n_streams ? fds[i++].revents : 0;
        if (k < n_streams && !pump(s, ev, t)) {
          end_stream(s);
          continue;
        }
        live.push_back(std::move(s));
      }
      streams = std::move(live);
      std::vector<Closing> still;
      for (std::size_t k = 0; k < closing.size(); ++k) {
        auto& c = closing[k];
        if (k < n_closing && !drain(c, fds[i++].revents, t)) {
          ::close(c.fd);
          continue;
        }
        still.push_back(c);
      }
      closing = std::move(still);
    }
    for (auto& c : pending) close_fd(c->fd);
    pending.clear();
    for (auto& s : streams) end_stream(s);
    streams.clear();
    for (auto& c : closing) ::close(c.fd);
    closing.clear();
    std::lock_guard lock(inbox_mutex);
    for (auto& c : inbox) close_fd(c->fd);
    inbox.clear();
  }

  void take_inbox() {
    std::vector<std::shared_ptr<Conn>> in;
    {
      std::lock_guard lock(inbox_mutex);
      in.swap(inbox);
    }
    for (auto& c : in) {
      // A head already whole in what was read (a pipelined request) is judged at once.
      if (head_end(*c) != std::string::npos && judge(c)) continue;
      if (pending.size() >= limits.max_pending) {
        // The connection waiting longest gives way.
        auto oldest = std::min_element(pending.begin(), pending.end(),
                                       [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
        close_fd((*oldest)->fd);
        pending.erase(oldest);
      }
      pending.push_back(std::move(c));
    }
  }

  static std::size_t head_end(const Conn& c) {
    std::string_view v(c.buf);
    v.remove_prefix(c.off);
    auto e = v.find("\r\n\r\n");
    return e == std::string_view::npos ? e : c.off + e + 4;
  }

  // Reads what the socket holds without waiting, up to the end of the head; false once the peer closed
  // or failed.
  bool receive(Conn& c) {
    char chunk[4096];
    while (head_end(c) == std::string::npos && c.buf.size() - c.off <= limits.max_head_bytes) {
      ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        c.buf.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  enum class Next { kWhole, kGiveBack, kClose };

  // On a worker, after a reply: waits for the connection's next head within its deadline, as the reception
  // would, as long as no other request needs this worker. kWhole once the head is whole; kGiveBack when the
  // reception is to take the connection (another request waits, or the head grows too long: the reception
  // answers it); kClose when the peer left, failed or let the deadline pass, or the server stops.
  Next await_head(Conn& c) const {
    char chunk[4096];
    while (head_end(c) == std::string::npos) {
      if (stopping) return Next::kClose;
      if (c.buf.size() - c.off > limits.max_head_bytes) return Next::kGiveBack;
      ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        c.buf.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return Next::kClose;
      if (yield_asked()) return Next::kGiveBack;
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(c.deadline - Clock::now());
      if (left.count() <= 0) return Next::kClose;
      pollfd p[2] = {{c.fd, POLLIN, 0}, {yield_fd, POLLIN, 0}};
      const timespec ts{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
      const int r = ::ppoll(p, 2, &ts, nullptr);
      if (r < 0 && errno != EINTR) return Next::kClose;
      // The call may be for another worker's sake or already answered: yield_asked() decides above.
    }
    return Next::kWhole;
  }

  // Decides on a connection whose head may be whole: true when it left the pending list's care
  // (answered, streamed or handed to a worker); `c` is then emptied.
  bool judge(std::shared_ptr<Conn>& c) {
    const auto end = head_end(*c);
    if (end == std::string::npos) {
      if (c->buf.size() - c->off > limits.max_head_bytes) {
        answer(c, plain(431, "En-têtes de requête trop longs."));
        return true;
      }
      return false;
    }
    auto head = parse_head(std::string_view(c->buf).substr(c->off, end - c->off));
    if (!head) {
      answer(c, plain(400, "Requête HTTP invalide."));
      return true;
    }
    GateAnswer a = gate(*head);
    if (a.kind == GateAnswer::Kind::kAnswer) {
      answer(c, a);
      return true;
    }
    if (a.kind == GateAnswer::Kind::kEvents) {
      if (streams.size() >= limits.max_streams) {
        GateAnswer busy = plain(503, "Trop de flux d’événements ouverts.");
        busy.headers = a.headers;
        answer(c, busy);
        return true;
      }
      open_stream(c, a);
      return true;
    }
    ++waiting;
    pool.enqueue([this, conn = std::move(c)] { server.serve_one(conn); });
    c = nullptr;
    if (busy + waiting > limits.workers) ask_to_yield();
    return true;
  }

  void answer(std::shared_ptr<Conn>& c, const GateAnswer& a) {
    const std::string text = answer_text(a);
    ::send(c->fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // The rest of the request is read and dropped for a moment, so that the peer reads the answer
    // rather than a reset.
    ::shutdown(c->fd, SHUT_WR);
    closing.push_back({c->fd, Clock::now() + std::chrono::seconds(2), 0});
    c = nullptr;
  }

  bool drain(Closing& c, short ev, Clock::time_point now) {
    if (ev != 0) {
      char chunk[16 * 1024];
      ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
      if (n > 0) c.drained += static_cast<std::size_t>(n);
    }
    return now < c.deadline && c.drained < (std::size_t{1} << 20);
  }

  void open_stream(std::shared_ptr<Conn>& c, const GateAnswer& a) {
    Stream s;
    s.fd = c->fd;
    s.out = head_text(200, a.headers) +
            "Content-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n: connected\n\n";
    s.sub = hub.subscribe();
    s.last_write = Clock::now();
    c = nullptr;
    flush(s);
    streams.push_back(std::move(s));
    ++stream_count;
  }

  // Writes what is due on one stream; false once it is to end.
  bool pump(Stream& s, short ev, Clock::time_point now) {
    if (ev & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (ev & POLLIN) {
      // A stream's client sends nothing more: data or its end both close the stream.
      return false;
    }
    if (s.sub->closed()) return false;
    if (s.sent == s.out.size()) {
      s.out.clear();
      s.sent = 0;
      // Deliveries are taken from the subscription only once the previous ones left, so that a client
      // that stops reading is bounded by the hub's queue.
      for (int n = 0; n < 256; ++n) {
        auto d = s.sub->next(std::chrono::milliseconds(0));
        if (!d) break;
        s.out += "data: " + *d + "\n\n";
      }
      if (s.out.empty() && now - s.last_write >= limits.stream_keep_alive) s.out = ": keep-alive\n\n";
    }
    return flush(s);
  }

  bool flush(Stream& s) {
    while (s.sent < s.out.size()) {
      ssize_t n = ::send(s.fd, s.out.data() + s.sent, s.out.size() - s.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        s.sent += static_cast<std::size_t>(n);
        s.last_write = Clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  void end_stream(Stream& s) {
    if (s.fd < 0) return;
    hub.unsubscribe(s.sub);
    close_fd(s.fd);
    s.fd = -1;
    --stream_count;
  }
};

LoopbackServer::LoopbackServer(Limits limits, Gate gate, EventHub& hub) {
  new_task_queue = [] { return new InlineQueue; };
  // A kept-alive connection waits for its next head in the reception, within the head deadline.
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.head_deadline).count());
  impl_ = std::make_unique<Impl>(*this, limits, std::move(gate), hub);
}

LoopbackServer::~LoopbackServer() { shutdown(); }

bool LoopbackServer::run() {
  impl_->in_run = true;
  bool ok = impl_->stopping ? true : listen_after_bind();
  impl_->in_run = false;
  return ok;
}

void LoopbackServer::shutdown() {
  impl_->stopping = true;
  // A run() just starting has not opened its loop yet: stop() would miss it.
  while (impl_->in_run && !is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop();
  impl_->wake();
  impl_->ask_to_yield();
  // Called from a request's handler (a command that ends the program), the joins are left to the owner's
  // call: a worker cannot wait for itself.
  if (t_on_worker) return;
  std::lock_guard lock(impl_->shutdown_mutex);
  if (impl_->shut) return;
  impl_->shut = true;
  if (impl_->reception.joinable()) impl_->reception.join();
  impl_->pool.shutdown();
  impl_->hub.set_listener(nullptr);
  ::close(impl_->wake_fd);
  ::close(impl_->yield_fd);
}

void LoopbackServer::close_after_request() { t_close_after = true; }

std::size_t LoopbackServer::open_streams() const { return impl_->stream_count; }

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto c = std::make_shared<Conn>();
  c->fd = sock;
  c->deadline = Clock::now() + impl_->limits.head_deadline;
  impl_->hand_in(std::move(c));
  return true;
}

void LoopbackServer::serve_one(const std::shared_ptr<Conn>& conn) {
  t_on_worker = true;
  impl_->started();
  const int read_ms = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
  const int write_ms = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
  bool give_back = false;
  for (;;) {
    t_close_after = false;
    bool closed = false;
    bool ok;
    {
      ConnStream stream(conn->buf, conn->off, conn->fd, conn->ends, read_ms, write_ms);
      ok = process_request(stream, false, closed, nullptr);
      // An error answer is written too before the connection closes.
      ok = stream.flush() && ok;
    }
    if (!ok || closed || t_close_after || impl_->stopping) break;
    // What is left of the buffer is the start of the next request.
    conn->buf.erase(0, conn->off);
    conn->off = 0;
    conn->deadline = Clock::now() + impl_->limits.head_deadline;
    // A kept-alive connection stays on its worker: its next request is served here when its head comes whole
    // and the gate lets it through; the reception takes it back when another request needs the worker, and
    // judges any other head.
    const auto next = impl_->await_head(*conn);
    if (next != Impl::Next::kWhole) {
      give_back = next == Impl::Next::kGiveBack;
      break;
    }
    const auto end = Impl::head_end(*conn);
    auto head = parse_head(std::string_view(conn->buf).substr(0, end));
    if (!head || impl_->gate(*head).kind != GateAnswer::Kind::kPass) {
      give_back = true;
      break;
    }
  }
  if (give_back) impl_->hand_in(conn);
  else close_fd(conn->fd);
  --impl_->busy;
}

}  // namespace qv::fronts

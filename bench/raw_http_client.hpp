/*
 * Sends POST requests over one loopback TCP socket and reads the replies through a buffer kept
 * between calls. A call connects if no socket is open, writes the whole request, receives until
 * the headers and the announced body are there, then cuts that reply off the front of the buffer.
 * A failed send or receive closes the socket, so the next call connects afresh with an empty
 * buffer. Socket and buffer are shared by all calls without a lock, so an object serves one thread
 * at a time.
 */
#pragma once
// The benchmarks' own HTTP client for `serve`.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::bench {

// A minimal keep-alive HTTP/1.1 client: one write per request, replies read by Content-Length, so
// that the measured time is the server's and the loopback's, not a client library's.
class RawClient {
 public:
  explicit RawClient(int port) : port_(port) {}
  ~RawClient() { close_socket(); }

  // The reply body, or nothing on a failure.
  std::optional<std::string> post(const std::string& path, const std::string& headers, std::string_view body) {
    if (fd_ < 0 && !connect_socket()) return std::nullopt;
    // `headers` is inserted as it stands, so each header in it must end with its own CRLF; an
    // empty string adds none.
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nContent-Type: application/json\r\n" + headers +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      close_socket();
      return std::nullopt;
    }
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    std::string head = buffer_.substr(0, end);
    auto cl = head.find("Content-Length: ");
    if (cl == std::string::npos) return std::nullopt;
    // 16 is the length of "Content-Length: ", which is matched with exactly this case. With the
    // blank line at offset 100 and a length of 12, the loop below waits for 116 bytes.
    std::size_t length = std::stoul(head.substr(cl + 16));
    while (buffer_.size() < end + 4 + length) {
      if (!fill()) return std::nullopt;
    }
    std::string reply = buffer_.substr(end + 4, length);
    // Only this reply is removed; bytes received beyond it stay for the next call.
    buffer_.erase(0, end + 4 + length);
    if (head.find("Connection: close") != std::string::npos) close_socket();
    return reply;
  }

 private:
  bool connect_socket() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // TCP_NODELAY turns off Nagle's algorithm, which could hold back small writes and add its
    // delay to the measured time.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close_socket();
      return false;
    }
    buffer_.clear();
    return true;
  }
  bool fill() {
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // Zero means the peer closed the connection and a negative value an error; both end the reply
    // being read.
    if (n <= 0) {
      close_socket();
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  // Resetting the descriptor to -1 makes a second call harmless, as when the destructor runs after
  // a failure, and tells `post` to reconnect.
  void close_socket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int port_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace qv::bench

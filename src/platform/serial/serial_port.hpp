#pragma once
// Serial ports: the list of the system's ports (libserialport) and one port opened for the test bench with
// an own termios backend (libserialport cannot open a pseudo-terminal, which tests use as the bench).
//
// The bench port is opened exclusively (TIOCEXCL and an flock), 2400 baud 8N1, raw, no flow control, DTR
// and RTS cleared, reads that return at once. An adapter pulled out (end of file, hang-up) reads as an
// I/O error, never as "nothing yet", so that the reader sees the link is gone.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::platform::serial {

enum class Transport { Usb, Native, Bluetooth, Unknown };

// One enumerated port as the system describes it.
struct PortDescriptor {
  std::string name;
  Transport transport = Transport::Unknown;
  std::optional<std::string> manufacturer;  // USB only
  std::optional<std::string> product;       // USB only
};

// Every serial port of the system; none when the enumeration itself fails.
std::optional<std::vector<PortDescriptor>> enumerate_ports();

struct SerialError {
  enum class Kind { NoDevice, InvalidInput, Unknown, Io };
  Kind kind = Kind::Unknown;
  int code = 0;  // errno of an I/O error (EACCES, EBUSY, EIO, EAGAIN, EINTR…)
  std::string description;

  bool permission_denied() const { return kind == Kind::Io && (code == EACCES || code == EPERM); }
  // The error as a technician reads it: the system's errors in French (the description is the C library's
  // English text, which the classification above and its callers read); any other error by its description.
  std::string french() const;
  // Nothing to read yet, or a read interrupted by a signal: try again later.
  bool transient() const { return kind == Kind::Io && (code == EAGAIN || code == EWOULDBLOCK || code == EINTR); }
};

// An open port: closed (and its lock released) with the object.
class SerialPort {
 public:
  SerialPort() = default;
  explicit SerialPort(int fd) : fd_(fd) {}
  SerialPort(SerialPort&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  SerialPort& operator=(SerialPort&& o) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort() { close(); }

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Up to out.size() bytes already received. Nothing pending is the transient error "Operation timed
  // out"; end of file or a hang-up is an I/O error.
  std::expected<std::size_t, SerialError> read(std::span<std::uint8_t> out);
  void close();

 private:
  int fd_ = -1;
};

// Opens `name` with the bench's line settings.
std::expected<SerialPort, SerialError> open_bench_port(const std::string& name);

}  // namespace qv::platform::serial

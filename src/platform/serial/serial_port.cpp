/*
 * Lists the serial ports through libserialport, and opens and reads one port through plain POSIX
 * calls. open_bench_port judges the name before opening it, then gives the descriptor to a
 * SerialPort, which owns it through the remaining steps and closes it when one of them fails.
 * Reading never waits, so the caller has to come back after a transient error. Failures carry an
 * errno value, from which french() chooses its text.
 */
#include "platform/serial/serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/libraries/serialport.hpp"

namespace qv::platform::serial {
namespace {

SerialError io_error(int code) { return {SerialError::Kind::Io, code, std::strerror(code)}; }

// A missing device and an unusable name get their own kinds. The rest, EACCES included, stay Io,
// the kind permission_denied() requires.
SerialError open_error(int code) {
  if (code == ENOENT || code == ENODEV || code == ENXIO) {
    return {SerialError::Kind::NoDevice, code, std::strerror(code)};
  }
  if (code == EINVAL || code == ENAMETOOLONG) return {SerialError::Kind::InvalidInput, code, std::strerror(code)};
  return io_error(code);
}

Transport transport_of(const platform::SerialPortLibrary& sp, sp_port* port) {
  switch (sp.sp_get_port_transport(port)) {
    case SP_TRANSPORT_USB:
      return Transport::Usb;
    case SP_TRANSPORT_BLUETOOTH:
      return Transport::Bluetooth;
    case SP_TRANSPORT_NATIVE:
      return Transport::Native;
  }
  return Transport::Unknown;
}

std::optional<std::string> text_of(const char* s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

// Whether `name` is a terminal device, judged without opening it: opening some devices has effects of
// its own (a watchdog starts counting), so a name that is no serial line is never opened.
bool is_terminal_device(const std::string& name) {
  struct stat st {};
  // stat follows links, so a name under /dev/serial/by-id is judged by the device it leads to.
  if (::stat(name.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  if (maj >= 136 && maj <= 143) return true;  // pseudo-terminal slaves, which sysfs does not list
  std::error_code ec;
  // For device 188:0 this reads the link /sys/dev/char/188:0/subsystem, whose target ends in "tty"
  // for a terminal. With ec, a missing entry answers false instead of throwing.
  const auto subsystem = std::filesystem::read_symlink(
      "/sys/dev/char/" + std::to_string(maj) + ":" + std::to_string(minor(st.st_rdev)) + "/subsystem", ec);
  return !ec && subsystem.filename() == "tty";
}

}  // namespace

std::optional<std::vector<PortDescriptor>> enumerate_ports() {
  const platform::SerialPortLibrary* sp = platform::serialport_library();
  // None means that the listing could not be done; an empty vector means that it worked and found
  // no port.
  if (!sp) return std::nullopt;
  sp_port** list = nullptr;
  if (sp->sp_list_ports(&list) != SP_OK) return std::nullopt;
  std::vector<PortDescriptor> out;
  for (sp_port** p = list; p && *p; ++p) {
    PortDescriptor d;
    const char* name = sp->sp_get_port_name(*p);
    d.name = name ? name : "";
    d.transport = transport_of(*sp, *p);
    if (d.transport == Transport::Usb) {
      d.manufacturer = text_of(sp->sp_get_port_usb_manufacturer(*p));
      d.product = text_of(sp->sp_get_port_usb_product(*p));
    }
    out.push_back(std::move(d));
  }
  // The descriptors hold copies of the strings, so they outlive the library's list.
  sp->sp_free_port_list(list);
  return out;
}

SerialPort& SerialPort::operator=(SerialPort&& o) noexcept {
  if (this != &o) {
    // Without this the descriptor held so far would leak. Setting the source to -1 afterwards
    // keeps its destructor from closing the descriptor handed over.
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void SerialPort::close() {
  // Makes close() repeatable: an explicit call followed by the destructor must not close a number
  // the system has since given to another file.
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

std::expected<std::size_t, SerialError> SerialPort::read(std::span<std::uint8_t> out) {
  if (fd_ < 0) return std::unexpected(io_error(EBADF));
  const ssize_t n = ::read(fd_, out.data(), out.size());
  if (n > 0) return static_cast<std::size_t>(n);
  // errno means something only after a negative result; a read of zero bytes leaves an old value
  // there.
  const int e = n < 0 ? errno : 0;
  if (n == 0 || e == EAGAIN || e == EWOULDBLOCK) {
    // Raw reads answer "nothing" both when no byte is pending and when the line has hung up (a pulled
    // adapter reads end of file): only the hang-up is an error.
    pollfd p{fd_, POLLIN, 0};
    // The zero timeout only samples the line's state. POLLIN alone means a byte came in after the
    // read above; it falls through to EAGAIN and the next call takes it.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return std::unexpected(io_error(EIO));
    return std::unexpected(SerialError{SerialError::Kind::Io, EAGAIN, "Operation timed out"});
  }
  return std::unexpected(io_error(e));
}

std::expected<SerialPort, SerialError> open_bench_port(const std::string& name) {
  // c_str() ends at the first null byte, so a name containing one would open a different, shorter
  // path.
  if (name.empty() || name.find('\0') != std::string::npos) {
    return std::unexpected(SerialError{SerialError::Kind::InvalidInput, EINVAL, "Invalid port name"});
  }
  struct stat st {};
  // This stat supplies the errno that is_terminal_device does not report, so a missing device is
  // told apart from one that is no terminal.
  if (::stat(name.c_str(), &st) != 0) return std::unexpected(open_error(errno));
  if (!is_terminal_device(name)) {
    return std::unexpected(SerialError{SerialError::Kind::InvalidInput, ENOTTY, "Not a serial port"});
  }
  // O_NONBLOCK keeps open from waiting for a carrier, O_NOCTTY keeps the port from becoming the
  // controlling terminal, and O_CLOEXEC keeps it out of programs started later.
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(open_error(errno));
  SerialPort port(fd);
  if (!::isatty(fd)) return std::unexpected(SerialError{SerialError::Kind::InvalidInput, ENOTTY, "Not a serial port"});
  // Another program holding the port (through its own lock) makes it busy for us.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close(), whose own system calls can overwrite it; the failures below
    // do the same.
    const int e = errno;
    port.close();
    // A lock held elsewhere gives EWOULDBLOCK, which transient() would take for "try again later";
    // EBUSY makes it a real refusal.
    return std::unexpected(io_error(e == EWOULDBLOCK ? EBUSY : e));
  }
  // The flock stops only programs that ask for it; TIOCEXCL makes later unprivileged opens fail
  // with EBUSY.
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const int e = errno;
    port.close();
    return std::unexpected(io_error(e));
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    const int e = errno;
    port.close();
    return std::unexpected(io_error(e));
  }
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B2400);
  ::cfsetospeed(&tio, B2400);
  // cfmakeraw leaves CSTOPB and CRTSCTS alone, so values set by an earlier user of the port are
  // cleared here. CSIZE is a field of several bits and must be emptied before CS8 is set.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With both at zero, a read returns at once with what has arrived, possibly nothing: the n == 0
  // case of SerialPort::read.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    const int e = errno;
    port.close();
    return std::unexpected(io_error(e));
  }
  // The bench is powered from neither line; a line that cannot be cleared (a pseudo-terminal) is no fault.
  int line = TIOCM_DTR;
  ::ioctl(fd, TIOCMBIC, &line);
  line = TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &line);
  return port;
}

std::string SerialError::french() const {
  // The code is looked at before the kind, so the "Invalid port name" error, which carries EINVAL,
  // reads "paramètre invalide".
  switch (code) {
    case EIO:
      return "erreur d’entrée-sortie";
    case ENOENT:
      return "fichier ou périphérique introuvable";
    case ENODEV:
      return "périphérique absent";
    case ENXIO:
      return "périphérique non configuré";
    case EACCES:
      return "accès refusé";
    case EPERM:
      return "opération non permise";
    case EBUSY:
      return "périphérique occupé";
    case EAGAIN:
      return "aucune donnée reçue pour l’instant";
    case EINTR:
      return "lecture interrompue";
    case ETIMEDOUT:
      return "délai dépassé";
    case EINVAL:
      return "paramètre invalide";
    case ENAMETOOLONG:
      return "nom de port trop long";
    case ENOTTY:
      return "ce n’est pas un port série";
    case EBADF:
      return "port fermé";
    case ENOMEM:
      return "mémoire insuffisante";
    default:
      break;
  }
  // A system error outside the list shows its number, as in "erreur système n° 32"; only the other
  // kinds fall back to the description.
  if (kind == Kind::Io || kind == Kind::NoDevice) return "erreur système n° " + std::to_string(code);
  return description;
}

}  // namespace qv::platform::serial

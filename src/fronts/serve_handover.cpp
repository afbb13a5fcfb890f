#include "fronts/serve_handover.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>

#include "domain/log.hpp"

namespace qv::fronts {
namespace {

constexpr std::string_view kServeLogTarget = "quentrovia_studio_lib::serve";
constexpr std::string_view kTag = "quentrovia-serve-handover-1";
constexpr unsigned kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

bool lower_hex(std::string_view s, std::size_t size) {
  return s.size() == size && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The next space-separated field of `rest`.
std::string_view field(std::string_view& rest) {
  const auto space = rest.find(' ');
  const std::string_view out = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  return out;
}

}  // namespace

std::optional<std::string> serve_handover_text(const ServeHandover& h) {
  if (h.port < 1 || h.port > 65535 || !lower_hex(h.launch_id, 16) || !lower_hex(h.secret, 64)) return std::nullopt;
  return std::string(kTag) + " " + std::to_string(h.port) + " " + h.launch_id + " " + h.secret + "\n";
}

std::optional<ServeHandover> parse_serve_handover(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  if (field(text) != kTag) return std::nullopt;
  ServeHandover h;
  const std::string_view port = field(text);
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), h.port);
  if (ec != std::errc{} || end != port.data() + port.size() || port.starts_with('0')) return std::nullopt;
  h.launch_id = std::string(field(text));
  h.secret = std::string(field(text));
  if (!text.empty() || !serve_handover_text(h)) return std::nullopt;
  return h;
}

bool hand_over_serve(const ServeHandover& handover) {
  const auto text = serve_handover_text(handover);
  if (!text) return false;
  // Left open across exec on purpose: the program that replaces this one reads it.
  const int fd = ::memfd_create("quentrovia-serve-handover", MFD_ALLOW_SEALING);
  if (fd < 0) return false;  // never 0 here: the standard streams stay open, so `<= 0` would read the same
  const bool written = ::write(fd, text->data(), text->size()) == static_cast<ssize_t>(text->size()) &&
                       ::fcntl(fd, F_ADD_SEALS, kSeals) == 0;
  // Overwrite set (any non-zero flag reads the same): a stale value gives way.
  if (!written || ::setenv(kServeHandoverVariable, std::to_string(fd).c_str(), 1) != 0) {
    // Not reached by any test: a fresh memory file takes its write and seals, and setenv fails only out of memory.
    ::close(fd);
    return false;
  }
  return true;
}

std::optional<ServeHandover> take_serve_handover() {
  const char* value = std::getenv(kServeHandoverVariable);
  if (!value) return std::nullopt;
  const std::string named(value);
  ::unsetenv(kServeHandoverVariable);
  int fd = -1;  // read only once from_chars has written it
  const auto [end, ec] = std::from_chars(named.data(), named.data() + named.size(), fd);
  // Only a sealed memory file is ours to read and close: any other descriptor is left alone.
  if (ec != std::errc{} || end != named.data() + named.size() || fd <= STDERR_FILENO) return std::nullopt;
  // A file without seals (0) fails the mask as a failed call (-1) does.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (static_cast<unsigned>(seals) & kSeals) != kSeals) {
    log::get(kServeLogTarget)->warn("Reprise du service ignorée : descripteur {} non scellé", fd);
    return std::nullopt;
  }
  // Room for any record (116 bytes at most): a longer file is refused by the reading whatever the room.
  std::array<char, 256> buffer{};
  const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), 0);
  ::close(fd);
  // An empty or one-byte file is refused by the reading as well; this only spares it.
  if (got <= 0) return std::nullopt;
  auto handover = parse_serve_handover(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  if (!handover) log::get(kServeLogTarget)->warn("Reprise du service ignorée : enregistrement illisible");
  return handover;
}

}  // namespace qv::fronts

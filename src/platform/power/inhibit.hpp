#pragma once
// Requests to the system's power manager (systemd-logind over D-Bus): keep the machine awake, or hold a
// shutdown back, while a long measurement runs. A request lasts as long as its object.
//
// Where no logind answers (containers, test machines) the request is simply not in force; the caller
// goes on without it.

#include <string>
#include <string_view>

namespace qv::platform::power {

class Inhibitor {
 public:
  Inhibitor() = default;
  explicit Inhibitor(int fd) : fd_(fd) {}
  Inhibitor(Inhibitor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Inhibitor& operator=(Inhibitor&& o) noexcept;
  Inhibitor(const Inhibitor&) = delete;
  Inhibitor& operator=(const Inhibitor&) = delete;
  ~Inhibitor() { release(); }

  bool in_force() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;  // the lock logind handed out: closing it ends the request
};

// logind's Inhibit(what, who, why, mode): `what` such as "sleep:idle" or "shutdown", `mode` "block" or
// "delay". On failure the answer is not in force and `error` (when given) holds the reason.
Inhibitor inhibit(std::string_view what, std::string_view who, std::string_view why, std::string_view mode,
                  std::string* error = nullptr);

}  // namespace qv::platform::power
